#pragma once

// A controller over a temporary data directory, the GitHub stand-in and an in-memory preference
// store, shared by the controller tests.
#include "app/gamedata/game_data_test_support.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/shell/app_controller.h"
#include "support/servers/github_stand_in.h"

#include <gtest/gtest.h>

namespace tallyhorn::test {

class ControllerFixture : public ::testing::Test {
protected:
    std::unique_ptr<AppController> makeController(AppController::Dependencies deps = {}) {
        deps.gameSystemService = gameSystems;
        deps.gate = &gate;
        deps.preferences = prefs.get();
        deps.gitHubService = &github;
        return std::make_unique<AppController>(std::move(deps));
    }
    QString listDir() const { return dataDir.filePath("army_lists"); }

    ScopedDataDirectory dataDir;
    GitHubStandIn standIn;
    // The GitHub client reads its endpoints when it is made.
    bool environmentInstalled = (standIn.installEnvironment(), true);
    DataUpdateGate gate;
    GitHubService github{gate};
    std::shared_ptr<GameSystemService> gameSystems = std::make_shared<GameSystemService>(github, gate);
    std::unique_ptr<PreferenceStore> prefs = PreferenceStore::memory();
};

}  // namespace tallyhorn::test
