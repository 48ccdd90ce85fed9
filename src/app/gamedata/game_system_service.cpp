/*
 * Lists, tidies, deletes and installs the game-system folders under the data path, and tells which
 * catalogues one holds and when it was last fetched. The list of installed keys is held in the
 * process-wide InstalledSystemsState rather than in the service, so every instance reads the same
 * one. A finished download, a deletion that removed a folder and a cleanup that ran all end in
 * invalidateDownloadedGameSystems, and a new path that changes the folders has to do the same or
 * readers keep the old list. A listed key may be one of several systems in a folder, so deletion
 * turns it back into the folder first.
 */
#include "app/gamedata/game_system_service.h"

#include "app/base/service_registry.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/gamedata/listing_source.h"
#include "app/gamedata/repository_names.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace tallyhorn {
namespace {

// Reads the disk anew on each call, which cleanup relies on between its two passes. The result is
// sorted by name, and a missing data folder gives an empty list.
QFileInfoList systemFolders() {
    return QDir(bsDataPath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

GameSystemService::GameSystemService(GitHubService& github, DataUpdateGate& gate, GameDataHooks hooks)
    : github_(github), gate_(gate), hooks_(hooks), mirror_(gate, hooks) {}

Future<std::shared_ptr<const QStringList>> GameSystemService::getDownloadedGameSystems() {
    auto& state = InstalledSystemsState::shared();
    // Callers share this one list object, so it is const and is replaced by invalidation rather
    // than edited.
    if (state.cachedList) co_return state.cachedList;
    try {
        Log::debug("Checking game systems directory");
        if (!QFileInfo(bsDataPath()).isDir()) {
            Log::debug("Game systems directory does not exist");
            // A missing data folder is a proper answer and is cached like any other; a folder
            // created later shows up only after an invalidation.
            state.cachedList = std::make_shared<const QStringList>();
            co_return state.cachedList;
        }
        QStringList names;
        // The list collects keys, not folders, so the duplicate test compares a folder name with
        // all keys taken so far, including the "<folder>_<id>" keys of earlier folders.
        for (const QFileInfo& info : systemFolders()) {
            const QString name = info.fileName();
            if (name.endsWith(QStringLiteral("_temp"))) {
                Log::debug("Skipping temporary directory: " + name.toStdString());
            } else if (names.contains(name)) {
                Log::warning("Duplicate game system directory detected: " + name.toStdString());
            } else {
                Log::debug("Found game system directory: " + name.toStdString());
                // A folder that keeps several game systems offers each of them.
                names.append(hooks_.installedData->keysOfFolder(name));
            }
        }
        Log::debug("Retrieved game systems: " + names.join(", ").toStdString());
        state.cachedList = std::make_shared<const QStringList>(names);
        co_return state.cachedList;
    } catch (...) {
        Log::error("Error getting downloaded game systems: " + describeCurrentError());
    }
    // Reached only after an error. The empty list is not cached, so the next call reads the disk
    // again.
    co_return std::make_shared<const QStringList>();
}

void GameSystemService::invalidateDownloadedGameSystems(const GameDataHooks& hooks) {
    // The generation is raised last, when every cache is already empty, so whoever reacts to the
    // new number cannot pick up old data from them.
    auto& state = InstalledSystemsState::shared();
    state.cachedList.reset();
    hooks.homebrew->invalidateCompileCache();
    HomebrewCompileContext::invalidateCache();
    hooks.reference->invalidateCatalogueReference(std::nullopt);
    hooks.installedData->forgetAll();
    state.raiseGeneration();
}

// Prefers the caller's index, then the one of the registered service, which is the same object
// that the service's invalidation clears. The last resort is a fresh index of its own, which no
// invalidation by the service reaches.
std::shared_ptr<InstalledDataIndex> givenOrInstalledData(std::shared_ptr<InstalledDataIndex> given) {
    if (given) return given;
    if (GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>()) return systems->installedData();
    return std::make_shared<InstalledDataIndex>();
}

QString GameSystemService::duplicateKey(const QString& name) {
    // A legacy folder named by the repository alone is the "main" branch's data.
    if (!name.contains('_')) return name + "_main";
    return name;
}

Future<void> GameSystemService::cleanupDuplicateGameSystems() {
    try {
        if (!QFileInfo(bsDataPath()).isDir()) co_return;
        // A vector with a linear search keeps the groups in the order their folders were listed.
        std::vector<std::pair<QString, std::vector<QFileInfo>>> groups;
        // A swap cut short leaves the only copy of the installed data aside: put it back before
        // the temporary folders go.
        static const QString asideSuffix = QStringLiteral("_replaced_temp");
        for (const QFileInfo& info : systemFolders()) {
            const QString name = info.fileName();
            if (!name.endsWith(asideSuffix)) continue;
            // Chopping the suffix gives the live folder: "wh40k-10e_main_replaced_temp" stands
            // aside for "wh40k-10e_main". If the live folder exists, the swap got far enough and
            // the aside copy is left for the next loop to delete.
            const QString live = info.absoluteFilePath().chopped(asideSuffix.size());
            if (!QFileInfo(live).isDir()) {
                Log::warning("Restoring installed data left aside by an interrupted update: " + name.toStdString());
                if (!StagingPaths::restoreAside(live))
                    Log::error("Failed to restore installed data from " + name.toStdString());
            }
        }
        // The folders are listed again because a restore above changes the names on disk; a
        // restored folder now appears under its live name and takes part in the grouping.
        for (const QFileInfo& info : systemFolders()) {
            const QString name = info.fileName();
            if (name.endsWith(asideSuffix) && !QFileInfo(info.absoluteFilePath().chopped(asideSuffix.size())).isDir()) {
                continue;  // still the only copy: never deleted
            }
            if (name.endsWith(QStringLiteral("_temp"))) {
                Log::info("Cleaning up temporary directory: " + name.toStdString());
                if (!StagingPaths::removeTree(info.absoluteFilePath()))
                    Log::warning("Failed to delete temporary directory " + name.toStdString() + ": could not remove");
                continue;
            }
            const QString key = duplicateKey(name);
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            if (group == groups.end()) groups.push_back({key, {info}});
            else group->second.push_back(info);
        }
        for (auto& [key, folders] : groups) {
            if (folders.size() < 2) continue;
            Log::warning("Found " + std::to_string(folders.size()) + " directories for system: " + key.toStdString());
            // Newest first, so index 0 is the copy that stays. The sort is stable: with equal
            // times the name order holds, and "wh40k-10e" is kept ahead of "wh40k-10e_main".
            std::stable_sort(folders.begin(), folders.end(), [](const QFileInfo& a, const QFileInfo& b) {
                const QDateTime ta = a.lastModified(), tb = b.lastModified();
                if (!ta.isValid() || !tb.isValid()) return false;
                return ta > tb;
            });
            // Starts at 1 to spare the newest folder. A removal that fails is only logged, and the
            // remaining duplicates are still tried.
            for (std::size_t i = 1; i < folders.size(); ++i) {
                const std::string name = folders[i].fileName().toStdString();
                Log::info("Removing duplicate directory: " + name);
                if (!StagingPaths::removeTree(folders[i].absoluteFilePath()))
                    Log::warning("Failed to delete duplicate directory " + name + ": could not remove");
            }
        }
        invalidateDownloadedGameSystems(hooks_);
        Log::info("Game system cleanup completed");
    } catch (...) {
        // Some folders may already be gone when the error strikes, so the caches are dropped here
        // too.
        invalidateDownloadedGameSystems(hooks_);
        Log::error("Error during game system cleanup: " + describeCurrentError());
    }
}

Future<QStringList> GameSystemService::getCataloguesForGameSystem(QString systemDir) {
    const QString path = systemDirPath(systemDir);
    Log::debug("Searching for catalogues in: " + path.toStdString());
    // An absent folder ends the call before homebrew is asked, so compiled catalogues are listed
    // only for a system that is on disk.
    if (!QFileInfo(path).isDir()) {
        Log::debug("Game system directory does not exist: " + path.toStdString());
        co_return QStringList{};
    }
    QStringList names;
    try {
        for (const QFileInfo& info : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            Log::debug("Found entity: " + info.absoluteFilePath().toStdString());
            if (!info.isFile()) continue;
            // Lower-cased so that "Orks.CAT" counts as well. completeBaseName cuts at the last dot
            // only: "Marines 2.0.cat" gives "Marines 2.0". A JSON file has to be looked into,
            // since its suffix does not tell a catalogue from the game system itself.
            const QString suffix = info.suffix().toLower();
            if (suffix == "cat") names.append(info.completeBaseName());
            else if (suffix == "json" && !CatalogueService::jsonFileIsGameSystem(info.absoluteFilePath()))
                names.append(info.completeBaseName());
        }
    } catch (...) {
        Log::error("Error listing directory contents: " + describeCurrentError());
    }
    // Homebrew names follow the files' names. This wait stands outside the try block, so its error
    // reaches the caller, while a listing error above is logged and leaves the names found so far.
    names.append(co_await lifetime_.guard(hooks_.homebrew->compiledCatalogueNames(systemDir)));
    Log::debug("Found catalogues: " + names.join(", ").toStdString());
    co_return names;
}

// Months count from 1, so 3 reads entry 2, "Mar"; a number outside 1 to 12 gives an empty text.
std::string GameSystemService::abbreviatedMonth(int month) {
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? names[month - 1] : "";
}

Future<std::string> GameSystemService::getLastDownloadedTime(QString systemDir) {
    try {
        const auto records = github_.getStoredRepositories();
        // The key is split at the underscore: "wh40k-10e_main" gives repository "wh40k-10e" and
        // branch "main". A key without one stands for the "main" branch.
        const QStringList parts = systemDir.split('_');
        const QString repo = parts[0].toLower();
        const QString branch = parts.size() > 1 ? parts[1] : QStringLiteral("main");
        for (const RepositoryInfo& record : records) {
            if (!toQString(record.url).toLower().contains("/" + repo)) continue;
            if (toQString(record.branch).compare(branch, Qt::CaseInsensitive) != 0) continue;
            // The record's own calendar fields, as its ISO text writes them.
            const std::string iso = record.lastDownloaded.toIso8601();
            // Fixed positions in the ISO text: "2025-03-07T09:05:00" gives day 7, month 3, year
            // "2025" and time "09:05", hence "7 Mar 2025 09:05". stoi drops the leading zero. A
            // text too short or not numeric throws and ends as "Unknown".
            const int day = std::stoi(iso.substr(8, 2));
            const int month = std::stoi(iso.substr(5, 2));
            co_return std::to_string(day) + " " + abbreviatedMonth(month) + " " + iso.substr(0, 4) + " " + iso.substr(11, 5);
        }
        co_return std::string("Never");
    } catch (...) {
        Log::error("Error getting last downloaded time: " + describeCurrentError());
    }
    co_return std::string("Unknown");
}

Future<void> GameSystemService::deleteGameSystem(QString systemDir) {
    // Only a direct child of the data folder, named as installers name them, is ever deleted.
    if (!RepositoryNames::isValidSystemDir(systemDir))
        throw GameDataError("Invalid system folder name: " + systemDir.toStdString());
    // A game system that shares its folder with others goes with them: the folder is one install.
    const QString path = systemDirPath(hooks_.installedData->folderOf(systemDir));
    // Deleting a system that is already gone counts as done and only leaves a warning; a folder
    // that cannot be removed throws.
    if (QFileInfo(path).isDir()) {
        if (!QDir(path).removeRecursively()) throw GameDataFileError("Could not delete game system", path.toStdString());
        invalidateDownloadedGameSystems(hooks_);
        Log::debug("Deleted game system: " + systemDir.toStdString());
    } else {
        Log::warning("Game system directory already absent: " + systemDir.toStdString());
    }
    co_return;
}

Future<void> GameSystemService::downloadGameSystem(GateContext context, QString repositoryPath, QString branch,
                                                   ProgressCallback onProgress) {
    // Parts after the second are ignored; fewer than two are refused before any request is made.
    const QStringList parts = repositoryPath.split('/');
    if (parts.size() < 2) throw GameDataError("Invalid repository path: " + repositoryPath.toStdString());
    co_await lifetime_.guard(github_.downloadAndCacheRepository(context, parts[0].toStdString(), parts[1].toStdString(), onProgress,
                                                branch.toStdString()));
    invalidateDownloadedGameSystems(hooks_);
}

Future<void> GameSystemService::downloadGameSystemFromR2(GateContext context, R2Sentinel sentinel,
                                                         ProgressCallback onProgress) {
    const QString systemDir = toQString(sentinel.systemDir());
    co_await lifetime_.guard(mirror_.download(context, onProgress, ListingSource::forSystem(sentinel.repo, sentinel.branch), systemDir));
    // The new data is in place from here on, so the caches are dropped before the reference check
    // below, which may fail.
    invalidateDownloadedGameSystems(hooks_);
    if (systemDir.contains(QStringLiteral("wh40k-11e"))) {
        // The install has already succeeded, so a failed reference check is kept, logged and not
        // passed on to the caller.
        std::exception_ptr failure;
        try {
            co_await lifetime_.guard(hooks_.reference->check11thEditionRemoteVersion());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::warning("11th-edition reference refresh after R2 download failed (non-fatal): " + describeError(failure));
    }
}

}  // namespace tallyhorn
