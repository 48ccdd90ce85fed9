/*
 * Works out which parts of a roster an entry's modifiers depend on and which parts an edit
 * changed, so that a stored answer needs working out again only where the two meet. One half walks
 * the conditions and repeats of chosen modifiers and gathers ids and flags in a RosterReads. The
 * other half keeps counts per top-level unit, recounts the units an EditChange names and reports
 * the differences in a RosterTouch. RosterTouch::reaches brings the halves together. The first
 * follow, and the next one after a reset, counts the whole list, which gives later calls something
 * to compare with.
 */
#include "ui/list_editor/roster_reach.h"

#include "core/edit/edit_change.h"
#include "core/edit/list_edit.h"
#include "core/gamedata/condition.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/entry_path.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

#include <charconv>
#include <functional>

namespace tallyhorn {
namespace {

// Child ids that name a kind of selection, not an entry: they count whatever the roster holds.
bool namesAKind(const std::string& childId) {
    return childId.empty() || childId == "any" || childId == "model" || childId == "unit" || childId == "upgrade" ||
           childId == "mount" || childId == "crew";
}

// Scopes that a selection standing alone (one made to price an entry) finds in itself: what they
// count is the same whatever the roster holds.
bool withinItself(const std::string& scope) {
    return scope != "force" && scope != "roster" && scope != "primary-catalogue" && scope != "primary-category" && !scope.empty();
}

// Sorts one count into the flags and ids of `reads`. The scope is looked at before the field, so
// when not alone, field "pts" with scope "unit" sets both `selected` and `costs` and adds no id,
// while field "selections" with scope "force" and child "x" only adds "x".
void addCount(RosterReads& reads, const std::string& field, const std::string& scope, const std::string& childId) {
    if (scope == "self" || (reads.alone && withinItself(scope))) return;
    // Without a unit of its own, a unit or ancestor scope counts in the selected unit.
    if (scope == "unit" || scope == "ancestor" || scope == "model-or-unit") reads.selected = true;
    if (field != "selections" && field != "forces") {
        reads.costs = true;
        return;
    }
    if (namesAKind(childId))
        reads.anything = true;
    else
        reads.ids.push_back(childId);
}

void addConditions(RosterReads& reads, const SharedList<Condition>& conditions) {
    for (const Condition& c : conditions) addCount(reads, c.field, c.scope, c.childId);
}

// Recurses through nested groups. How a group joins its conditions plays no part: they are
// gathered one by one, since a change in one of them could turn the group's result.
void addGroups(RosterReads& reads, const SharedList<ConditionGroup>& groups) {
    for (const ConditionGroup& group : groups) {
        addConditions(reads, group.conditions);
        addGroups(reads, group.conditionGroups);
        for (const LocalConditionGroup& local : group.localConditionGroups) {
            // A local group counts within its own scope: whatever it holds.
            reads.anything = true;
            // An empty field is not taken for a cost here, unlike in addCount, where anything but
            // "selections" and "forces" is.
            if (local.field != "selections" && local.field != "forces" && !local.field.empty()) reads.costs = true;
            addConditions(reads, local.conditions);
        }
    }
}

void addModifier(RosterReads& reads, const Modifier& m) {
    addConditions(reads, m.conditions);
    addGroups(reads, m.conditionGroups);
    for (const Repeat& r : m.repeats) addCount(reads, r.field, r.scope, r.childId);
    // Filed under another category as the selected unit has it.
    if (m.type == "set-primary" && !reads.alone) reads.selected = true;
    // Modifiers that take their value from the roster.
    if (m.arg || m.scope) reads.anything = true;
}

// Reads the number at the start of the text, after spaces: " 85" gives 85 and "12.5x" gives 12.5.
// Text that holds no number there leaves the 0 set above, so a bad cost adds nothing.
double costValue(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    while (begin != text.data() + text.size() && *begin == ' ') ++begin;
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

// Adds a selection and its descendants to the counts and costs. `number` is the product of the
// numbers of the selections above it; `segments` is a scratch vector shared by the whole
// recursion, which works because its contents are used up before the children are visited.
void countInto(const Selection& s, std::int64_t number, std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>& counts,
               std::unordered_map<std::string, double>& costs, std::vector<std::string_view>& segments) {
    // Two tallies per id: a selection with number 5 adds 5 to the first and 1 to the second, so
    // five single selections and one of five stay apart.
    const auto add = [&](std::string_view id) {
        auto& [numbers, selections] = counts[std::string(id)];
        numbers += s.number;
        selections += 1;
    };
    EntryPath::split(s.entryId, segments);
    for (std::string_view id : segments) add(id);
    if (!s.entryGroupId.empty()) {
        EntryPath::split(s.entryGroupId, segments);
        for (std::string_view id : segments) add(id);
    }
    if (s.categories)
        for (const auto& c : *s.categories) add(c.entryId);
    // Costs multiply down the tree: under a unit of 1, a child of 5 holding an item of 2 that
    // costs 3 gives 1 * 5 * 2 = 10 times 3, so 30.
    const std::int64_t times = number * s.number;
    if (s.costs)
        for (const auto& cost : *s.costs) costs[cost.name] += costValue(cost.value) * static_cast<double>(times);
    for (const auto& child : s.children()) countInto(*child, times, counts, costs, segments);
}

}  // namespace

void RosterReads::addModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups,
                               const std::function<bool(const Modifier&)>& counted) {
    for (const Modifier& m : modifiers)
        if (counted(m)) addModifier(*this, m);
    for (const ModifierGroup& group : groups) {
        // A group's own conditions and repeats matter only if it holds a counted modifier;
        // otherwise they are left out, so that they cause no needless reach.
        bool any = false;
        for (const Modifier& m : group.modifiers)
            if (counted(m)) {
                addModifier(*this, m);
                any = true;
            }
        if (!any) continue;
        addConditions(*this, group.conditions);
        addGroups(*this, group.conditionGroups);
        for (const Repeat& r : group.repeats) addCount(*this, r.field, r.scope, r.childId);
    }
}

namespace {
// The modifiers that hide an entry or file it under another category.
bool hidesOrFiles(const Modifier& m) { return m.field == "hidden" || m.field == "category"; }
}  // namespace

RosterReads rosterReadsOf(const SelectionEntry& entry) {
    RosterReads reads;
    reads.addModifiers(entry.modifiers, entry.modifierGroups, hidesOrFiles);
    return reads;
}

RosterReads rosterReadsOf(const CategoryEntry& category) {
    RosterReads reads;
    reads.addModifiers(category.modifiers, SharedList<ModifierGroup>::empty_list(), hidesOrFiles);
    return reads;
}

RosterReads costReadsOf(const SelectionEntry& entry, const Cost& cost) {
    RosterReads reads;
    // Must be set before addModifiers, because addCount reads it to drop the scopes that lie
    // within the selection.
    reads.alone = true;
    reads.addModifiers(entry.modifiers, entry.modifierGroups,
                       [&cost](const Modifier& m) { return m.field == cost.typeId || m.field == cost.name; });
    return reads;
}

// Tests whether an answer that depends on `reads` may have changed. Reads with no ids or flags are
// reached only by `everything`; reads of `anything` are reached by each touch that is not empty, a
// change of primary category alone included.
bool RosterTouch::reaches(const RosterReads& reads) const {
    if (everything) return true;
    if (reads.anything && !empty()) return true;
    if (reads.costs && costs) return true;
    if (reads.selected && selected) return true;
    for (const std::string& id : reads.ids)
        if (ids.contains(id)) return true;
    return false;
}

void RosterTouch::merge(const RosterTouch& later) {
    everything = everything || later.everything;
    costs = costs || later.costs;
    selected = selected || later.selected;
    primaryCategories = primaryCategories || later.primaryCategories;
    ids.insert(later.ids.begin(), later.ids.end());
}

void RosterCounts::reset() {
    counted_ = false;
    list_ = nullptr;
    forces_.clear();
    units_.clear();
}

// One key per force, in list order, so that an index into the keys is also an index into
// list.forces(). Adding, removing, renaming or reordering forces makes the keys differ, and follow
// then counts afresh.
std::vector<std::string> RosterCounts::forceKeys(const ArmyList& list) {
    std::vector<std::string> keys;
    for (const auto& force : list.forces()) keys.push_back(force->id + '|' + force->entryId + '|' + force->name);
    return keys;
}

RosterCounts::UnitCounts RosterCounts::countUnit(const std::string& forceKey, const Selection& unit) {
    UnitCounts out;
    out.forceKey = forceKey;
    if (unit.categories)
        for (const auto& c : *unit.categories)
            if (c.primary) out.primary.push_back(c.entryId);
    std::vector<std::string_view> segments;
    countInto(unit, 1, out.counts, out.costs, segments);
    return out;
}

// Records in `touch` how a unit's counts differ. A null `before` is a unit that came, a null
// `after` one that went; either is compared with empty counts, so each id of that unit is touched.
// From {a: 5, 1} to {a: 6, 1; b: 1, 1}, both a and b are.
void RosterCounts::compare(const UnitCounts* before, const UnitCounts* after, RosterTouch& touch) {
    static const UnitCounts none;
    const UnitCounts& was = before ? *before : none;
    const UnitCounts& now = after ? *after : none;
    if (!before || !after || was.forceKey != now.forceKey || was.primary != now.primary) touch.primaryCategories = true;
    for (const auto& [id, count] : now.counts)
        if (const auto it = was.counts.find(id); it == was.counts.end() || it->second != count) touch.ids.insert(id);
    // The loop above sees only ids that are there now; this one catches those that vanished.
    for (const auto& [id, count] : was.counts)
        if (!now.counts.contains(id)) touch.ids.insert(id);
    if (was.costs != now.costs) touch.costs = true;
}

RosterTouch RosterCounts::follow(const ArmyList& list, const EditChange& change) {
    RosterTouch touch;
    std::vector<std::string> forces = forceKeys(list);
    // The list is known by its address, so another ArmyList object starts afresh even if its
    // content is equal.
    const bool afresh = !counted_ || list_ != &list || forces != forces_ || change.has(EditChange::listReplaced) ||
                        change.has(EditChange::listDetailsChanged);
    if (afresh) {
        units_.clear();
        for (std::size_t f = 0; f < list.forces().size(); ++f)
            for (const auto& unit : list.forces()[f]->selections) units_[unit->id] = countUnit(forces[f], *unit);
        list_ = &list;
        forces_ = std::move(forces);
        counted_ = true;
        touch.everything = true;
        return touch;
    }
    if (change.has(EditChange::selectedChanged)) touch.selected = true;
    if (change.has(EditChange::pointsChanged)) touch.costs = true;
    // An id listed twice does no harm: the second pass compares the unit with the counts just
    // stored, or finds it already erased.
    for (const std::string& id : change.unitIds) {
        const Force* force = nullptr;
        const Selection* unit = list_edit_lookup::topLevelUnit(list, id, &force);
        std::size_t in = 0;
        // Finds the index of the unit's force. The loop has no end test, so it relies on
        // topLevelUnit setting `force` to a force of this list whenever it returns a unit.
        if (unit)
            while (list.forces()[in].get() != force) ++in;
        const auto was = units_.find(id);
        if (!unit) {
            if (was != units_.end()) {
                // Compared before the erase, as the old counts live in the map node that goes
                // away.
                compare(&was->second, nullptr, touch);
                units_.erase(was);
            }
            continue;
        }
        UnitCounts now = countUnit(forces_[in], *unit);
        // The old counts must be compared before the assignment below overwrites them.
        compare(was != units_.end() ? &was->second : nullptr, &now, touch);
        units_[id] = std::move(now);
    }
    return touch;
}

}  // namespace tallyhorn
