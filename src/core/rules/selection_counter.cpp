// Selection counts, model counts, attachment groups and cost sums in the scopes of the data.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/gamedata/game_data_ids.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/selection_counter.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

constexpr std::string_view tracedChildId = "c135-aa4c-6d86-2e05";
constexpr std::string_view anyChildId = "any";

bool lastSegmentOfEitherPathIs(const Selection& s, std::string_view id) {
    // The test on the group path keeps a selection without a group from being compared through an
    // empty path.
    return EntryPath::lastOf(s.entryId) == id || (!s.entryGroupId.empty() && EntryPath::lastOf(s.entryGroupId) == id);
}

// Pre-order walk (the selection first) for the first selection passing the test.
template <typename Test>
const Selection* findInTree(const Selection& root, const Test& test) {
    // The root is tested before its children, so of two nested matches the outer one is returned.
    // The result points into the tree and is valid only as long as that selection is.
    if (test(root)) return &root;
    for (const auto& child : root.children())
        if (const Selection* hit = findInTree(*child, test)) return hit;
    return nullptr;
}

// The same below the root only.
template <typename Test>
const Selection* findBelow(const Selection& root, const Test& test) {
    for (const auto& child : root.children())
        if (const Selection* hit = findInTree(*child, test)) return hit;
    return nullptr;
}

// The answer of getParentSelection when no parent is found. Its id is empty, which is what the
// callers test, and it has no children to count.
const Selection& defaultParent() {
    static const Selection parent = [] {
        Selection s("", "Default Selection", "", 0);
        return s;
    }();
    return parent;
}

// Goes by the name of the top-level selections, in list order: the first one containing
// "Detachment" wins, in exactly that spelling.
const Selection& firstDetachmentOr(const SelectionList& tops, const Selection& fallback) {
    for (const auto& top : tops)
        if (top->name.find("Detachment") != std::string::npos) return *top;
    return fallback;
}

// Lets callers bind a reference to a list even when there is no force; being static, it outlives
// them.
const SelectionList& emptyList() {
    static const SelectionList none;
    return none;
}

}  // namespace

// ---- Counting in a list --------------------------------------------------------------------

std::int64_t countMatchingCategories(const std::vector<Category>& categories, std::string_view childId) {
    // Counts entries, not distinct ids: a category listed twice gives 2.
    std::int64_t count = 0;
    for (const auto& c : categories)
        if (c.entryId == childId) ++count;
    return count;
}

// A selection matches by a segment of its entry path, by a segment of its group path or by a
// category. lastOnly narrows the two paths to their last segment; categories are compared whole
// either way.
bool SelectionCounter::selectionMatches(const Selection& s, std::string_view childId, bool lastOnly) const {
    // "any" stands for every selection, as it does for attachment partners and siblings.
    if (childId == anyChildId) return true;
    if (lastOnly) {
        if (pathLastSegmentIs(s.entryId, childId)) return true;
        if (!s.entryGroupId.empty() && pathLastSegmentIs(s.entryGroupId, childId)) return true;
    } else {
        if (pathHasSegment(s.entryId, childId)) return true;
        if (!s.entryGroupId.empty() && pathHasSegment(s.entryGroupId, childId)) return true;
    }
    // An empty id has no last character to read, so it is settled here by plain comparison, before
    // back() is called below.
    if (!s.categories || childId.empty()) return s.categories && countMatchingCategories(*s.categories, childId) > 0;
    // Asked of every selection for every count: ids of one length differ mostly at their end,
    // so that byte is compared before the whole id.
    const char last = childId.back();
    return std::any_of(s.categories->begin(), s.categories->end(), [&](const Category& c) {
        // The order matters: equal lengths prove that the category id is not empty, as childId is
        // not, so its back() may be read.
        return c.entryId.size() == childId.size() && c.entryId.back() == last && c.entryId == childId;
    });
}

// A match ends the search on its branch: the selection's own number is returned and nothing below
// it is added. A matching unit of number 2 that holds a matching child of number 5 counts 2.
// Numbers of children are not multiplied by that of the selection above them.
std::int64_t SelectionCounter::countInSelection(const Selection& s, std::string_view childId, bool lastOnly,
                                           bool includeChildren, bool oneLevel) const {
    if (selectionMatches(s, childId, lastOnly)) return s.number;
    if (s.children().empty() || !(includeChildren || oneLevel)) return 0;
    std::int64_t count = 0;
    // oneLevel is passed on as false, so without includeChildren the search stops at the direct
    // children. With includeChildren it goes to the bottom and oneLevel makes no difference.
    for (const auto& child : s.children()) count += countInSelection(*child, childId, lastOnly, includeChildren, false);
    return count;
}

std::int64_t SelectionCounter::countMatchingSelections(const SelectionList& items, std::string_view childId,
                                                  const SelectionCountOptions& options) const {
    // The options are packed into bits so that each combination has its own held count. The bit 8
    // is set for lists only, which keeps them apart from the single selections counted by the
    // other overload.
    const unsigned flags = 8u | (options.countLastIdSectionOnly ? 1u : 0u) | (options.includeChildSelections ? 2u : 0u) |
                           (options.includeOneChildLevel ? 4u : 0u);
    // A list is told apart from another at the same address by its first item and its length.
    struct Shape {
        const void* first;
        std::size_t size;
    } shape{items.empty() ? nullptr : items.front().get(), items.size()};
    // The key is made of the list's address, the raw bytes of its shape, the id and the flags. The
    // bytes are used only for comparison, so they need not be readable text.
    const std::int64_t count = forceCountMemo.subtreeCount(
        &items, std::string_view(reinterpret_cast<const char*>(&shape), sizeof shape), childId, flags, [&] {
            std::int64_t total = 0;
            for (const auto& item : items)
                total += countInSelection(*item, childId, options.countLastIdSectionOnly,
                                          options.includeChildSelections, options.includeOneChildLevel);
            return total;
        });
    if (childId == tracedChildId && Log::debugEnabled())
        Log::debug(fmt::format("Final count for {}: {}", childId, count));
    return count;
}

