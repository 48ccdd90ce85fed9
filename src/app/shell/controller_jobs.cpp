/*
 * Fills in the seven dependencies the controller can supply, replacing whatever the caller put
 * there. They are addresses of the controller and its members, so it must outlive the returned
 * job.
 */
#include "app/shell/controller_jobs.h"

#include "app/shell/app_controller.h"

namespace tallyhorn {

std::shared_ptr<SavedListDataUpdates> makeSavedListDataUpdates(AppController& controller, SavedListDataUpdates::Dependencies deps) {
    deps.gameData = &controller;
    deps.lists = &controller;
    deps.editing = &controller.pipeline();
    deps.notices = &controller.snackbars;
    deps.isLoading = &controller.isLoading;
    deps.errorMessage = &controller.errorMessage;
    deps.installedSystems = &controller.gameData().gameSystems;
    return std::make_shared<SavedListDataUpdates>(std::move(deps));
}

}  // namespace tallyhorn
