#pragma once

// Game data as an installation leaves it, and the game-data services a controller needs, for
// tests and benchmarks that drive the interface over real data.
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_jobs.h"
#include "app/social/public_list_ids.h"
#include "app/base/service_registry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <filesystem>
#include <memory>

namespace tallyhorn::test {

// Links every file of `source` into the application-data directory as the installed game
// system `systemKey` (e.g. "wh40k-10e_main"); files already there are left alone.
inline void installGameSystem(const std::filesystem::path& source, const QString& systemKey = QStringLiteral("wh40k-10e_main")) {
    const QString target = systemDirPath(systemKey);
    QDir().mkpath(target);
    for (const auto& file : std::filesystem::directory_iterator(source)) {
        const QString link = target + "/" + QString::fromStdString(file.path().filename().string());
        if (!QFileInfo::exists(link)) QFile::link(QString::fromStdString(file.path().string()), link);
    }
}

// The gate, GitHub and game-system services owned by a fixture or benchmark.
struct GameDataServices {
    DataUpdateGate gate;
    GitHubService github{gate};
    std::shared_ptr<GameSystemService> gameSystems = std::make_shared<GameSystemService>(github, gate);

    // Controller dependencies wired to these services; the caller may add more before use.
    AppController::Dependencies dependencies() {
        AppController::Dependencies deps;
        deps.gameSystemService = gameSystems;
        deps.gate = &gate;
        return deps;
    }
};

// A controller over `deps`, registered in the service registry.
inline std::shared_ptr<AppController> registerController(AppController::Dependencies deps) {
    auto controller = std::make_shared<AppController>(std::move(deps));
    ServiceRegistry::shared().put<AppController>(controller);
    return controller;
}

// The gate, GitHub and game-system services owned by the service registry, as the running
// application keeps them; returns the GitHub service for the controller's dependencies.
inline GitHubService& registerGameDataServices() {
    auto& registry = ServiceRegistry::shared();
    DataUpdateGate& gate = registry.put(std::make_shared<DataUpdateGate>());
    GitHubService& github = registry.put(std::make_shared<GitHubService>(gate));
    registry.put(std::make_shared<GameSystemService>(github, gate));
    return github;
}

// A controller, itself registered with the services made of its jobs (the public-profile lists and
// the saved lists' data updates over the registered GitHub service), as the running application
// registers them; it finds the game-system service, and the gate unless one is given, through the
// registry.
inline AppController& registerAppController(GitHubService& github, DataUpdateGate* gate = nullptr) {
    AppController::Dependencies deps;
    if (gate) deps.gate = gate;
    auto& registry = ServiceRegistry::shared();
    AppController& controller = registry.put(std::make_shared<AppController>(std::move(deps)));
    registry.put(std::make_shared<PublicListIds>());
    SavedListDataUpdates::Dependencies updateDeps;
    updateDeps.gitHub = &github;
    registry.put(makeSavedListDataUpdates(controller, std::move(updateDeps)));
    return controller;
}

}  // namespace tallyhorn::test
