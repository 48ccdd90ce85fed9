#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "core/building/association_slots.h"
#include "core/edit/model_edits.h"
#include "core/edit/option_count_edit.h"
#include "core/view/unit_editor_model.h"
#include "ui/unit_editor/model_loadout_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class OptionTile;
class RulesState;
class UnitOptionEdits;
struct GameProfile;

// The unit editor's rows made from the unit editor model: the header card, the option and group
// rows with their blocks, the per-model upgrade rows and the loadout tables. Rows are kept by key
// across redraws and set in place when they show the same option; a patch builds the named rows
// alone again. What a control does is the host's: the builder only hands it the selections.
class UnitEditorBuilder {
public:
    // What the rows read and what their controls do: the screen that shows them.
    class Host {
    public:
        virtual ~Host() = default;
        // The rules state over the list (read only while a unit is shown).
        virtual RulesState& rulesState() const = 0;
        // The list shown; null when none.
        virtual std::shared_ptr<ArmyList> currentList() const = 0;
        // The unit shown; null when none.
        virtual Selection* unit() const = 0;
        // Counts the changes of the list and the unit seen: a control built before the last one
        // acts on nothing.
        virtual int treeRevision() const = 0;
        // Whether option groups start open.
        virtual bool groupsStartExpanded() const = 0;
        // The dispositions found for a detachment: null = not looked up yet, empty = none.
        virtual const std::optional<std::vector<std::string>>* dispositions(const std::string& detachment) const = 0;
        // Looks them up; the rows are redrawn when they come.
        virtual void ensureDispoResolved(const std::string& detachment) = 0;
        virtual void chooseDisposition(const std::string& disposition) = 0;
        // Homebrew detachments show no reference button.
        virtual bool isHomebrewDetachment(const std::string& name) const = 0;
        virtual void applyOption(OptionCountEdit::Kind kind, const SelectionEntry& entry, Selection& parent, Selection* existing,
                                 const std::string& groupPath, bool ticked, const std::optional<std::string>& entryLinkId) = 0;
        virtual void adjustAssociation(const AssociationSlot& slot, const std::string& modelId, int change) = 0;
        virtual void arrangeLoadout(const std::string& stackId, const ArrangeLoadoutEdit::Change& change) = 0;
        virtual void navigateToReferenceWithKeyword(const Selection& selection, const QString& keyword) = 0;
        virtual void navigateToDetachmentReference(const std::string& name) = 0;
    };

    // `owner` is the screen: the page's widgets and their connections live under it.
    UnitEditorBuilder(Host& host, QWidget* owner);
    ~UnitEditorBuilder();
    UnitEditorBuilder(const UnitEditorBuilder&) = delete;
    UnitEditorBuilder& operator=(const UnitEditorBuilder&) = delete;

    // The key of the header card of a unit.
    static QString headerKey(const Selection& unit);
    // A round tool button of the editor's look (a glyph, or "reference" for the book icon).
    static QToolButton* roundButton(const QString& text, const QString& name, QWidget* parent, bool optionControl = false);

    // Draws every row of the unit again into the scroll area's page (made on the first call, and
    // made anew when `fresh`: colours and sizes changed), keeping the rows that show the same.
    void redrawWhole(QScrollArea* scroll, bool fresh);
    // The rows kept now as a patch reads them, and their keys in the same order.
    std::vector<UnitEditorModel::ShownRow> shownRows(std::vector<QString>& keys) const;
    // Builds the rows of the keys again (and the header card), leaving the others as they are;
    // false (nothing done) when one of them cannot be built alone.
    bool patchRows(const std::vector<QString>& keys);
    // The rows whose look reads the list's other units: options an army takes once, which name
    // the unit that holds one (and are held while it does).
    std::vector<QString> rowsReadingOtherUnits() const;
    // Finds the unit's per-model upgrade slots again.
    void refreshAssociationSlots();
    const std::vector<AssociationSlot>& associationSlots() const { return slots_; }

    // The page of rows; null before the first redraw.
    QWidget* page() const { return page_; }
    bool hasColumn() const { return column_ != nullptr; }
    // The option rules of the stand-ins of the last redraw (options under an option not chosen).
    UnitOptionEdits* edits() const { return edits_.get(); }
    // Which cards and rows are open, by key.
    QSet<QString>& expanded() { return expanded_; }
    const QSet<QString>& expanded() const { return expanded_; }

    // What the last redraw did (see the screen's probes).
    int rowsShown() const { return rowsShown_; }
    int rowsTouched() const { return rowsTouched_; }
    int rowsMade() const { return rowsMade_; }
    int rowsPatched() const { return rowsPatched_; }
    const std::vector<QPointer<QWidget>>& patchedRows() const { return patchedRows_; }
    bool lastRedrawPatched() const { return lastRedrawPatched_; }

private:
    using RowKind = UnitEditorModel::RowKind;
    using OptionRecord = UnitEditorModel::GroupOption;
    struct Item {
        int rank = 0;
        QWidget* widget = nullptr;
    };
    // A selection as a control names it: its id, looked up in the unit under edit when the
    // control is used, so no control reaches a selection the list no longer holds. A placeholder
    // (an option not chosen yet, owned by this builder) is kept as it is.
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
    // The stand-in for an option not chosen yet, one per row key, kept while its row is shown.
    Selection& placeholderFor(const QString& key);

    // What a row's controls act on; rows kept by a redraw get the redraw's values.
    struct TileBinding;
    // Where an option's row comes from, so that a patch can build it again alone.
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
    // Lets go of what the redraw took out and did not place again.
    void endRedraw();

    GameProfile gameProfile() const;
    // The installed folder of the list's game (none without a list).
    std::optional<std::string> gameSystemId() const;
    bool is11e() const;
    bool isDetachmentScreen() const;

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
    QWidget* countControls(QWidget* into, std::int64_t count, std::function<void()> minus, std::function<void()> plus);
    // The association rows and the loadout table under a model's row, kept when unchanged;
    // true when what they show changed.
    bool fillBelow(OptionTile* tile, const SelectionEntry& entry, bool association, Selection& shown);
    // Each takes back its widget among `held` (what the row shows now) when it still fits.
    QWidget* buildAssociationRows(const Selection& model, QWidget* into, const std::vector<QWidget*>& held);
    QWidget* buildLoadoutTable(Selection& stack, QWidget* into, const std::vector<QWidget*>& held);
    std::optional<std::string> heldByOtherUnit(const SelectionEntry& entry, bool chosenHere);
    // Whether the option's row may be held by, and name, another unit.
    bool heldElsewhereShown(const SelectionEntry& entry) const;
    QString dispositionLook(const std::string& detachmentName) const;
    QWidget* dispositionSubtitle(const std::string& detachmentName, QWidget* into);
    QWidget* detachmentReferenceButton(const std::string& detachmentName, QWidget* into);

    Host& host_;
    QWidget* owner_;
    QSet<QString> expanded_;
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
    bool belowRedrawn_ = false;     // a kept loadout table drew its rows again
    QPointer<QWidget> page_;        // the scroll area's page
    QWidget* column_ = nullptr;     // the page's column, kept across redraws
    int rowsShown_ = 0;
    int rowsTouched_ = 0;
    int rowsMade_ = 0;
    int rowsPatched_ = 0;
    std::vector<QPointer<QWidget>> patchedRows_;
    bool lastRedrawPatched_ = false;
};

}  // namespace tallyhorn
