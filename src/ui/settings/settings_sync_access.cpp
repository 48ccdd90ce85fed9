/*
 * Completes a set of callables by giving each empty one a default. Except for the manual sync
 * call, the defaults look up their service in the shared registry when they are called, not when
 * they are made, so a service registered later is found without building the set again.
 */
#include "ui/settings/settings_sync_access.h"

#include "app/account/auth_session_state.h"
#include "app/account/secure_storage_service.h"
#include "app/lists/list_sync.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "ui/account/manual_sync_dialog.h"

namespace tallyhorn {

// Members are filled independently: a caller that sets only `current` keeps it and gets defaults
// for the other five.
SettingsSyncAccess SettingsSyncAccess::registered(SettingsSyncAccess given) {
    if (!given.current) {
        // The result is null when neither source has a service, and also when the lifecycle's
        // service is of another type, as the dynamic_cast then fails.
        given.current = []() -> ListSyncService* {
            auto& registry = ServiceRegistry::shared();
            if (auto* registered = registry.find<ListSyncService>()) return registered;
            // The screen registers the signed-in account's service after drawing; until then the
            // sync lifecycle's own is the one.
            if (auto* lifecycle = registry.find<SyncLifecycle>()) return dynamic_cast<ListSyncService*>(lifecycle->syncService());
            return nullptr;
        };
    }
    if (!given.registrationChanged) {
        given.registrationChanged = []() -> RxValueCellBase* {
            if (auto* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>()) return &lifecycle->isSyncInitialized;
            return nullptr;
        };
    }
    if (!given.initializeIfNeeded) {
        // Without a lifecycle there is nothing to set up, and the ready future lets callers wait
        // on it without a special case.
        given.initializeIfNeeded = []() -> Future<void> {
            if (auto* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>()) return lifecycle->initializeSyncServiceIfNeeded();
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
