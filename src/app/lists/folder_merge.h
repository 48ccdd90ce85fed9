#pragma once

#include "app/lists/folder.h"
#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <QtCore/QString>

#include <vector>

namespace tallyhorn {

// What a three-way folder merge did (list sync logs it).
struct FolderMergeStats {
    int addedOurs = 0;          // folders only the local side added
    int addedTheirs = 0;        // folders only the server added
    int deleted = 0;            // folders that came out as deletion markers
    int membershipChanges = 0;  // list ids added or removed on either side
    int conflicts = 0;          // folders both sides renamed differently

    Json toMap() const;
};

struct FolderMergeResult {
    std::vector<Folder> folders;  // deletion markers included, in result order
    FolderMergeStats stats;
};

// Merges the local folders (`ours`) and the server's (`theirs`) against the folders of the last
// successful sync (`base`). A deletion on either side wins; a removal of a list id on either side
// wins; both sides renaming differently gives the server's name. `now` stamps deletions that
// carry no time of their own.
FolderMergeResult mergeFolders(const std::vector<Folder>& base, const std::vector<Folder>& ours,
                               const std::vector<Folder>& theirs, UtcTime now);

// A text that is equal for two folder sets exactly when they hold the same folders with the same
// names and list ids (in order); folder order and creation times play no part.
QString foldersFingerprint(const std::vector<Folder>& folders);

}  // namespace tallyhorn
