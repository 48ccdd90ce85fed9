#pragma once

#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/gamedata/data_update_gate.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_library.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/app_status.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/snackbar_requests.h"
#include "app/lists/list_lifecycle.h"
#include "app/settings/preference_source.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/json.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

class AccountSession;
class AppPreferences;
struct AccountUser;
struct ArmyListMetadata;
class CatalogueService;
struct ConstraintViolation;
struct DataReconcileReport;
class DetachmentDispositions;
struct EditChange;
class EditSession;
class ListEdit;
struct EditPasses;
struct Edition;
class FileOps;
struct Folder;
struct Force;
class FolderRepository;
class IntegrationVisibilityService;
class ListDocument;
class ListDocuments;
class ListLibrary;
class ListStore;
class ListSync;
class RulesPasses;
struct RulesPassResult;
struct UpdatePassOptions;
class SyncLifecycle;
class UnitDefaults;
class GameSystemService;
class PreferenceStore;
class RulesState;
struct Selection;
struct SelectionEntry;
struct Catalogue;
struct GameSystem;
class ArmyList;
struct CategoryEntry;
struct ForceEntry;

// The application's controller: makes the program's services and wires them to each other (the
// game data, the edit pipeline, the list library over the list store and the folders, the sign-in
// and sync lifecycle, the settings job), starts and stops them, and holds the program's status
// (data ready, loading, the last error) and its messages for the user. All of it runs on the one
// event loop; state is published through cells. Its jobs reach the other folders through the
// narrow services it implements (the saved lists' lifecycle, the loaded game data, the settings);
// registered, it is found under each of them and under each service it made (`serviceFacets`).
class AppController : public ListLifecycle, public GameDataLoading, public PreferenceSource, public AppStatus {
public:
    using SyncFactory = std::function<std::shared_ptr<ListSync>(const AccountUser&)>;

    struct Dependencies {
        std::shared_ptr<GameSystemService> gameSystemService;  // else the registered one (required)
        std::shared_ptr<CatalogueService> catalogueService;    // else a new one
        DataUpdateGate* gate = nullptr;                        // else the registered one, else own
        Clock* clock = nullptr;                                // else Clock::system()
        PreferenceStore* preferences = nullptr;                // else PreferenceStore::to()
        // The sync lifecycle's: the identity client (else the registered one, else an own one,
        // then registered) and what makes the sync service for a user.
        std::shared_ptr<AccountSession> account;
        SyncFactory syncFactory;
        std::shared_ptr<RulesPasses> rulesPasses;              // else the default passes
        FileOps* fileOps = nullptr;                            // the list store's file steps
        std::shared_ptr<IntegrationVisibilityService> integrationVisibility;  // else registered, else none
        std::shared_ptr<DetachmentDispositions> dispositions;  // else the registered one, else none
        // The installed mirror data version of a system directory (else BsdataR2Service).
        std::function<std::optional<std::string>(const QString& systemDir)> dataVersionOf;
    };

    explicit AppController(Dependencies deps);
    AppController() : AppController(Dependencies{}) {}
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

private:
    // Declared first: the installed and loaded game data, gone after everything over it.
    std::unique_ptr<GameDataService> gameData_;

public:
    // ---- Observable state --------------------------------------------------------------------
    // isDataReady, isLoading and errorMessage are its AppStatus.
    // Messages for the user; the user interface subscribes to `snackbars.requested`.
    SnackbarRequests snackbars;

    ListStore& listStore() override { return *store_; }
    // The account's sign-in and the list sync service: started in onInit, stopped in onClose.
    SyncLifecycle& syncLifecycle() const { return *syncLifecycle_; }
    DataUpdateGate& gate() override { return *gate_; }

    // ---- Start and end -----------------------------------------------------------------------
    // Returns at once; the start runs on. The UI is shown after 3 seconds whatever happens.
    void onInit();
    void onClose();
    // Completes when the awaited part of the start has run (tests).
    Future<void> initialized() const { return initialized_; }

    // The preference store the controller reads and writes (callers read settings there): its
    // settings job's.
    PreferenceStore& preferences() const override;
    // The settings job: the settings read at start and after a resume, stored by key, the sort.
    AppPreferences& appPreferences() const { return *appPreferences_; }

