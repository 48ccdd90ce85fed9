#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// The names of repositories, owners and branches that may reach an address or a folder name.
// They come from links that users type or paste, from stored records and from mirror links, so
// each is checked against a strict pattern first: no separators, no "..", nothing that could
// climb out of the data folder or change the meaning of an address.
class RepositoryNames {
public:
    // Letters, digits and "-", 1 to 39 characters, not beginning with "-".
    static bool isValidOwner(const QString& owner);
    // Letters, digits, ".", "-" and "_", 1 to 100 characters; not "." or "..", no "..".
    static bool isValidRepository(const QString& repo);
    // Letters, digits, ".", "-" and "_", 1 to 100 characters, beginning with a letter or digit;
    // no "..". A branch becomes part of a folder name, so "/" is refused.
    static bool isValidBranch(const QString& branch);
    // A system directory name: a valid repository name, optionally "_" and more valid characters.
    static bool isValidSystemDir(const QString& systemDir);

    // Throws GameDataError("Invalid repository name: ...") (and the like) when a name is refused.
    static void require(const QString& owner, const QString& repo, const QString& branch);

    // One path segment of an address, percent-encoded.
    static QString urlSegment(const QString& name);
};

}  // namespace tallyhorn
