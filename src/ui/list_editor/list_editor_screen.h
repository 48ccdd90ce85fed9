#pragma once

// Qt headers come first: moc reads this header in C++17 mode.
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/edit/edit_change.h"
#include "core/gamedata/rule.h"
#include "core/reference/reference_unit.h"
#include "core/sync/list_sync_decisions.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/list_editor/list_editor_builder.h"
#include "core/gamedata/selection_entry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedLayout;
class QToolButton;

namespace tallyhorn {

class AddedUnitPrices;
class ArmyList;
class BottomSheet;
class DatasheetFollow;
class ReferenceService;
class EditPipeline;
class EditorDialog;
class GameDataService;
class ListLifecycle;
class SnackbarRequests;
class UnitDefaults;
class ListDocument;
class ListEdit;
class SplitPane;
class SplitPaneController;
struct Force;
struct Selection;

// The list editor: one army list's forces, categories and units with live points and
// constraint status. It loads the list's game data, puts the list under edit in the edit pipeline
// and hands every change to the list's document, whose session recomputes, publishes and saves;
// the screen redraws from what the document and the pipeline publish.
class ListEditorScreen : public QWidget, private ListEditorBuilder::Host {
    Q_OBJECT
public:
    // What the editor works through. Without the pipeline or the game data it shows nothing.
    struct Services {
        EditPipeline* pipeline = nullptr;      // the list under edit, its edits, points and violations
        GameDataService* gameData = nullptr;   // loads the list's system and catalogue
        ListLifecycle* lists = nullptr;        // the store the list is read again from
        UnitDefaults* unitDefaults = nullptr;  // "save as default" and its reset
        SnackbarRequests* snackbars = nullptr; // what the repair on open tells the user
        // The ones registered now.
        static Services registered();
        bool complete() const { return pipeline && gameData && lists && unitDefaults && snackbars; }
    };

    // Made by the route over the registered services.
    explicit ListEditorScreen(const QVariant& arguments, QWidget* parent = nullptr);
    ListEditorScreen(const QVariant& arguments, Services services, QWidget* parent = nullptr);
    ~ListEditorScreen() override;

    // Route arguments carrying a list (a list alone, or a map with "armyList").
    static QVariant argumentsFor(const std::shared_ptr<ArmyList>& list);
    // The list the route was opened with: the arguments (else the current route's), else the
    // pipeline's list under edit, else a placeholder named "Error" with an empty id.
    static std::shared_ptr<ArmyList> validateAndGetArmyList(const QVariant& arguments);

    bool isLoading() const { return loading_; }
    // True for one second after a finished list sync; the app bar's sync icon shows it.
    RxValueCell<bool> syncFlash{false};
    // Completes when the load sequence has ended (also by its time-out or an error).
    Future<void> loaded() const { return loaded_.future(); }
    // The save started by the last change made on this screen.
    Future<void> lastSave() const;
    // The open document of the list this editor shows (null before the list is put under edit).
    const std::shared_ptr<ListDocument>& document() const override { return document_; }

    // ---- What the rows, menus and tests drive -----------------------------------------------
    QString titleText() const;
    QString pointsText() const;
    QToolButton* constraintStatusButton() const { return builder_.statusButton(); }
    QToolButton* addButton() const { return fab_; }
    SplitPaneController* split() const { return split_; }
    // How often the body looked up the categories each force shows, and how many entry prices
    // the docked Add-units list worked out, since the screen was made (for the tests and benches).
    std::uint64_t categoryLookups() const { return categoryLookups_; }
    // How often the screen looked a unit up by its id (a unit action finds its unit once).
    std::uint64_t unitLookups() const { return unitLookups_; }
    std::uint64_t addUnitPricesWorkedOut() const { return candidateMemo_.pricesWorkedOut(); }

    // How rows, menus and sheets name a force ("forceId" below) of the list this editor shows.
    std::string forceKeyOf(const Force& force) const { return keyOfForce(force); }

