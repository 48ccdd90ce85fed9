#include "app/shell/app_controller.h"

#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/service_registry.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/roster/unit_builder.h"
#include "core/roster/unit_default_hook.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

constexpr std::chrono::seconds periodicInterval{300};
constexpr int tokenRefreshEveryTicks = 6;

std::string gameSystemIdOf(const std::string& key) { return key.substr(0, key.find('_')); }

std::string withBranch(std::string key) {
    for (std::size_t at = key.find("Rustwagon"); at != std::string::npos; at = key.find("Rustwagon", at + 4))
        key.replace(at, 9, "main");
    if (key.find('_') == std::string::npos) key += "_main";
    return key;
}

}  // namespace

AppController::AppController(Dependencies deps)
    : clock_(deps.clock ? *deps.clock : Clock::system()),
      preferences_(deps.preferences),
      account_(std::move(deps.account)),
      syncFactory_(std::move(deps.syncFactory)),
      rulesPasses_(deps.rulesPasses ? std::move(deps.rulesPasses) : std::make_shared<RulesPasses>()) {
    auto& registry = ServiceRegistry::shared();
    ownedGameSystemService_ = std::move(deps.gameSystemService);
    gameSystemService_ = ownedGameSystemService_ ? ownedGameSystemService_.get() : registry.find<GameSystemService>();
    if (!gameSystemService_) throw std::logic_error("GameSystemService is not registered");
    catalogueService_ = deps.catalogueService ? std::move(deps.catalogueService) : std::make_shared<CatalogueService>();
    gate_ = deps.gate ? deps.gate : registry.find<DataUpdateGate>();
    if (!gate_) {
        ownGate_ = std::make_unique<DataUpdateGate>(clock_);
        gate_ = ownGate_.get();
    }
    gitHub_ = deps.gitHubService;
    if (!gitHub_) {
        ownGitHub_ = std::make_unique<GitHubService>(*gate_);
        gitHub_ = ownGitHub_.get();
    }
    if (!account_) {
        // Not owned: the registry keeps the registered client alive.
        if (AccountSession* registered = registry.find<AccountSession>())
            account_ = std::shared_ptr<AccountSession>(std::shared_ptr<AccountSession>{}, registered);
        else
            account_ = std::make_shared<AccountSession>();
    }
    ListStore::Dependencies storeDeps;
    storeDeps.gate = gate_;
    storeDeps.clock = &clock_;
    storeDeps.fileOps = deps.fileOps;
    storeDeps.sync = [this] { return sync_.get(); };
    storeDeps.folders = [this] { return folderRepo_.get(); };
    storeDeps.errorMessage = &errorMessage;
    storeDeps.totalPoints = &totalPoints;
    store_ = std::make_unique<ListStore>(std::move(storeDeps));
    folderRepo_ = std::make_unique<FolderRepository>(*this, AppDataDirectory::shared(), clock_);
    unitDefaults_ = std::make_unique<UnitDefaults>(preferences_ ? *preferences_ : PreferenceStore::to(), *this);
    installRulesHost(this);
    installUnitDefaultHook(unitDefaults_.get());
}

AppController::~AppController() {
    onClose();
    if (hasRulesHost() && &rulesHost() == this) installRulesHost(nullptr);
    if (unitDefaultHook() == unitDefaults_.get()) installUnitDefaultHook(nullptr);
}

RulesEngine& AppController::rules() {
    if (!engine_) engine_ = std::make_unique<RulesEngine>(*this);
    return *engine_;
}

bool AppController::isEntryHidden(const InfoLink& link) { return rules().isEntryHidden(link); }
bool AppController::isEntryHidden(const InfoGroup& group) { return rules().isEntryHidden(group); }
bool AppController::isEntryHidden(const Profile& profile) { return rules().isEntryHidden(profile); }
std::vector<Modifier> AppController::processModifiers(const SharedList<Modifier>& modifiers,
                                                      const SharedList<ModifierGroup>& groups) {
    return RulesEngine::processModifiers(modifiers, groups);
}

// ---- Start and end ----------------------------------------------------------------------------