std::int64_t SelectionCounter::countMatchingSelections(const Selection& item, std::string_view childId,
                                                  const SelectionCountOptions& options) const {
    const unsigned flags = (options.countLastIdSectionOnly ? 1u : 0u) | (options.includeChildSelections ? 2u : 0u) |
                           (options.includeOneChildLevel ? 4u : 0u);
    // A single selection is told apart by its address and its entry path, where a list uses its
    // first item and length.
    const std::int64_t count = forceCountMemo.subtreeCount(&item, item.entryId, childId, flags, [&] {
        return countInSelection(item, childId, options.countLastIdSectionOnly, options.includeChildSelections,
                                options.includeOneChildLevel);
    });
    if (childId == tracedChildId && Log::debugEnabled())
        Log::debug(fmt::format("Final count for {}: {}", childId, count));
    return count;
}

// ---- Counting in a scope -------------------------------------------------------------------

std::int64_t SelectionCounter::scopeCountForce(const Force* force, std::string_view childId, const char* keyPrefix) {
    // Counts an id in all levels of the force's units and adds one when the force itself has that
    // id. Without a force the answer is 0.
    if (!force) return 0;
    std::string key = keyPrefix;
    key += childId;
    // While changes are tracked the sum goes through trackedSum, which takes a function for one
    // unit's share; otherwise the count becomes a query for forceCount. Both use the same
    // matching: any path segment, all levels.
    if (forceCountMemo.tracking()) {
        markUnrepeatable();
        // The function given to trackedSum captures a string of its own, so it does not depend on
        // the storage behind the caller's view.
        const std::string id(childId);
        return (force->id == childId ? 1 : 0) +
               std::llround(forceCountMemo.trackedSum(force, force->selections, key, [this, id](const Selection& s) {
                   return countInSelection(s, id, false, true, false);
               }));
    }
    return forceCount(force, {.kind = ForceCountQuery::Kind::force, .childId = std::string(childId)});
}

