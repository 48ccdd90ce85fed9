#pragma once

// Qt headers come first: moc reads this header in C++17 mode.
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/roster/selection.h"
#include "core/view/option_dependencies.h"
#include "ui/unit_editor/unit_editor_builder.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace tallyhorn {

class ArmyList;
class EditPipeline;
class GameDataService;
class PreferenceStore;
class SyncLifecycle;
class ListDocument;
class RulesState;
struct EditChange;
struct GameProfile;

// The unit editor: one unit of the working list (the selected selection of its list's document) with its
// stat blocks, rules, keywords, notes and every option its catalogue entry offers. It runs as a
// page on "/edit-selection" or inside the list editor's unit pane. It never validates: each
// control's change is an edit applied through the edit session, which rebuilds the unit,
// recomputes points and violations and saves; the editor redraws from the session's change,
// keeping which cards and tiles are open. The screen holds the wiring and the redraw state; what
// the rows show is the unit editor model's, and the widgets are the builder's.
class EditSelectionScreen : public QWidget, private UnitEditorBuilder::Host {
    Q_OBJECT
public:
    // The reference lookups that the rules reference installs. Without them the reference button
    // stays hidden, keyword taps find no unit and detachments find no reference page.
    struct ReferenceHooks {
        // The list's game has a reference source that can be used now.
        std::function<bool(const ArmyList& list)> available;
        // Opens the reference datasheet of the unit of the list.
        std::function<void(const ArmyList& list, const Selection& unit)> openReferenceFor;
        // The reference unit for the entry (name, catalogue name, entry id); invalid: none.
        std::function<Future<QVariant>(std::string entryName, std::string catalogueName, std::string entryId)> findMatchingUnit;
        // The name of the detachment in the reference of the list's game; empty: none.
        std::function<Future<QString>(std::string detachmentName, std::string gameSystemId)> findMatchingDetachmentName;
        // Homebrew detachments get no reference button.
        std::function<bool(const std::string& name)> isHomebrewDetachment;
    };
    static void setReferenceHooks(ReferenceHooks hooks);
    static const ReferenceHooks& referenceHooks();

    // What the editor works through. Without the pipeline, the game data or the preferences it
    // opens nothing.
    struct Services {
        EditPipeline* pipeline = nullptr;         // the list's document, rules state, points and violations
        GameDataService* gameData = nullptr;      // loads the list's system and catalogue
        PreferenceStore* preferences = nullptr;   // which cards and groups start open
        SyncLifecycle* sync = nullptr;            // the sync icon (none: not shown)
        // The ones registered now.
        static Services registered();
        bool complete() const { return pipeline && gameData && preferences; }
    };

    // Made over the registered services.
    EditSelectionScreen(const QVariant& arguments, bool embedded, QWidget* parent = nullptr);
    EditSelectionScreen(const QVariant& arguments, Services services, bool embedded, QWidget* parent = nullptr);
    ~EditSelectionScreen() override;
    // An editor made ahead for the list under edit while no unit is open (the side pane builds it
    // while the window is idle): it reads nothing, and its rows come with the first unit
    // selected. Where the list's data is not in memory it is not reusable and the first open
    // makes its own.
    static EditSelectionScreen* standingBy(const QVariant& arguments, QWidget* parent);

    bool isLoading() const { return loading_; }
    bool isFailed() const { return failed_; }
    // True for one second after a sync moved a list; the app bar's sync icon shows it.
    RxValueCell<bool> syncFlash{false};
    // Built embedded, or shown inside a split pane's companion side.
    bool isEmbedded() const;
    // Completes when the data check (and any load) has ended.
    Future<void> loaded() const { return loaded_.future(); }
    // The open list whose unit this editor shows (made with the list under edit's); the rows
    // follow its changes, and edits go through its session.
    void setDocument(std::shared_ptr<ListDocument> document);
    const std::shared_ptr<ListDocument>& document() const { return document_; }

    // Redraws the body at once (instead of on the next turn of the event loop): rows whose option
    // shows the same are kept and updated in place, the others built anew.
    void rebuildNow();
    // How many times the rows were walked again so far (a redraw that kept every row counts too).
    int redraws() const { return redraws_; }
    // The option and group rows the last redraw showed, and those of them it built or set anew
    // (a row showing what it showed before is left as it is).
    int rowsShown() const { return builder_.rowsShown(); }
    int rowsTouched() const { return builder_.rowsTouched(); }
    // Of the option and group rows the last redraw went through: those it built, and those kept
    // from the redraw before that it worked out again (set anew or found as they were). A redraw
    // after an edit goes through the rows of the selections the edit names alone (and the model
    // rows whose per-model upgrade rows or loadout table changed with them), unless what the
    // rows are built from changed elsewhere in the unit.
    int rowsMade() const { return builder_.rowsMade(); }
    int rowsPatched() const { return builder_.rowsPatched(); }
    // The rows a patch went through (a whole redraw lists none: it goes through every row).
    const std::vector<QPointer<QWidget>>& patchedRows() const { return builder_.patchedRows(); }
    // Whether the last redraw went through the named rows alone.
    bool lastRedrawPatched() const { return builder_.lastRedrawPatched(); }
    const QSet<QString>& expandedKeys() const { return builder_.expanded(); }
    // The page of rows; a first build still waiting for the screen's place is done now.
    QWidget* body() const;
    QString titleText() const;
    QString pointsText() const;
    QToolButton* violationsButton() const { return violations_; }
    QToolButton* referenceButton() const { return reference_; }

