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
    if (T* registered = ServiceRegistry::shared().find<T>()) return std::shared_ptr<T>(std::shared_ptr<T>{}, registered);
    return std::make_shared<T>();
}

bool isEleventhEdition(const ArmyList& list) { return EditionUtils::editionFor(list.gameSystemId).isEleventh(); }

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

class AppController::FolderOwner : public FolderRepositoryOwner {
public:
    explicit FolderOwner(AppController& controller) : controller_(controller) {}
    FolderSyncTarget* listSyncService() override {
        ListSync* sync = controller_.syncService();
        return sync ? sync->folderTarget() : nullptr;
    }
    Future<void> initializeSyncServiceIfNeeded() override {
        return controller_.syncLifecycle_->initializeSyncServiceIfNeeded();
    }
    void setErrorMessage(const QString& message) override { controller_.errorMessage.set(message); }
    void notifyListeners() override { controller_.editSession().refreshList(); }
    void refreshArmyListSummaries() override { controller_.store_->armyListMetadata().refresh(); }

private:
    AppController& controller_;
};

class AppController::GameDataSource : public RulesStateSource {
public:
    explicit GameDataSource(AppController& controller) : controller_(controller) {}
    const GameSystem* gameSystem() const override { return data() ? data()->gameSystemCell.value().get() : nullptr; }
    const Catalogue* catalogue() const override { return data() ? data()->catalogueCell.value().get() : nullptr; }
    const std::vector<Catalogue>* libraries() const override { return data() ? data()->librariesCell.value().get() : nullptr; }
    // The lists and their units are each document's own.
    ArmyList* armyList() const override { return nullptr; }
    Selection* selectedSelection() const override { return nullptr; }

private:
    // Null only while the controller is being made.
    const GameDataService* data() const { return controller_.gameData_.get(); }
    AppController& controller_;
};

EditSession& AppController::editSession() { return documents_->editorSession(); }
const EditSession& AppController::editSession() const { return documents_->editorSession(); }
RulesState& AppController::rulesState() { return documents_->editorState(); }
const RulesState& AppController::rulesState() const { return documents_->editorState(); }
// The catalogue loads are recorded by the editor's session, the one that loads them.
std::optional<QString> AppController::editRefusalFor(const ArmyList& list) const { return editSession().refusalFor(list); }

