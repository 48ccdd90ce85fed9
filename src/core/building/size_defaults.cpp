/*
 * Brings the model counts below a unit or model back within the limits its entry sets, creating,
 * growing, shrinking or erasing child selections in place. repopulateSizeDefaults first reconciles
 * the size-controlled model groups, if the entry has any, and then hands the selection to
 * AutomaticCountReconciler. That walks the selection tree from the top down, gathers from each
 * entry the models with an automatic "selections" constraint, and clamps the number present to the
 * modified min and max. Entries are copied before use because further lookups can rebuild the
 * index they come from.
 */
#include "core/roster/entry_path.h"
#include "core/building/size_defaults.h"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/roster/child_selection_ops.h"
#include "core/building/child_selection_builder.h"
#include "core/building/unit_size_groups.h"
#include "core/rules/rules_engine.h"
#include "core/rules/unit_sizes.h"
#include "core/rules/unit_writes.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// A model entry whose count is kept automatically, held by value so it does not depend on the
// index. linkId is empty when the entry is declared in place, and groupPath is empty when it
// stands outside any group.
struct Host {
    SelectionEntry entry;
    std::string linkId;
    std::string groupPath;
};

bool isAutomaticSelections(const Constraint& c) { return c.automatic && c.field == "selections"; }

// Keeps only models carrying at least one automatic "selections" constraint; other entries are
// dropped, so their counts are never touched here.
void consider(std::vector<Host>& out, SelectionEntry entry, std::string linkId, std::string groupPath) {
    if (entry.id.empty() || entry.type != "model") return;
    bool automatic = false;
    for (const auto& c : entry.constraints)
        if (isAutomaticSelections(c)) automatic = true;
    if (automatic) out.push_back({std::move(entry), std::move(linkId), std::move(groupPath)});
}

void collectFromGroup(RulesEngine& engine, const SelectionEntryGroup& group, const std::string& enclosing,
                      std::vector<Host>& out, int depth) {
    // Group nesting in real data is shallow; a bound keeps data that nests itself from looping.
    if (depth > 32) return;
    // Ids are joined from the outermost group inwards: group b inside group a gives "a::b".
    const std::string path = enclosing.empty() ? group.id.str() : enclosing + "::" + group.id;
    for (const auto& e : group.selectionEntries) consider(out, e, "", path);
    for (const auto& link : group.entryLinks) {
        LinkTarget t = engine.index().getSelectionEntryFromEntryLink(link);
        // A link that resolves to something other than an entry adds no host.
        if (auto* e = std::get_if<SelectionEntry>(&t)) consider(out, std::move(*e), link.id, path);
    }
    for (const auto& sub : group.selectionEntryGroups) collectFromGroup(engine, sub, path, out, depth + 1);
}

std::vector<Host> automaticModelHosts(RulesEngine& engine, const SelectionEntry& entry) {
    std::vector<Host> out;
    for (const auto& e : entry.selectionEntries) consider(out, e, "", "");
    for (const auto& link : entry.entryLinks) {
        LinkTarget t = engine.index().getSelectionEntryFromEntryLink(link);
        if (auto* e = std::get_if<SelectionEntry>(&t)) consider(out, std::move(*e), link.id, "");
    }
    for (const auto& g : entry.selectionEntryGroups) collectFromGroup(engine, g, "", out, 0);
    return out;
}

void healGroupPath(Selection& parent, const Host& host) {
    if (host.groupPath.empty() || !parent.selections || parent.selections->empty()) return;
    // The host's path is relative to the parent's entry, so a parent that sits in a group itself
    // puts its own path in front: "g1" and "g2" give "g1::g2". Children that already have a group
    // path keep it.
    const std::string full = parent.entryGroupId.empty() ? host.groupPath : parent.entryGroupId + "::" + host.groupPath;
    for (auto& child : *parent.selections) {
        if (EntryPath::lastOf(child->entryId) != host.entry.id || !child->entryGroupId.empty()) continue;
        // Changed in place: the selection keeps its identity, so nothing that points at it dangles.
        child->entryGroupId = full;
    }
}

// The children of a model selection follow a lowered number, group by group.
void shiftChildrenDown(Selection& child, std::int64_t take, const SelectionEntry& entry) {
    ChildSelectionOps::updateChildSelections(child, entry, -take);
}

