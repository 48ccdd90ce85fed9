#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesHost;

// The path arithmetic and ordering rules the unit editor's tiles share. Group paths are the
// "::"-joined ids of nested option groups; a stored path may carry the parent's own path in
// front, so matching always compares segment tails.
namespace unit_editor_paths {

// The path split at "::" with empty parts dropped.
std::vector<std::string_view> segments(std::string_view path);
// The part after the last "::" (the whole text without one).
std::string_view lastSegment(std::string_view path);
bool segEq(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);
// The shorter segment list equals the tail of the longer one.
bool storageInExactGroup(std::string_view stored, std::string_view groupPath);
// The group path's segments occur in the stored path as one contiguous run (a shorter stored
// path must be the group path's tail).
bool qualifierInStoragePath(std::string_view stored, std::string_view groupPath);
// entryId + "|" + entryGroupId: two children of one parent with the same key are one option.
std::string selectionPathKey(const Selection& selection);
// Entries that exist for the points-limit override and never get a control.
bool isUiSuppressedName(std::string_view name);
// Where a tile of that title sorts: 1 Warlord, 2 Enhancements, 3 Crusade, else 0.
int optionRank(std::string_view name);
// Whether the text holds the word (bounded by non-letters/digits on both sides), case-sensitive.
bool containsWord(std::string_view text, std::string_view word);

}  // namespace unit_editor_paths

// The option-count rules of the unit editor's controls: how a plus, a minus or a tick changes the
// roster tree, and the counts the controls show. Every change is made to the parent selection in
// place and then handed to `handOff`; `OptionCountEdit` wraps them as list edits. Nothing here
// checks a minimum or maximum: the constraint violations report breaches.
class UnitOptionEdits {
public:
    // parent = the selection whose children changed; sizeChanged = the option is a unit-size one.
    using HandOff = std::function<void(Selection& parent, bool sizeChanged)>;

    UnitOptionEdits(RulesHost& host, Selection& unit, HandOff handOff);

    Selection& unit() const { return unit_; }

    // The stand-in for an option that is not chosen: empty id, "Default Selection", number 0.
    static const Selection& placeholder();

    // The first child whose entry id ends in the id (and, with a group path, whose own group
    // path ends like it); null when none.
    static Selection* getExistingSelection(Selection& parent, std::string_view entryId, std::string_view entryGroupId = {});
    // The numbers of the parent's children that share the child's path key; 0 for a placeholder.
    static std::int64_t getAggregateCount(const Selection& parent, const Selection* existing);
    // 50 for "Supply Limit", else 1.
    static std::int64_t optionStep(const SelectionEntry& entry);
    // The children of the parent stored in exactly this group.
    static std::vector<Selection*> childrenInGroup(Selection& parent, std::string_view groupPath);
    // The header count of a group tile: the picks of the group among the children and, below
    // children that are no pick of it (models carrying it), theirs; a pick's own options are not counted.
    static std::int64_t countSelectionsInGroupRecursively(const Selection& selection, std::string_view groupPath,
                                                          bool modelsOnly);
    // Whether the minus of a model-like option also lowers the option's own children.
    static bool lowersChildren(const SelectionEntry& entry);

    bool hasSingleSelectionConstraint(const SelectionEntry& entry, const Selection* existing, const Selection& parent);
    bool isAutomaticCount(const SelectionEntry& entry, const Selection& parent, const std::optional<std::string>& entryLinkId);
    // Single-choice group: a "max" of 0 or 1 (modifiers applied) and a parent below 2.
    bool isSingleChoiceGroup(const SelectionEntryGroup& group, const Selection& parent);
    // Every option limited to one choice (modifiers applied).
    bool isSingleSelectionOption(const SelectionEntry& option, const Selection& parent);
    bool isUnitSizeOption(const SelectionEntry& entry);

    // Plus: one step more on the existing child (its children raised by one), or a new child.
    void handleAdd(const SelectionEntry& entry, Selection& parent, Selection* existing, const std::string& selectionEntryGroupId = {});
    // Minus: one step less (model-like options lower their children), or the option removed.
    void handleRemove(const SelectionEntry& entry, Selection& parent, Selection* existing);
    // The checkbox of a single-selection option outside groups.
    void handleSingleSelection(const SelectionEntry& entry, Selection& parent, bool ticked,
                               const std::optional<std::string>& entryLinkId, Selection* existing);
    // The checkbox of a single-choice group: ticking replaces whatever the group held.
    void swapGroupChoice(const SelectionEntry& entry, Selection& parent, bool ticked, const std::string& groupPath,
                         const std::optional<std::string>& entryLinkId, Selection* existing);

    // Whether the last of the four edits above changed the tree (a minus on an option that is
    // not chosen changes nothing).
    bool lastChanged() const { return changed_; }

    // Raises the selection's children by one, as a plus on their parent does.
    static void raiseChildren(Selection& selection);
    // Removes every child of the parent with that path key.
    static void removeWithPathKey(Selection& parent, const std::string& key);

private:
    void lowerChildren(Selection& existing, std::int64_t step);
    void handOff(Selection& parent, const SelectionEntry& entry);

    RulesHost& host_;
    Selection& unit_;
    HandOff handOff_;
    bool changed_ = false;
};

}  // namespace tallyhorn
