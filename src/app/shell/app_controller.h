#pragma once

#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/gamedata/data_update_gate.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_library.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/snackbar_requests.h"
#include "app/lists/list_editing.h"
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

// The application's controller: owns the working state (the installed game systems, the loaded
// data, the violations), the saved lists (through ListStore), the folders, the open lists'
// documents (`documents()`: the list under edit's holds that list, its selected unit, its session
// and the rules engine's state, which `rulesState()` shows), the
// sign-in and sync lifecycle (`syncLifecycle()`), which it starts and stops, and the settings job
// (`appPreferences()`). All of it runs on the one event loop; state is published through cells.
// Its jobs reach the other folders through the narrow services it implements (the saved lists'
// lifecycle, the edit pipeline, the loaded game data, the settings) and its messages for the user;
// registered, it is found under each of them, its sync lifecycle and its settings job too
// (`serviceFacets`).
class AppController : public ListLifecycle, public ListEditing, public GameDataLoading, public PreferenceSource {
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
    // Declared first: the read-only views below refer to the documents' editor parts.
    // The installed and loaded game data; made in the constructor, gone after everything over it.
    std::unique_ptr<GameDataService> gameData_;
    // What the documents' rules states read of the loaded game data.
    class GameDataSource;
    std::unique_ptr<GameDataSource> gameDataSource_;
    // The open lists' documents; the list under edit's holds the editor's list, session and state.
    std::unique_ptr<ListDocuments> documents_;
    // The list under edit and its selected unit: the editor's document cells, which only its
    // session writes. Screens read the document of their own list instead (`documents()`).
    const RxValueCell<std::shared_ptr<ArmyList>>& armyListCell;
    const RxValueCell<Selection*>& selectedSelectionCell;
    // The editor's session: the selected unit, the catalogue load, the change events.
    EditSession& editSession();
    const EditSession& editSession() const;

public:
    // ---- Observable state --------------------------------------------------------------------
    RxValueCell<bool> isDataReady{false};
    RxValueCell<bool> isLoading{false};
    RxValueCell<std::optional<QString>> errorMessage;
    RxValueCell<std::int64_t> totalPoints{0};
    RxValueCell<std::vector<ConstraintViolation>> constraintViolations;
    // Messages for the user; the user interface subscribes to `snackbars.requested`.
    SnackbarRequests snackbars;

    ListStore& listStore() override { return *store_; }
    // The open lists by id: the list under edit and the lists read-only views borrow, each with
    // its own session, rules state and change signal.
    ListDocuments& documents() { return *documents_; }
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
    void loadArmyList(std::shared_ptr<ArmyList> list);
    // (UpdateOptions: see ListEditing.)
    // Puts a list under edit (an editor opening it, or reading it again after a sync) and
    // recomputes it: the rules passes, points and violations published, the summary kept
    // current, and (with persist) an atomic save started. Returns the started save.
    Future<void> openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions options) override;
    Future<void> openForEdit(std::shared_ptr<ArmyList> list);
    // Recomputes the list under edit after a change that no edit made (a repair, a re-fit to new
    // data, a list filled from a code), as `openForEdit` does; nothing when no list is under edit.
    Future<void> recomputeOpenList(UpdateOptions options) override;
    // Applies an edit to a list: through its document's session when the list is open (whichever
    // copy the caller holds, the document's list takes it), else to the list itself (one no screen
    // shows), saved when the edit asks. Whether it changed the list.
    Future<bool> applyToList(const std::shared_ptr<ArmyList>& list, ListEdit& edit) override;
    Future<bool> applyToList(const std::shared_ptr<ArmyList>& list, ListEdit&& edit) { return applyToList(list, edit); }
    Future<bool> applyToListById(std::string id, std::shared_ptr<ListEdit> edit, GateContext context = {}) override;
    using ListEditing::applyToListById;
    // Sets the current list's disposition, revalidates and saves it.
    Future<void> setDisposition(std::string disposition);
    // Why a list may not be edited now: the data in memory is another catalogue's, as the last
    // load of its catalogue failed. Nothing when it may be.
    std::optional<QString> editRefusalFor(const ArmyList& list) const;
    bool hasConstraintViolations() const;
    std::vector<std::string> getViolationMessages() const;
    // The category sections of a list in display order (null: the current list).
    std::vector<CategoryEntry> displayCategoriesFor(const ArmyList* list);
    IntegrationVisibilityService& integrationVisibility() { return *integrationVisibility_; }
    Future<void> refreshExportVisibility();
    // Re-fits a list opened in the editor to the installed mirror data when its stamp is older
    // (version-tracking game systems only), recomputes it when anything changed, and tells the
    // user what changed. The report; an empty one when nothing was due.
    Future<DataReconcileReport> reconcileDataVersion(std::shared_ptr<ArmyList> list);

    // ---- List store and operations -------------------------------------------------------------
    // Refuses (with a warning) a list whose catalogue failed to load: it would be saved as
    // edited against another catalogue's data.
    Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload = false, bool skipFolderSync = true,
                              GateContext context = {}) override;
    // A list whose file is gone: the editor and the views holding it let go, and no stale copy of
    // it is written back.
    void closeDeletedList(const std::string& id);

    // The saved lists as a library: new lists, imports, copies, renames, deletion, shared lists,
    // the store and the folders; found in the registry under its own type as well.
    ListLibrary& library() { return *library_; }

    // ---- Saved unit defaults (installed as the roster model's unit-default hook) ------------
    UnitDefaults& unitDefaults() { return *unitDefaults_; }

    // ---- Rules state ---------------------------------------------------------------------------
    // The working state of the rules engine for the list under edit: it reads
    // the loaded data, the list under edit and its selected unit from the cells above, and holds
    // the shared lists and the engine.
    RulesState& rulesState() override;
    const RulesState& rulesState() const;
    // The edition of the active game system.
    Edition activeEdition() const;

