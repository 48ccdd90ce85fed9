#include "app/shell/list_sync_factory.h"

#include "app/account/auth_session_state.h"
#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/lists/folder_repository.h"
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
namespace {

// The controller seen from list sync; looked up at every use, as the controller may go first.
class ControllerSyncHost : public ListSyncHost {
public:
    static AppController* controller() { return ServiceRegistry::shared().find<AppController>(); }

    std::optional<ArmyListMetadata> summaryOf(const std::string& id) const override {
        if (AppController* c = controller())
            for (const auto& m : c->listStore().armyListMetadata().value())
                if (m.id == id) return m;
        return std::nullopt;
    }
    bool removeSummary(const std::string& id) override {
        AppController* c = controller();
        if (!c) return false;
        auto list = c->listStore().armyListMetadata().value();
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ArmyListMetadata& m) { return m.id == id; }), list.end());
        if (list.size() == before) return false;
        c->listStore().armyListMetadata().assign(std::move(list));
        return true;
    }
    std::set<std::string> corruptListIds() const override {
        AppController* c = controller();
        return c ? c->listStore().corruptListIds().value() : std::set<std::string>{};
    }
    Future<void> refreshArmyListMetadata() override {
        AppController* c = controller();
        return c ? c->listStore().refreshArmyListMetadata() : Future<void>::ready();
    }
    std::vector<Folder> repositoryFolders() const override {
        AppController* c = controller();
        return c ? c->folderRepo().folders().value() : std::vector<Folder>{};
    }
    void saveRepositoryFolders(std::vector<Folder> folders) override {
        AppController* c = controller();
        if (!c) return;
        c->folderRepo().folders().assign(std::move(folders));
        try {
            c->folderRepo().saveFolders(false);
        } catch (const std::exception&) {
            // The repository has set the error message; sync keeps its own copy.
        }
    }
    void showSnackbar(const std::string& title, const std::string& message) override {
        if (AppController* c = controller())
            c->snackbars.show(QString::fromStdString(title), QString::fromStdString(message), std::chrono::seconds(6),
                              SnackbarRequest::Position::bottom);
    }
};

}  // namespace

AppController::SyncFactory makeListSyncFactory() {
    return [](const AccountUser&) -> std::shared_ptr<ListSync> {
        auto& registry = ServiceRegistry::shared();
        auto* storage = registry.find<SecureStorageService>();
        auto* controller = registry.find<AppController>();
        if (!storage || !controller) return nullptr;
        if (!registry.find<ListSyncApiService>()) registry.put<ListSyncApiService>(std::make_shared<ListSyncApiService>());
        static ControllerSyncHost host;
        ListSyncService::Dependencies deps;
        deps.api = registry.find<ListSyncApiService>();
        deps.storage = storage;
        deps.host = &host;
        deps.listsDirectory = controller->listStore().directory();
        deps.isOnline = [] { return ConnectivityUtils::isOnline(); };
        deps.refreshToken = [](bool force) -> Future<std::optional<std::string>> {
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->refreshIdToken(force);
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
