/*
 * Builds the program's main services, connects them and runs their start and end. The constructor
 * makes them in order of need and uses callbacks where two parts need each other or one is made
 * later. onInit then starts sync and initializeApp, which waits for the preferences, declares the
 * screen ready and leaves lists, sign-in, folders, sync and export checks to run in the
 * background. onClose stops the work once, and the destructor first lets pending saves finish. The
 * remaining methods mostly pass calls on to the part that does the work.
 */
#include "app/shell/app_controller.h"

#include "app/account/account_session.h"
#include "app/export/integration_visibility_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/lists/folder_repository.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "app/lists/unit_defaults.h"
#include "app/reference/detachment_dispositions.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/shell/rules_passes.h"
#include "app/lists/list_sync.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/homebrew/homebrew_pack_catalogues.h"
#include "app/gamedata/game_system_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_search_service.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/sync/sync_lifecycle.h"
#include "app/shell/app_preferences.h"
#include "app/util/error_text.h"
#include "core/building/size_defaults.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/detachment_names.h"
#include "core/building/force_builder.h"
#include "core/building/selection_pruning.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/building/unit_builder.h"
#include "core/roster/unit_default_hook.h"
#include "core/rules/constraints_service.h"
#include "core/edit/data_version_edit.h"
#include "core/edit/detail_edits.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/structure/display_categories.h"
#include "core/util/background_release.h"
#include "core/util/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

// The given service, else the registered one (not owned: the registry keeps it alive), else a
// new one of the base kind, which does nothing.
template <class T>
std::shared_ptr<T> givenOrRegistered(std::shared_ptr<T> given) {
    if (given) return given;
    // This shared_ptr shares ownership with an empty one, so it points to the service but has no
    // owner count: dropping the copies deletes nothing. It tests as true although use_count() is
    // 0.
    if (T* registered = ServiceRegistry::shared().find<T>()) return std::shared_ptr<T>(std::shared_ptr<T>{}, registered);
    return std::make_shared<T>();
}

}  // namespace

// Lets the folder repository reach the controller's other parts through a small interface. The
// parts are looked up at each call, because this object is made before the sync lifecycle exists.
class AppController::FolderOwner : public FolderRepositoryOwner {
public:
    explicit FolderOwner(AppController& controller) : controller_(controller) {}
    FolderSyncTarget* listSyncService() override {
        // Null is a normal answer here: syncService() gives it while there is no lifecycle or no
        // sync service yet.
        ListSync* sync = controller_.syncService();
        return sync ? sync->folderTarget() : nullptr;
    }
    Future<void> initializeSyncServiceIfNeeded() override {
        return controller_.syncLifecycle_->initializeSyncServiceIfNeeded();
    }
    void setErrorMessage(const QString& message) override { controller_.errorMessage.set(message); }
    void notifyListeners() override { controller_.pipeline_->editSession().refreshList(); }
    void refreshArmyListSummaries() override { controller_.store_->armyListMetadata().refresh(); }

private:
    AppController& controller_;
};