void AppController::onInit() {
    Log::info("AppController onInit called");
    initialized_ = initializedPromise_.future();
    initializeApp();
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
        co_await loadAllPreferences();
        Log::info("Step 2: Starting timers...");
        startPeriodicTimer();
        isDataReady.set(true);
        Log::info("=== CORE APP INITIALIZATION COMPLETED - UI READY ===");
        initializedPromise_.setValue();

        Log::info("Step 4: Loading local data in background...");
        [](AppController* self) -> Future<void> {
            try {
                auto systems = self->loadGameSystems();
                auto lists = self->loadArmyLists();
                co_await systems;
                co_await lists;
                Log::info("Local data loading completed");
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading local data: {}", e.what()));
            }
        }(this);
        Log::info("Step 5: Restoring authentication in background...");
        [](AppController* self) -> Future<void> {
            try {
                co_await self->restoreAuthenticationEarly();
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error restoring authentication: {}", e.what()));
            }
        }(this);
        Log::info("Step 6: Loading folders in background...");
        [](AppController* self) -> Future<void> {
            try {
                co_await self->loadFolders();
                Log::info(fmt::format("App initialized with {} folders", self->folderRepo_->folders().value().size()));
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading folders: {}", e.what()));
            }
        }(this);
        Log::info("Step 7: Initializing sync service in background...");
        [](AppController* self) -> Future<void> {
            try {
                co_await self->initializeSyncServiceIfNeeded();
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error initializing sync service: {}", e.what()));
            }
        }(this);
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
    if (sync_) {
        sync_->syncAll();
        sync_->stopSyncTimer();
    }
    if (periodicTimer_) clock_.cancel(*periodicTimer_);
    if (safetyTimer_) clock_.cancel(*safetyTimer_);
    periodicTimer_.reset();
    safetyTimer_.reset();
}

Future<void> AppController::loadAllPreferences() {
    PreferenceStore& prefs = preferences_ ? *preferences_ : PreferenceStore::to();
    const QString id = prefs.get(Prefs::activeGameSystemId);
    if (!id.isEmpty()) activeGameSystemId.set(id);
    co_return;
}

void AppController::startPeriodicTimer() {
    if (periodicTimer_) clock_.cancel(*periodicTimer_);
    periodicTimer_ = clock_.schedule(periodicInterval, [this] {
        periodicTimer_.reset();
        if (closed_) return;
        startPeriodicTimer();
        onPeriodicTick();
    });
}

// ---- Activation and update --------------------------------------------------------------------

Future<void> AppController::loadGameSystems() {
    Log::debug("AppController: Loading game systems");
    isLoading.set(true);
    errorMessage.set(std::nullopt);
    try {
        auto systems = co_await gameSystemService_->getDownloadedGameSystems();
        if (systems) gameSystems.set(*systems);
    } catch (const std::exception& e) {
        Log::error(fmt::format("AppController: Error loading game systems: {}", e.what()));
        errorMessage.set(QString::fromUtf8(e.what()));
    }
    isLoading.set(false);
    Log::info(fmt::format("AppController: Game systems loaded. Count: {}", gameSystems.value().size()));
}

Future<void> AppController::loadGameSystem(QString key, GateContext context) {
    return gate_->consumer<void>(context, [this, key]() -> Future<void> {
        return [](AppController* self, QString key) -> Future<void> {
            self->isLoading.set(true);
            try {
                GameSystem system = co_await self->catalogueService_->loadGameSystem(key);
                self->gameSystemCell.set(std::make_shared<const GameSystem>(std::move(system)));
                if (self->engine_) self->engine_->invalidatePopulation();
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading game system: {}", e.what()));
                self->errorMessage.set(QString::fromUtf8(e.what()));
                self->isLoading.set(false);
                throw;
            }
            self->isLoading.set(false);
        }(this, key);
    });
}

Future<void> AppController::loadCatalogue(QString key, QString catalogueName, GateContext context) {
    return gate_->consumer<void>(context, [this, key, catalogueName]() -> Future<void> {
        return [](AppController* self, QString key, QString name) -> Future<void> {
            self->isLoading.set(true);
            self->lastCatalogueLoadFailed_ = false;
            try {
                Catalogue catalogue = co_await self->catalogueService_->loadCatalogue(key, name);
                self->catalogueCell.set(std::make_shared<const Catalogue>(std::move(catalogue)));
                self->librariesCell.set(std::make_shared<const std::vector<Catalogue>>(self->catalogueService_->loadedLibraries()));
                if (self->engine_) self->engine_->invalidatePopulation();
                Log::info(fmt::format("Loaded Catalogue: {}", name.toStdString()));
            } catch (const std::exception& e) {
                self->lastCatalogueLoadFailed_ = true;
                Log::error(fmt::format("Error loading catalogue: {}", e.what()));
                if (name.endsWith(" [Homebrew]"))
                    self->errorMessage.set(QString(
                        "This list uses a homebrew pack that is not installed on this device. Import the pack file under "
                        "Settings > Homebrew Data, then open the list again."));
                else
                    self->errorMessage.set(QString::fromUtf8(e.what()));
            }
            self->isLoading.set(false);
        }(this, key, catalogueName);
    });
}