    // ---- Game data and activation ------------------------------------------------------------
    // The installed game systems, the active one and the data loaded for the list under edit:
    // found in the registry under its own type as well.
    GameDataService& gameData() { return *gameData_; }
    const GameDataService& gameData() const { return *gameData_; }
    IntegrationVisibilityService& integrationVisibility() { return *integrationVisibility_; }

    // ---- List store and operations -------------------------------------------------------------
    // The edit pipeline's save: it refuses (with a warning) a list whose catalogue failed to load.
    Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload = false, bool skipFolderSync = true,
                              GateContext context = {}) override;
    // The saved lists as a library: new lists, imports, copies, renames, deletion, shared lists,
    // the store and the folders; found in the registry under its own type as well.
    ListLibrary& library() { return *library_; }

    // The open lists' documents, the list under edit and every edit of a list; found in the
    // registry under its own type and as ListEditing.
    EditPipeline& pipeline() { return *pipeline_; }
    const EditPipeline& pipeline() const { return *pipeline_; }

private:
    // Registered as its facets.
    friend std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<AppController>& controller);
    // The saved unit defaults (installed as the roster model's unit-default hook): found in the
    // registry under their own type.
    UnitDefaults& unitDefaults() { return *unitDefaults_; }
    // Reached only through the narrow services.
    QStringList installedSystemNames() const override { return gameData_->gameSystems.value(); }
    QString activeSystemId() const override { return gameData_->activeGameSystemId.value(); }
    Future<void> loadGameSystem(QString key, GateContext context = {}) override;
    Future<void> loadCatalogue(QString key, QString catalogueName, GateContext context = {}) override;
    ListSync* syncService() const override;
    bool catalogueLoadFailed() const override { return gameData_->lastCatalogueLoadFailed(); }
    RulesState& rulesState() override { return pipeline_->rulesState(); }
    Future<std::shared_ptr<ArmyList>> importArmyList(std::shared_ptr<ArmyList> list) override;
    // The library's deletion: a deleted list open anywhere is closed there, so that its next save
    // cannot write it back.
    Future<bool> deleteArmyList(std::string id) override;

    Future<void> initializeApp();
    void startVisibilityChecks();

    Clock& clock_;
    std::unique_ptr<AppPreferences> appPreferences_;
    std::shared_ptr<GameSystemService> ownedGameSystemService_;
    std::unique_ptr<DataUpdateGate> ownGate_;
    DataUpdateGate* gate_;
    std::shared_ptr<IntegrationVisibilityService> integrationVisibility_;
    // False once the controller is gone; timers test it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<ListStore> store_;
    // What the folder repository asks of the controller.
    class FolderOwner;
    std::unique_ptr<FolderOwner> folderOwner_;
    std::unique_ptr<FolderRepository> folderRepo_;
    // The edit pipeline over the game data and the store: made before the store (which writes its
    // cells) and gone before it, after everything that holds its documents or rules state.
    std::unique_ptr<EditPipeline> pipeline_;
    // Over the store and the folders: made after them and gone before them.
    std::unique_ptr<SyncLifecycle> syncLifecycle_;
    std::unique_ptr<UnitDefaults> unitDefaults_;
    // Over the store, the folders, sync and the documents: made after them and gone before them.
    std::unique_ptr<ListLibrary> library_;
    Future<void> initialized_ = Future<void>::ready();
    Promise<void> initializedPromise_;
    // The 3-second show of the UI after onInit.
    std::optional<Clock::TimerId> safetyTimer_;
    bool closed_ = false;
    // Last: its coroutines resumed after the controller went are given up (OwnerGone).
    Lifetime lifetime_;
};

// The narrow services a registered controller is found under as well: ListLifecycle,
// GameDataLoading, PreferenceSource, AppStatus, its SnackbarRequests, its SyncLifecycle, its AppPreferences, its
// ListLibrary, its GameDataService, its EditPipeline (also as ListEditing) and its UnitDefaults.
std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<AppController>& controller);

}  // namespace tallyhorn