AppController::AppController(Dependencies deps)
    : gameDataSource_(std::make_unique<GameDataSource>(*this)),
      documents_(std::make_unique<ListDocuments>(*gameDataSource_)),
      armyListCell(documents_->editorListCell()),
      selectedSelectionCell(documents_->editorSelectedCell()),
      clock_(deps.clock ? *deps.clock : Clock::system()),
      rulesPasses_(deps.rulesPasses ? std::move(deps.rulesPasses) : std::make_shared<RulesPasses>()) {
    auto& registry = ServiceRegistry::shared();
    ownedGameSystemService_ = std::move(deps.gameSystemService);
    GameSystemService* gameSystems = ownedGameSystemService_ ? ownedGameSystemService_.get() : registry.find<GameSystemService>();
    if (!gameSystems) throw std::logic_error("GameSystemService is not registered");
    if (!deps.catalogueService) {
        // The program's own service keeps a closed list's model for the next open of its data.
        deps.catalogueService = std::make_shared<CatalogueService>(std::make_shared<HomebrewPackCatalogues>());
        deps.catalogueService->setReusesUnchangedModel(true);
    }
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
    dataDeps.editorSession = [this]() -> EditSession& { return editSession(); };
    dataDeps.editorState = [this]() -> RulesState& { return rulesState(); };
    dataDeps.preferences = [this]() -> PreferenceStore& { return preferences(); };
    dataDeps.errorMessage = &errorMessage;
    dataDeps.isLoading = &isLoading;
    gameData_ = std::make_unique<GameDataService>(std::move(dataDeps));
    AppPreferences::Dependencies preferenceDeps;
    preferenceDeps.store = deps.preferences;
    preferenceDeps.activeGameSystemId = &gameData_->activeGameSystemId;
    appPreferences_ = std::make_unique<AppPreferences>(preferenceDeps);
    integrationVisibility_ = givenOrRegistered(std::move(deps.integrationVisibility));
    dispositions_ = givenOrRegistered(std::move(deps.dispositions));
    // The index a data swap replaces is freed off the UI thread, as the replaced models are (in
    // every document's state).
    documents_->setPrepareState([release = gameData_->catalogueService().sharedModelRelease()](RulesState& state) {
        state.setRetiredListRelease(release);
    });
    dataVersionOf_ = std::move(deps.dataVersionOf);
    ListStore::Dependencies storeDeps;
    storeDeps.gate = gate_;
    storeDeps.clock = &clock_;
    storeDeps.fileOps = deps.fileOps;
    storeDeps.sync = [this] { return syncService(); };
    storeDeps.folders = [this] { return folderRepo_.get(); };
    storeDeps.errorMessage = &errorMessage;
    storeDeps.totalPoints = &totalPoints;
    storeDeps.isListUnderEdit = [this] { return armyListCell.value() != nullptr; };
    storeDeps.writeById = [this](const std::string& id, std::shared_ptr<ListEdit> edit) {
        return applyToListById(id, std::move(edit));
    };
    storeDeps.afterScan = [this] { backfillMetadataDispositions().detach(); };
    storeDeps.closeOpenCopies = [this](const std::string& id) { closeDeletedList(id); };
    storeDeps.snackbars = &snackbars;
    store_ = std::make_unique<ListStore>(std::move(storeDeps));
    folderOwner_ = std::make_unique<FolderOwner>(*this);
    folderRepo_ = std::make_unique<FolderRepository>(*folderOwner_, AppDataDirectory::shared(), clock_);
    SyncLifecycle::Dependencies syncDeps;
    syncDeps.lists = this;
    syncDeps.folders = folderRepo_.get();
    syncDeps.account = std::move(deps.account);
    syncDeps.clock = &clock_;
    syncDeps.syncFactory = std::move(deps.syncFactory);
    syncDeps.reloadPreferences = [this] { return appPreferences_->loadAllPreferences(); };
    syncDeps.refreshNetworkState = [this] { return refreshExportVisibility(); };
    syncLifecycle_ = std::make_unique<SyncLifecycle>(std::move(syncDeps));
    unitDefaults_ = std::make_unique<UnitDefaults>(preferences(), rulesState(), &snackbars);
    installUnitDefaultHook(unitDefaults_.get());
    // Stores read before the controller existed told their damage to no one yet: it is told now.
    StoreRecovery::shared().setNotify([this](const QString& title, const QString& message) { snackbars.error(title, message); });
    editSession().setWriter([this](const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
        return writeEdit(list, passes, change);
    });
    // The points shown are the list under edit's: another list put under edit brings its own,
    // as its cost lines name them until the passes run (reading a file no longer sets them).
    QObject::connect(&armyListCell, &RxValueCellBase::changed, [this] {
        const std::shared_ptr<ArmyList>& current = armyListCell.value();
        if (!current || current == pointsList_.lock()) return;
        pointsList_ = current;
        totalPoints.set(CostService::calculateTotalPoints(*current, CostNames::ofList(*current)));
    });
    documents_->setBorrowedWriter([this](ListDocument& document) -> EditSession::Writer {
        return [this, &document](const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
            return writeBorrowedEdit(document, list, passes, change);
        };
    });
    ListLibrary::Dependencies libraryDeps;
    libraryDeps.store = store_.get();
    libraryDeps.folders = folderRepo_.get();
    libraryDeps.sync = syncLifecycle_.get();
    libraryDeps.editing = this;
    libraryDeps.rulesState = &rulesState();
    libraryDeps.session = &editSession();
    libraryDeps.dispositionFor = [this](std::shared_ptr<ArmyList> list) { return dispositionToSelect(std::move(list)); };
    libraryDeps.dataVersionOf = [this](const QString& systemDir) { return dataVersionOf(systemDir); };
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
    onClose();
    if (auto* recovery = ServiceRegistry::shared().find<StoreRecovery>()) recovery->setNotify({});
    *alive_ = false;
    if (unitDefaultHook() == unitDefaults_.get()) installUnitDefaultHook(nullptr);
}