// The order of construction matters. A part passed by pointer or reference must already exist,
// while a callback that captures this may name a later part, provided nobody calls it before that
// part is made. Several parts keep addresses of the controller's own members, so the controller
// has to stay where it was built.
AppController::AppController(Dependencies deps)
    : clock_(deps.clock ? *deps.clock : Clock::system()) {
    auto& registry = ServiceRegistry::shared();
    // A given service becomes the controller's own; a registered one is merely borrowed. With
    // neither, the constructor throws before any other part is made.
    ownedGameSystemService_ = std::move(deps.gameSystemService);
    GameSystemService* gameSystems = ownedGameSystemService_ ? ownedGameSystemService_.get() : registry.find<GameSystemService>();
    if (!gameSystems) throw std::logic_error("GameSystemService is not registered");
    if (!deps.catalogueService) {
        // The program's own service keeps a closed list's model for the next open of its data.
        deps.catalogueService = std::make_shared<CatalogueService>(std::make_shared<HomebrewPackCatalogues>(), gameSystems->installedData());
        deps.catalogueService->setReusesUnchangedModel(true);
    }
    // A given gate wins over the registered one, and a private gate is made when both are absent.
    // The game data and the list store receive the same gate.
    gate_ = deps.gate ? deps.gate : registry.find<DataUpdateGate>();
    if (!gate_) {
        ownGate_ = std::make_unique<DataUpdateGate>(clock_);
        gate_ = ownGate_.get();
    }
    GameDataService::Dependencies dataDeps;
    dataDeps.gameSystems = gameSystems;
    dataDeps.catalogues = std::move(deps.catalogueService);
    dataDeps.gate = gate_;
    dataDeps.clock = &clock_;
    // The pipeline is made next; the game data reaches its editor's parts only once a load runs.
    dataDeps.editorSession = [this]() -> EditSession& { return pipeline_->editSession(); };
    dataDeps.editorState = [this]() -> RulesState& { return pipeline_->rulesState(); };
    // preferences() goes through appPreferences_, which is made a few lines below, so this
    // callback must not run while GameDataService is being constructed.
    dataDeps.preferences = [this]() -> PreferenceStore& { return preferences(); };
    dataDeps.errorMessage = &errorMessage;
    dataDeps.isLoading = &isLoading;
    gameData_ = std::make_unique<GameDataService>(std::move(dataDeps));
    AppPreferences::Dependencies preferenceDeps;
    preferenceDeps.store = deps.preferences;
    // The address of a member of gameData_, which is why the game data is made before the
    // preferences.
    preferenceDeps.activeGameSystemId = &gameData_->activeGameSystemId;
    appPreferences_ = std::make_unique<AppPreferences>(preferenceDeps);
    integrationVisibility_ = givenOrRegistered(std::move(deps.integrationVisibility));
    EditPipeline::Dependencies pipelineDeps;
    pipelineDeps.gameData = gameData_.get();
    // The pipeline and the list store need each other. The pipeline comes first and gets the store
    // through this callback, which dereferences store_ and so may run only after the store is
    // made.
    pipelineDeps.store = [this]() -> ListStore& { return *store_; };
    pipelineDeps.snackbars = &snackbars;
    pipelineDeps.rulesPasses = std::move(deps.rulesPasses);
    pipelineDeps.dispositions = givenOrRegistered(std::move(deps.dispositions));
    pipelineDeps.dataVersionOf = std::move(deps.dataVersionOf);
    pipeline_ = std::make_unique<EditPipeline>(std::move(pipelineDeps));
    ListStore::Dependencies storeDeps;
    storeDeps.gate = gate_;
    storeDeps.clock = &clock_;
    storeDeps.fileOps = deps.fileOps;
    // Both this and the folders callback may be asked early: they give null until the sync service
    // and the folder repository exist.
    storeDeps.sync = [this] { return syncService(); };
    storeDeps.folders = [this] { return folderRepo_.get(); };
    storeDeps.errorMessage = &errorMessage;
    storeDeps.totalPoints = &pipeline_->totalPoints;
    storeDeps.isListUnderEdit = [this] { return pipeline_->listUnderEdit() != nullptr; };
    // Captures what installedData() returned rather than the controller. For the built-in games
    // the key comes back unchanged; for other systems the installed data works it out from the
    // system id, the catalogue ids and the catalogue name.
    storeDeps.systemKeyOfList = [installed = gameSystems->installedData()](const std::string& key, const std::string& gameSystemId,
                                                                        const std::vector<std::string>& catalogueIds,
                                                                        const std::string& catalogue) {
        // The built-in games keep one game system per folder.
        const GameProfile profile = GameProfiles::forSystemId(gameSystemId);
        if (profile.isWh40k() || profile.isDrumvale()) return key;
        return installed
            ->systemKeyOfList(QString::fromStdString(key), gameSystemId, catalogueIds, QString::fromStdString(catalogue))
            .toStdString();
    };
    storeDeps.writeById = [this](const std::string& id, std::shared_ptr<ListEdit> edit) {
        return pipeline_->applyToListById(id, std::move(edit));
    };
    // Detached, so the store's scan does not wait for the dispositions to be filled in.
    storeDeps.afterScan = [this] { pipeline_->backfillMetadataDispositions().detach(); };
    storeDeps.closeOpenCopies = [this](const std::string& id) { pipeline_->closeDeletedList(id); };
    storeDeps.snackbars = &snackbars;
    store_ = std::make_unique<ListStore>(std::move(storeDeps));
    // The repository is given a reference to this owner, so the owner must be made first.
    folderOwner_ = std::make_unique<FolderOwner>(*this);
    folderRepo_ = std::make_unique<FolderRepository>(*folderOwner_, AppDataDirectory::shared(), clock_);
    SyncLifecycle::Dependencies syncDeps;
    // The controller itself serves the sync lifecycle as its way to save, delete and import lists.
    // Deleting and importing go through library_, which is made last, so sync must not begin
    // before onInit.
    syncDeps.lists = this;
    syncDeps.folders = folderRepo_.get();
    syncDeps.account = std::move(deps.account);
    syncDeps.clock = &clock_;
    syncDeps.syncFactory = std::move(deps.syncFactory);
    syncDeps.reloadPreferences = [this] { return appPreferences_->loadAllPreferences(); };
    syncDeps.refreshNetworkState = [this] { return integrationVisibility_->refreshExportVisibility(); };
    syncLifecycle_ = std::make_unique<SyncLifecycle>(std::move(syncDeps));
    unitDefaults_ = std::make_unique<UnitDefaults>(preferences(), pipeline_->rulesState(), &snackbars);
    // The hook is program-wide and holds a bare pointer to unitDefaults_; the destructor takes it
    // out again.
    installUnitDefaultHook(unitDefaults_.get());
    // Stores read before the controller existed told their damage to no one yet: it is told now.
    StoreRecovery::shared().setNotify([this](const QString& title, const QString& message) { snackbars.error(title, message); });
    // Made last because it takes the store, folders, sync lifecycle and pipeline as plain
    // pointers, all of which must exist by now.
    ListLibrary::Dependencies libraryDeps;
    libraryDeps.store = store_.get();
    libraryDeps.folders = folderRepo_.get();
    libraryDeps.sync = syncLifecycle_.get();
    libraryDeps.editing = pipeline_.get();
    libraryDeps.rulesState = &pipeline_->rulesState();
    libraryDeps.session = &pipeline_->editSession();
    libraryDeps.dispositionFor = [this](std::shared_ptr<ArmyList> list) { return pipeline_->dispositionToSelect(std::move(list)); };
    libraryDeps.dataVersionOf = [this](const QString& systemDir) { return pipeline_->dataVersionOf(systemDir); };
    libraryDeps.errorMessage = &errorMessage;
    libraryDeps.isLoading = &isLoading;
    library_ = std::make_unique<ListLibrary>(std::move(libraryDeps));
}