namespace {

// The ids a selection matches as a counted child: the segments of its entry and group paths (or
// their last ones) and its categories, each once.
void idsMatchedBy(const Selection& s, bool lastOnly, std::vector<std::string_view>& out) {
    // The vector is cleared first, so callers can reuse one. The views point into the strings of
    // the selection and its categories and hold only while those stay unchanged. With entry path
    // "a::b", group path "g" and category "c" the result is a, b, g, c, or b, g, c when only last
    // segments count.
    out.clear();
    auto add = [&](std::string_view id) {
        // An id found both in a path and among the categories must appear once, or the selection's
        // number would be added twice for it.
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    auto addPath = [&](std::string_view path) {
        std::vector<std::string_view> segments;
        std::size_t start = 0;
        while (true) {
            // Without a separator find returns npos at once and the whole path is the one segment,
            // so segments has at least one item when back() is called.
            const std::size_t end = path.find("::", start);
            segments.push_back(end == std::string_view::npos ? path.substr(start) : path.substr(start, end - start));
            if (end == std::string_view::npos) break;
            start = end + 2;
        }
        if (lastOnly) add(segments.back());
        else
            for (auto seg : segments) add(seg);
    };
    addPath(s.entryId);
    if (!s.entryGroupId.empty()) addPath(s.entryGroupId);
    if (s.categories)
        for (const auto& c : *s.categories) add(c.entryId);
}

// Each id counts the number of the selections that match it with no matching selection above.
void countIdsBelow(const Selection& s, bool lastOnly, std::vector<std::string_view>& above,
                   std::unordered_map<std::string_view, std::int64_t>& counts) {
    // Does for every id in one walk what countInSelection does for one. above holds the ids
    // matched by the selections on the way down; an id found there has been counted higher up and
    // is passed over.
    std::vector<std::string_view> ids;
    idsMatchedBy(s, lastOnly, ids);
    const std::size_t depth = above.size();
    // For a unit of number 1 and a child of number 5 that both match "x", the unit adds 1 and puts
    // "x" in above, so the child adds nothing. If only the child matches, "x" gets 5.
    for (auto id : ids)
        if (std::find(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(depth), id) ==
            above.begin() + static_cast<std::ptrdiff_t>(depth)) {
            counts[id] += s.number;
            above.push_back(id);
        }
    for (const auto& child : s.children()) countIdsBelow(*child, lastOnly, above, counts);
    // Takes off the ids this selection pushed, so that its siblings see only those of their common
    // ancestors.
    above.resize(depth);
}

}  // namespace

// Holds the counts of one force at a time. Asking for another force, or after the memo's
// generation has changed, builds them again; the reference returned before then refers to the same
// storage, so it must not be kept over such a call.
const SelectionCounter::ForceIdCounts& SelectionCounter::forceIdCounts(const Force& force) {
    ForceIdCounts& held = forceIdCounts_;
    if (held.built && held.force == &force && held.generation == forceCountMemo.generation()) return held;
    held.force = &force;
    held.generation = forceCountMemo.generation();
    held.built = true;
    std::vector<std::string_view> ids, above;
    for (int lastOnly = 0; lastOnly < 2; ++lastOnly) {
        // The first index tells whether only last segments match, the second whether the levels
        // below the units count. Their keys are views into the selections' strings, so they must
        // not be looked up once those strings have changed; the generation test above guards this.
        auto& flat = held.counts[lastOnly][0];
        auto& deep = held.counts[lastOnly][1];
        flat.clear();
        deep.clear();
        for (const auto& unit : force.selections) {
            idsMatchedBy(*unit, lastOnly != 0, ids);
            // The flat counts look at the units alone and need no check for matches above them.
            for (auto id : ids) flat[id] += unit->number;
            above.clear();
            countIdsBelow(*unit, lastOnly != 0, above, deep);
        }
    }
    return held;
}

// One unit's share of a force count. forceCount adds the shares up, and heldForceShares keeps them
// per unit, so the result may depend on this unit and the query only. The id of the force itself
// is added later, in forceCount.
std::int64_t SelectionCounter::countInUnit(const Selection& unit, const ForceCountQuery& query) const {
    switch (query.kind) {
        case ForceCountQuery::Kind::force:
        case ForceCountQuery::Kind::roster:
            return countInSelection(unit, query.childId, false, true, false);
        case ForceCountQuery::Kind::parentOfTop:
            return countInSelection(unit, query.childId, query.lastOnly, query.children, false);
        // This kind differs from the others in two ways: it compares by owner type, and a match
        // does not end the descent. A matching selection of number 1 with a matching child of
        // number 2 gives 3 here, where countInSelection gives 1.
        case ForceCountQuery::Kind::ownerInForce: {
            const std::string_view id = query.childId;
            auto matches = [&](const Selection& s) {
                // 'c' compares categories; 'g' looks for the id anywhere in the group path, but
                // only when children count. The remaining cases, including 'g' without children,
                // test the end of the entry path.
                if (query.owner == 'c')
                    return s.categories && std::any_of(s.categories->begin(), s.categories->end(),
                                                       [&](const Category& c) { return c.entryId == id; });
                if (query.owner == 'g' && query.children)
                    return std::string_view(s.entryGroupId).find(id) != std::string_view::npos;
                return s.entryId.ends_with(id);
            };
            std::int64_t count = 0;
            // A lambda cannot name itself, so it is handed to itself as the first argument.
            auto visit = [&](auto& self, const Selection& s) -> void {
                if (matches(s)) count += s.number;
                if (query.children)
                    for (const auto& c : s.children()) self(self, *c);
            };
            visit(visit, unit);
            return count;
        }
    }
    return 0;
}

// ---- Held shares while the modifier pass walks the units -------------------------------------

namespace {
// Stands for "the active unit is not in this force"; no real position can reach this value.
constexpr std::size_t kNoUnit = static_cast<std::size_t>(-1);
}  // namespace

// Takes down which units each force has and in what order, and drops the counts held before. Only
// pointers are kept, so the list must stay alive until endUnitWalks.
void SelectionCounter::beginUnitWalks(const ArmyList& list) {
    unitWalks_ = {};
    unitWalks_.on = true;
    unitWalks_.list = &list;
    for (const auto& f : list.forces()) {
        UnitWalks::ForceUnits& units = unitWalks_.forces.emplace_back();
        units.force = f.get();
        units.units.reserve(f->selections.size());
        for (const auto& s : f->selections) {
            units.index.emplace(s.get(), units.units.size());
            units.units.push_back(s.get());
        }
    }
}

// Called with the unit about to be walked. Only the active unit is taken to change, so its shares
// are counted afresh at each request; once the walk moves on, it joins walked and each held count
// catches up when next asked.
void SelectionCounter::walkingUnit(const Selection* unit) {
    if (!unitWalks_.on) return;
    // Units added, removed or moved between walks: nothing held stands for them.
    bool same = unitWalks_.forces.size() == unitWalks_.list->forces().size();
    for (std::size_t f = 0; same && f < unitWalks_.forces.size(); ++f) {
        const Force& force = *unitWalks_.list->forces()[f];
        const auto& held = unitWalks_.forces[f];
        same = held.force == &force && held.units.size() == force.selections.size() &&
               std::equal(held.units.begin(), held.units.end(), force.selections.begin(),
                          [](const Selection* a, const auto& b) { return a == b.get(); });
    }
    if (!same) {
        // Starting over also forgets the unit walked before: with no held count left, there is
        // none to bring up to date.
        beginUnitWalks(*unitWalks_.list);
    } else if (unitWalks_.active && unitWalks_.active != unit) {
        unitWalks_.walked.push_back(unitWalks_.active);
    }
    unitWalks_.active = unit;
}

void SelectionCounter::endUnitWalks() { unitWalks_ = {}; }

// Keeps one share per unit, with settled as the sum of those shares and the active unit's share
// held as 0. Take shares 3, 2, 4 with the second unit active: settled is 7 and its fresh count
// makes 9. When the third becomes active, the second's 2 is added back and the 4 taken off,
// leaving 5 plus a fresh count of 4, again 9.
std::int64_t SelectionCounter::heldForceShares(const Force& force, const std::string& key, const ForceCountQuery& query) {
    UnitWalks& w = unitWalks_;
    std::size_t f = 0;
    while (f < w.forces.size() && w.forces[f].force != &force) ++f;
    // A force that was not in the list when the walks began has no positions to hold shares for,
    // so it is counted in full.
    if (f == w.forces.size()) {
        std::int64_t total = 0;
        for (const auto& unit : force.selections) total += countInUnit(*unit, query);
        return total;
    }
    const UnitWalks::ForceUnits& units = w.forces[f];
    const auto activeAt = units.index.find(w.active);
    const std::size_t active = activeAt == units.index.end() ? kNoUnit : activeAt->second;
    // One map serves all forces, so the force's position goes before the query's key.
    std::string heldKey = std::to_string(f);
    heldKey += '|';
    heldKey += key;
    auto [it, added] = w.byKey.try_emplace(std::move(heldKey));
    UnitWalks::Held& held = it->second;
    if (added) {
        held.force = f;
        // The active unit's share stays at the 0 set here, as the loop leaves it out.
        held.per.assign(units.units.size(), 0);
        for (std::size_t i = 0; i < units.units.size(); ++i)
            if (i != active) {
                held.per[i] = countInUnit(*units.units[i], query);
                held.settled += held.per[i];
            }
        // The shares have just been counted, so the units walked up to now need no second count.
        // Starting from 0 would give the same sum with more work.
        held.synced = w.walked.size();
    } else {
        // The units walked since this count was last asked are counted again.
        for (; held.synced < w.walked.size(); ++held.synced) {
            const auto at = units.index.find(w.walked[held.synced]);
            // A walked unit of another force has no share here, yet synced still moves past it.
            if (at == units.index.end()) continue;
            const std::size_t i = at->second;
            // A unit that was walked before and is active again keeps a share of 0; its count is
            // added at the end.
            const std::int64_t fresh = i == active ? 0 : countInUnit(*units.units[i], query);
            held.settled += fresh - held.per[i];
            held.per[i] = fresh;
        }
        // Taking the active unit's old share out keeps it from being counted twice. Once it is 0,
        // further requests during the same walk subtract nothing.
        if (active != kNoUnit) {
            held.settled -= held.per[active];
            held.per[active] = 0;
        }
    }
    return held.settled + (active != kNoUnit ? countInUnit(*units.units[active], query) : 0);
}

// The entry point for counts over a force or the roster. The query's key names the count in the
// memo and in the shares, so queries that count differently must have different keys.
std::int64_t SelectionCounter::forceCount(const Force* force, const ForceCountQuery& query) {
    if (!force) return 0;
    const std::string key = query.key();
    auto inUnit = [&](const Selection& unit) { return countInUnit(unit, query); };
    // Held counts answer any id but the empty one and "any", which match in ways of their own.
    const bool byIndex = forceCountMemo.holding() && !query.childId.empty() && query.childId != anyChildId &&
                         query.kind != ForceCountQuery::Kind::ownerInForce;
    auto inForce = [&](const Force& f) {
        std::int64_t total = 0;
        // The sources are tried in a fixed order: the counts by id, then the shares object, then
        // the shares held during unit walks, and last a plain count of every unit. They differ in
        // work, not in what is counted.
        if (byIndex) {
            // Force and roster queries match any segment at all levels, whatever lastOnly and
            // children say, just as countInUnit does for them.
            const bool lastOnly = query.kind == ForceCountQuery::Kind::parentOfTop && query.lastOnly;
            const bool children = query.kind != ForceCountQuery::Kind::parentOfTop || query.children;
            const auto& counts = forceIdCounts(f).counts[lastOnly][children];
            // An id missing from the map is matched by no selection, so the total stays 0.
            if (auto it = counts.find(query.childId); it != counts.end()) total = it->second;
        } else if (shares)
            for (const auto& unit : f.selections) total += shares->share(unit.get(), key, [&] { return inUnit(*unit); });
        else if (unitWalks_.on && !forceCountMemo.tracking())
            total = heldForceShares(f, key, query);
        else
            for (const auto& unit : f.selections) total += inUnit(*unit);
        // For the two scope kinds a force that has the id asked for counts as one. The other kinds
        // ask about selections alone.
        if (query.kind != ForceCountQuery::Kind::parentOfTop && query.kind != ForceCountQuery::Kind::ownerInForce &&
            f.id == query.childId)
            ++total;
        return total;
    };
    const std::int64_t value = forceCountMemo.count(force, key, [&]() -> std::int64_t {
        // A roster query goes over all forces of the list; the force passed in then serves only as
        // the place its count is held under.
        if (query.kind != ForceCountQuery::Kind::roster) return inForce(*force);
        std::int64_t total = 0;
        if (const ArmyList* list = host_.armyList())
            for (const auto& f : list->forces()) total += inForce(*f);
        return total;
    });
    // Recorded whether the value was held or newly counted, so a recording shows each count that
    // was asked for.
    if (recording) recording->counts.push_back({force, query, value});
    return value;
}

// Picks the counted selections by the scope and leaves the counting to the functions above. The
// named scopes are tested first and return; whatever is left is taken as the id of an entry or
// group.
std::int64_t SelectionCounter::countMatchingSelectionsInScope(const RuleSubject& subject, std::string_view scope,
                                                         std::string_view childId, const Selection& top,
                                                         const ScopeCountOptions& options) {
    const bool incl = options.includeChildSelections;
    const bool countLastIdSectionOnly = options.countLastIdSectionOnly;
    const bool isGroupConstraint = options.isGroupConstraint;
    // How this scope counts: as asked, or without the last-segment rule (plain), each also one
    // level below the selection; the flat count looks at the selection alone.
    const SelectionCountOptions asked{.countLastIdSectionOnly = countLastIdSectionOnly, .includeChildSelections = incl};
    const SelectionCountOptions askedOneLevel{.countLastIdSectionOnly = countLastIdSectionOnly,
                                              .includeChildSelections = incl,
                                              .includeOneChildLevel = true};
    const SelectionCountOptions plain{.includeChildSelections = incl};
    const SelectionCountOptions plainOneLevel{.includeChildSelections = incl, .includeOneChildLevel = true};
    const SelectionCountOptions flat{.countLastIdSectionOnly = countLastIdSectionOnly, .includeChildSelections = false};
    // Asks for all levels regardless of the options, as the roster scope does too.
    if (scope == "force") return scopeCountForce(forceOf(subject, top), childId, "force|");
    if (scope == "roster") {
        const ArmyList* list = host_.armyList();
        if (!list || list->forces().empty()) return 0;
        const Force* first = list->forces().front().get();
        // trackedSum works on the selections of one force, so it can stand for the roster only
        // when there is just one. With more forces the count goes through forceCount.
        if (forceCountMemo.tracking() && list->forces().size() == 1) {
            markUnrepeatable();
            const std::string id(childId);
            return (first->id == childId ? 1 : 0) +
                   std::llround(forceCountMemo.trackedSum(first, first->selections, "roster|" + id, [this, id](const Selection& s) {
                       return countInSelection(s, id, false, true, false);
                   }));
        }
        return forceCount(first, {.kind = ForceCountQuery::Kind::roster, .childId = std::string(childId)});
    }
    if (scope == "parent") {
        const Selection* s = subject.selection();
        const Force* force = forceOf(subject, top);
        // A top-level selection's parent is its force: count among the force's selections.
        if (s && !s->id.empty() && !isGroupConstraint && s->id == top.id && force &&
            std::any_of(force->selections.begin(), force->selections.end(),
                        [&](const auto& candidate) { return candidate.get() == s; })) {
            // Every unit of the force asks the same count of its force: held for the run, as
            // the force scope's counts are, so the passes stay linear in the force's size.
            if (forceCountMemo.tracking()) {
                markUnrepeatable();
                // The options become part of the key because they change the count. With both set
                // and id "x" it reads "parent|last|children|x".
                std::string key = countLastIdSectionOnly ? "parent|last|" : "parent|";
                if (incl) key += "children|";
                key += childId;
                const std::string id(childId);
                return std::llround(forceCountMemo.trackedSum(
                    force, force->selections, key, [this, id, countLastIdSectionOnly, incl](const Selection& x) {
                        return countInSelection(x, id, countLastIdSectionOnly, incl, false);
                    }));
            }
            return forceCount(force, {.kind = ForceCountQuery::Kind::parentOfTop,
                                      .childId = std::string(childId),
                                      .lastOnly = countLastIdSectionOnly,
                                      .children = incl});
        }
        // Reached by a group constraint, whose parent is the selection holding the group, and by a
        // top-level selection that the force's list does not contain as this very object. Both are
        // counted within themselves.
        if (s && !s->id.empty() && (isGroupConstraint || s->id == top.id))
            return countMatchingSelections(*s, childId, askedOneLevel);
        const SelectionList& tops = force ? force->selections : emptyList();
        const Selection& parent = getParentSelection(subject, tops, top);
        // An empty id means that no parent was found. What follows then depends on the subject: a
        // selection gets 0, while a catalogue object is counted among the force's units.
        if (!parent.id.empty()) return countMatchingSelections(parent, childId, askedOneLevel);
        if (s) return 0;
        if (!force) return 0;
        markUnrepeatable();
        const std::int64_t count = countMatchingSelections(force->selections, childId, plain);
        return count > 0 ? count : 0;
    }
    if (scope == "root-entry") return countMatchingSelections(top, childId, plain);
    if (scope == "self") {
        // What a selection holds is its own: its direct children count with it, as a unit's do
        // for the unit scopes ("the unit holds Reinforced").
        if (const Selection* s = subject.selection()) return countMatchingSelections(*s, childId, plainOneLevel);
        if (subject.isEntryOrGroup()) {
            const std::string_view id = subject.id();
            // A catalogue object has no place in the roster, so the first selection under top made
            // from it is used. If there is none, nothing of it has been taken and the count is 0.
            const Selection* found = findInTree(top, [&](const Selection& x) { return lastSegmentOfEitherPathIs(x, id); });
            return found ? countMatchingSelections(*found, childId, plainOneLevel) : 0;
        }
        return 0;
    }
    if (scope == "upgrade") {
        const Force* force = forceOf(subject, top);
        // This scope uses the same parent as "parent" but without the last-segment rule and
        // without the extra level. If no parent is found, the selection's own children are
        // counted.
        const Selection& parent = getParentSelection(subject, force ? force->selections : emptyList(), top);
        if (!parent.id.empty()) return countMatchingSelections(parent, childId, plain);
        if (const Selection* s = subject.selection()) return countMatchingSelections(s->children(), childId, plain);
        return 0;
    }
    if (scope == "ancestor" || scope == "unit" || scope == "model-or-unit") {
        if (top.id.empty()) markUnrepeatable();
        // Without an id top stands for no unit, and the selected one takes its place. The answer
        // then depends on more than the arguments, which is why it is marked first.
        const Selection* base = !top.id.empty() ? &top : host_.selectedSelection();
        if (!base) return 0;
        return countMatchingSelections(*base, childId, plainOneLevel);
    }
    // An entry or entry-group id.
    if (scope == EntryPath::lastOf(top.entryId)) {
        if (incl) return countMatchingSelections(top, childId, asked);
        // Each selection is counted on its own, so a match at the top does not hide its children:
        // a matching top of number 1 and a matching child of number 2 give 3. The branch above,
        // with all levels, stops at the top and gives 1.
        std::int64_t count = countMatchingSelections(top, childId, flat);
        for (const auto& child : top.children())
            count += countMatchingSelections(*child, childId, flat);
        return count;
    }
    // The scope may name a selection deeper in the unit or the group it was taken from. If neither
    // is present, the count falls back to the subject's children.
    const Selection* found = findInTree(top, [&](const Selection& x) { return lastSegmentOfEitherPathIs(x, scope); });
    if (found) return countMatchingSelections(*found, childId, askedOneLevel);
    if (const Selection* s = subject.selection())
        return countMatchingSelections(s->children(), childId, asked);
    return 0;
}

// Finds the selection that holds the subject, first by entry path and then by id. The result is a
// reference even when nothing is found, so callers have to test its id before counting.
const Selection& SelectionCounter::getParentSelection(const RuleSubject& subject, const SelectionList& tops,
                                                 const Selection& top) {
    const Selection* s = subject.selection();
    if (subject.isEntryOrGroup()) {
        const std::string_view id = subject.id();
        // A catalogue object is first replaced by the selection made from it, and the search then
        // goes on from that one. The root is left out because its own entry is handled separately
        // below.
        s = findBelow(top, [&](const Selection& x) {
            return x.entryId.ends_with(id) || (!x.entryGroupId.empty() && x.entryGroupId.ends_with(id));
        });
        if (!s) {
            if (id == EntryPath::lastOf(top.entryId)) {
                markUnrepeatable();
                return firstDetachmentOr(tops, top);
            }
            // An entry that has not been taken yet is treated as lying directly in the unit.
            if (!top.id.empty()) return top;
            markUnrepeatable();
            return firstDetachmentOr(tops, top);
        }
    }
    if (!s || s->entryId.find("::") == std::string::npos) {
        Log::debug("  No parent path found, using topLevelSelection as fallback");
        return top;
    }
    const std::string_view path = s->entryId;
    // Cuts off the last segment: the parent of "a::b::c" is looked for under the path "a::b".
    const std::string_view parentPath = path.substr(0, path.rfind("::"));
    auto byPath = [&](const Selection& x) { return x.entryId == parentPath; };
    // The subject's own unit comes before the others, since several units made from one entry
    // contain the same paths and only this one is the right parent.
    if (const Selection* hit = findBelow(top, byPath)) return *hit;
    if (top.entryId == parentPath) return top;
    // From here on the answer also depends on the other units of the force, not on top and the
    // subject alone.
    markUnrepeatable();
    for (const auto& candidate : tops)
        if (const Selection* hit = findInTree(*candidate, byPath)) return *hit;
    if (!s->id.empty()) {
        const std::string& childId = s->id;
        // Second attempt, for a selection whose holder has a path that is not the beginning of its
        // own: whoever has a child with this id is the parent.
        auto holds = [&](const Selection& x) {
            for (const auto& c : x.children())
                if (c->id == childId) return true;
            return false;
        };
        if (const Selection* hit = findInTree(top, holds)) return *hit;
        for (const auto& candidate : tops)
            if (const Selection* hit = findInTree(*candidate, holds)) return *hit;
    }
    // A subject made from the same entry as top is itself top-level, so it gets the detachment, or
    // top if there is none.
    if (EntryPath::lastOf(path) == EntryPath::lastOf(top.entryId)) return firstDetachmentOr(tops, top);
    return defaultParent();
}

// ---- Models, attachment groups and costs ---------------------------------------------------

namespace {

// The selection's children are always looked into; deeper levels only when asked.
std::int64_t modelsIn(const Selection& item, bool includeChildSelections, bool isFirstLevel) {
    std::int64_t count = item.type == "model" ? item.number : 0;
    if (isFirstLevel || includeChildSelections)
        for (const auto& child : item.children()) count += modelsIn(*child, includeChildSelections, false);
    return count;
}

}  // namespace

std::int64_t SelectionCounter::countModels(const Selection& item, const ModelCountOptions& options) const {
    return modelsIn(item, options.includeChildSelections, true);
}

// Compares entry paths only, not group paths, and tests the given selection itself first. Null
// means that none matches.
const Selection* findSelectionWithScope(const Selection& selection, std::string_view scope) {
    return findInTree(selection, [&](const Selection& x) { return EntryPath::lastOf(x.entryId) == scope; });
}

std::int64_t SelectionCounter::countModelsWithScope(const RuleSubject& subject, std::string_view scope, const Selection& top,
                                               bool includeChildSelections) {
    const Selection* counted = nullptr;
    if (scope == "parent") {
        const Selection* s = subject.selection();
        const std::string_view topLast = EntryPath::lastOf(top.entryId);
        // For a subject that is the top entry or lies directly below it, the unit is the parent,
        // and the wider search is not needed.
        if (s && (EntryPath::lastOf(s->entryId) == topLast ||
                  (s->entryId.find("::") != std::string::npos && EntryPath::secondToLastOf(s->entryId) == topLast))) {
            counted = &top;
        } else {
            const Force* force = forceOf(subject, top);
            counted = &getParentSelection(subject, force ? force->selections : emptyList(), top);
        }
        // The placeholder parent has an empty id; it has no models to count.
        if (counted->id.empty()) return 0;
    } else if (scope == "ancestor" || scope == "unit") {
        if (top.id.empty()) markUnrepeatable();
        counted = !top.id.empty() ? &top : host_.selectedSelection();
        if (!counted) return 0;
    } else if (scope == "root-entry") {
        counted = &top;
    } else {
        // With a selection as subject, a named entry is counted at all levels, whatever
        // includeChildSelections says. Other kinds of subject go on to the group test.
        if (subject.isSelection())
            if (const Selection* found = findSelectionWithScope(top, scope))
                return countModels(*found, {.includeChildSelections = true});
        // A group is not a selection and cannot be counted itself. If one of the unit's direct
        // children comes from it, the whole unit is counted.
        for (const auto& child : top.children())
            if (!child->entryGroupId.empty() && EntryPath::lastOf(child->entryGroupId) == scope) {
                counted = &top;
                break;
            }
        if (!counted) counted = subject.selection();
        if (!counted) return 0;  // a catalogue object has no models
    }
    return countModels(*counted, {.includeChildSelections = includeChildSelections});
}

// Adds up a count over the members of top's attachment group. With models set it counts models at
// all levels and ignores childId; otherwise each member is counted like a list item, by number.
std::int64_t SelectionCounter::associationGroupCount(const RuleSubject& subject, std::string_view scope,
                                                std::string_view childId, bool includeChildSelections,
                                                const Selection& top, bool models) {
    // These scopes already reach past the unit, so attached units add nothing to them.
    if (scope == "force" || scope == "roster" || scope == "primary-catalogue") return 0;
    if (top.id.empty()) return 0;
    const ArmyList* list = host_.armyList();
    auto ownCount = [&](const Selection& member) {
        return models ? countModels(member, {.includeChildSelections = true})
                      : countMatchingSelections(member, childId, {.includeChildSelections = includeChildSelections});
    };
    std::int64_t count = 0;
    // For a subject that is neither selection nor entry the unit's own count is the starting
    // value, and it is also the answer when there is no list.
    if (scope == "self" && subject.kind() == RuleSubject::Kind::other) count = ownCount(top);
    if (!list) return count;
    markUnrepeatable();
    for (const Selection* member : AttachedBuffService::attachmentGroupMembers(*list, top)) count += ownCount(*member);
    return count;
}

// Sums a cost over the selection and everything below it. A cost of "12.5" on a selection of
// number 3 gives 37.5; a child adds its cost times its own number only.
double sumNamedCost(const Selection& s, std::string_view costName) {
    double total = 0;
    if (s.costs) {
        for (const auto& c : *s.costs) {
            if (c.name != costName) continue;
            // Text that is not a number counts as 0, so one unreadable cost does not spoil the
            // sum.
            const double value = rules_numbers::parseDecimal(c.value).value_or(0.0);
            // A number of 0 or less still counts the cost once.
            total += value * static_cast<double>(s.number > 1 ? s.number : 1);
            // Only the first cost of that name is used, even if the list repeats it.
            break;
        }
    }
    for (const auto& child : s.children()) total += sumNamedCost(*child, costName);
    return total;
}

double sumNamedCost(const SelectionList& selections, std::string_view costName) {
    double total = 0;
    for (const auto& s : selections) total += sumNamedCost(*s, costName);
    return total;
}

// Picks the selection whose tree is summed for "self" and "root-entry". A subject with an id is
// its own anchor; an entry is looked up in the unit, and the unit stands in when it is not there.
// Null means that there is no unit either.
const Selection* SelectionCounter::costScopeAnchor(std::string_view scope, const RuleSubject& subject,
                                              const Selection& top) const {
    const Selection* t = top.id.empty() ? nullptr : &top;
    if (scope == "root-entry") return t;
    if (const Selection* s = subject.selection(); s && !s->id.empty()) return s;
    if (!t) return nullptr;
    if (!subject.isEntryOrGroup() || subject.id().empty()) return t;
    const std::string_view id = subject.id();
    const Selection* found = findInTree(*t, [&](const Selection& x) { return lastSegmentOfEitherPathIs(x, id); });
    return found ? found : t;
}

double SelectionCounter::sumCostAcrossScope(std::string_view costName, std::string_view scope, const RuleSubject& subject,
                                       const Selection& top) {
    if (scope == "self" || scope == "root-entry") {
        // Without an anchor the code goes on and sums the subject's force.
        if (const Selection* anchor = costScopeAnchor(scope, subject, top)) return sumNamedCost(*anchor, costName);
    }
    markUnrepeatable();
    const ArmyList* list = host_.armyList();
    if (!list || list->forces().empty()) return 0;
    // With several forces the roster has no single one to track, so force stays null and the sum
    // is taken over all of them further down. Any scope other than "roster" uses the subject's
    // force.
    const Force* force = scope == "roster" ? (list->forces().size() == 1 ? list->forces().front().get() : nullptr)
                                           : forceOf(subject, top);
    if (force && forceCountMemo.tracking()) {
        // The name is copied for the function handed to trackedSum, and the "cost|" before it
        // keeps the key apart from those of the counts.
        const std::string name(costName);
        return forceCountMemo.trackedSum(force, force->selections, "cost|" + name,
                                         [name](const Selection& s) { return sumNamedCost(s, name); });
    }
    if (scope == "roster") {
        double total = 0;
        for (const auto& f : list->forces()) total += sumNamedCost(f->selections, costName);
        return total;
    }
    return force ? sumNamedCost(force->selections, costName) : 0;
}

// Counts the attached partners themselves, so a partner of number 5 adds 1. This differs from the
// selection counts, which add the number.
std::int64_t SelectionCounter::attachmentLinkCount(const Selection& selection, std::string_view childId) const {
    markUnrepeatable();
    const ArmyList* list = host_.armyList();
    if (!list) return 0;
    const auto partners = AttachedBuffService::attachmentPartners(*list, selection);
    if (childId.empty() || childId == "any") return static_cast<std::int64_t>(partners.size());
    std::int64_t count = 0;
    for (const Selection* p : partners) {
        // The same test as selectionMatches makes without lastOnly: any segment of either path, or
        // a category.
        bool matches = pathHasSegment(p->entryId, childId) ||
                       (!p->entryGroupId.empty() && pathHasSegment(p->entryGroupId, childId));
        if (!matches && p->categories)
            for (const auto& c : *p->categories)
                if (c.entryId == childId) matches = true;
        if (matches) ++count;
    }
    return count;
}

// ---- Forces --------------------------------------------------------------------------------

const Force& SelectionCounter::firstForce() const {
    // Returned by reference when there is no list or no force, so callers get an empty force and
    // need no null test.
    static const Force empty;
    const ArmyList* list = host_.armyList();
    if (!list || list->forces().empty()) return empty;
    return *list->forces().front();
}

namespace {
bool treeHolds(const Selection& root, const Selection* target) {
    // Compares addresses, not ids: a copy of the selection elsewhere does not count as held.
    if (&root == target) return true;
    for (const auto& child : root.children())
        if (treeHolds(*child, target)) return true;
    return false;
}
}  // namespace

// Finds the force by the unit first and by the subject afterwards. Null is returned only when
// there is no list or it has no forces.
const Force* SelectionCounter::forceOf(const RuleSubject& subject, const Selection& topLevelSelection) const {
    const ArmyList* list = host_.armyList();
    if (!list || list->forces().empty()) return nullptr;
    const auto& forces = list->forces();
    // With one force there is nothing to decide, so neither selection is looked for, even if it is
    // not in the roster.
    if (forces.size() == 1) return forces.front().get();
    // The top-level selection is at the top of its force: identity first, then id.
    for (const auto& force : forces)
        for (const auto& top : force->selections)
            if (top.get() == &topLevelSelection) return force.get();
    // Covers a top that is a copy of the roster's unit: its address differs but its id is the
    // same.
    if (!topLevelSelection.id.empty()) {
        for (const auto& force : forces)
            for (const auto& top : force->selections)
                if (top->id == topLevelSelection.id) return force.get();
    }
    // The dearest search comes last, as it may walk every tree of the roster.
    if (const Selection* s = subject.selection()) {
        for (const auto& force : forces)
            for (const auto& top : force->selections)
                if (treeHolds(*top, s)) return force.get();
    }
    return forces.front().get();
}


// ---- Siblings ------------------------------------------------------------------------------

namespace {
// The first selection under the list (each level's own before the levels below) with the id,
// and the positions down to it.
std::optional<SiblingLocation> locateIn(const SelectionList& list, const std::string& id, std::vector<std::uint32_t>& path) {
    // path gets a position for each level. On a hit it is left as it is, ending with the position
    // among the siblings; on a miss each step is taken off again, so the caller finds its path
    // unchanged.
    for (std::size_t at = 0; at < list.size(); ++at) {
        const auto& children = list[at]->children();
        if (children.empty()) continue;
        path.push_back(static_cast<std::uint32_t>(at));
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i]->id == id) {
                path.push_back(static_cast<std::uint32_t>(i));
                return SiblingLocation{&children, i};
            }
        // The children of one selection are searched to the bottom before the next selection in
        // the list is looked at. placeAll must keep this order, or the two would disagree about an
        // id that occurs twice.
        if (auto hit = locateIn(children, id, path)) return hit;
        path.pop_back();
    }
    return std::nullopt;
}

