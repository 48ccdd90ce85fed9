#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/option_count_edit.h"
#include "core/gamedata/selection_entry.h"
#include "core/view/option_dependencies.h"

namespace tallyhorn {

class ArmyList;
class RulesState;
class UnitOptionEdits;
struct LoadoutSlot;
struct Selection;

// What the unit editor shows of one unit and what a change of it reaches, with no widgets: which
// options and groups stand under an entry, what control each option's row gets and what it
// counts, the profiles, rules and keywords a block shows, and which kept rows a patch after an
// edit builds again. The pointers returned point into the unit or the game data passed in.
struct UnitEditorModel {
    // Units of these names show their options without a header card.
    static bool isHeaderless(const std::string& entryName);
    // The entry names of a detachment's own page.
    static bool isDetachmentName(const std::string& entryName);
    // Detachment points among display costs ("Detachment Points" or "DP", any case).
    static double detachmentPoints(const std::vector<Cost>& costs);
    // The game's Ostvane branch (a system id ending in "_ostvane").
    static bool isOstvaneBranch(const ArmyList& list);

    // The id of the list's top-level unit that holds the selection (the unit itself when it is
    // one); null when no unit does.
    static const std::string* topLevelIdOf(const ArmyList& list, const Selection& selection);
    // The selection of the id in the subtree (depth first, the root first); null when none.
    static Selection* findById(Selection& from, const std::string& id);
    // The chosen selection a direct option of the parent stands for.
    static Selection* chosenChild(Selection& parent, std::string_view childEntryId);
    // The chosen selection an option reached through a link stands for: one stored under the
    // link, else one of the target outside any group.
    static Selection* chosenThroughLink(Selection& parent, const std::string& linkId, std::string_view targetId);
    // What a group's row counts: its picks, or its models where the picks are models.
    static std::int64_t groupCount(Selection& parent, const std::string& groupPath);
    // Whether two "::"-joined paths have a part in common.
    static bool sharesSegment(std::string_view a, std::string_view b);

    // ---- What stands under an entry ------------------------------------------------------------
    // The kind of a row: where it comes from, so that a patch can build it again alone.
    enum class RowKind { other, option, linkOption, groupEntry, group };
    // One place among an entry's options, in the catalogue's order: the spacer before its own
    // options (0) and before its groups (1), an option (its own or a linked one) or a group.
    struct EntryItem {
        enum class Kind { spacer, option, group } kind = Kind::spacer;
        int spacer = 0;
        RowKind origin = RowKind::other;  // option: option or linkOption
        SelectionEntry entry;             // option: with its shared profiles and rules resolved
        SelectionEntryGroup group;        // group: (a linked one resolved)
        Selection* existing = nullptr;    // option: the chosen selection it stands for
        std::string matchId;              // option: the child entry's id; linked: the link's id
        std::string linkTarget;           // linked option: the link's target id
        std::optional<std::string> linkId;  // linked option: the link
        std::string parentGroupName;      // group: the group path above it (none for a linked one)
    };
    // The options and groups of the entry not hidden for the unit `top`, under `parent`.
    static std::vector<EntryItem> entryItems(RulesState& state, const SelectionEntry& entry, Selection& parent,
                                             const std::string& groupPath, const Selection* top);
    // Whether the group has an option or a group not hidden for the unit.
    static bool hasUnhiddenElements(RulesState& state, const SelectionEntryGroup& group, const Selection* top);

    // An option of a group as the group lists it.
    struct GroupOption {
        SelectionEntry entry;
        std::optional<std::string> entryLinkId;
        std::optional<std::vector<Cost>> displayCosts;  // a detachment's page: the costs it sorts by
    };
    // What an opened group shows: its options in order, its groups, and how its options are chosen.
    struct GroupContent {
        std::vector<GroupOption> options;
        std::vector<SelectionEntryGroup> childGroups;
        bool singleChoice = false;   // one of the group (a tick each that swaps the choice)
        bool severalChoice = false;  // a tick each that adds or removes
    };
    static GroupContent groupContent(RulesState& state, UnitOptionEdits& edits, const SelectionEntryGroup& group,
                                     Selection& parent, const Selection* top, const ArmyList* list, bool detachmentPage);