AppController::~AppController() {
    // Waiters already due run while everything they may reach is still here.
    runDueResumptions();
    // Saves still being written land, and note it to sync, before sync goes.
    store_->finishPendingSaves();
    // Torn down at the program's end, newest service first: the services registered after the
    // controller (the sync clients) are gone already, and a sync started here could never
    // finish: none is started.
    syncLifecycle_->stopWithoutLastSync();
    // Does nothing if the controller was already closed. Otherwise it stops the game data and the
    // safety timer, whose callback uses this controller.
    onClose();
    // The notify callback captured this controller, so it is emptied before the snackbars it
    // writes to are gone.
    if (auto* recovery = ServiceRegistry::shared().find<StoreRecovery>()) recovery->setNotify({});
    *alive_ = false;
    // Removed only when it is still this controller's own, so that a hook installed later by
    // someone else stays in place.
    if (unitDefaultHook() == unitDefaults_.get()) installUnitDefaultHook(nullptr);
}

ListSync* AppController::syncService() const { return syncLifecycle_ ? syncLifecycle_->syncService() : nullptr; }

// ---- Start and end ----------------------------------------------------------------------------

void AppController::onInit() {
    Log::info("AppController onInit called");
    syncLifecycle_->start();
    // Taken before initializeApp starts, so initialized_ is in place whenever that coroutine
    // fulfils the promise.
    initialized_ = initializedPromise_.future();
    initializeApp().detach();
    // Keeps a slow preference read from holding back the screen. If the read takes 5 seconds, the
    // screen is declared ready at 3, and initialized_ completes at 5. A read that ends within 3
    // seconds leaves this callback nothing to do but log.
    safetyTimer_ = clock_.schedule(std::chrono::seconds(3), [this] {
        // The timer has fired, so its id is dropped first; onClose would otherwise cancel a timer
        // that is already spent.
        safetyTimer_.reset();
        Log::debug(fmt::format("Safety timeout check - isDataReady: {}", isDataReady.value()));
        if (!isDataReady.value()) {
            Log::warning("Safety timeout triggered - forcing UI to show");
            isDataReady.set(true);
        }
    });
}