bool AppController::hasConstraintViolations() const { return !constraintViolations.value().empty(); }
ListSync* AppController::syncService() const { return syncLifecycle_ ? syncLifecycle_->syncService() : nullptr; }
Edition AppController::activeEdition() const { return EditionUtils::editionFor(gameData_->activeGameSystemId.value().toStdString()); }

// ---- Start and end ----------------------------------------------------------------------------

void AppController::onInit() {
    Log::info("AppController onInit called");
    syncLifecycle_->start();
    initialized_ = initializedPromise_.future();
    initializeApp().detach();
    safetyTimer_ = clock_.schedule(std::chrono::seconds(3), [this] {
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
        co_await lifetime_.guard(preferencesRead);
        Log::info("Step 2: Starting timers...");
        syncLifecycle_->startPeriodicWork();
        isDataReady.set(true);
        Log::info("=== CORE APP INITIALIZATION COMPLETED - UI READY ===");
        initializedPromise_.setValue();

        Log::info("Step 4: Loading local data in background...");
        [](AppController* self) -> Future<void> {
            try {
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
        Log::error(fmt::format("Error during app initialization: {}", e.what()));
        isDataReady.set(true);
        initializedPromise_.setValue();
    }
}

void AppController::onClose() {
    if (closed_) return;
    closed_ = true;
    gameData_->stop();
    // The observer, the last sync and the periodic timer, then the UI's show.
    syncLifecycle_->stop();
    if (safetyTimer_) clock_.cancel(*safetyTimer_);
    safetyTimer_.reset();
}

PreferenceStore& AppController::preferences() const { return appPreferences_->store(); }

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

Future<void> AppController::refreshExportVisibility() { return integrationVisibility_->refreshExportVisibility(); }

// ---- Activation and update --------------------------------------------------------------------

// The narrow game-data service's loads, as the services handed it ask for them.
Future<void> AppController::loadGameSystem(QString key, GateContext context) {
    return gameData_->loadGameSystem(std::move(key), std::move(context));
}

Future<void> AppController::loadCatalogue(QString key, QString catalogueName, GateContext context) {
    return gameData_->loadCatalogue(std::move(key), std::move(catalogueName), std::move(context));
}

void AppController::loadArmyList(std::shared_ptr<ArmyList> list) {
    if (!list) return;
    ListStore::removeOrphanDaemonToggles(*list);
    editSession().setList(list);
    gameData_->setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    Log::info(fmt::format("Loaded ArmyList: {}", list->name));
    backfillDispositionOnLoad(list).detach();
}

Future<std::optional<std::string>> AppController::dispositionToSelect(std::shared_ptr<ArmyList> list) {
    if (!list || !isEleventhEdition(*list) || hasText(list->disposition)) co_return std::nullopt;
    try {
        const auto names = selectedDetachmentNames(*list);
        if (names.size() != 1) co_return std::nullopt;
        // Named first: GCC 12 destroys a temporary of a co_await expression twice.
        Future<std::vector<std::string>> asking = dispositions_->dispositionsForDetachment(names.front(), DispositionQuery{list->gameSystemId, &rulesState()});
        const std::vector<std::string> allowed = co_await lifetime_.guard(asking);
        if (allowed.size() == 1 && !allowed.front().empty()) co_return allowed.front();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to auto-select disposition: {}", e.what()));
    }
    co_return std::nullopt;
}

Future<bool> AppController::applyToList(const std::shared_ptr<ArmyList>& list, ListEdit& edit) {
    if (!list) return Future<bool>::ready(false);
    const std::shared_ptr<ListDocument> document = documents_->find(list->id);
    if (document && document->session().list() && document->session().list()->id == list->id) {
        // An open list: its document's session runs what follows the edit and tells its followers.
        // A caller's other copy of it is not written: its save would undo the document's edits.
        EditSession& session = document->session();
        bool changed = false;
        const auto watch = QObject::connect(&session, &EditSession::changed, [&changed](const EditChange&) { changed = true; });
        Future<void> saved = session.apply(edit);
        QObject::disconnect(watch);
        return [](Future<void> saved, bool changed) -> Future<bool> {
            co_await saved;
            co_return changed;
        }(std::move(saved), changed);
    }
    // A copy of a list deleted since (not made again): its file stays deleted.
    if (wasDeleted(list->id)) {
        Log::warning(fmt::format("Not editing army list {}: it was deleted", list->name));
        return Future<bool>::ready(false);
    }
    // A list that is not open: no screen shows it, no pass needs to run; its file is saved.
    if (edit.apply(*list).empty()) return Future<bool>::ready(false);
    if (!edit.passes().save) return Future<bool>::ready(true);
    return [](AppController* self, std::shared_ptr<ArmyList> list) -> Future<bool> {
        Future<void> saving = self->saveArmyList(list);
        co_await self->lifetime_.guard(saving);
        co_return true;
    }(this, list);
}

Future<bool> AppController::applyToListById(std::string id, std::shared_ptr<ListEdit> edit, GateContext context) {
    if (!edit) co_return false;
    // An open list whose catalogue did not load refuses edits and saves: its file takes the edit
    // (the open copy saves nothing over it).
    const auto takingEdits = [this](const std::string& id) -> std::shared_ptr<ArmyList> {
        const std::shared_ptr<ListDocument> document = documents_ ? documents_->find(id) : nullptr;
        const std::shared_ptr<ArmyList> open = document ? document->list() : nullptr;
        return open && !document->session().refusalFor(*open) ? open : nullptr;
    };
    if (const auto open = takingEdits(id)) {
        Future<bool> applying = applyToList(open, *edit);
        co_return co_await lifetime_.guard(applying);
    }
    // A save asked for before still writes the file: the edit goes on top of what it writes. Inside
    // a data-update phase such a save waits for the phase, so the file is taken as it is.
    if (context.isEmpty()) {
        Future<void> settled = store_->whenSavesSettled(id);
        co_await lifetime_.guard(settled);
        // Opened meanwhile: the document's copy is the one that is saved from now on.
        if (const auto open = takingEdits(id)) {
            Future<bool> applying = applyToList(open, *edit);
            co_return co_await lifetime_.guard(applying);
        }
    }
    Future<std::shared_ptr<ArmyList>> reading = store_->loadFullArmyList(id);
    const std::shared_ptr<ArmyList> list = co_await lifetime_.guard(reading);
    if (edit->apply(*list).empty()) co_return false;
    if (edit->passes().save) {
        // The file's own copy with only this edit on it: a catalogue that did not load (which
        // refuses the open copy's saves) has written nothing into it.
        Future<void> saving = store_->saveArmyList(list, false, true, context);
        co_await lifetime_.guard(saving);
    }
    co_return true;
}

bool AppController::wasDeleted(const std::string& id) const {
    if (!deletedLists_.contains(id)) return false;
    const auto& saved = store_->armyListMetadata().value();
    return std::none_of(saved.begin(), saved.end(), [&](const ArmyListMetadata& m) { return m.id == id; });
}

void AppController::putUnderEdit(std::shared_ptr<ArmyList> list) { editSession().setList(std::move(list)); }

Future<void> AppController::applyToListUnderEdit(ListEdit& edit) { return editSession().apply(edit); }

std::shared_ptr<ArmyList> AppController::openList(const std::string& id) const {
    // Before the documents are made (the store's first scan may run that early) nothing is open.
    const std::shared_ptr<ListDocument> document = documents_ ? documents_->find(id) : nullptr;
    return document ? document->list() : nullptr;
}

void AppController::showInViews(const std::shared_ptr<ArmyList>& list) {
    if (const auto viewed = documents_->find(list->id); viewed && !viewed->isUnderEdit()) viewed->session().setList(list);
}

std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<AppController>& controller) {
    return {ServiceFacet::of<ListLifecycle>(controller, *controller), ServiceFacet::of<ListEditing>(controller, *controller),
            ServiceFacet::of<GameDataLoading>(controller, *controller), ServiceFacet::of<PreferenceSource>(controller, *controller),
            ServiceFacet::of<SnackbarRequests>(controller, controller->snackbars),
            ServiceFacet::of<SyncLifecycle>(controller, controller->syncLifecycle()),
            ServiceFacet::of<AppPreferences>(controller, controller->appPreferences()),
            ServiceFacet::of<ListLibrary>(controller, controller->library()),
            ServiceFacet::of<GameDataService>(controller, controller->gameData())};
}

Future<void> AppController::backfillDispositionOnLoad(std::shared_ptr<ArmyList> list) {
    Future<std::optional<std::string>> choosing = dispositionToSelect(list);
    const std::optional<std::string> chosen = co_await lifetime_.guard(choosing);
    if (!chosen) co_return;
    SetDispositionEdit edit(chosen);
    Future<bool> applying = applyToList(list, edit);
    if (co_await lifetime_.guard(applying)) store_->refreshListMetadataFor(*list);
}

Future<void> AppController::syncDispositionToDetachments(std::shared_ptr<ArmyList> list) {
    if (!list || !isEleventhEdition(*list)) co_return;
    try {
        std::vector<std::string> allowed;
        for (const auto& name : selectedDetachmentNames(*list)) {
            Future<std::vector<std::string>> asking = dispositions_->dispositionsForDetachment(name, DispositionQuery{list->gameSystemId, &rulesState()});
            const std::vector<std::string> forOne = co_await lifetime_.guard(asking);
            for (const auto& d : forOne)
                if (std::find(allowed.begin(), allowed.end(), d) == allowed.end()) allowed.push_back(d);
        }
        const std::optional<std::string> current = hasText(list->disposition) ? list->disposition : std::nullopt;
        std::optional<std::string> next;
        if (current && std::find(allowed.begin(), allowed.end(), *current) != allowed.end())
            next = current;
        else if (allowed.size() == 1)
            next = allowed.front();
        if (next == current) co_return;
        SetDispositionEdit edit(next);
        Future<bool> applying = applyToList(list, edit);
        if (co_await lifetime_.guard(applying)) store_->refreshListMetadataFor(*list);
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to sync disposition to detachments: {}", e.what()));
    }
}

Future<void> AppController::setDisposition(std::string disposition) {
    auto list = armyListCell.value();
    if (!list || list->disposition == disposition) co_return;
    Future<void> saved = editSession().apply(SetDispositionEdit(disposition));
    co_await lifetime_.guard(saved);
    store_->refreshListMetadataFor(*list);
}

Future<void> AppController::backfillMetadataDispositions() {
    try {
        const std::vector<ArmyListMetadata> summaries = store_->armyListMetadata().value();
        for (const auto& m : summaries) {
            if (EditionUtils::baseIdOf(m.gameSystemId).find("wh40k-11e") == std::string::npos) continue;
            if (hasText(m.disposition) || !hasText(m.detachment)) continue;
            if (m.detachments && m.detachments->find(',') != std::string::npos) continue;
            // The saved list's own edition answers, whatever game is open; its game data is not loaded.
            Future<std::vector<std::string>> asking = dispositions_->dispositionsForDetachment(*m.detachment, DispositionQuery{m.gameSystemId, &rulesState()});
            const std::vector<std::string> allowed = co_await lifetime_.guard(asking);
            if (allowed.size() != 1 || allowed.front().empty()) continue;
            auto& live = store_->armyListMetadata().edit();
            const auto it = std::find_if(live.begin(), live.end(), [&](const ArmyListMetadata& e) { return e.id == m.id; });
            if (it == live.end()) continue;
            it->disposition = allowed.front();
            store_->armyListMetadata().refresh();
        }
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to backfill metadata dispositions: {}", e.what()));
    }
}

std::vector<CategoryEntry> AppController::baseDisplayCategories(const ArmyList& list, bool withEntryLinks) {
    std::vector<ForceEntry> forceEntries;
    if (const GameSystem* system = rulesState().gameSystem()) forceEntries = system->forceEntries.items();
    const std::vector<SelectionEntry> rootEntries =
        withEntryLinks ? rulesState().sharedData().selectionEntriesFromLinks.items() : std::vector<SelectionEntry>{};
    return displayCategoriesForGame(GameProfiles::forSystemId(list.gameSystemId), forceEntries, list.forces(), rootEntries,
                                    rulesState().sharedData().sharedCategoryEntries);
}

std::vector<CategoryEntry> AppController::displayCategoriesFor(const ArmyList* list) {
    const ArmyList* current = rulesState().armyList();
    if (!list) list = current;
    if (!list) {
        const ArmyList none("", "", gameData_->activeGameSystemId.value().toStdString());
        return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(none, true), nullptr);
    }
    // A list a view reads through its document counts as current while its catalogue is the loaded one.
    const Catalogue* loaded = gameData_->catalogueCell.value().get();
    const bool isCurrent = (current && (list == current || list->id == current->id)) ||
                           (loaded && loaded->name == list->catalogue && documents_->find(list->id));
    return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(*list, isCurrent), list);
}

