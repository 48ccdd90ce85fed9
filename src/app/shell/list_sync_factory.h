#pragma once

#include "app/shell/app_controller.h"

namespace tallyhorn {

// The controller's factory of the real list sync service: the registered API client (created and
// registered when missing), the identity client's token refresh, the connectivity test, and the
// registered saved lists, folders and open lists as the service's host.
AppController::SyncFactory makeListSyncFactory();

}  // namespace tallyhorn
