#pragma once

// A controller over a temporary data directory, the GitHub stand-in and an in-memory preference
// store, shared by the controller tests; and the saved lists' data updates over a controller.
#include "app/gamedata/game_data_test_support.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_jobs.h"
#include "support/servers/github_stand_in.h"

#include <gtest/gtest.h>

namespace tallyhorn::test {

class ControllerFixture : public ::testing::Test {
protected:
    std::unique_ptr<AppController> makeController(AppController::Dependencies deps = {}) {
        deps.gameSystemService = gameSystems;
        deps.gate = &gate;
        deps.preferences = prefs.get();
        return std::make_unique<AppController>(std::move(deps));
    }
    // The saved lists' data updates of a controller, over the fixture's GitHub and game-system
    // services.
    std::shared_ptr<SavedListDataUpdates> makeDataUpdates(AppController& controller, SavedListDataUpdates::Dependencies deps = {}) {
        deps.gitHub = &github;
        deps.gameSystems = gameSystems.get();
        return makeSavedListDataUpdates(controller, std::move(deps));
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