Future<void> AppController::loadCatalogues(QString key) {
    isLoading.set(true);
    try {
        QStringList names = co_await catalogueService_->loadCatalogues(key);
        catalogueNames.set(names);
        Log::debug(fmt::format("Loaded Catalogues: {}", names.size()));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error loading catalogues: {}", e.what()));
        errorMessage.set(QString::fromUtf8(e.what()));
    }
    isLoading.set(false);
}

Future<void> AppController::selectGameSystem(QString key) {
    selectedGameSystem.set(key);
    loadCatalogues(key);
    return loadGameSystem(key);
}

void AppController::setActiveGameSystem(const QString& id) {
    if (id.isEmpty() || id == activeGameSystemId.value()) return;
    activeGameSystemId.set(id);
    PreferenceStore& prefs = preferences_ ? *preferences_ : PreferenceStore::to();
    prefs.set(Prefs::activeGameSystemId, id);
}

QString AppController::formatGameSystemName(const QString& key) {
    if (key.isEmpty()) return {};
    const QStringList parts = key.split('_');
    const QString id = parts.value(0).toLower();
    const QString branch = parts.size() >= 2 ? parts[1] : QString();
    Log::debug(fmt::format("Branch: {}", branch.toStdString()));
    QString name = id;
    if (!id.isEmpty()) name = QString::fromStdString(std::string(GameProfiles::forSystemId(id.toStdString()).displayName));
    if (!branch.isEmpty() && branch != "main") return name + " (" + branch + ")";
    return name;
}

void AppController::loadArmyList(std::shared_ptr<ArmyList> list) {
    if (!list) return;
    armyListCell.assign(list);
    setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    Log::info(fmt::format("Loaded ArmyList: {}", list->name));
}

Future<void> AppController::updateArmyList(std::shared_ptr<ArmyList> list, UpdateOptions options) {
    if (!list) return Future<void>::ready();
    // The list under edit is the one the passes evaluate.
    if (armyListCell.value() != list) armyListCell.edit() = list;
    const RulesPassResult result = rulesPasses_->run(*this, *list, options.modifierScope, options.reassessHidden, options.recalculate);
    totalPoints.set(result.points);
    if (store_->replaceSummaryKeepingTime(*list)) store_->debouncedMetadataRefresh();
    if (!options.modifierScope && result.violations) constraintViolations.set(*result.violations);
    setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    armyListCell.refresh();
    if (!options.persist) return Future<void>::ready();
    return store_->saveArmyList(list, options.isReload);
}

std::vector<std::string> AppController::getViolationMessages() const {
    std::vector<std::string> out;
    for (const auto& violation : constraintViolations.value())
        if (std::find(out.begin(), out.end(), violation.message) == out.end()) out.push_back(violation.message);
    return out;
}

// ---- List operations --------------------------------------------------------------------------

Future<std::shared_ptr<ArmyList>> AppController::createRoster(std::string name, std::string gameSystemKey,
                                                              std::string catalogueName, ForceEntry forceEntry) {
    // The list keeps the game-system id apart from the installed key with its branch.
    const std::string key = withBranch(gameSystemKey);
    Log::info(fmt::format("Creating roster \"{}\" (gameSystem: {}, catalogue: {})", name, key, catalogueName));
    const std::string id = generateUniqueId();
    auto list = std::make_shared<ArmyList>(id, name, gameSystemIdOf(key), ForceList{},
                                           PointsLimit::rosterLimitsFor(gameSystemIdOf(key), gameSystem()));
    list->gameSystemName = key;
    list->catalogue = catalogueName;
    const Catalogue* loaded = catalogue();
    auto force = std::make_shared<Force>(forceEntry.id, forceEntry.name, loaded ? loaded->id : std::string(),
                                         loaded ? loaded->name : catalogueName, loaded ? loaded->revision : std::string());
    list->addForce(std::move(force));
    co_await store_->saveArmyList(list, false, false);
    if (const auto failure = errorMessage.value(); failure && failure->startsWith("Failed to save army list"))
        throw std::runtime_error(failure->toStdString());
    store_->putSummaryForNewList(*list);
    co_return list;
}

