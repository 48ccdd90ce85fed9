#pragma once

#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/game_data_hooks.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/r2_sentinel.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <string>

namespace tallyhorn {

// The installed game systems: one folder per system in "BSData". Lists them (with a
// process-wide cache), removes leftovers and duplicates, deletes one, lists a system's
// catalogues, tells when a system was last downloaded, and installs systems from GitHub or from
// the mirror. Listings are in name order.
class GameSystemService {
public:
    GameSystemService(GitHubService& github, DataUpdateGate& gate, GameDataHooks hooks = {});

    // The installed system folders; the same list object until the next invalidation.
    Future<std::shared_ptr<const QStringList>> getDownloadedGameSystems();
    // Drops the installed list and the caches derived from installed data; raises the data
    // generation.
    static void invalidateDownloadedGameSystems(const GameDataHooks& hooks = {});
    // Deletes staging leftovers and legacy copies of a system. Never fails.
    Future<void> cleanupDuplicateGameSystems();
    Future<QStringList> getCataloguesForGameSystem(QString systemDir);
    // "7 Mar 2025 09:05", "Never" or "Unknown".
    Future<std::string> getLastDownloadedTime(QString systemDir);
    Future<void> deleteGameSystem(QString systemDir);
    // `repositoryPath` is "owner/repository".
    Future<void> downloadGameSystem(GateContext context, QString repositoryPath, QString branch, ProgressCallback onProgress);
    Future<void> downloadGameSystemFromR2(GateContext context, R2Sentinel sentinel, ProgressCallback onProgress);

    // The key under which cleanup groups a folder: a legacy folder without a branch ("wh40k-10e")
    // is grouped with the "main" branch's folder; every other folder is its own group.
    static QString duplicateKey(const QString& name);

    static std::string abbreviatedMonth(int month);

    // What the installed files hold, renewed by this service's install, update and removal roads;
    // handed to those who read the installed data.
    std::shared_ptr<InstalledDataIndex> installedData() const { return hooks_.installedData; }

private:
    GitHubService& github_;
    DataUpdateGate& gate_;
    GameDataHooks hooks_;
    BsdataR2Service mirror_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
