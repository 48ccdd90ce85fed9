/*
 * Checks names against fixed patterns before they become part of an address or folder name. The
 * four checks share one matcher with a pattern cache, and require turns the first refused name
 * into an exception, testing owner, then repository, then branch.
 */
#include "app/gamedata/repository_names.h"

#include "app/gamedata/game_data_error.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <map>
#include <string>

namespace tallyhorn {
namespace {

bool matches(const QString& text, const char* pattern) {
    // Each thread keeps its own compiled patterns, so no lock is needed and a pattern is compiled
    // once per thread.
    static thread_local std::map<std::string, QRegularExpression> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.emplace(pattern, QRegularExpression(QString::fromLatin1(pattern))).first;
    return it->second.match(text).hasMatch();
}

}  // namespace

bool RepositoryNames::isValidOwner(const QString& owner) {
    return matches(owner, R"(\A[A-Za-z0-9][A-Za-z0-9-]{0,38}\z)");
}

bool RepositoryNames::isValidRepository(const QString& repo) {
    // The pattern alone accepts dots, so ".." anywhere and a lone "." are ruled out separately.
    return matches(repo, R"(\A[A-Za-z0-9._-]{1,100}\z)") && !repo.contains(QStringLiteral("..")) && repo != ".";
}

bool RepositoryNames::isValidBranch(const QString& branch) {
    return matches(branch, R"(\A[A-Za-z0-9][A-Za-z0-9._-]{0,99}\z)") && !branch.contains(QStringLiteral(".."));
}

bool RepositoryNames::isValidSystemDir(const QString& systemDir) {
    // The length limit is 100 for the repository, 1 for the underscore and 100 for the branch.
    return matches(systemDir, R"(\A[A-Za-z0-9._-]{1,201}\z)") && !systemDir.contains(QStringLiteral("..")) &&
           systemDir != ".";
}

void RepositoryNames::require(const QString& owner, const QString& repo, const QString& branch) {
    if (!isValidOwner(owner)) throw GameDataError("Invalid repository owner: " + owner.toStdString());
    if (!isValidRepository(repo)) throw GameDataError("Invalid repository name: " + repo.toStdString());
    if (!isValidBranch(branch)) throw GameDataError("Invalid branch name: " + branch.toStdString());
}

QString RepositoryNames::urlSegment(const QString& name) { return QString::fromLatin1(QUrl::toPercentEncoding(name)); }

}  // namespace tallyhorn
