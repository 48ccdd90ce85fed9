#pragma once

// Qt headers come first: moc reads this header in C++17 mode.
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/edit/option_count_edit.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/building/association_slots.h"
#include "ui/unit_editor/model_loadout_table.h"
#include "core/view/option_dependencies.h"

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
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class EditPipeline;
class GameDataService;
class ListStore;
class PreferenceStore;
class SyncLifecycle;
class OptionTile;
class UnitOptionEdits;
class ListDocument;
class RulesState;
struct EditChange;
struct GameProfile;

// The unit editor: one unit of the working list (the selected selection of its list's document) with its
// stat blocks, rules, keywords, notes and every option its catalogue entry offers. It runs as a
// page on "/edit-selection" or inside the list editor's unit pane. It never validates: each
// control's change is an edit applied through the edit session, which rebuilds the unit,
// recomputes points and violations and saves; the editor redraws from the session's change,
// keeping which cards and tiles are open.
class EditSelectionScreen : public QWidget {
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
        // The reference's name for the detachment; empty: none.
        std::function<Future<QString>(std::string detachmentName)> findMatchingDetachmentName;
        // Homebrew detachments get no reference button.
        std::function<bool(const std::string& name)> isHomebrewDetachment;
    };
    static void setReferenceHooks(ReferenceHooks hooks);
    static const ReferenceHooks& referenceHooks();

    // What the editor works through. Without the pipeline, the game data, the store or the
    // preferences it opens nothing.
    struct Services {
        EditPipeline* pipeline = nullptr;         // the list's document, rules state, points and violations
        GameDataService* gameData = nullptr;      // loads the list's system and catalogue
        ListStore* store = nullptr;               // the list read again when its data is not loaded
        PreferenceStore* preferences = nullptr;   // which cards and groups start open
        SyncLifecycle* sync = nullptr;            // the sync icon (none: not shown)
        // The ones registered now.
        static Services registered();
        bool complete() const { return pipeline && gameData && store && preferences; }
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
    int rowsShown() const { return rowsShown_; }
    int rowsTouched() const { return rowsTouched_; }
    // Of the option and group rows the last redraw went through: those it built, and those kept
    // from the redraw before that it worked out again (set anew or found as they were). A redraw
    // after an edit goes through the rows of the selections the edit names alone, unless what
    // the rows are built from changed elsewhere in the unit.
    int rowsMade() const { return rowsMade_; }
    int rowsPatched() const { return rowsPatched_; }
    // The rows a patch went through (a whole redraw lists none: it goes through every row).
    const std::vector<QPointer<QWidget>>& patchedRows() const { return patchedRows_; }
    // Whether the last redraw went through the named rows alone.
    bool lastRedrawPatched() const { return lastRedrawPatched_; }
    const QSet<QString>& expandedKeys() const { return expanded_; }
    // The page of rows; a first build still waiting for the screen's place is done now.
    QWidget* body() const;
    QString titleText() const;
    QString pointsText() const;
    QToolButton* violationsButton() const { return violations_; }
    QToolButton* referenceButton() const { return reference_; }
    // The dispositions found for a detachment: absent = not looked up yet, empty = none.
    std::optional<std::vector<std::string>> cachedDispositions(const std::string& name) const;

    // The key of the header card of a unit.
    static QString headerKey(const Selection& unit);
    // The column heading of a loadout slot of the stack.
    QString loadoutSlotTitle(const LoadoutSlot& slot, const Selection& stack);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    EditSelectionScreen(const QVariant& arguments, Services services, bool embedded, QWidget* parent, bool standingBy);
    struct OptionRecord {
        SelectionEntry entry;
        std::optional<std::string> entryLinkId;
        std::optional<std::vector<Cost>> displayCosts;
    };
    struct Item {
        int rank = 0;
        QWidget* widget = nullptr;
    };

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
    // Brings the rows the named selections show up to date, leaving the others as they are;
    // false (nothing done) when the change reaches further than those rows.
    bool patchNamedRows(const std::vector<std::string>& named);
    // Whether a change may be followed by a patch of the rows it names.
    bool patchable(const EditChange& change) const;
    void refreshAssociationSlots();
    GameProfile gameProfile() const;
    // The current list's game-system id (none without a list).
    std::optional<std::string> gameSystemId() const;
    // Follows the sync service of the moment (a sign-in brings one, a sign-out takes it away).
    void setupSyncListener();
    bool isOstvaneBranch() const;
    bool isDetachmentScreen() const;
    bool is11e() const;
    Selection* unit() const;
    // The stand-in for an option not chosen yet, one per row key, kept while its row is shown.
    Selection& placeholderFor(const QString& key);
    // A selection as a control names it: its id, looked up in the unit under edit when the
    // control is used, so no control reaches a selection the list no longer holds. A placeholder
    // (an option not chosen yet, owned by this screen) is kept as it is.
    struct SelectionRef {
        std::string id;
        Selection* placeholder = nullptr;
        bool isNone() const { return id.empty() && !placeholder; }
    };
    static SelectionRef refTo(const Selection* selection);
    // The selection now standing under the reference's id; null when it is gone (or for none).
    Selection* resolve(const SelectionRef& ref) const;
    // Whether a control built at `builtAt` still sees the tree as it is: its handlers hold
    // selections of the unit, which any change of the list or the selection may free.
    bool builtForCurrentTree(int builtAt) const;
    // A control's parent and chosen selection as they stand now: false when the control was
    // built before the last change or either of them is gone.
    bool controlTargets(int builtAt, const SelectionRef& parentRef, const SelectionRef& existingRef, Selection*& parent,
                        Selection*& existing) const;
    // A control's change of an option, applied as an edit of the list under edit.
    void applyOption(OptionCountEdit::Kind kind, const SelectionEntry& entry, Selection& parent, Selection* existing,
                     const std::string& groupPath = {}, bool ticked = false,
                     const std::optional<std::string>& entryLinkId = std::nullopt);

    // ---- Keeping rows across redraws ---------------------------------------------------------
    // What a row's controls act on; rows kept by a redraw get the redraw's values.
    struct TileBinding;
    // Where an option's row comes from, so that a patch can build it again alone.
    enum class RowKind { other, option, linkOption, groupEntry, group };
    struct RowOrigin {
        RowKind kind = RowKind::other;
        std::string matchId;     // option: the child entry's id; linked option: the link's id
        std::string linkTarget;  // linked option: the link's target id
    };
    struct Kept {
        QPointer<QWidget> widget;
        QString look;  // what the widget shows that is not updated in place
        std::shared_ptr<TileBinding> binding;
    };
    // The widget the last redraw made under the key when it shows the same look; its binding
    // takes `fresh`. Null outside a redraw, or when none fits.
    QWidget* reclaim(const QString& key, const QString& look, const TileBinding* fresh = nullptr);
    void keep(const QString& key, const QString& look, QWidget* widget, std::shared_ptr<TileBinding> binding = {});
    // The key, made unique among those of this redraw.
    QString uniqueKey(const QString& key) const;
    // Puts exactly `widgets` into the layout in order (and a stretch after them when asked),
    // leaving it untouched when it holds them already; widgets taken out are let go at the end
    // of the redraw.
    void relayout(QVBoxLayout* layout, const std::vector<QWidget*>& widgets, bool stretch = false);
    // The association rows and the loadout table under a model's row, kept when unchanged.
    void fillBelow(OptionTile* tile, const SelectionEntry& entry, bool association, Selection& shown);
    QString dispositionLook(const std::string& detachmentName) const;

    QWidget* buildHeaderCard(Selection& unit, const SelectionEntry& entry, QWidget* parent);
    QWidget* buildNotes(const Selection& selection, QWidget* parent, const QString& key);
    QWidget* buildProfile(const SharedList<Profile>& profiles, const SelectionEntry& entry, const Selection& shown, QWidget* parent,
                          const QString& key);
    QWidget* buildRules(const SharedList<Rule>& rules, bool showAll, QWidget* parent, const QString& key);
    QWidget* buildCategoryLinks(const SharedList<CategoryLink>& links, const std::string& type, const Selection& shown, QWidget* parent,
                                const QString& key);
    // The rows of an option's content (the profile, rules, keywords and sub-options of `shown`).
    std::vector<QWidget*> optionContent(const TileBinding& binding, bool withRules, bool indented, QWidget* host);
    QWidget* buildSelectionsEntries(const SelectionEntry& entry, Selection& parent, const std::string& groupPath, QWidget* into,
                                    const QString& scope);
    void buildSelectionEntryGroups(const SelectionEntry& entry, Selection& parent, const std::string& groupPath,
                                   std::vector<Item>& items, QWidget* into);
    void buildEntryLinks(const SharedList<EntryLink>& links, Selection& parent, const std::string& groupPath,
                         std::vector<Item>& items, QWidget* into);
    QWidget* buildSelectionTile(const SelectionEntry& entry, Selection* existing, Selection& parent, const std::string& groupPath,
                                const std::optional<std::string>& entryLinkId, QWidget* into, const RowOrigin& origin);
    QWidget* buildSelectionGroupTile(const SelectionEntryGroup& group, Selection& parent, const std::string& parentGroupName,
                                     QWidget* into);
    std::vector<QWidget*> fillGroupContent(const SelectionEntryGroup& group, Selection& parent, const std::string& groupPath,
                                           QWidget* host);
    QWidget* buildEntryTile(const OptionRecord& option, const SelectionEntryGroup& group, Selection& parent,
                            const std::string& groupPath, bool singleChoice, bool severalChoice, QWidget* into,
                            const std::shared_ptr<const std::vector<OptionRecord>>& records, std::size_t at,
                            const std::shared_ptr<const SelectionEntryGroup>& sharedGroup);
    // What an option's row shows, as the row of an option of an entry or of an entry of a group
    // works it out; `placeOptionRow` sets it on the row kept from the last redraw or builds one.
    struct OptionRow;
    QWidget* placeOptionRow(const OptionRow& row, QWidget* into);
    bool hasUnhiddenElements(const SelectionEntryGroup& group);
    // Each takes back its widget among `held` (what the row shows now) when it still fits.
    QWidget* buildAssociationRows(const Selection& model, QWidget* into, const std::vector<QWidget*>& held);
    // One copy of a per-model upgrade more (change 1) or fewer (-1) on the model of the id.
    void adjustAssociation(const AssociationSlot& slot, const std::string& modelId, int change);
    QWidget* buildLoadoutTable(Selection& stack, QWidget* into, const std::vector<QWidget*>& held);
    std::optional<std::string> heldByOtherUnit(const SelectionEntry& entry, bool chosenHere);
    QWidget* dispositionSubtitle(const std::string& detachmentName, QWidget* into);
    void ensureDispoResolved(const std::string& detachmentName);
    QWidget* detachmentReferenceButton(const std::string& detachmentName, QWidget* into);
    void navigateToDetachmentReference(const std::string& detachmentName);
    void navigateToReferenceWithKeyword(const Selection& selection, const QString& keyword);
    QWidget* countControls(QWidget* into, std::int64_t count, std::function<void()> minus, std::function<void()> plus);

    Services services_;
    // The open list whose unit this is: its list is read and its session edits while it is open.
    std::shared_ptr<ListDocument> document_;
    QMetaObject::Connection documentFollow_;
    void followDocument(const EditChange& change);
    // The document's list; null when none is open or it was deleted.
    std::shared_ptr<ArmyList> currentList() const;
    // The rules state over the document's list. Read only once a document is set: a screen made
    // standing by, or opened on the route before its list is read, has none, and every reader
    // first holds the document's unit or list.
    RulesState& rulesState() const;
    QVariant arguments_;
    bool embedded_ = false;
    bool standingBy_ = false;
    // Made with no unit selected: the first one selected opens as a first open would.
    bool awaitsFirstUnit_ = false;
    bool loading_ = true;
    bool failed_ = false;
    Promise<void> loaded_;
    QSet<QString> expanded_;
    std::map<std::string, std::optional<std::vector<std::string>>> dispositions_;
    std::set<std::string> dispositionsPending_;
    std::vector<AssociationSlot> slots_;
    std::map<std::string, std::shared_ptr<ModelLoadoutTable::State>> loadoutStates_;
    std::unique_ptr<UnitOptionEdits> edits_;
    std::unique_ptr<UnitOptionEdits> previousEdits_;
    // Stand-ins by row key: those of the shown rows, and those let go by the last redraw, which
    // live one redraw longer than the rows deleted later that point at them.
    std::map<QString, std::unique_ptr<Selection>> placeholders_;
    std::map<QString, std::unique_ptr<Selection>> previousPlaceholders_;
    std::map<QString, std::unique_ptr<Selection>> unclaimedPlaceholders_;
    QHash<QString, Kept> kept_;     // the rows and blocks shown, by key
    QHash<QString, Kept> keeping_;  // during a redraw: those it shows
    QSet<QWidget*> placed_;         // during a redraw: every widget it put into a layout
    std::vector<QPointer<QWidget>> dropped_;  // during a redraw: widgets it took out of one
    bool redrawing_ = false;
    bool freshAll_ = false;         // the next redraw keeps nothing (the palette changed)
    QWidget* column_ = nullptr;     // the page's column, kept across redraws
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The lists-changed flag of the sync service followed now.
    QMetaObject::Connection syncFlashConnection_;
    bool rebuildPending_ = false;
    // Loaded before it had a parent: the rows are built once it has one (or is shown), so the
    // whole page is not styled and laid out a second time on being put in its place.
    bool firstBuildWaits_ = false;
    int redraws_ = 0;
    int rowsShown_ = 0;
    int rowsTouched_ = 0;
    int rowsMade_ = 0;
    int rowsPatched_ = 0;
    std::vector<QPointer<QWidget>> patchedRows_;
    bool lastRedrawPatched_ = false;
    // Changes seen since the last redraw: the selections they named in the unit, and whether one
    // reached further (everything is redrawn).
    std::vector<std::string> patchNamed_;
    bool wholeRedrawDue_ = false;
    bool patchOthersPriced_ = false;  // another unit's costs changed with them
    // The unit the last redraw drew, and the tree revision it drew; what the unit held (and
    // which of its watched options were hidden) when an edit was applied here before a redraw.
    const Selection* drawnUnit_ = nullptr;
    int drawnRevision_ = 0;
    bool preEditTaken_ = false;
    UnitFacts drawnFacts_;
    void takePreEdit();
    void takeDrawnStateWhenIdle();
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
    QPointer<QWidget> body_;
};

}  // namespace tallyhorn