namespace {

// Takes in the units the update passes reported, each with the units whose rows name it; a unit
// whose own categories changed may move to another category, so the forces are looked at again.
void addPassChanges(ArmyList& list, const PassChanges& passes, EditChange& change) {
    for (const auto& unit : passes.units) {
        unsigned kinds = 0;
        if (unit.kinds & PassChanges::cost) kinds |= EditChange::unitCostChanged;
        if (unit.kinds & PassChanges::categories) kinds |= EditChange::unitCategoriesChanged;
        if (unit.kinds & PassChanges::visibility) kinds |= EditChange::unitVisibilityChanged;
        if (unit.kinds & PassChanges::profiles) kinds |= EditChange::unitProfilesChanged;
        if (unit.kinds & PassChanges::validation) kinds |= EditChange::unitValidationChanged;
        list_edit_lookup::addUnitWithNeighbours(list, change, unit.id, kinds);
    }
    if (passes.any(PassChanges::categories)) change.kinds |= EditChange::structureChanged;
}

}  // namespace

Future<void> AppController::openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions options) {
    return updateArmyList(std::move(list), options);
}

Future<void> AppController::openForEdit(std::shared_ptr<ArmyList> list) { return updateArmyList(std::move(list), UpdateOptions{}); }

Future<void> AppController::recomputeOpenList(UpdateOptions options) {
    return updateArmyList(armyListCell.value(), options);
}

