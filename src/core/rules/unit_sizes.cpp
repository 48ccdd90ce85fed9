// What the data says of unit sizes: discrete size groups and the constraints modifiers change.

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "core/rules/modifier_groups.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/unit_sizes.h"
#include "core/rules/size_reconciler.h"

namespace tallyhorn {

namespace {

// Tests the group's own entry and link names together, then its subgroups at any depth. Names are
// not pooled across levels: a lone "5 models" here and a lone "10 models" in a subgroup do not
// make a size group.
bool groupTreeHasSizeGroup(const SelectionEntryGroup& group) {
    std::vector<std::string> names;
    for (const auto& e : group.selectionEntries) names.push_back(e.name);
    for (const auto& l : group.entryLinks) names.push_back(l.name);
    if (SizeReconciler::isUnitSizeOptionGroup(names)) return true;
    for (const auto& sub : group.selectionEntryGroups)
        if (groupTreeHasSizeGroup(sub)) return true;
    return false;
}

}  // namespace

// The entry's own groups come first, then those of its direct children; entries further down are
// not searched.
bool hasDiscreteUnitSizeGroup(const SelectionEntry& entry) {
    for (const auto& g : entry.selectionEntryGroups)
        if (groupTreeHasSizeGroup(g)) return true;
    for (const auto& child : entry.selectionEntries)
        for (const auto& g : child.selectionEntryGroups)
            if (groupTreeHasSizeGroup(g)) return true;
    return false;
}

std::vector<std::string> collectSizeControlledConstraintIds(SharedEntryIndex& index, const Selection& selection) {
    const SelectionEntry& found = index.getSharedEntryForSelection(selection);
    if (found.id.empty()) return {};
    // The walk runs over a copy because it keeps calling into the index, and the reference found
    // above belongs to that index.
    const SelectionEntry entry = found;
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const auto isCostType = [&index](std::string_view id) { return index.costTypeNameById(id).has_value(); };
    // Declared before walkGroup, which captures it by reference, and filled in afterwards because
    // the two call each other. Both must be set before the first call.
    std::function<void(const SelectionEntry&)> walkEntry;
    std::function<void(const SelectionEntryGroup&)> walkGroup = [&](const SelectionEntryGroup& g) {
        for (const auto& e : g.selectionEntries) walkEntry(e);
        for (const auto& sub : g.selectionEntryGroups) walkGroup(sub);
    };
    walkEntry = [&](const SelectionEntry& e) {
        // The insertion is tried only for fields that pass the test, and it succeeds once per id.
        // This keeps the output free of duplicates and in first-met order.
        for (const auto& m : processModifiers(e.modifiers, e.modifierGroups))
            if (SizeReconciler::isConstraintTargetingModifier(m.type, m.field, isCostType) && seen.insert(m.field).second)
                out.push_back(m.field);
        // Goes down through nested entries and groups; entry links are not followed.
        for (const auto& child : e.selectionEntries) walkEntry(child);
        for (const auto& g : e.selectionEntryGroups) walkGroup(g);
    };
    walkEntry(entry);
    return out;
}

}  // namespace tallyhorn
