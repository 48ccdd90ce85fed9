#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

struct Selection;
struct SelectionEntry;

// Small operations on a selection's child list shared by the option editor, the default filling
// and the automatic model counts.
class ChildSelectionOps {
public:
    // Removes every direct child whose entry id's last segment is the id.
    static void removeSelectionFromSelection(Selection& selection, std::string_view entryId);
    // Removes every direct child whose group path's last segment is the group id.
    static void clearSelections(Selection& selection, std::string_view groupId);
    // The direct children by group path, groups and members in order of first appearance
    // (children outside any group under the empty text).
    static std::vector<std::pair<std::string, std::vector<Selection*>>> childrenByEntryGroup(Selection& selection);
    // The largest "min" on selections in scope "parent" of the child, times the parent's number
    // (at least 1); 0 without one.
    static std::int64_t requiredChildMin(const Selection& parent, const Selection& child);
    // The smallest non-negative "max" on selections in scope "unit" or "roster" of the child.
    static std::optional<std::int64_t> absoluteChildMax(const Selection& child);
    // Shifts the children of a model selection whose number just changed by `change`.
    static void updateChildSelections(Selection& selection, const SelectionEntry& entry, std::int64_t change);
};

}  // namespace tallyhorn