Future<void> AppController::initializeApp() {
    try {
        Log::info("=== STARTING APP INITIALIZATION ===");
        Log::info("Step 1: Loading settings...");
        Future<void> preferencesRead = appPreferences_->loadAllPreferences();
        // The wait is tied to lifetime_, so a coroutine still waiting when the controller ends is
        // given up instead of resuming with a dead this.
        co_await lifetime_.guard(preferencesRead);
        Log::info("Step 2: Starting timers...");
        syncLifecycle_->startPeriodicWork();
        isDataReady.set(true);
        Log::info("=== CORE APP INITIALIZATION COMPLETED - UI READY ===");
        // Whoever waits on initialized_ can count on the preferences having been read, but not on
        // lists, folders, sign-in or sync, which start below.
        initializedPromise_.setValue();

        Log::info("Step 4: Loading local data in background...");
        // The controller is passed as a parameter and not captured. A coroutine keeps its
        // parameters in its own frame, whereas captures live in the lambda object, which is gone
        // at the end of this statement while the job may still be waiting.
        [](AppController* self) -> Future<void> {
            try {
                // Both loads are started before either is awaited, so they can overlap.
                auto systems = self->gameData_->loadGameSystems();
                auto lists = self->store_->loadArmyLists();
                co_await self->lifetime_.guard(systems);
                co_await self->lifetime_.guard(lists);
                Log::info("Local data loading completed");
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading local data: {}", e.what()));
            }
        }(this).detach();
        Log::info("Step 5: Restoring authentication in background...");
        // The numbered steps fix the order in which the jobs start, not the order in which they
        // end: none waits for the one before. Each catches its own exceptions, so a failed sign-in
        // does not keep the folders from loading.
        [](AppController* self) -> Future<void> {
            try {
                Future<void> restoring = self->syncLifecycle_->restoreAuthenticationEarly();
                co_await self->lifetime_.guard(restoring);
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error restoring authentication: {}", e.what()));
            }
        }(this).detach();
        Log::info("Step 6: Loading folders in background...");
        [](AppController* self) -> Future<void> {
            try {
                Future<void> loading = self->folderRepo_->loadFolders();
                co_await self->lifetime_.guard(loading);
                Log::info(fmt::format("App initialized with {} folders", self->folderRepo_->folders().value().size()));
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading folders: {}", e.what()));
            }
        }(this).detach();
        Log::info("Step 7: Initializing sync service in background...");
        [](AppController* self) -> Future<void> {
            try {
                // The folder repository can ask for the same initialisation through FolderOwner,
                // so this need not be the first request.
                Future<void> initializing = self->syncLifecycle_->initializeSyncServiceIfNeeded();
                co_await self->lifetime_.guard(initializing);
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error initializing sync service: {}", e.what()));
            }
        }(this).detach();
        Log::info("Step 8: Checking export config in background...");
        startVisibilityChecks();
        Log::info("=== BACKGROUND INITIALIZATION STARTED ===");
    } catch (const std::exception& e) {
        // A failed preference read lands here, past the timers and background jobs. The screen is
        // still shown and the promise still fulfilled, so nobody waiting on initialized_ hangs.
        Log::error(fmt::format("Error during app initialization: {}", e.what()));
        isDataReady.set(true);
        initializedPromise_.setValue();
    }
}

