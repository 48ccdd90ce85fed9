#pragma once

#include "app/base/rx_value_cell.h"
#include "app/lists/list_editing.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

class AddedUnitPrices;
class ArmyList;
class DetachmentDispositions;
class EditSession;
class GameDataService;
class ListDocument;
class ListDocuments;
class ListStore;
class RulesPasses;
class RulesState;
class SnackbarRequests;
struct CategoryEntry;
struct ConstraintViolation;
struct DataReconcileReport;
struct EditChange;
struct EditPasses;
struct RulesPassResult;
struct UpdatePassOptions;

// The edit pipeline of the open lists: their documents (the list under edit's holds the editor's
// list, selected unit, session and rules state), the passes and the save that follow each edit,
// the points and violations of the list under edit, an edit of a list that is not open written to
// its file, the dispositions a list takes from its detachments, and the repair of a list made
// against older mirror data. Screens that show or change a list are handed it; the controller
// makes it over the game data and the list store and is found under it in the registry.
class EditPipeline : public ListEditing {
public:
    struct Dependencies {
        GameDataService* gameData = nullptr;            // required: the data the passes read
        std::function<ListStore&()> store;              // required: summaries, saves and files
        SnackbarRequests* snackbars = nullptr;          // required: what the repair tells the user
        std::shared_ptr<RulesPasses> rulesPasses;       // else the default passes
        std::shared_ptr<DetachmentDispositions> dispositions;  // required: a detachment's dispositions
        // The installed mirror data version of a system directory (else BsdataR2Service).
        std::function<std::optional<std::string>(const QString& systemDir)> dataVersionOf;
    };

    explicit EditPipeline(Dependencies deps);
    ~EditPipeline();
    EditPipeline(const EditPipeline&) = delete;
    EditPipeline& operator=(const EditPipeline&) = delete;

    // ---- The list under edit -------------------------------------------------------------------
    // Its points and violations, which its document holds too (what is written here reaches it);
    // a screen of one list reads its own document's.
    RxValueCell<std::int64_t> totalPoints{0};                              // its points
    RxValueCell<std::vector<ConstraintViolation>> constraintViolations;    // its violations
    bool hasConstraintViolations() const;
    // Its violations' messages, each once.
    std::vector<std::string> getViolationMessages() const;

    // The open lists by id: the list under edit and the lists read-only views borrow, each with
    // its own session, rules state and change signal.
    ListDocuments& documents() { return *documents_; }
    // The working state of the rules engine for the list under edit: the loaded data, the list
    // under edit and its selected unit, the shared lists and the engine.
    RulesState& rulesState();
    const RulesState& rulesState() const;
    // The editor's session: the selected unit, the catalogue load record, the change events.
    EditSession& editSession();
    const EditSession& editSession() const;