Future<void> AppController::updateArmyList(std::shared_ptr<ArmyList> list, UpdateOptions options) {
    if (!list) return Future<void>::ready();
    if (const auto refusal = editSession().refusalFor(*list)) {
        Log::warning(fmt::format("Not updating army list {}: {}", list->name, refusal->toStdString()));
        return Future<void>::ready();
    }
    // The list under edit is the one the passes evaluate; the selected unit is looked up again,
    // as units may have been removed since.
    const bool replaced = armyListCell.value() != list;
    if (replaced) {
        editSession().stageList(list);
        // Its points are the passes' below.
        pointsList_ = list;
    }
    editSession().resolveSelected();
    if (options.selectionOnly && !replaced && !options.reassessHidden && !options.recalculate && selectionFreeRun_ &&
        selectionFreeRun_->list.lock() == list && selectionFreeRun_->catalogue == gameData_->catalogueCell.value().get() &&
        selectionFreeRun_->gameSystem == gameData_->gameSystemCell.value().get())
        return Future<void>::ready();
    const std::int64_t pointsBefore = totalPoints.value();
    const RulesPassResult result =
        runPasses(list, options.modifierScope, {.reassessHidden = options.reassessHidden, .recalculate = options.recalculate});
    totalPoints.set(result.points);
    if (store_->replaceSummaryKeepingTime(*list)) store_->debouncedMetadataRefresh();
    const bool violationsPublished = !options.modifierScope && result.violations;
    if (violationsPublished) constraintViolations.set(*result.violations);
    gameData_->setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    editSession().refreshListCell();
    // A bare update tells nothing of what its caller changed: every unit is named, unless the
    // caller changed nothing, when the units the passes changed are.
    EditChange change;
    if (replaced) change.kinds |= EditChange::listReplaced;
    if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
    if (violationsPublished) change.kinds |= EditChange::violationsChanged;
    if (!replaced && options.callerChanged) {
        change.kinds |= EditChange::structureChanged;
        for (const auto& force : list->forces())
            for (const auto& unit : force->selections) change.addUnit(unit->id);
    } else if (!replaced) {
        addPassChanges(*list, result.changes, change);
        if (options.reassessHidden || options.recalculate) change.kinds |= EditChange::structureChanged;
    }
    editSession().announce(std::move(change));
    if (!options.persist) return Future<void>::ready();
    return store_->saveArmyList(list, options.isReload);
}