Future<std::shared_ptr<ArmyList>> AppController::importArmyList(std::shared_ptr<ArmyList> source) {
    std::string name = QString::fromStdString(source->name).trimmed().toStdString();
    if (name.empty()) {
        for (int n = 1;; ++n) {
            const std::string candidate = fmt::format("Imported List {}", n);
            const auto& all = armyListMetadata().value();
            if (std::none_of(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.name == candidate; })) {
                name = candidate;
                break;
            }
        }
    }
    ArmyList::Changes changes;
    changes.id = generateUniqueId();
    changes.name = name;
    auto list = std::make_shared<ArmyList>(source->copyWith(changes));
    Log::info(fmt::format("Importing army list: {}, gameSystem: {}, catalogue: {}", name, list->gameSystemName, list->catalogue));
    co_await store_->saveArmyList(list, false, false);
    co_await store_->loadArmyLists();
    Log::info(fmt::format("Import completed - armyListMetadata length: {}", armyListMetadata().value().size()));
    co_return list;
}

Future<void> AppController::duplicateArmyList(std::string sourceId, std::string newName, QString folderId) {
    try {
        Log::info(fmt::format("Starting duplication of list: {}", sourceId));
        auto source = co_await store_->loadFullArmyList(sourceId);
        // The copy gets selections of its own: the forces of a copyWith are shared.
        auto copy = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*source)));
        copy->id = generateUniqueId();
        copy->name = newName;
        std::int64_t points = 0;
        for (const auto& force : copy->forces())
            for (const auto& s : force->selections) points += CostService::calculateSelectionPoints(*s);
        copy->points = points;
        co_await store_->saveArmyList(copy, false, false);
        store_->putSummaryForNewList(*copy);
        auto folders = folderRepo_->folders().value();
        for (auto& folder : folders)
            if (folder.id == folderId) folder.addArmyListId(QString::fromStdString(copy->id));
        folderRepo_->folders().assign(std::move(folders));
        folderRepo_->saveFolders();
        triggerFolderSync();
        Log::info(fmt::format("Duplicate completed - armyListMetadata length: {}", armyListMetadata().value().size()));
        Log::info(fmt::format("Army list duplicated successfully: {} with {} points", newName, points));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error duplicating army list: {}", e.what()));
        errorMessage.set(QString::fromStdString(fmt::format("Failed to duplicate army list: {}", e.what())));
        throw;
    }
}

Future<void> AppController::renameArmyList(std::string id, std::string newName) {
    try {
        auto& all = armyListMetadata().edit();
        auto it = std::find_if(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.id == id; });
        if (it == all.end()) co_return;
        it->name = newName;
        auto list = co_await store_->loadFullArmyList(id);
        list->name = newName;
        co_await store_->saveArmyList(list);
        store_->debouncedMetadataRefresh();
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error renaming army list: {}", e.what()));
        throw;
    }
}

std::optional<QString> AppController::getListNameValidationError(const QString& name) {
    if (name.trimmed().isEmpty()) return QString("List name cannot be empty");
    static const QString forbidden = "<>:\"/\\|?*";
    for (const QChar c : forbidden)
        if (name.contains(c)) return QString("List name cannot contain: < > : \" / \\ | ? *");
    return std::nullopt;
}

Selection& AppController::addUnit(Force& force, const SelectionEntry& entry) {
    Selection& added = addSelectionFromEntry(force, entry);
    if (auto list = armyListCell.value()) updateArmyList(list);
    return added;
}

void AppController::triggerFolderSync() {
    if (FolderSyncTarget* target = listSyncService()) target->triggerFolderSync();
}

// ---- Game-data updates of saved lists ---------------------------------------------------------

Future<void> AppController::refreshGameSystemArmyLists(std::string key, GateContext context) {
    Future<void> previous = refreshChain_;
    Promise<void> tail;
    refreshChain_ = tail.future();
    return [](AppController* self, std::string key, GateContext context, Future<void> previous, Promise<void> tail) -> Future<void> {
        ConsumerRelease release = co_await self->gate_->enterConsumer(context);
        struct Leave {
            ConsumerRelease release;
            Promise<void> tail;
            ~Leave() {
                tail.setValue();
                release();
            }
        } leave{release, tail};
        try {
            co_await previous;
        } catch (...) {
        }
        co_await self->refreshInner(key, context);
    }(this, std::move(key), context, std::move(previous), std::move(tail));
}

