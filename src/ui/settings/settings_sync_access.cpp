#include "ui/settings/settings_sync_access.h"

#include "app/account/auth_session_state.h"
#include "app/account/secure_storage_service.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_sync.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_service.h"
#include "ui/account/manual_sync_dialog.h"

namespace tallyhorn {

SettingsSyncAccess SettingsSyncAccess::registered(SettingsSyncAccess given) {
    if (!given.current) {
        given.current = []() -> ListSyncService* {
            auto& registry = ServiceRegistry::shared();
            if (auto* registered = registry.find<ListSyncService>()) return registered;
            // The screen registers the controller's service after drawing; until then the
            // controller's own is the one.
            if (auto* controller = registry.find<AppController>()) return dynamic_cast<ListSyncService*>(controller->syncService());
            return nullptr;
        };
    }
    if (!given.registrationChanged) {
        given.registrationChanged = []() -> RxValueCellBase* {
            if (auto* controller = ServiceRegistry::shared().find<AppController>()) return &controller->isSyncInitialized;
            return nullptr;
        };
    }
    if (!given.initializeIfNeeded) {
        given.initializeIfNeeded = []() -> Future<void> {
            if (auto* controller = ServiceRegistry::shared().find<AppController>()) return controller->initializeSyncServiceIfNeeded();
            return Future<void>::ready();
        };
    }
    if (!given.syncWithFeedback) {
        given.syncWithFeedback = [](QWidget* parent, ListSyncService& sync) { return syncListsWithFeedback(parent, sync); };
    }
    if (!given.session) given.session = [] { return ServiceRegistry::shared().find<AuthSessionState>(); };
    if (!given.storage) given.storage = [] { return ServiceRegistry::shared().find<SecureStorageService>(); };
    return given;
}

}  // namespace tallyhorn