private:
    // Reached only through the narrow services (callers of the controller read the cells, the
    // edit session and the documents).
    QStringList installedSystemNames() const override { return gameData_->gameSystems.value(); }
    QString activeSystemId() const override { return gameData_->activeGameSystemId.value(); }
    Future<void> loadGameSystem(QString key, GateContext context = {}) override;
    Future<void> loadCatalogue(QString key, QString catalogueName, GateContext context = {}) override;
    ListSync* syncService() const override;
    std::shared_ptr<ArmyList> listUnderEdit() const override { return armyListCell.value(); }
    void putUnderEdit(std::shared_ptr<ArmyList> list) override;
    Future<void> applyToListUnderEdit(ListEdit& edit) override;
    std::shared_ptr<ArmyList> openList(const std::string& id) const override;
    void showInViews(const std::shared_ptr<ArmyList>& list) override;
    bool catalogueLoadFailed() const override { return gameData_->lastCatalogueLoadFailed(); }
    Future<std::shared_ptr<ArmyList>> importArmyList(std::shared_ptr<ArmyList> list) override;
    // The library's deletion: a deleted list open anywhere is closed there, so that its next save
    // cannot write it back.
    Future<bool> deleteArmyList(std::string id) override;

    Future<void> initializeApp();
    // Runs the passes on a list, putting it under edit first when it is not: the engine reads the
    // list under edit. What `openForEdit` and `recomputeOpenList` do, and a data refresh of the
    // saved lists.
    Future<void> updateArmyList(std::shared_ptr<ArmyList> list, UpdateOptions options);
    // Runs the passes on a saved list that is not under edit, in `aside` (made, and given the
    // loaded game data, when empty): nothing the screens show changes.
    void recomputeAside(std::unique_ptr<RulesState>& aside, const std::shared_ptr<ArmyList>& list,
                        const UpdateOptions& options) override;
    // What follows an edit applied through the session (see EditSession::Writer).
    Future<void> writeEdit(const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change);
    // What follows an edit of a borrowed document: its passes in its own state, and its save.
    Future<void> writeBorrowedEdit(ListDocument& document, const std::shared_ptr<ArmyList>& list, const EditPasses& passes,
                                   EditChange& change);
    std::optional<std::string> dataVersionOf(const QString& systemDir) const;
    std::vector<CategoryEntry> baseDisplayCategories(const ArmyList& list, bool withEntryLinks);
    // The one disposition a list without one takes from its one detachment; none when there is no
    // such one.
    Future<std::optional<std::string>> dispositionToSelect(std::shared_ptr<ArmyList> list);

    Future<void> backfillDispositionOnLoad(std::shared_ptr<ArmyList> list);
    Future<void> syncDispositionToDetachments(std::shared_ptr<ArmyList> list);
    Future<void> backfillMetadataDispositions();
    void startVisibilityChecks();

    Clock& clock_;
    std::unique_ptr<AppPreferences> appPreferences_;
    std::shared_ptr<GameSystemService> ownedGameSystemService_;
    std::unique_ptr<DataUpdateGate> ownGate_;
    DataUpdateGate* gate_;
    std::shared_ptr<RulesPasses> rulesPasses_;
    std::shared_ptr<IntegrationVisibilityService> integrationVisibility_;
    std::shared_ptr<DetachmentDispositions> dispositions_;
    std::function<std::optional<std::string>(const QString&)> dataVersionOf_;
    // False once the controller is gone; timers test it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<ListStore> store_;
    // What the folder repository asks of the controller.
    class FolderOwner;
    std::unique_ptr<FolderOwner> folderOwner_;
    std::unique_ptr<FolderRepository> folderRepo_;
    // Over the store and the folders: made after them and gone before them.
    std::unique_ptr<SyncLifecycle> syncLifecycle_;
    std::unique_ptr<UnitDefaults> unitDefaults_;
    // Over the store, the folders, sync and the documents: made after them and gone before them.
    std::unique_ptr<ListLibrary> library_;
    // The lists deleted while the program runs: a stale copy of one is not written back.
    std::set<std::string> deletedLists_;
    bool wasDeleted(const std::string& id) const;
    Future<void> initialized_ = Future<void>::ready();
    Promise<void> initializedPromise_;
    // The 3-second show of the UI after onInit.
    std::optional<Clock::TimerId> safetyTimer_;
    // The list under edit whose points `totalPoints` holds.
    std::weak_ptr<ArmyList> pointsList_;
    // The list and game data whose last whole run of the passes never asked for the selected
    // unit: selecting another unit of it changes nothing the passes write.
    struct SelectionFreeRun {
        std::weak_ptr<ArmyList> list;
        const void* catalogue = nullptr;
        const void* gameSystem = nullptr;
    };
    std::optional<SelectionFreeRun> selectionFreeRun_;
    RulesPassResult runPasses(const std::shared_ptr<ArmyList>& list, Selection* scope, const UpdatePassOptions& options);
    bool closed_ = false;
    // Last: its coroutines resumed after the controller went are given up (OwnerGone).
    Lifetime lifetime_;
};

// The narrow services a registered controller is found under as well: ListLifecycle, ListEditing,
// GameDataLoading, PreferenceSource, its SnackbarRequests, its SyncLifecycle, its AppPreferences and
// its ListLibrary and its GameDataService.
std::vector<ServiceFacet> serviceFacets(const std::shared_ptr<AppController>& controller);

}  // namespace tallyhorn