Future<void> AppController::refreshInner(std::string key, GateContext context) {
    try {
        Log::info(fmt::format("Refreshing army lists for game system ID: {}", key));
        const std::string normalised = withBranch(key);
        Log::debug(fmt::format("Normalized game system ID: {} (from: {})", normalised, key));
        std::vector<ArmyListMetadata> selected;
        for (const auto& m : armyListMetadata().value())
            if (m.gameSystemName == normalised && !m.isFrozen()) selected.push_back(m);
        Log::info(fmt::format("Found {} army lists matching game system ID: {}", selected.size(), normalised));
        if (selected.empty()) {
            Log::info(fmt::format("No army lists found for game system ID: {}", normalised));
            co_return;
        }
        // Arguments are named: GCC 12 may destroy non-trivial temporaries of a co_await twice.
        const QString systemKey = QString::fromStdString(normalised);
        co_await loadGameSystem(systemKey, context);
        std::stable_sort(selected.begin(), selected.end(),
                         [](const ArmyListMetadata& a, const ArmyListMetadata& b) { return a.catalogue < b.catalogue; });
        std::optional<std::string> loadedCatalogue;
        int untouched = 0;
        for (const auto& entry : selected) {
            auto list = co_await store_->loadFullArmyList(entry.id);
            if (loadedCatalogue != list->catalogue) {
                const QString catalogueName = QString::fromStdString(list->catalogue);
                co_await loadCatalogue(systemKey, catalogueName, context);
                if (lastCatalogueLoadFailed_) {
                    loadedCatalogue.reset();
                    ++untouched;
                    continue;
                }
                rules().populateSharedSelectionEntries(true);
                loadedCatalogue = list->catalogue;
            }
            UpdateOptions options;
            options.recalculate = true;
            options.reassessHidden = true;
            options.isReload = true;
            options.persist = false;
            updateArmyList(list, options);
            co_await store_->saveArmyList(list, true, true, context);
            Log::debug(fmt::format("Refreshed army list: {}, Points: {}", list->name, list->points));
        }
        co_await store_->loadArmyLists(true);
        if (untouched > 0)
            Log::warning(fmt::format("Left {}/{} army lists untouched for {}: their catalogue failed to load", untouched,
                                     selected.size(), normalised));
        Log::info(fmt::format("Completed refreshing {} army lists for {}", selected.size() - untouched, normalised));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error refreshing army lists: {}", e.what()));
        errorMessage.set(QString::fromStdString(fmt::format("Failed to refresh army lists: {}", e.what())));
    }
}

Future<RepositoryUpdateResult> AppController::checkAllGameSystemsForUpdates(std::function<void(const std::string&)> onProgress,
                                                                            GateContext context) {
    Log::info("Checking all game systems for updates");
    const bool inSweep = gate_->inBackgroundSweep(context);
    if (!inSweep) isLoading.set(true);
    auto progress = [onProgress](const std::string& text) {
        if (onProgress) onProgress(text);
    };
    RepositoryUpdateResult results;
    try {
        progress("Cleaning up duplicate game systems...");
        co_await gate_->applyPhase<void>(context, [this] { return gameSystemService_->cleanupDuplicateGameSystems(); });
        RepositoryUpdateResult checked = co_await gitHub_->checkAndUpdateRepositories(context, onProgress);
        results = checked;
        if (!results.updated.empty() || !results.removedBranches.empty()) {
            // A named action: GCC 12 destroys a non-trivial temporary of a co_await expression twice.
            std::function<Future<void>()> apply = [this, updated = results.updated, removed = results.removedBranches,
                                                   onProgress, context] {
                return applyUpdateResults(updated, removed, onProgress, context);
            };
            co_await gate_->applyPhase<void>(context, apply);
        }
    } catch (const std::exception& e) {
        if (!inSweep) {
            errorMessage.set(QString::fromUtf8(e.what()));
            Log::error(fmt::format("Failed to check for updates: {}", e.what()));
            isLoading.set(false);
        }
        throw;
    }
    if (!inSweep) isLoading.set(false);
    co_return results;
}