std::optional<SiblingLocation> locateInList(const ArmyList& list, const std::string& id, std::vector<std::uint32_t>& path) {
    const auto& forces = list.forces();
    for (std::size_t f = 0; f < forces.size(); ++f) {
        const SelectionList& tops = forces[f]->selections;
        // The path starts with the force's position: {0, 2, 1} is the second child of the third
        // unit in the first force.
        path.assign(1, static_cast<std::uint32_t>(f));
        for (std::size_t i = 0; i < tops.size(); ++i)
            if (tops[i]->id == id) {
                path.push_back(static_cast<std::uint32_t>(i));
                return SiblingLocation{&tops, i};
            }
        if (auto hit = locateIn(tops, id, path)) return hit;
    }
    path.clear();
    return std::nullopt;
}

// Every selection's place, the first of an id kept (as the search above finds it).
void placeAll(const SelectionList& list, std::vector<std::uint32_t>& path,
              std::unordered_map<std::string, std::vector<std::uint32_t>>& places) {
    // The whole level is entered before anything below it, and try_emplace leaves an id already
    // there alone. A duplicate deeper down therefore does not replace the first place.
    for (std::size_t i = 0; i < list.size(); ++i) {
        path.push_back(static_cast<std::uint32_t>(i));
        places.try_emplace(list[i]->id, path);
        path.pop_back();
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->children().empty()) continue;
        path.push_back(static_cast<std::uint32_t>(i));
        placeAll(list[i]->children(), path, places);
        path.pop_back();
    }
}
}  // namespace