    // ---- An option's row ------------------------------------------------------------------------
    // The control of a row: "badge" (a per-model upgrade's count), "single" (a tick of its own),
    // "groupSingle" (one of the group), "several" (a tick that adds or removes), "automatic" (a
    // count the rules set) or "stepper".
    struct OptionChoice {
        std::string control;
        bool association = false;
        bool ticked = false;
        std::int64_t count = 0;
    };
    // The row of an option of an entry.
    static OptionChoice optionChoice(UnitOptionEdits& edits, const SelectionEntry& entry, Selection* existing,
                                     Selection& parent, const std::optional<std::string>& entryLinkId);
    // Whether an option's row opens on anything: options, profiles, keywords or rules; `shown` is
    // the chosen selection or its stand-in.
    static bool optionHasContent(const SelectionEntry& entry, const Selection& shown);
    // The row of an option of a group: the first chosen selection of it in the group and the
    // count of all of them, and its control.
    struct GroupEntryChoice {
        Selection* existing = nullptr;
        OptionChoice choice;
    };
    static GroupEntryChoice groupEntryChoice(const SelectionEntry& entry, Selection& parent, const std::string& groupPath,
                                             bool singleChoice, bool severalChoice);
    // What a row's count shows: the number, or for a per-model upgrade "N assigned" / "Unassigned".
    static std::string countText(bool association, std::int64_t count);
    // The edit a click on a row's box makes, by its control and the box's new state: a tick of its
    // own, a swap of the group's choice, or one more or fewer.
    static OptionCountEdit::Kind boxEdit(const std::string& control, bool ticked);
    // Whether a row's box can be used: a one-of-a-kind held by another unit cannot be taken here.
    static bool boxEnabled(const std::string& control, bool heldElsewhere);

    // ---- Prices ---------------------------------------------------------------------------------
    // The unit's own cost as its header shows it (empty: none).
    static std::string unitCostText(const RulesState& state, const Selection& unit, const ArmyList& list);
    // An option of a group as its row prices it: the costs given (a detachment's page), else the
    // entry's costs with its mandatory parts, for the unit `top`.
    static std::string groupOptionCostText(RulesState& state, const SelectionEntry& entry,
                                           const std::optional<std::vector<Cost>>& displayCosts, const ArmyList& list,
                                           const Selection& top);

    // ---- Blocks ---------------------------------------------------------------------------------
    // The profiles not hidden for the unit, with their own modifiers applied for display.
    static std::vector<Profile> shownProfiles(RulesState& state, const SharedList<Profile>& profiles, const SelectionEntry& entry,
                                              const Selection& shown, const Selection* top);
    // The rules shown: all, or those not hidden for the unit.
    static std::vector<Rule> shownRules(RulesState& state, const SharedList<Rule>& rules, bool showAll, const Selection* top);
    // The keywords shown for an entry of the type.
    static std::vector<const CategoryLink*> shownKeywords(const SharedList<CategoryLink>& links, const std::string& type);
    // The heading of a loadout slot of the stack: its group's name, else its pool's names.
    static std::string loadoutSlotTitle(RulesState& state, const LoadoutSlot& slot, const Selection& stack);

    // ---- Patching the rows after an edit -------------------------------------------------------
    // A row the last redraw showed, as a patch reads it (the texts are views of what the row
    // holds, read while the row stands).
    struct ShownRow {
        RowKind kind = RowKind::other;
        std::string_view parentId;    // the selection it stands under; empty under a stand-in
        std::string_view matchId;     // option: the child entry's id; linked option: the link's id
        std::string_view linkTarget;  // linked option: the link's target id
        std::string_view entryId;     // its option's entry id
        std::string_view existingId;  // the chosen selection its control changes
        std::string_view groupPath;
        std::string_view groupId;     // group rows: the group
        bool tile = true;        // an option tile (a row of another widget cannot be built alone)
        bool open = false;       // opened, it shows the selections under it
        bool keyedApart = false; // its key was made unique: one built anew would be keyed apart
    };
    struct PatchQuestion {
        std::string unitId;
        const UnitFacts* drawn = nullptr;  // what the unit held as the rows show it
        const UnitFacts* now = nullptr;    // what it holds now
        std::vector<std::string> named;    // the selections the changes named
        const OptionDependencies* dependencies = nullptr;
        // Whether the watched option or group at the place is hidden otherwise than drawn.
        std::function<bool(std::size_t at)> hideTurned;
        bool othersPriced = false;         // another unit's costs changed with them
        const std::vector<ShownRow>* rows = nullptr;
    };
    // The rows (places in `rows`) that show what changed, in their order; none when the change
    // reaches further than rows of their own (the whole unit is redrawn).
    static std::optional<std::vector<std::size_t>> rowsToPatch(const PatchQuestion& question);
};

}  // namespace tallyhorn