    // The key of the header card of a unit.
    static QString headerKey(const Selection& unit) { return UnitEditorBuilder::headerKey(unit); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    EditSelectionScreen(const QVariant& arguments, Services services, bool embedded, QWidget* parent, bool standingBy);
    static Future<void> runLoad(QPointer<EditSelectionScreen> self, Services services, std::shared_ptr<ArmyList> list);
    void ensureDataLoaded();
    void loadFromArguments();
    void finishLoading();
    void leaveForMissingData();
    QWidget* buildAppBar();
    void updateAppBar();
    // A redraw of everything on the next turn (whatever changed, it is shown).
    void scheduleRebuild();
    // The redraw after an edit applied here: the rows the edit's change names, when it named
    // any (else everything: a refused edit puts back the box the click ticked).
    void scheduleRedrawAfterEdit();
    void redrawDue();
    // The redraw a hidden page waited for, on its show (or when its page is asked for).
    void catchUp();
    // Brings the rows the named selections show up to date, leaving the others as they are;
    // false (nothing done) when the change reaches further than those rows.
    // With `withHeldRows`, the rows of options an army takes once are brought up to date too.
    bool patchNamedRows(const std::vector<std::string>& named, bool withHeldRows = false);
    // Whether a change may be followed by a patch of the rows it names.
    bool patchable(const EditChange& change) const;
    // Whether the rows of a unit's own options show alike under both names.
    bool sameNameRules(const std::string& drawn, const std::string& now) const;
    GameProfile gameProfile() const;
    // Follows the sync service of the moment (a sign-in brings one, a sign-out takes it away).
    void setupSyncListener();
    bool isDetachmentScreen() const;
    bool is11e() const;

    // What the rows read and what their controls do.
    Selection* unit() const override;
    RulesState& rulesState() const override;
    std::shared_ptr<ArmyList> currentList() const override;
    int treeRevision() const override { return treeRevision_; }
    bool groupsStartExpanded() const override;
    const std::optional<std::vector<std::string>>* dispositions(const std::string& detachment) const override;
    void ensureDispoResolved(const std::string& detachment) override;
    void chooseDisposition(const std::string& disposition) override;
    bool isHomebrewDetachment(const std::string& name) const override;
    // A control's change of an option, applied as an edit of the list under edit.
    void applyOption(OptionCountEdit::Kind kind, const SelectionEntry& entry, Selection& parent, Selection* existing,
                     const std::string& groupPath, bool ticked, const std::optional<std::string>& entryLinkId) override;
    // One copy of a per-model upgrade more (change 1) or fewer (-1) on the model of the id.
    void adjustAssociation(const AssociationSlot& slot, const std::string& modelId, int change) override;
    void arrangeLoadout(const std::string& stackId, const ArrangeLoadoutEdit::Change& change) override;
    void navigateToReferenceWithKeyword(const Selection& selection, const QString& keyword) override;
    void navigateToDetachmentReference(const std::string& detachmentName) override;

    Services services_;
    // The open list whose unit this is: its list is read and its session edits while it is open.
    std::shared_ptr<ListDocument> document_;
    QMetaObject::Connection documentFollow_;
    void followDocument(const EditChange& change);
    QVariant arguments_;
    bool embedded_ = false;
    bool standingBy_ = false;
    // Made with no unit selected: the first one selected opens as a first open would.
    bool awaitsFirstUnit_ = false;
    bool loading_ = true;
    bool failed_ = false;
    Promise<void> loaded_;
    std::map<std::string, std::optional<std::vector<std::string>>> dispositions_;
    std::set<std::string> dispositionsPending_;
    bool freshAll_ = false;         // the next redraw keeps nothing (the palette changed)
    // The rows: made from the unit editor model, kept across redraws.
    UnitEditorBuilder builder_{*this, this};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The lists-changed flag of the sync service followed now.
    QMetaObject::Connection syncFlashConnection_;
    bool rebuildPending_ = false;
    // Loaded before it had a parent: the rows are built once it has one (or is shown), so the
    // whole page is not styled and laid out a second time on being put in its place.
    bool firstBuildWaits_ = false;
    int redraws_ = 0;
    // Changes seen since the last redraw: the selections they named in the unit, and whether one
    // reached further (everything is redrawn).
    std::vector<std::string> patchNamed_;
    bool wholeRedrawDue_ = false;
    bool patchOthersPriced_ = false;  // another unit's costs changed with them
    bool patchHeldRows_ = false;      // another unit changed: the rows naming a unit that holds their option
    // The unit the last redraw drew, and the tree revision it drew; what the unit held (and
    // which of its watched options were hidden) when an edit was applied here before a redraw.
    const Selection* drawnUnit_ = nullptr;
    int drawnRevision_ = 0;
    bool preEditTaken_ = false;
    UnitFacts drawnFacts_;
    std::string drawnName_;
    void takePreEdit();
    void takeDrawnStateWhenIdle();
    void takeDrawnState();
    QTimer* drawnStateTimer_ = nullptr;
    // What the conditions of the unit's options count, for the entry and data of the key.
    std::optional<OptionDependencies> dependencies_;
    std::string dependenciesKey_;
    std::vector<bool> drawnHidden_;  // the watched options' hides as the last redraw found them
    std::string drawnHiddenKey_;     // and the entry and data they were found for
    const OptionDependencies& dependenciesFor(const Selection& unit);
    std::optional<bool> violationsDrawn_;  // the state the violations button was styled for
    int treeRevision_ = 0;  // counts the changes of the list and the selected unit seen so far

    QStackedLayout* stack_ = nullptr;
    QWidget* appBar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* points_ = nullptr;
    QToolButton* reference_ = nullptr;
    QToolButton* violations_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace tallyhorn
