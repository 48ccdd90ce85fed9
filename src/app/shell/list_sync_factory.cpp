/*
 * Builds the list sync for one account out of the services registered at that moment. The returned
 * lambda takes the signed-in user, finds the secure storage and the saved lists, and hands them
 * with a set of callbacks to a new ListSyncService. Storage, lists, API client and session state
 * are looked up once per call; the identity client is looked up inside each callback, so a sync
 * made before that client is registered still finds it later.
 */
#include "app/shell/list_sync_factory.h"

#include "app/shell/controller_sync_host.h"

#include "app/account/auth_session_state.h"
#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_api_service.h"
#include "app/sync/list_sync_host.h"
#include "app/sync/list_sync_service.h"
#include "app/account/account_session.h"
#include "app/lists/list_sync.h"
#include "core/roster/army_list_metadata.h"

#include <QtCore/QSysInfo>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

AppController::SyncFactory makeListSyncFactory() {
    return [](const AccountUser& user) -> std::shared_ptr<ListSync> {
        auto& registry = ServiceRegistry::shared();
        auto* storage = registry.find<SecureStorageService>();
        auto* lists = registry.find<ListLifecycle>();
        // Without secure storage or the saved lists the factory answers null, so a caller has to
        // be ready to go on without a sync.
        if (!storage || !lists) return nullptr;
        if (!registry.find<ListSyncApiService>()) registry.put<ListSyncApiService>(std::make_shared<ListSyncApiService>());
        // Static because the service is given a bare pointer: the host is made on the first call
        // that gets this far, and later syncs share it.
        static ControllerSyncHost host;
        ListSyncService::Dependencies deps;
        deps.api = registry.find<ListSyncApiService>();
        deps.storage = storage;
        deps.host = &host;
        deps.listsDirectory = lists->listStore().directory();
        deps.accountUid = user.uid;
        deps.isOnline = [] { return ConnectivityUtils::isOnline(); };
        deps.refreshToken = [](bool force) -> Future<std::optional<std::string>> {
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->refreshIdToken(force);
            // No identity client means a ready future without a token, not a failed one.
            return Future<std::optional<std::string>>::ready(std::nullopt);
        };
        deps.session = registry.find<AuthSessionState>();
        deps.platform = QSysInfo::productType().toLower().toStdString();
        deps.readSyncMetadata = []() -> Future<std::optional<Json>> {
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->getListSyncMetadata();
            return Future<std::optional<Json>>::ready(std::nullopt);
        };
        deps.writeSyncMetadata = [](Json metadata) -> Future<void> {
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>())
                return identity->updateListSyncMetadata(std::move(metadata));
            return Future<void>::ready();
        };
        return std::make_shared<ListSyncService>(std::move(deps));
    };
}

}  // namespace tallyhorn