void reconcileHost(RulesEngine& engine, const Selection& root, Selection& parent, const Host& host) {
    healGroupPath(parent, host);
    const std::string_view parentLast = EntryPath::lastOf(parent.entryId);
    // The same model can be reachable through more than one link, so for a linked host the entry
    // id alone is not enough. The child's path must also contain the link's id, or place the model
    // directly below the parent's own last segment.
    auto matches = [&](const Selection& c) {
        if (EntryPath::lastOf(c.entryId) != host.entry.id) return false;
        if (host.linkId.empty()) return true;
        return pathHasSegment(c.entryId, host.linkId) || EntryPath::secondToLastOf(c.entryId) == parentLast;
    };
    std::vector<Selection*> matching;
    std::int64_t count = 0;
    for (const auto& c : parent.children())
        if (matches(*c)) {
            matching.push_back(c.get());
            count += c->number;
        }
    std::optional<std::int64_t> min, max;
    // Limits are read after their modifiers have been applied for this parent and root, so they
    // follow the present state of the unit. If several constraints of one type remain, the last
    // one counts; a negative max sets no limit.
    for (const auto& c : building::processConstraintModifiers(engine, host.entry.constraints, parent, host.entry, root, true)) {
        if (!isAutomaticSelections(c)) continue;
        if (c.type == "min") min = c.value;
        else if (c.type == "max" && c.value >= 0) max = c.value;
    }
    if (!min && !max) return;
    std::int64_t target = count;
    if (max && target > *max) target = *max;
    // The min is applied after the max and so wins a conflict: min 5 and max 3 give 5.
    if (min && target < *min) target = *min;
    if (target == count) return;
    // Must come before the first change to the number or list, since the record keeps the children
    // as they were when told. A count already within its limits has returned above.
    tellChildrenWrite(engine.modifierPass().profileModifierState.writes, parent);
    auto text = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("null"); };
    if (Log::debugEnabled())
        Log::debug(fmt::format("Automatic count {} in {}: {} -> {} (min={}, max={})", host.entry.name, parent.name, count,
                               target, text(min), text(max)));
    // With nothing present the count is 0, so a differing target can only come from the min and is
    // above zero.
    if (matching.empty()) {
        AddSelectionOptions add;
        add.selectionEntryGroupId = host.groupPath;
        add.numberToAdd = target;
        add.topLevelSection = &root;
        addSelectionToSelection(engine.controller(), parent, host.entry, add);
        return;
    }
    if (target > count) {
        // The whole increase goes to the first match, and its children are raised by the same
        // difference.
        const std::int64_t diff = target - count;
        matching.front()->number += diff;
        ChildSelectionOps::updateChildSelections(*matching.front(), host.entry, diff);
        return;
    }
    std::int64_t excess = count - target;
    // Reduces from the last match backwards, so the earliest selections survive longest. With
    // numbers 3 and 2 and a target of 1, the excess is 4: the last gives 2 and is erased, the
    // first gives 2 and stays at 1.
    for (auto it = matching.rbegin(); it != matching.rend() && excess > 0; ++it) {
        Selection* child = *it;
        const std::int64_t take = std::min(child->number, excess);
        child->number -= take;
        if (child->number > 0) {
            shiftChildrenDown(*child, take, host.entry);
        } else if (parent.selections) {
            auto& list = *parent.selections;
            // Erased by identity, as positions in the list differ from those in matching. The
            // child pointer must not be used after this.
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == child; }), list.end());
        }
        excess -= take;
    }
}

// Reconciles a selection's own hosts before descending, so models just added or resized are
// visited as well. A selection without a known entry is not reconciled, but its children still
// are.
void visit(RulesEngine& engine, const Selection& root, Selection& selection) {
    const SelectionEntry& found = engine.index().getSharedEntryForSelection(selection);
    if (!found.id.empty()) {
        // The index entry may be rebuilt by nested lookups; work on a copy.
        const SelectionEntry entry = found;
        for (const auto& host : automaticModelHosts(engine, entry)) reconcileHost(engine, root, selection, host);
    }
    // Gathered only now because reconciling above can erase or add children, which would leave
    // earlier pointers stale.
    std::vector<Selection*> children;
    for (const auto& c : selection.children()) children.push_back(c.get());
    for (Selection* c : children) visit(engine, root, *c);
}

}  // namespace

// The unit is both the root its limits are judged against and the first selection visited.
void AutomaticCountReconciler::reconcile(RulesEngine& engine, Selection& unit) {
    visit(engine, unit, unit);
}

void repopulateSizeDefaults(RulesEngine& engine, Selection& selection, bool sizeSelectionChanged) {
    if (selection.type != "unit" && selection.type != "model") return;
    const SelectionEntry& found = engine.index().getSharedEntryForSelection(selection);
    if (found.id.empty()) return;
    // Filling defaults may rebuild the index that the reference points into.
    const SelectionEntry entry = found;
    // Runs before the automatic counts, so those are judged on the models this step leaves behind.
    // Without size-controlled constraints the groups stay as they are.
    if (hasDiscreteUnitSizeGroup(entry)) {
        const auto ids = collectSizeControlledConstraintIds(engine.index(), selection);
        if (!ids.empty()) reconcileSizeModelGroups(engine, selection, entry, ids, sizeSelectionChanged);
    }
    AutomaticCountReconciler::reconcile(engine, selection);
}

}  // namespace tallyhorn
