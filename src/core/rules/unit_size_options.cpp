/*
 * Finds a unit's size group and works out the costs an option tile shows. The group search goes
 * depth first through nested groups and judges each by its option names. For costs, an entry's own
 * modifiers are applied to a temporary selection, then ChildWalk adds the mandatory children,
 * multiplying minimums on the way down and gathering everything in one CostTotals.
 */
#include "core/rules/modifier_groups.h"
#include "core/rules/unit_size_options.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/rules/rule_subject.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/size_reconciler.h"

namespace tallyhorn {
namespace {

// Links are judged by their own names, without resolving their targets, and count together with
// the direct entries: one "5 models" entry and one "10 models" link make a size group.
bool isSizeGroup(const SelectionEntryGroup& group) {
    std::vector<std::string> names;
    names.reserve(group.selectionEntries.size() + group.entryLinks.size());
    for (const auto& e : group.selectionEntries) names.push_back(e.name);
    for (const auto& l : group.entryLinks) names.push_back(l.name);
    return SizeReconciler::isUnitSizeOptionGroup(names);
}

// A group is tested before its subgroups, and the first match in that order wins. The pointer
// leads into the given groups, so it is valid only as long as they are.
const SelectionEntryGroup* walkGroups(const SharedList<SelectionEntryGroup>& groups) {
    for (const auto& g : groups) {
        if (isSizeGroup(g)) return &g;
        if (const auto* found = walkGroups(g.selectionEntryGroups)) return found;
    }
    return nullptr;
}

// Unreadable values count as nothing rather than failing the whole tile.
double readValue(const std::string& text) { return rules_numbers::parseDecimal(text).value_or(0.0); }

// With several matching constraints the largest holds: minimums of 1 and 3 give 3. Zero means the
// entry is not mandatory.
std::int64_t mandatoryMin(const SelectionEntry& entry) {
    std::int64_t n = 0;
    for (const auto& c : entry.constraints)
        if (c.type == "min" && c.field == "selections" && c.scope == "parent") n = std::max(n, c.value);
    return n;
}

// Totals keyed by cost type id, kept in the order each type was first met.
struct CostTotals {
    std::vector<Cost> totals;

    // Sums are kept as text, so each addition parses the total and formats it again: a cost of "5"
    // with multiplier 2 added to a total of "10" gives 20.
    void accumulate(const std::vector<Cost>& costs, double multiplier) {
        for (const auto& cost : costs) {
            const double amount = readValue(cost.value) * multiplier;
            auto it = std::find_if(totals.begin(), totals.end(),
                                   [&](const Cost& t) { return t.typeId == cost.typeId; });
            if (it == totals.end())
                totals.push_back(Cost{cost.name, cost.typeId, rules_numbers::formatNumber(amount)});
            else
                it->value = rules_numbers::formatNumber(readValue(it->value) + amount);
        }
    }
};

// Descendants deeper than this are not counted; also bounds data with long mandatory chains.
constexpr int kMaxDepth = 4;

struct ChildWalk {
    RulesEngine& engine;
    const Selection& topLevelSelection;
    CostTotals& totals;

    void walkChildren(const SelectionEntry& entry, double multiplier, const std::unordered_set<std::string>& ancestors,
                      int depth) {
        // The walk starts at depth 0 with the direct children, so the call at depth 3 still counts
        // the fourth level and the one at depth 4 stops.
        if (depth >= kMaxDepth) return;
        for (const auto& child : entry.selectionEntries) handleChild(child, multiplier, ancestors, depth);
        for (const auto& link : entry.entryLinks) {
            const LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link);
            const auto* resolved = std::get_if<SelectionEntry>(&target);
            // A link may resolve to something other than an entry, or to an entry without an id;
            // neither is counted.
            if (resolved && !resolved->id.empty()) handleChild(*resolved, multiplier, ancestors, depth);
        }
    }

