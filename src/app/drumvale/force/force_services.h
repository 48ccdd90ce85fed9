#pragma once

namespace tallyhorn {

class GameDataLoading;
class GameSystemService;
class ListEditing;
class ListLifecycle;
class SnackbarRequests;

// What the force code actions and the force list store build on: the loaded game data, the edit
// pipeline and the saved lists' lifecycle (all the application controller's), its messages for
// the user, and the installed systems. Unset ones come from the service registry.
struct DruForceServices {
    GameDataLoading* gameData = nullptr;
    ListEditing* editing = nullptr;
    ListLifecycle* lists = nullptr;
    SnackbarRequests* notices = nullptr;
    GameSystemService* gameSystems = nullptr;
};

}  // namespace tallyhorn