    // The unit menu's keys for the unit, in menu order.
    std::vector<std::string> unitMenuKeys(const Selection& unit) const override;
    // Runs a menu key for the unit shown in the force's tile.
    void handleUnitAction(const QString& key, const std::string& unitId, const std::string& forceId) override;
    // A tap on a unit row: the unit editor, and the datasheet tab when it is open or in view.
    void openSelection(const std::string& unitId) override;
    // The add button: the force picker, the modal add-unit sheet, or the side pane's "add" tab.
    void openAddUnitBrowser();
    // Saves the list, then leaves the screen.
    void goBack() override;
    // Builds every card again at once, as after a change that touches them all.
    void rebuildAllCardsNow() {
        rebuildAllCards();
        rebuildNow();
    }

    // The add-unit sheet of the side pane's "add" tab, when built.
    AddUnitSheet* dockedSheet() const { return dockSheet_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- What the builder's rows and header ask ------------------------------------------------
    std::shared_ptr<ArmyList> currentList() const override;
    QString unitActionLabel(const std::string& key) const override { return labelOfAction(key); }
    const RxValueCell<std::optional<QString>>& datasheetShown() const override;
    // The left-to-right swipe and "duplicate": a copy at the end of the force.
    void copyUnit(const std::string& unitId, const std::string& forceId) override;
    // "remove" (at once) and the right-to-left swipe (after "Remove Unit").
    void removeUnit(const std::string& unitId, const std::string& forceId, bool ask) override;
    void switchDeployment(const std::string& unitId, const std::string& forceId) override;
    // The hobby status picker of a unit (its chip and its menu entry).
    void openHobbyStatus(const std::string& unitId) override;
    void showSelectionEntries(const CategoryEntry& category, const std::string& forceId) override {
        showSelectionEntriesModal(category, forceId);
    }
    // Applies an edit to the list under edit through its session; the save it started.
    Future<void> applyEdit(ListEdit&& edit) override;
    void viewList() override;
    // The constraint status icon's action.
    void showViolations() override;
    void exportList() override;

    // Shows the unit's reference page in the "datasheet" tab (a snackbar says when there is
    // none and the tab was to come to the front).
    // `ahead`: has the tab build that page hidden for the row's tap (nothing shown or said).
    Future<void> followDatasheet(std::string unitId, bool bringToFront, bool ahead = false);
    // While the datasheet tab is in view, each unit's page is made ahead, one a turn of the event
    // loop while the window is idle, from the list's top: a row's tap only shows it.
    void prepareDatasheetsLater(bool fromTheTop = false);
    void prepareNextDatasheet();
    // While the side pane shows its Unit tab with no unit open, the unit editor's page is made
    // ahead once the window stands idle (made on one turn, laid out on the next): a unit's first
    // open shows that page as a reopen does.
    void prepareUnitEditorLater();
    void prepareUnitEditor();
    // The reference datasheet of the unit's catalogue entry, or none.
    Future<std::optional<QVariant>> findReferenceUnit(const Selection& unit);
    // Adds the entry to the force as a new unit; keeps a unit open in the side pane selected.
    Future<void> addUnitKeepingPane(const std::string& forceId, const SelectionEntry& entry);
    BottomSheet* showAddUnitSheet(const std::string& forceId);
    // What an add-unit sheet of the force asks and does.
    AddUnitSheet::Callbacks sheetCallbacksFor(const std::string& forceId);
    // The "+" of a category card.
    EditorDialog* showSelectionEntriesModal(const CategoryEntry& category, const std::string& forceId);
    // Redraws the body at once (instead of on the next turn of the event loop).
    void rebuildNow();
    static Future<void> runLoad(QPointer<ListEditorScreen> self, Services services, std::shared_ptr<ArmyList> list);
    void finishLoading();
    // After the first load's single-list sync: a downloaded or unchanged result reloads the file,
    // and a reload that differs replaces the list in the editor.
    Future<void> checkAfterFirstSync(SyncResult result);
    // After the unit editor closed: a downloaded server copy replaces the list in the editor.
    Future<void> syncAfterSelectionEdit(std::string listId);
    // Follows the sync service of the moment (a sign-in brings one, a sign-out takes it away):
    // the list counts as open in the editor there, and its finished syncs light the sync icon.
    void setupSyncListener();
    // The selection-entries dialog's book button: the entry's datasheet, or a snackbar saying why not.
    static Future<void> openEntryReference(SelectionEntry entry, std::string catalogue, QPointer<QWidget> tile);
    void showGameSystemNotFound(const QString& name, std::function<void()> closed);
    void showCatalogueNotLoaded(const QString& text, std::function<void()> closed);
    std::string keyOfForce(const Force& force) const { return ListEditorModel::forceKeyIn(currentList().get(), force); }
    void updateTitle();
    // The header says so while the list's last save failed, until a save of it lands.
    void showSaveState();
    void updateStatusIcon();
    void updateFab();
    void scheduleRebuild();
    void rebuildBody();
    // Every card is built again at the next rebuild (the data, a setting or the list itself changed).
    void rebuildAllCards();
    QWidget* buildDockPane();
    void refreshDock();
    void openEditor(const std::string& unitId, bool bringToFront);
    void openEditor(Selection& unit, bool bringToFront);
    Future<void> followDatasheet(const Selection& unit, bool bringToFront, bool ahead = false);
    void removeUnit(const Selection& unit, bool ask);
    void saveUnitAsDefault(const Selection& unit);
    void resetUnitDefault(const Selection& unit);
    // The unit menu: a row per action (key, label, whether the unit offers it, what it does with
    // the document's unit), in menu order.
    struct UnitAction;
    static const std::vector<UnitAction>& unitActions();
    static QString labelOfAction(const std::string& key);
    // The top-level unit of the id in the list shown (and its force), counted in `unitLookups`.
    Selection* resolveUnit(const std::string& unitId, Force** force = nullptr);
    Force* forceById(const std::string& forceId) const;

    Services services_;
    // Set when every service is there (else the editor shows nothing).
    EditPipeline* pipeline_ = nullptr;
    std::shared_ptr<ArmyList> list_;
    // The open list: the editor reads its list and edits through its session while it is open.
    std::shared_ptr<ListDocument> document_;
    // Takes the document of the list it put under edit and follows its changes.
    void adoptDocument();
    bool loading_ = true;
    Promise<void> loaded_;
    // The finished-sync flag of the sync service followed now.
    QMetaObject::Connection syncFlashConnection_;
    int listRevision_ = 0;
    bool rebuildPending_ = false;
    // A redraw heard while the editor was covered (the unit editor over it on a narrow window),
    // done when it shows again.
    bool rebuildWhenShown_ = false;
    // What the changes heard since the last rebuild ask of the next one.
    ListEditorModel::Pending pending_;
    QString focusAfterRebuild_;                 // object name of the row to focus after a rebuild

    SplitPaneController* split_ = nullptr;
    DatasheetFollow* datasheet_ = nullptr;
    std::shared_ptr<ReferenceService> referenceService_;  // the datasheet tab's lookups
    std::size_t nextDatasheetPage_ = 0;
    bool datasheetsQueued_ = false;
    bool unitEditorQueued_ = false;
    QStackedLayout* stack_ = nullptr;
    QToolButton* fab_ = nullptr;
    SplitPane* splitPane_ = nullptr;
    // The header, the cards and the rows.
    ListEditorBuilder builder_{*this, this};
    QPointer<QWidget> dockHost_;
    QPointer<AddUnitSheet> dockSheet_;
    std::optional<std::string> dockForceId_;
    std::string dockKey_;
    bool dockDirty_ = false;
    // The categories each force shows, as the body's rebuild just found them (in list order):
    // the docked Add-units list of the same turn offers their entries without looking again.
    std::optional<std::vector<std::vector<CategoryEntry>>> shownThisRebuild_;
    // The changes heard since they were last followed; the counts of the list's units before
    // them; the Add-units answers they have not reached.
    EditChange heard_;
    RosterCounts rosterCounts_;
    CandidateMemo candidateMemo_;
    // What adding each entry costs, as the pipeline keeps it for the loaded game data.
    AddedUnitPrices* addedPrices();
    bool shownMayDiffer_ = true;  // a change followed reached what the forces' categories read
    std::uint64_t categoryLookups_ = 0;
    std::uint64_t unitLookups_ = 0;
    // Follows the changes heard: drops the answers they reached.
    void followHeard();
};

// Registers the list editor's screen for the route "/edit-roster".
void registerListEditorScreens();

}  // namespace tallyhorn