void AppController::recomputeAside(std::unique_ptr<RulesState>& aside, const std::shared_ptr<ArmyList>& list,
                                   const UpdateOptions& options) {
    if (!aside) aside = std::make_unique<RulesState>();
    if (!aside->catalogue()) {
        aside->setGameData(gameData_->gameSystemCell.value(), gameData_->catalogueCell.value(), gameData_->librariesCell.value());
        aside->rules().index().populateSharedSelectionEntries(true);
    }
    aside->setArmyList(list);
    rulesPasses_->run(*aside, *list, nullptr, {.reassessHidden = options.reassessHidden, .recalculate = options.recalculate});
    aside->setArmyList(nullptr);
}

RulesPassResult AppController::runPasses(const std::shared_ptr<ArmyList>& list, Selection* scope, const UpdatePassOptions& options) {
    const std::uint64_t readsBefore = rulesState().selectionReads();
    RulesPassResult result = rulesPasses_->run(rulesState(), *list, scope, options);
    // A scoped run looked at one unit: what the others would have asked is not known.
    if (!scope && rulesState().selectionReads() == readsBefore)
        selectionFreeRun_ = SelectionFreeRun{list, gameData_->catalogueCell.value().get(), gameData_->gameSystemCell.value().get()};
    else
        selectionFreeRun_.reset();
    return result;
}