Future<void> AppController::applyUpdateResults(std::vector<std::string> updated, std::vector<std::string> removedBranches,
                                               std::function<void(const std::string&)> onProgress, GateContext context) {
    for (const auto& key : updated) {
        if (onProgress) onProgress("Updating " + formatGameSystemName(QString::fromStdString(key)).toStdString() + "...");
        co_await refreshGameSystemArmyLists(key, context);
    }
    for (const auto& key : removedBranches) {
        const auto cut = key.find('_');
        const std::string repository = key.substr(0, cut);
        const std::string branch = cut == std::string::npos ? "main" : key.substr(cut + 1);
        const QStringList installed = gameSystems.value();
        const bool mainInstalled = installed.contains(QString::fromStdString(repository + "_main")) ||
                                   installed.contains(QString::fromStdString(repository));
        std::vector<std::string> affected;
        for (const auto& m : armyListMetadata().value())
            if (m.gameSystemName == key) affected.push_back(m.id);
        if (!affected.empty()) {
            if (mainInstalled) {
                for (const auto& id : affected) {
                    auto list = co_await store_->loadFullArmyList(id);
                    list->gameSystemName = repository;
                    co_await store_->saveArmyList(list, false, true, context);
                    for (auto& m : armyListMetadata().edit())
                        if (m.id == id) m.gameSystemName = repository;
                }
                armyListMetadata().refresh();
                Log::info(fmt::format("The {} branch of {} has been removed. Your army lists have been migrated to the main branch.",
                                      branch, repository));
            } else {
                Log::warning(fmt::format("The {} branch of {} has been removed. Please download the main branch to continue using "
                                         "your army lists.",
                                         branch, repository));
            }
        }
        QStringList remaining = installed;
        remaining.removeAll(QString::fromStdString(key));
        gameSystems.set(remaining);
    }
}

// ---- Sign-in, sync and background jobs --------------------------------------------------------

Future<void> AppController::restoreAuthenticationEarly() {
    if (isRestoringAuth_) co_return;
    isRestoringAuth_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{isRestoringAuth_};
    const auto user = co_await account_->restoreSession();
    if (user && user->isReal()) co_await initializeSyncServiceIfNeeded();
}

Future<void> AppController::initializeSyncServiceIfNeeded() {
    if (sync_ || isInitializingSync_ || !syncFactory_) co_return;
    const auto user = account_->currentUser();
    if (!user || !user->isReal()) co_return;
    isInitializingSync_ = true;
    try {
        sync_ = syncFactory_(*user);
        isSyncInitialized.set(sync_ != nullptr);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error initializing sync service: {}", e.what()));
    }
    isInitializingSync_ = false;
}

void AppController::onSignedOut() {
    if (sync_) sync_->stopSyncTimer();
    sync_.reset();
    isSyncInitialized.set(false);
}

void AppController::onPeriodicTick() {
    ++periodicTicks_;
    if (periodicTicks_ % tokenRefreshEveryTicks == 0) {
        const auto user = account_->currentUser();
        if (user && !account_->isOffline()) account_->refreshIdToken();
    }
    runBackgroundSync();
}

Future<void> AppController::runBackgroundSync() {
    if (!sync_ || isBackgroundSyncing_ || account_->isOffline()) co_return;
    isBackgroundSyncing_ = true;
    auto sync = sync_;
    try {
        co_await sync->syncPendingUploads();
    } catch (const std::exception& e) {
        Log::error(fmt::format("Background sync failed: {}", e.what()));
    }
    isBackgroundSyncing_ = false;
}

Future<void> AppController::handleAppResumed() {
    co_await loadAllPreferences();
    checkForInterruptedOperations();
    co_await restoreAuthenticationEarly();
}

void AppController::checkForInterruptedOperations() {
    // A mark still set on return means the work was cut off while in the background.
    if (store_->isLoadingLists()) {
        logToFile("Interrupted list scan detected; scanning again");
        store_->loadArmyLists();
    }
    if (isBackgroundSyncing_) {
        logToFile("Interrupted background sync detected; syncing again");
        isBackgroundSyncing_ = false;
        runBackgroundSync();
    }
}

Future<void> AppController::onConnectivityRestored() {
    if (isHandlingConnectivityRestore_) co_return;
    isHandlingConnectivityRestore_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{isHandlingConnectivityRestore_};
    co_await initializeSyncServiceIfNeeded();
    co_await runBackgroundSync();
}

}  // namespace tallyhorn