    void handleChild(const SelectionEntry& child, double multiplier, const std::unordered_set<std::string>& ancestors,
                     int depth) {
        // An entry already on the path from the root is refused, which stops links that lead back
        // to an ancestor from being counted again.
        if (child.id.empty() || ancestors.contains(child.id)) return;
        const std::int64_t n = mandatoryMin(child);
        if (n <= 0) return;
        // Hiding is judged against the top-level selection, since the child has no selection of
        // its own here. A hidden child drops out with everything beneath it.
        if (engine.conditions().isEntryHidden(child, &topLevelSelection)) return;
        // Minimums multiply along the path: a child needed twice that itself needs 3 of another
        // entry brings 6 of the latter.
        const double childMultiplier = multiplier * static_cast<double>(n);
        totals.accumulate(UnitSizeOptions::effectiveEntryCostsForDisplay(engine, child), childMultiplier);
        // Each branch gets its own copy, so the same entry under two different siblings is counted
        // both times; only repeats along one path are blocked.
        auto childAncestors = ancestors;
        childAncestors.insert(child.id);
        walkChildren(child, childMultiplier, childAncestors, depth + 1);
    }
};

}  // namespace

// Returns a copy, so the result stays usable after the unit it was found in is gone.
std::optional<SelectionEntryGroup> UnitSizeOptions::unitSizeOptionGroup(const SelectionEntry& unit) {
    if (const auto* found = walkGroups(unit.selectionEntryGroups)) return *found;
    for (const auto& child : unit.selectionEntries)
        if (const auto* found = walkGroups(child.selectionEntryGroups)) return *found;
    return std::nullopt;
}

bool UnitSizeOptions::isUnitSizeOption(RulesEngine& engine, const SelectionEntry& option,
                                       const Selection& topLevelSelection) {
    if (option.id.empty()) return false;
    // A copy: the reference into the engine's index would not survive a rebuild.
    const SelectionEntry unit = engine.index().getSharedEntryForSelection(topLevelSelection);
    if (unit.id.empty()) return false;
    const auto group = unitSizeOptionGroup(unit);
    if (!group) return false;
    for (const auto& e : group->selectionEntries)
        if (e.id == option.id) return true;
    // The option may carry the id of the link or of the entry the link points to, so either one
    // matches.
    for (const auto& l : group->entryLinks)
        if (l.targetId == option.id || l.id == option.id) return true;
    return false;
}

std::vector<Cost> UnitSizeOptions::effectiveEntryCostsForDisplay(RulesEngine& engine, const SelectionEntry& entry) {
    std::vector<Cost> costs(entry.costs.begin(), entry.costs.end());
    if (costs.empty()) return costs;
    const auto modifiers = processModifiers(entry.modifiers, entry.modifierGroups);
    if (modifiers.empty()) return costs;

    // The modifiers change this temporary selection and not the roster. It also serves as its own
    // surroundings in the condition and repeat checks below.
    Selection standalone("display-" + entry.id, entry.name, entry.id, 1);
    standalone.costs = costs;
    const std::string pts = engine.index().ptsTypeId();
    for (const auto& m : modifiers) {
        // Points and fields that are not cost types are passed over before any condition is
        // evaluated.
        if (m.field == pts || !engine.index().isCostTypeField(m.field)) continue;
        if (!engine.conditions().evaluateModifier(m, standalone, standalone)) continue;
        // The repeat count is taken once, before the modifier is applied. Without repeats it
        // applies once; a count of zero leaves the costs as they are.
        const std::int64_t times =
            m.repeats.empty() ? 1 : engine.conditions().evaluateRepeat(m, standalone, standalone, false, &standalone);
        for (std::int64_t i = 0; i < times; ++i) engine.modifierPass().handlePointsModifier(standalone, m, entry);
    }
    return standalone.costs ? *standalone.costs : std::vector<Cost>{};
}

std::vector<Cost> UnitSizeOptions::aggregateEntryCostsForDisplay(RulesEngine& engine, const SelectionEntry& entry,
                                                                 const Selection& topLevelSelection) {
    CostTotals totals;
    totals.accumulate(effectiveEntryCostsForDisplay(engine, entry), 1.0);
    ChildWalk walk{engine, topLevelSelection, totals};
    // The entry's own id opens the ancestor set, so a mandatory chain leading back to it adds
    // nothing more.
    walk.walkChildren(entry, 1.0, {entry.id}, 0);
    // A member of a local is not moved implicitly on return, so the move avoids copying the
    // vector.
    return std::move(totals.totals);
}

}  // namespace tallyhorn
