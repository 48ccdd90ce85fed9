#pragma once

#include "app/lists/saved_list_data_updates.h"

#include <memory>

namespace tallyhorn {

class AppController;

// The saved lists' game-data updates over the controller's loaded data, saved lists, edit
// pipeline, messages and shown state; what else `deps` names (the GitHub client, the game-system
// service, the hotfixes, the data versions) is the caller's.
std::shared_ptr<SavedListDataUpdates> makeSavedListDataUpdates(AppController& controller, SavedListDataUpdates::Dependencies deps = {});

}  // namespace tallyhorn
