#pragma once

#include "app/gamedata/game_data_ui_hooks.h"
#include "app/gamedata/github_token_source.h"
#include "app/gamedata/homebrew_catalogues.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/reference_data_hooks.h"

#include <memory>

namespace tallyhorn {

// The neighbouring services that game-data installation and loading call. Every member is set;
// the defaults do nothing until their subsystems are built.
struct GameDataHooks {
    std::shared_ptr<GitHubTokenSource> tokenSource = std::make_shared<GitHubTokenSource>();
    std::shared_ptr<ReferenceDataHooks> reference = std::make_shared<ReferenceDataHooks>();
    std::shared_ptr<HomebrewCatalogues> homebrew = std::make_shared<HomebrewCatalogues>();
    std::shared_ptr<GameDataUiHooks> ui = std::make_shared<GameDataUiHooks>();
    // What the installed files hold, kept by the services that install, update and remove them.
    std::shared_ptr<InstalledDataIndex> installedData = std::make_shared<InstalledDataIndex>();
};

}  // namespace tallyhorn