// Looks the place up instead of searching the roster. The places are collected once per list
// address and not renewed when the list changes, so each one is tested against the list as it is
// now before it is returned.
std::optional<SiblingLocation> SelectionCounter::heldSiblingPlace(const ArmyList& list, const std::string& id) const {
    SiblingPlaces& held = siblingPlaces_;
    if (held.list != &list) {
        held.places.clear();
        held.list = &list;
        std::vector<std::uint32_t> path;
        for (std::size_t f = 0; f < list.forces().size(); ++f) {
            path.assign(1, static_cast<std::uint32_t>(f));
            placeAll(list.forces()[f]->selections, path, held.places);
        }
    }
    const auto it = held.places.find(id);
    // A usable place has at least the force and one position.
    if (it == held.places.end() || it->second.size() < 2) return std::nullopt;
    const std::vector<std::uint32_t>& path = it->second;
    if (path[0] >= list.forces().size()) return std::nullopt;
    const SelectionList* siblings = &list.forces()[path[0]]->selections;
    // Follows the positions between the first and the last: for {0, 2, 1} it goes from the first
    // force's units into the children of the third. Each one is checked against the present size,
    // since the list may have shrunk.
    for (std::size_t step = 1; step + 1 < path.size(); ++step) {
        if (path[step] >= siblings->size()) return std::nullopt;
        siblings = &(*siblings)[path[step]]->children();
    }
    const std::size_t position = path.back();
    // Another selection may have moved into the position, so the id has to agree as well.
    if (position >= siblings->size() || (*siblings)[position]->id != id) return std::nullopt;
    return SiblingLocation{siblings, position};
}

// Returns the list that holds the selection and its position there. The pointer leads into the
// roster and must not be used after that list has been changed or freed.
std::optional<SiblingLocation> SelectionCounter::locateSelectionSiblings(const Selection& selection) const {
    markUnrepeatable();
    const ArmyList* list = host_.armyList();
    if (!list) return std::nullopt;
    // An empty id does not identify a selection, so it is searched for directly and its place is
    // not kept.
    if (selection.id.empty()) {
        std::vector<std::uint32_t> path;
        return locateInList(*list, selection.id, path);
    }
    if (auto held = heldSiblingPlace(*list, selection.id)) return held;
    // Not where it was (or new): looked for as it always was, and its place kept for next time.
    std::vector<std::uint32_t> path;
    auto found = locateInList(*list, selection.id, path);
    // Replaces an outdated place or adds a new one. The call above has already tied the held
    // places to this list, so the path belongs to the right one.
    if (found) siblingPlaces_.places.insert_or_assign(selection.id, std::move(path));
    return found;
}

}  // namespace tallyhorn