void AppController::onClose() {
    if (closed_) return;
    // Set before the work below, so a repeated call, such as the destructor's after an earlier
    // close, returns at once.
    closed_ = true;
    gameData_->stop();
    // The observer, the last sync and the periodic timer, then the UI's show.
    syncLifecycle_->stop();
    if (safetyTimer_) clock_.cancel(*safetyTimer_);
    safetyTimer_.reset();
}

PreferenceStore& AppController::preferences() const { return appPreferences_->store(); }

// Starts one detached coroutine per integration. The integration is passed by value, so each
// coroutine keeps its own copy after the loop has moved on.
void AppController::startVisibilityChecks() {
    for (const Integration integration : IntegrationVisibilityService::all) {
        // Each check on its own: one failing leaves the others and every other start job alone.
        [](AppController* self, Integration integration) -> Future<void> {
            try {
                Future<void> checking = self->integrationVisibility_->checkRemoteVisibility(integration);
                co_await self->lifetime_.guard(checking);
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error checking {} config: {}", IntegrationVisibilityService::displayName(integration),
                                       e.what()));
            }
        }(this, integration).detach();
    }
}


// ---- Activation and update --------------------------------------------------------------------

// The narrow game-data service's loads, as the services handed it ask for them.
Future<void> AppController::loadGameSystem(QString key, GateContext context) {
    return gameData_->loadGameSystem(std::move(key), std::move(context));
}

Future<void> AppController::loadCatalogue(QString key, QString catalogueName, GateContext context) {
    return gameData_->loadCatalogue(std::move(key), std::move(catalogueName), std::move(context));
}

// Lists the types under which the controller and its parts can be found. Each facet pairs the
// shared controller with a reference to the controller or to something it holds, and the
// controller must not be null. The pipeline appears twice, as EditPipeline and as ListEditing, and
// both name the same object.
std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<AppController>& controller) {
    std::vector<ServiceFacet> facets{ServiceFacet::of<ListLifecycle>(controller, *controller),
            ServiceFacet::of<GameDataLoading>(controller, *controller), ServiceFacet::of<PreferenceSource>(controller, *controller),
            ServiceFacet::of<AppStatus>(controller, *controller),
            ServiceFacet::of<SnackbarRequests>(controller, controller->snackbars),
            ServiceFacet::of<SyncLifecycle>(controller, controller->syncLifecycle()),
            ServiceFacet::of<AppPreferences>(controller, controller->appPreferences()),
            ServiceFacet::of<ListLibrary>(controller, controller->library()),
            ServiceFacet::of<GameDataService>(controller, controller->gameData()),
            ServiceFacet::of<EditPipeline>(controller, controller->pipeline()),
            ServiceFacet::of<ListEditing>(controller, controller->pipeline()),
            ServiceFacet::of<UnitDefaults>(controller, controller->unitDefaults())};
    // The export checks it made or was given; when it took the one registered on its own, that
    // registration stays as it is.
    if (ServiceRegistry::shared().find<IntegrationVisibilityService>() != &controller->integrationVisibility())
        facets.push_back(ServiceFacet::of<IntegrationVisibilityService>(controller, controller->integrationVisibility()));
    // The check above compares addresses. A service taken over by givenOrRegistered has the
    // registered object's address, so the list then has 12 facets; with a given or newly made one
    // it has 13.
    return facets;
}

// Saves go straight to the edit pipeline, while deleting and importing below go through the list
// library.
Future<void> AppController::saveArmyList(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context) {
    return pipeline_->saveArmyList(std::move(list), isReload, skipFolderSync, std::move(context));
}

Future<bool> AppController::deleteArmyList(std::string id) { return library_->deleteArmyList(std::move(id)); }

Future<std::shared_ptr<ArmyList>> AppController::importArmyList(std::shared_ptr<ArmyList> list) {
    return library_->importArmyList(std::move(list));
}

}  // namespace tallyhorn