    // Puts a list read from its file under edit as it is (orphan toggles dropped), and fills in
    // the disposition its one detachment gives it.
    void loadArmyList(std::shared_ptr<ArmyList> list);
    using ListEditing::applyToList;
    using ListEditing::applyToListById;
    using ListEditing::applyToListUnderEdit;
    // Puts a list under edit (an editor opening it, or reading it again after a sync) and
    // recomputes it: the rules passes, points and violations published, the summary kept
    // current, and (with persist) an atomic save started. Returns the started save.
    Future<void> openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions options) override;
    Future<void> openForEdit(std::shared_ptr<ArmyList> list);
    Future<void> recomputeOpenList(UpdateOptions options) override;
    // Applies an edit to a list: through its document's session when the list is open (whichever
    // copy the caller holds, the document's list takes it), else to the list itself (one no screen
    // shows), saved when the edit asks. Whether it changed the list.
    Future<bool> applyToList(const std::shared_ptr<ArmyList>& list, ListEdit& edit) override;
    Future<bool> applyToListById(std::string id, std::shared_ptr<ListEdit> edit, GateContext context = {}) override;
    std::shared_ptr<ArmyList> listUnderEdit() const override;
    void putUnderEdit(std::shared_ptr<ArmyList> list) override;
    Future<void> applyToListUnderEdit(ListEdit& edit) override;
    std::shared_ptr<ArmyList> openList(const std::string& id) const override;
    void recomputeAside(std::unique_ptr<RulesState>& aside, const std::shared_ptr<ArmyList>& list,
                        const UpdateOptions& options) override;
    std::unique_ptr<RulesState> asideState(const std::shared_ptr<ArmyList>& list) override;
    void showInViews(const std::shared_ptr<ArmyList>& list) override;

    // Saves a list; refuses (with a warning) a list whose catalogue failed to load: it would be
    // saved as edited against another catalogue's data.
    Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload = false, bool skipFolderSync = true,
                              GateContext context = {});
    // Why a list may not be edited now: the data in memory is another catalogue's, as the last
    // load of its catalogue failed. Nothing when it may be.
    std::optional<QString> editRefusalFor(const ArmyList& list) const;
    // A list whose file is gone: the editor and the views holding it let go, and no stale copy of
    // it is written back.
    void closeDeletedList(const std::string& id);

    // The category sections of a list in display order (null: the list under edit).
    std::vector<CategoryEntry> displayCategoriesFor(const ArmyList* list);
    // The same, read in a state of the caller's (a list priced over game data of its own).
    std::vector<CategoryEntry> displayCategoriesIn(RulesState& state, const ArmyList& list);
    // What adding each entry of the loaded game data costs, kept across the lists opened on it
    // until other data is loaded.
    AddedUnitPrices& addedUnitPrices();

    // ---- Dispositions --------------------------------------------------------------------------
    // Sets the list under edit's disposition, revalidates and saves it.
    Future<void> setDisposition(std::string disposition);
    // The one disposition a list without one takes from its one detachment; none when there is no
    // such one.
    Future<std::optional<std::string>> dispositionToSelect(std::shared_ptr<ArmyList> list);
    // Fills in the summaries of saved lists that name one detachment and no disposition.
    Future<void> backfillMetadataDispositions();

    // ---- Data version --------------------------------------------------------------------------
    // Re-fits a list opened in the editor to the installed mirror data when its stamp is older
    // (version-tracking game systems only), recomputes it when anything changed, and tells the
    // user what changed. The report; an empty one when nothing was due.
    Future<DataReconcileReport> reconcileDataVersion(std::shared_ptr<ArmyList> list);
    // The installed mirror data version of a system directory.
    std::optional<std::string> dataVersionOf(const QString& systemDir) const;

private:
    class GameDataSource;

    ListStore& store() const { return deps_.store(); }
    // Runs the passes on a list, putting it under edit first when it is not: the engine reads the
    // list under edit.
    Future<void> updateArmyList(std::shared_ptr<ArmyList> list, UpdateOptions options);
    // What follows an edit applied through the session (see EditSession::Writer).
    Future<void> writeEdit(const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change);
    // What follows an edit of a borrowed document: its passes in its own state, and its save.
    Future<void> writeBorrowedEdit(ListDocument& document, const std::shared_ptr<ArmyList>& list, const EditPasses& passes,
                                   EditChange& change);
    RulesPassResult runPasses(const std::shared_ptr<ArmyList>& list, Selection* scope, const UpdatePassOptions& options);
    std::vector<CategoryEntry> baseDisplayCategories(RulesState& state, const ArmyList& list, bool withEntryLinks);
    Future<void> backfillDispositionOnLoad(std::shared_ptr<ArmyList> list);
    Future<void> syncDispositionToDetachments(std::shared_ptr<ArmyList> list);
    bool wasDeleted(const std::string& id) const;
    // The editor's document when it holds the list under edit now (not one staged for the passes).
    std::shared_ptr<ListDocument> documentUnderEdit() const;
    // Gives the open document of the list what its passes or validation gave.
    void publishToDocument(const ArmyList& list, std::optional<std::int64_t> points,
                           const std::vector<ConstraintViolation>* violations);

    Dependencies deps_;
    std::shared_ptr<RulesPasses> rulesPasses_;
    // What the documents' rules states read of the loaded game data.
    std::unique_ptr<GameDataSource> gameDataSource_;
    // The registry whose states' indexes a new state takes over; emptied when the pipeline goes
    // (a state of a caller's own may outlive it).
    std::shared_ptr<ListDocuments*> indexSharing_ = std::make_shared<ListDocuments*>(nullptr);
    // Prepares a state of a caller's own as the documents' states are.
    void prepareAside(RulesState& state);
    std::unique_ptr<ListDocuments> documents_;
    std::unique_ptr<AddedUnitPrices> addedUnitPrices_;
    // The lists deleted while the program runs: a stale copy of one is not written back.
    std::set<std::string> deletedLists_;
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
    // Last: its coroutines resumed after the pipeline went are given up (OwnerGone).
    Lifetime lifetime_;
};

}  // namespace tallyhorn
