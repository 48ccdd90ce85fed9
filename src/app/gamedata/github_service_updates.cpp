// Update checks over the recorded repositories and the mirror-installed systems.
#include "app/gamedata/github_service.h"

#include "app/gamedata/listing_source.h"
#include "app/gamedata/repository_names.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/util/date_time.h"
#include "core/util/log.h"

#include <QtCore/QFileInfo>

namespace tallyhorn {
namespace {

// The row of a reference update, named as a player knows the game ("Warhammer 40,000 11th
// Edition reference"), not by its folder.
std::string referenceEntry(const char* systemId) {
    // For the id "wh40k-10e" the entry is that system's display name followed by " reference", so
    // it differs from the plain repository key that an ordinary update adds to the same list.
    return toStdString(gameSystemDisplayName(QString::fromLatin1(systemId))) + " reference";
}

// The checked pieces of one stored record. Both key and systemDir are derived from repo and
// branch, so they are built together in nameOf and not set elsewhere.
struct RecordName {
    std::string owner;
    std::string repo;
    std::string branch;
    std::string key;        // the repository name on "main", else "<repo>_<branch>"
    std::string systemDir;  // "<repo>_<branch>"
};

// The owner, repository and branch of a record; nothing when its address has fewer than five
// parts or a name fails the strict patterns (it would reach an address and a folder name).
std::optional<RecordName> nameOf(const RepositoryInfo& record) {
    const QStringList parts = toQString(record.url).split('/');
    if (parts.size() < 5) return std::nullopt;
    if (!RepositoryNames::isValidOwner(parts[3]) || !RepositoryNames::isValidRepository(parts[4]) ||
        !RepositoryNames::isValidBranch(toQString(record.branch)))
        return std::nullopt;
    RecordName name{parts[3].toStdString(), parts[4].toStdString(), record.branch, {}, {}};
    name.systemDir = name.repo + "_" + name.branch;
    // Repository "wh40k-10e" on "main" has the key "wh40k-10e" and the folder "wh40k-10e_main"; on
    // "dev" both are "wh40k-10e_dev".
    name.key = name.branch == "main" ? name.repo : name.systemDir;
    return name;
}

bool githubServiceUpdatesContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Runs in three stages: each stored record against its branch, then the reference data of the two
// editions, then the systems installed from the mirror. A failure within one record is logged and
// the loop goes on, and failures of the version checks and of the mirror stage are logged as
// warnings.
Future<RepositoryUpdateResult> GitHubService::checkAndUpdateRepositories(GateContext context, ProgressCallback onProgress) {
    // The loop works on its own copy because its body removes and saves stored records. The copy
    // also still holds records dropped during this run, which matters to anyUrl below.
    const std::vector<RepositoryInfo> stored = getStoredRepositories();
    RepositoryUpdateResult result;
    std::set<std::string> processed;
    std::set<std::string> removedUrls;
    bool updated10th = false;
    bool updated11th = false;

    for (const RepositoryInfo& record : stored) {
        Log::debug("[GitHubService] Processing repository: " + record.url);
        std::exception_ptr failure;
        try {
            const auto name = nameOf(record);
            if (!name) {
                Log::error("[GitHubService] Invalid repository URL: " + record.url);
                continue;
            }
            const QString live = systemDirPath(toQString(name->systemDir));
            // Without its folder the system is no longer installed, so the record is dropped
            // before any request is made for it.
            if (!QFileInfo(live).isDir()) {
                Log::info("[GitHubService] Local directory does not exist for: " + name->key);
                result.removedBranches.push_back(name->key);
                removedUrls.insert(record.url);
                removeRecordsWithUrls(removedUrls);
                continue;
            }
            // Several records can share a key; the first in stored order is checked and later ones
            // are passed over.
            if (processed.count(name->key)) {
                Log::debug("[GitHubService] Skipping already processed repo: " + name->key);
                continue;
            }
            // Marked before the request, so a failed check is not tried again through a duplicate
            // record in the same run.
            processed.insert(name->key);

            CommitCheck commit;
            // The failure is carried out of the handler because C++ does not allow co_await inside
            // a catch block, and the branch removal below has to await.
            std::exception_ptr commitFailure;
            try {
                // The stored etag goes along so that an unchanged branch can be answered with "not
                // modified" instead of a commit.
                commit = co_await lifetime_.guard(getLatestCommitConditional(name->owner, name->repo, name->branch, record.commitEtag));
            } catch (...) {
                commitFailure = std::current_exception();
            }
            if (commitFailure) {
                const std::string text = describeError(commitFailure);
                // Only a 404 on a branch other than "main" is taken as a deleted branch. Any other
                // failure, and a 404 on "main", goes to the outer handler, which logs it and
                // leaves the folder and the record in place.
                if (!githubServiceUpdatesContains(text, "404") || name->branch == "main") std::rethrow_exception(commitFailure);
                Log::info("[GitHubService] Branch no longer exists: " + name->systemDir);
                result.removedBranches.push_back(name->systemDir);
                // Only the branch's own folder, a direct child of the data folder, is deleted.
                const std::function<Future<void>()> removeBranch = [live, installedData = hooks_.installedData]() -> Future<void> {
                    // The path and the installed-data hook are captured by value, so the phase
                    // does not depend on locals of this loop. The files go first, then what is
                    // remembered about them.
                    StagingPaths::removeTree(live);
                    installedData->forget(live);
                    return Future<void>::ready();
                };
                // The record is dropped only after the deletion has succeeded. If the phase fails,
                // the record stays and a later run can try again.
                co_await lifetime_.guard(gate_.applyPhase<void>(context, removeBranch));
                removedUrls.insert(record.url);
                removeRecordsWithUrls(removedUrls);
                continue;
            }
            if (commit.notModified) {
                Log::debug("No update needed for " + name->repo + " (" + name->branch + ") - 304 Not Modified");
                result.alreadyUpToDate.push_back(name->key);
                continue;
            }
            Log::debug("Checking updates for owner: " + name->owner + ", repo: " + name->repo + ", branch: " + name->branch);
            Log::debug("Stored commit SHA: " + record.lastCommitSha + ", latest: " + commit.sha.value_or("null"));
            if (commit.sha && *commit.sha == record.lastCommitSha) {
                Log::debug("No update needed for " + name->repo + " (" + name->branch + ") - commits match");
                result.alreadyUpToDate.push_back(name->key);
                // The commit is the same but its etag has changed. Saving the old record with just
                // the new etag lets the next check be answered with 304.
                if (commit.etag && commit.etag != record.commitEtag) {
                    RepositoryInfo again = record;
                    again.commitEtag = commit.etag;
                    saveRepositoryInfo(again);
                }
                continue;
            }
            Log::info("Update needed for " + name->repo + " (" + name->branch + ") - commits don't match");
            const std::string key = name->key;
            ProgressCallback forward;
            // Without a progress callback, forward stays empty. Otherwise a message "m" for the
            // key "wh40k-10e" arrives as "Updating wh40k-10e: m".
            if (onProgress) forward = [onProgress, key](const std::string& m) { onProgress("Updating " + key + ": " + m); };
            // The download must finish before the record is saved. If it throws, the old commit
            // and etag remain, so the next run still sees the update as pending.
            co_await lifetime_.guard(downloadAndCacheRepository(context, name->owner, name->repo, forward, name->branch, false));
            RepositoryInfo fresh;
            fresh.url = record.url;
            fresh.lastDownloaded = DateTime::now();
            fresh.lastCommitSha = commit.sha.value_or("");
            fresh.branch = name->branch;
            fresh.commitEtag = commit.etag;
            saveRepositoryInfo(fresh);
            result.updated.push_back(name->key);
            // The 10th-edition name must match exactly, while the 11th-edition test accepts any
            // repository name that contains "wh40k-11e".
            if (name->repo == "wh40k-10e") updated10th = true;
            else if (githubServiceUpdatesContains(name->repo, "wh40k-11e")) updated11th = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const std::string text = describeError(failure);
            if (githubServiceUpdatesContains(text, "404")) Log::error("Repository not found: " + record.url);
            else Log::error("Error updating " + record.url + ": " + text);
        }
    }

    // Searches the copy taken at the start. The leading slash in the callers' text ties the match
    // to the start of a path part: "/wh40k-10e" matches "/wh40k-10e-x" but not "/my-wh40k-10e".
    auto anyUrl = [&](const char* part) {
        return std::any_of(stored.begin(), stored.end(), [&](const RepositoryInfo& r) { return githubServiceUpdatesContains(r.url, part); });
    };
    std::exception_ptr failure;
    // A repository downloaded in this run gets its special handling; one that is merely recorded
    // gets a remote version check instead, never both. The special handling has no handler around
    // it, so its failure fails the whole returned future.
    if (updated10th) {
        auto pendingSpecial = handleSpecialRepository("wh40k-10e");
        co_await lifetime_.guard(pendingSpecial);
    } else if (anyUrl("/wh40k-10e")) {
        try {
            // New reference data is an update like any other: the run must not report it as none.
            Future<bool> checked = hooks_.reference->check10thEditionRemoteVersion();
            if (co_await lifetime_.guard(checked)) result.updated.push_back(referenceEntry("wh40k-10e"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) Log::warning("[GitHubService] 10th-edition reference version check failed (non-fatal): " + describeError(failure));
        // The same variable serves the later stages. Left set, it would make the final mirror
        // warning report this failure again.
        failure = nullptr;
    }
    if (updated11th) {
        auto pendingSpecial = handleSpecialRepository("wh40k-11e");
        co_await lifetime_.guard(pendingSpecial);
    } else if (anyUrl("/wh40k-11e")) {
        try {
            Future<bool> checked = hooks_.reference->check11thEditionRemoteVersion();
            if (co_await lifetime_.guard(checked)) result.updated.push_back(referenceEntry("wh40k-11e"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) Log::warning("[GitHubService] 11th-edition reference version check failed (non-fatal): " + describeError(failure));
        failure = nullptr;
    }

    // One handler covers the whole mirror stage, so a failing system ends the stage for those
    // after it. Entries already added to the result are kept.
    try {
        bool any11th = false;
        for (const QString& dir : BsdataR2Service::downloadedR2Systems()) {
            if (dir.contains(QStringLiteral("wh40k-11e"))) any11th = true;
            // The first underscore parts system and branch: "wh40k-11e_new_rules" has cut 9,
            // giving "wh40k-11e" and "new_rules". A folder without an underscore counts as "main".
            const auto cut = dir.indexOf('_');
            const QString system = cut < 0 ? dir : dir.left(cut);
            const QString branch = cut < 0 ? QStringLiteral("main") : dir.mid(cut + 1);
            // Mirror systems are reported by their full folder name, so one on "main" may appear
            // as "wh40k-11e_main", unlike the shorter key of a stored record.
            const std::string name = dir.toStdString();
            std::function<void(const std::string&)> forward;
            if (onProgress) forward = [onProgress, name](const std::string& m) { onProgress("Updating " + name + ": " + m); };
            auto pendingCheckForUpdate = mirror_.checkForUpdate(
                                                                context, forward, ListingSource::forSystem(system.toStdString(), branch.toStdString()), dir);
            const bool refreshed = co_await lifetime_.guard(pendingCheckForUpdate);
            (refreshed ? result.updated : result.alreadyUpToDate).push_back(name);
        }
        // Covers players whose 11th-edition data comes from the mirror alone. An update or a
        // recorded address has already led to the reference step above, and a second check would
        // repeat it.
        if (any11th && !updated11th && !anyUrl("/wh40k-11e")) {
            // A separate holder keeps a reference failure out of the outer handler, so it is
            // logged as what it is and not as a failed mirror refresh.
            std::exception_ptr referenceFailure;
            try {
                Future<bool> checked = hooks_.reference->check11thEditionRemoteVersion();
                if (co_await lifetime_.guard(checked)) result.updated.push_back(referenceEntry("wh40k-11e"));
            } catch (...) {
                referenceFailure = std::current_exception();
            }
            if (referenceFailure)
                Log::warning("[GitHubService] 11e reference version check failed (non-fatal): " + describeError(referenceFailure));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::warning("[GitHubService] BSData R2 refresh failed (non-fatal): " + describeError(failure));
    co_return result;
}

// Asks the same question as the full check without acting on it: nothing is downloaded, deleted or
// saved, not even a new etag. The result maps each record's key to the newer commit; mirror
// systems are not looked at.
Future<std::map<std::string, std::string>> GitHubService::checkForAvailableUpdates() {
    std::map<std::string, std::string> result;
    std::set<std::string> seen;
    for (const RepositoryInfo& record : getStoredRepositories()) {
        const auto name = nameOf(record);
        if (!name || seen.count(name->key)) continue;
        seen.insert(name->key);
        if (!QFileInfo(systemDirPath(toQString(name->systemDir))).isDir()) continue;
        std::exception_ptr failure;
        try {
            const CommitCheck commit =
                co_await lifetime_.guard(getLatestCommitConditional(name->owner, name->repo, name->branch, record.commitEtag));
            // An entry needs a commit that is present and differs from the stored one. A 304, an
            // answer without a commit and an equal commit all add nothing.
            if (!commit.notModified && commit.sha && *commit.sha != record.lastCommitSha) result[name->key] = *commit.sha;
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed check just leaves its system out of the map, so an empty map does not prove
        // that everything is current.
        if (failure) Log::debug("[GitHubService] Update pre-check skipped " + record.url + ": " + describeError(failure));
    }
    Log::info("[GitHubService] Update pre-check: " + std::to_string(result.size()) + " system(s) with updates");
    co_return result;
}

}  // namespace tallyhorn