Future<void> AppController::writeEdit(const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
    if (!passes.run) {
        if (passes.validate) {
            constraintViolations.set(ConstraintsService(rulesState()).validateArmyList(*list));
            change.kinds |= EditChange::violationsChanged;
        }
        if (store_->replaceSummaryKeepingTime(*list)) store_->debouncedMetadataRefresh();
        return passes.save ? store_->saveEditedList(list) : Future<void>::ready();
    }
    if (!passes.rebuildUnitId.empty())
        if (Selection* unit = list_edit_lookup::topLevelUnit(*list, passes.rebuildUnitId)) {
            rulesState().rules().catalogueReset().resetSelectionToCatalogState(*unit);
            repopulateSizeDefaults(rulesState().rules(), *unit, passes.sizeChanged);
        }
    const std::int64_t pointsBefore = totalPoints.value();
    const RulesPassResult result = runPasses(list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
    totalPoints.set(result.points);
    if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
    if (store_->replaceSummaryKeepingTime(*list)) store_->debouncedMetadataRefresh();
    if (result.violations) {
        constraintViolations.set(*result.violations);
        change.kinds |= EditChange::violationsChanged;
    }
    // The passes add the units whose costs, categories, visibility or validation they changed.
    addPassChanges(*list, result.changes, change);
    // What a force shows may follow any entry the passes hid or showed again.
    if (passes.reassessHidden || passes.recalculate) change.kinds |= EditChange::structureChanged;
    if (passes.syncDisposition) syncDispositionToDetachments(list).detach();
    return passes.save ? store_->saveEditedList(list) : Future<void>::ready();
}

Future<void> AppController::writeBorrowedEdit(ListDocument& document, const std::shared_ptr<ArmyList>& list,
                                              const EditPasses& passes, EditChange& change) {
    // The passes read the loaded game data: they run only while it is the list's own.
    const Catalogue* loaded = gameData_->catalogueCell.value().get();
    if (passes.run && loaded && loaded->name == list->catalogue && !editSession().refusalFor(*list)) {
        RulesState& state = document.rulesState();
        // Run under another state's selected unit: what this one's would give is not known.
        if (selectionFreeRun_ && selectionFreeRun_->list.lock() == list) selectionFreeRun_.reset();
        if (!passes.rebuildUnitId.empty())
            if (Selection* unit = list_edit_lookup::topLevelUnit(*list, passes.rebuildUnitId)) {
                state.rules().catalogueReset().resetSelectionToCatalogState(*unit);
                repopulateSizeDefaults(state.rules(), *unit, passes.sizeChanged);
            }
        const std::int64_t pointsBefore = list->points;
        const RulesPassResult result =
            rulesPasses_->run(state, *list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
        if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
        if (result.violations) change.kinds |= EditChange::violationsChanged;
        addPassChanges(*list, result.changes, change);
        if (passes.reassessHidden || passes.recalculate) change.kinds |= EditChange::structureChanged;
    } else if (passes.run) {
        Log::info(fmt::format("Army list {} is not under edit and its game data is not loaded: saved without the update passes",
                              list->name));
    }
    if (store_->replaceSummaryKeepingTime(*list)) store_->debouncedMetadataRefresh();
    if (!passes.save) return Future<void>::ready();
    // A list that refuses edits is not saved (saveArmyList says why).
    return editSession().refusalFor(*list) ? saveArmyList(list) : store_->saveEditedList(list);
}

Future<bool> AppController::deleteArmyList(std::string id) { return library_->deleteArmyList(std::move(id)); }

void AppController::closeDeletedList(const std::string& id) {
    if (const auto& open = editSession().list(); open && open->id == id) {
        Log::info("The deleted list was open in the editor; it is closed there");
        editSession().setList(nullptr);
    }
    // A view still showing it would write it back at its next tap.
    if (documents_->find(id)) Log::info("The deleted list was open in a view; it is closed there");
    documents_->closeDeleted(id);
    deletedLists_.insert(id);
}

Future<void> AppController::saveArmyList(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context) {
    if (list)
        if (const auto refusal = editSession().refusalFor(*list)) {
            Log::warning(fmt::format("Not saving army list {}: {}", list->name, refusal->toStdString()));
            return Future<void>::ready();
        }
    return store_->saveArmyList(std::move(list), isReload, skipFolderSync, context);
}

std::vector<std::string> AppController::getViolationMessages() const {
    std::vector<std::string> out;
    for (const auto& violation : constraintViolations.value())
        if (std::find(out.begin(), out.end(), violation.message) == out.end()) out.push_back(violation.message);
    return out;
}

Future<DataReconcileReport> AppController::reconcileDataVersion(std::shared_ptr<ArmyList> list) {
    DataReconcileReport report;
    if (!list) co_return report;
    try {
        const GameProfile profile = GameProfiles::forSystemId(list->gameSystemId);
        if (!profile.tracksDataVersion) co_return report;
        const QString systemDir = QString::fromStdString(systemDirWithBranch(list->gameSystemName));
        const auto version = dataVersionOf(systemDir);
        if (!DataVersionReconcile::isStale(*list, version)) co_return report;
        // The repair is an edit of the list: through its document when it is open (its passes run
        // in the document's rules state and its save writes it), else to the list given.
        const std::shared_ptr<ListDocument> document = documents_->find(list->id);
        const std::shared_ptr<ArmyList> current = document ? document->list() : list;
        const std::int64_t pointsBefore = current->points;
        DataVersionRepairEdit repair(document ? document->rulesState() : rulesState(),
                                     DataVersionReconcile::loadAliasIds(systemDir), version);
        Future<bool> applying = applyToList(current, repair);
        co_await lifetime_.guard(applying);
        report = repair.report();
        report.pointsBefore = pointsBefore;
        report.pointsAfter = current->points;
        if (report.edited() || pointsBefore != current->points)
            snackbars.show(QString::fromStdString(std::string(profile.displayName) + " data updated"),
                           QString::fromStdString(current->name + ": " + report.summary(3)), std::chrono::seconds(8));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error reconciling list data version: {}", e.what()));
    }
    co_return report;
}

// ---- List operations --------------------------------------------------------------------------

Future<std::shared_ptr<ArmyList>> AppController::importArmyList(std::shared_ptr<ArmyList> list) {
    return library_->importArmyList(std::move(list));
}

std::optional<std::string> AppController::dataVersionOf(const QString& systemDir) const {
    return dataVersionOf_ ? dataVersionOf_(systemDir) : BsdataR2Service::localVersion(systemDir);
}

}  // namespace tallyhorn
