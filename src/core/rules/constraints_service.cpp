/*
 * Checks an army list against the limits its game data sets and gives back the broken ones with
 * their texts. Control runs from the list to its forces and then to their top-level units, where
 * one walk follows the unit's catalogue entry through options, groups, links and categories, and a
 * second pass starts from the taken selections to find required options that are missing. Both
 * append to one shared vector, and positions in it serve to take back a hidden part's reports and
 * to merge force-wide ones. The list, profile, memo and collected modifiers are held in members
 * for one validation and cleared on the way out.
 */
#include "core/roster/entry_path.h"
#include "core/rules/constraints_service.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/gamedata/catalogue.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/force.h"
#include "core/roster/points_limit.h"
#include "core/roster/selection.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/attached_leader_limit.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/cost_totals.h"
#include "core/rules/points_cost.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/entry_associations.h"
#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

using Path = std::vector<std::string>;

std::string_view lastSegment(std::string_view path) { return EntryPath::lastOf(path); }

// An empty `part` is found in any text, so an empty id passed here matches every path.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Takes any indexable container of strings or views, so it serves both the owning `Path` and the
// walk's stack of views. An empty path gives an empty string.
template <typename Names>
std::string joinPath(const Names& path, std::string_view separator = " > ") {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += separator;
        out += path[i];
    }
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at every position and the loop would not end.
    if (from.empty()) return;
    // The search goes on behind the inserted text, so a replacement that itself contains `from`,
    // such as a unit whose name holds "{this}", is not replaced again.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// Stands for "nothing taken": its number is 0, and the walk knows it by its empty id. It is one
// object that lives as long as the program, so pointers and references to it stay valid after the
// caller returns.
const Selection& placeholderSelection() {
    static const Selection placeholder = [] {
        Selection s;
        s.number = 0;
        return s;
    }();
    return placeholder;
}

// Gives the cost of one selection alone, without its number or its children. The first cost of
// that name decides, and a value that does not parse counts as 0.
double firstCostValue(const Selection& s, std::string_view costName) {
    if (!s.costs) return 0.0;
    for (const auto& c : *s.costs)
        if (c.name == costName) return rules_numbers::parseDecimal(c.value).value_or(0.0);
    return 0.0;
}

// Cost total with numbers above 1 multiplying, children added unmultiplied.
double forceCostTotalRaw(const std::vector<const Selection*>& selections, std::string_view costName) {
    // A selection of number 3 costing 20 with a child costing 5 gives 3 * 20 + 5 = 65: the
    // parent's number does not multiply the child.
    double total = 0.0;
    for (const Selection* s : selections) {
        // Numbers of 0 and 1 both count the cost once.
        const double times = s->number > 1 ? static_cast<double>(s->number) : 1.0;
        total += firstCostValue(*s, costName) * times;
        std::vector<const Selection*> children;
        for (const auto& c : s->children()) children.push_back(c.get());
        total += forceCostTotalRaw(children, costName);
    }
    return total;
}

// Adds the numbers of the matching selections at any depth, the given one included. A number is
// not multiplied by its parent's: matches numbered 2 and 1 give 3 even below a parent of number 5.
std::int64_t countMatchingSubselections(const Selection& s, std::string_view entryId) {
    std::int64_t n = lastSegment(s.entryId) == entryId ? s.number : 0;
    for (const auto& c : s.children()) n += countMatchingSubselections(*c, entryId);
    return n;
}

// A group path that merely holds the id counts, so a choice made from a group nested in this one
// counts for the outer group too.
std::int64_t countGroupSelections(const Selection& s, std::string_view groupId) {
    std::int64_t n = contains(s.entryGroupId, groupId) ? s.number : 0;
    for (const auto& c : s.children()) n += countGroupSelections(*c, groupId);
    return n;
}

bool hasCategory(const Selection& s, std::string_view entryId) {
    if (!s.categories) return false;
    for (const auto& c : *s.categories)
        if (c.entryId == entryId) return true;
    return false;
}

// A selection named "warlord", in any letter case, gives its own number and ends the descent
// there, so nothing below it is counted a second time.
std::int64_t warlordCount(const Selection& s) {
    if (equalsIgnoringAsciiCase(s.name, "warlord")) return s.number;
    std::int64_t n = 0;
    for (const auto& c : s.children()) n += warlordCount(*c);
    return n;
}

// The entry links the walk reaches, resolved once per load of the game data: a link's target
// with the link merged in depends on the data alone, and each resolution copies an entry. Keyed
// on the list that holds the link and its place there; the list is held so that its address
// cannot be taken by another while the answer lives.
struct ResolvedLinkStore {
    // `groupOnly` is part of the key because one link is resolved both as an entry and as a group,
    // and the two answers differ.
    struct Key {
        const void* list = nullptr;
        std::size_t at = 0;
        bool groupOnly = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>{}(k.list) ^ (k.at * 0x9e3779b97f4a7c15ULL) ^ static_cast<std::size_t>(k.groupOnly);
        }
    };
    struct Held {
        SharedList<EntryLink> list;
        LinkTarget target;
    };
    // More answers than any catalogue's links: lists made afresh by a caller outside the walk
    // are let go of at the next validation.
    static constexpr std::size_t kMostHeld = 200000;
    std::unordered_map<Key, Held, KeyHash> byLink;

    // What the walk below a group can report, from the data alone. `quiet`: nothing, while no
    // selection of the unit is of one of `entryIds` and none was picked from one of `groupIds`
    // (the groups below with limits, all of them maxima counted under their parent).
    // `asksMinimum`: some option below has a minimum under its parent, which the check of missing
    // options looks for. Held with the group's lists, so that another group at the same address
    // is told apart.
    struct Reach {
        SharedList<Constraint> constraints;
        SharedList<Modifier> modifiers;
        SharedList<SelectionEntry> entries;
        SharedList<SelectionEntryGroup> groups;
        SharedList<EntryLink> links;
        bool quiet = true;
        bool asksMinimum = false;
        std::vector<std::string> entryIds;
        std::vector<std::string> groupIds;
        // Compares which lists the group holds, not what is in them, so the test costs a few
        // pointer comparisons. It can rely on that because the record keeps its lists alive, so
        // their identities cannot pass to other lists meanwhile.
        bool heldFor(const SelectionEntryGroup& g) const {
            return constraints.identity() == g.constraints.identity() && modifiers.identity() == g.modifiers.identity() &&
                   entries.identity() == g.selectionEntries.identity() &&
                   groups.identity() == g.selectionEntryGroups.identity() && links.identity() == g.entryLinks.identity();
        }
    };
    std::unordered_map<const SelectionEntryGroup*, Reach> byGroup;
    // The groups whose answer is being worked out at the moment, outermost to innermost. Meeting
    // one of them again means that the group reaches itself.
    std::unordered_set<const SelectionEntryGroup*> reaching;

    const Reach& reach(SharedEntryIndex& index, const SelectionEntryGroup& group);

    const LinkTarget& resolve(SharedEntryIndex& index, const SharedList<EntryLink>& links, std::size_t at,
                              bool groupOnly) {
        const Key key{links.identity(), at, groupOnly};
        if (auto it = byLink.find(key); it != byLink.end()) return it->second.target;
        LinkTarget target = groupOnly ? index.getSelectionEntryFromEntryLink(links[at], {.allowGroups = true, .groupOnly = true})
                                      : index.getSelectionEntryFromEntryLink(links[at]);
        // Callers hold one answer while asking for the next, even through a whole recursive walk.
        // This works because an unordered_map does not move its elements when it grows; a
        // container that does would leave those references dangling.
        return byLink.emplace(key, Held{links, std::move(target)}).first->second.target;
    }
};

bool mayRequireUnderParent(const SharedList<Constraint>& constraints);

// Works out a group's answer from the bottom up: its own limits and error modifiers first, then
// its entries, its groups and what its links reach. Groups below store their own answers on the
// way, so one reached by several links is a look-up the next time. The answer comes from the data
// alone and must not depend on any selection.
const ResolvedLinkStore::Reach& ResolvedLinkStore::reach(SharedEntryIndex& index, const SelectionEntryGroup& group) {
    if (auto it = byGroup.find(&group); it != byGroup.end() && it->second.heldFor(group)) return it->second;
    Reach r;
    r.constraints = group.constraints;
    r.modifiers = group.modifiers;
    r.entries = group.selectionEntries;
    r.groups = group.selectionEntryGroups;
    r.links = group.entryLinks;
    // A group below itself through its links: judged the long way.
    if (!reaching.insert(&group).second) {
        // Both flags take the value that makes the later passes look for themselves. The outer
        // call for the same group inherits them through `addGroup` and then overwrites this
        // provisional record with its own.
        r.quiet = false;
        r.asksMinimum = true;
        return byGroup.insert_or_assign(&group, std::move(r)).first->second;
    }
    // Only groups with limits put their id on the list, since a pick from a group without limits
    // can break nothing of that group's own. Without an id there is nothing to look up in the
    // unit, so such a group is walked.
    if (!group.constraints.empty()) {
        if (group.id.empty()) r.quiet = false;
        r.groupIds.push_back(group.id);
    }
    // With nothing picked the count is 0, which passes a max of 0 or more, and a negative value
    // means no limit. A min of 1 would fail at 0, and other scopes, associations and the named
    // constraint id take their count from somewhere other than the picks, so any of those makes
    // the group one to walk.
    for (const auto& c : group.constraints)
        if (c.type != "max" || (c.scope != "parent" && c.scope != "self") || c.field == "associations" ||
            c.traverseAssociationGroup || c.id == "c5a2-0842-57e9-1ab9")
            r.quiet = false;
    // An error modifier reports when its conditions hold, whether or not anything was picked from
    // the group.
    for (const auto& m : group.modifiers)
        if (m.type == "add" && m.field == "error") r.quiet = false;
    auto addEntry = [&](const SelectionEntry& e) {
        if (e.hidden) return;
        if (e.id.empty() || e.id.find(':') != std::string::npos) r.quiet = false;
        // An untaken "Warlord" entry is still checked by `validateEntryRecursive` when it has a
        // limit in scope "parent", so the lack of a selection does not prove silence here.
        if (e.name == "Warlord")
            for (const auto& c : e.constraints)
                if (c.scope == "parent") r.quiet = false;
        // The entry's own id is enough, and its options are not looked into: the walk turns back
        // at an entry without a selection, so nothing below it can report.
        r.entryIds.push_back(e.id);
    };
    auto addGroup = [&](const SelectionEntryGroup& g) {
        if (g.hidden) return;
        const Reach& below = reach(index, g);
        // A group is quiet only when the groups below it are quiet as well. Their ids are carried
        // up, so one look at the outer group settles the whole subtree.
        r.quiet = r.quiet && below.quiet;
        r.asksMinimum = r.asksMinimum || below.asksMinimum;
        r.entryIds.insert(r.entryIds.end(), below.entryIds.begin(), below.entryIds.end());
        r.groupIds.insert(r.groupIds.end(), below.groupIds.begin(), below.groupIds.end());
    };
    for (const auto& e : group.selectionEntries) {
        addEntry(e);
        // Set for a hidden entry too. That merely makes the pass for missing options look into the
        // group, and `checkMissingEntry` turns hidden entries away itself.
        if (!e.id.empty() && mayRequireUnderParent(e.constraints)) r.asksMinimum = true;
    }
    for (const auto& g : group.selectionEntryGroups) addGroup(g);
    for (std::size_t at = 0; at < group.entryLinks.size(); ++at) {
        const EntryLink& l = group.entryLinks[at];
        // Tried as an entry first and as a group second, the order `validateEntryLinks` follows.
        // The two must agree, or a group could be called quiet while the walk finds something to
        // report in it.
        const LinkTarget& asEntry = resolve(index, group.entryLinks, at, false);
        if (auto* e = std::get_if<SelectionEntry>(&asEntry); e && !e->id.empty()) {
            addEntry(*e);
        } else {
            const LinkTarget& asGroup = resolve(index, group.entryLinks, at, true);
            if (auto* g = std::get_if<SelectionEntryGroup>(&asGroup); g && !g->id.empty()) addGroup(*g);
        }
        // The check of missing options resolves links its own way: any minimum on the link or
        // its targets, or a link to a group, counts.
        if (l.hidden) continue;
        if (l.type == "selectionEntryGroup" || mayRequireUnderParent(l.constraints)) r.asksMinimum = true;
        if (const auto& all = index.entryIndex(); all.count(l.targetId))
            for (const SelectionEntry* t : all.at(l.targetId))
                if (mayRequireUnderParent(t->constraints)) r.asksMinimum = true;
        if (auto* e = std::get_if<SelectionEntry>(&asEntry); e && mayRequireUnderParent(e->constraints)) r.asksMinimum = true;
    }
    // The group leaves the stack once it is done, so that a second link to it from elsewhere is
    // not taken for a cycle.
    reaching.erase(&group);
    return byGroup.insert_or_assign(&group, std::move(r)).first->second;
}

// The unit itself comes first, followed by its attachment partners, so a total over the result
// includes the unit's own costs.
std::vector<const Selection*> withPartners(const ArmyList& list, const Selection& top) {
    std::vector<const Selection*> group{&top};
    for (const Selection* p : AttachedBuffService::attachmentPartners(list, top)) group.push_back(p);
    return group;
}

}  // namespace

// ---- Owners and walks -----------------------------------------------------------------------

struct ConstraintsService::Owner {
    // What a set of limits belongs to. Just one of the three pointers is set, and the accessors
    // fall through to `category` without testing it, so an Owner with none set must not be asked
    // for anything.
    const SelectionEntry* entry = nullptr;
    const SelectionEntryGroup* group = nullptr;
    const CategoryEntry* category = nullptr;

    const CompactString& id() const { return entry ? entry->id : group ? group->id : category->id; }
    const std::string& name() const { return entry ? entry->name : group ? group->name : category->name; }
    const SharedList<Modifier>& modifiers() const {
        return entry ? entry->modifiers : group ? group->modifiers : category->modifiers;
    }
};

// What the walk of one top-level unit works on. `out`, `forceWide` and `costTotals` are shared
// with the force's other units, so positions in `out` do not start at 0 for each unit. The two
// look-up maps hold views into this unit's ids and are filled once, so the tree must not change
// while a Walk lives.
struct ConstraintsService::Walk {
    const ArmyList& list;
    const Force& force;
    const Selection& top;
    RulesEngine& engine;
    std::vector<ConstraintViolation>& out;
    // Positions in `out` of reports that stand for the whole force (a top-level entry's limit in
    // scope "parent"): merged across the force like force-scope ones.
    std::unordered_set<std::size_t>& forceWide;
    // The force's totals of a cost field, by what they count: each summed once per validation,
    // not once per selection that asks.
    std::unordered_map<std::string, std::int64_t>& costTotals;
    // The unit's entry ids' ends and picked-from group ids' parts, by length, made when first
    // asked: whether a part of the data reaches into the unit is a look-up, not a search.
    std::unordered_map<std::size_t, std::unordered_set<std::string_view>> entryEnds = {};
    std::unordered_map<std::size_t, std::unordered_set<std::string_view>> groupParts = {};

    // Whether a selection of the unit (the unit too) has an entry id ending with `id`.
    bool takes(std::string_view id) {
        // One set serves all ids of the same length and is filled the first time that length is
        // asked for. For a three-character id, the entry id "a::bcd" puts "bcd" into the set.
        const auto [found, fresh] = entryEnds.try_emplace(id.size());
        auto& parts = found->second;  // a reference the lambda can capture (not every compiler captures a structured binding)
        if (fresh) {
            auto add = [&](const Selection& s, auto& self) -> void {
                // Ids shorter than the one asked for cannot end with it, and skipping them keeps
                // the subtraction from wrapping below zero.
                if (s.entryId.size() >= id.size()) parts.insert(std::string_view(s.entryId).substr(s.entryId.size() - id.size()));
                for (const auto& c : s.children()) self(*c, self);
            };
            add(top, add);
        }
        return parts.count(id) > 0;
    }
    // Whether a selection of the unit was picked from a group whose id path holds `id`.
    bool picksFrom(std::string_view id) {
        const auto [found, fresh] = groupParts.try_emplace(id.size());
        auto& parts = found->second;  // a reference the lambda can capture (not every compiler captures a structured binding)
        if (fresh) {
            auto add = [&](const Selection& s, auto& self) -> void {
                const std::string_view g = s.entryGroupId;
                // Stores every stretch of the asked length: for a two-character id, "ab::cd" gives
                // "ab", "b:", "::", ":c" and "cd". The look-up then answers as a substring search
                // would. A path shorter than the id adds nothing.
                for (std::size_t i = 0; i + id.size() <= g.size(); ++i) parts.insert(g.substr(i, id.size()));
                for (const auto& c : s.children()) self(*c, self);
            };
            add(top, add);
        }
        return parts.count(id) > 0;
    }
};

// ---- Constraint value arithmetic ------------------------------------------------------------

std::int64_t ConstraintValueMath::apply(std::int64_t value, std::string_view operation, std::int64_t amount,
                                        std::int64_t repeats) {
    // A modifier that does not fire leaves the value alone, whatever its operation.
    if (repeats <= 0) return value;
    // Repeats add up in one step: 10 with an increment of 5 and 3 repeats gives 25, and a
    // decrement gives -5, since nothing stops the value at 0.
    if (operation == "increment") return value + amount * repeats;
    if (operation == "decrement") return value - amount * repeats;
    // Applied once per repeat: 10 times 2 with 3 repeats goes 20, 40, 80.
    if (operation == "multiply") {
        for (std::int64_t i = 0; i < repeats; ++i) value *= amount;
        return value;
    }
    if (operation == "divide") {
        if (amount == 0) return value;
        // Rounds down after each repeat and not once at the end: 7 divided by 2 twice goes 3, then
        // 1. Negative values go down as well, so -7 divided by 2 gives -4.
        for (std::int64_t i = 0; i < repeats; ++i)
            value = static_cast<std::int64_t>(std::floor(static_cast<double>(value) / static_cast<double>(amount)));
        return value;
    }
    // Any other operation, "set" included, changes nothing here; the callers handle "set"
    // themselves.
    return value;
}

std::int64_t ForceEntryLimit::effective(std::int64_t value, std::string_view constraintId,
                                        const std::vector<Modifier>& modifiers,
                                        const std::function<bool(const Modifier&)>& applies) {
    // Applies the modifiers in the order the data lists them, so a "set" throws away what came
    // before it. From 3, "increment 1" then "set 5" gives 5, while the reverse order gives 6. This
    // differs from `effectiveValues`, where the sets come first. An amount that is not a whole
    // number counts as 0.
    for (const auto& m : modifiers) {
        if (m.field != constraintId || !applies(m)) continue;
        const std::int64_t amount = rules_numbers::parseWholeNumber(m.value).value_or(0);
        value = m.type == "set" ? amount : ConstraintValueMath::apply(value, m.type, amount);
    }
    return value;
}

// ---- Constraint modifiers -------------------------------------------------------------------

const std::vector<SourcedModifier>& ConstraintsService::unitConstraintModifiers(const Selection& context) {
    // Inside a validation nothing in the list changes: each unit's options are collected once,
    // not once for every entry of its tree that has constraints.
    if (list_) {
        // The key is the unit's address, which identifies it only while the list stands still, so
        // the map is emptied when the validation ends.
        auto [at, added] = unitModifiers_.try_emplace(&context);
        if (added) at->second = host_.rules().conditions().collectUnitConstraintModifiersBySource(context);
        return at->second;
    }
    // Outside a validation there is a single slot that the next call overwrites, so the returned
    // reference is good only until then.
    unitModifiersOutside_ = host_.rules().conditions().collectUnitConstraintModifiersBySource(context);
    return unitModifiersOutside_;
}

// Returns one value per constraint in the same order, or an empty vector for no constraints. The
// modifiers that hold are applied in two rounds, first the sets and then the arithmetic, so a
// limit of 3 with "increment 1" and "set 5" becomes 6 in whichever order they are listed.
std::vector<std::int64_t> ConstraintsService::effectiveValues(const SharedList<Constraint>& constraints,
                                                              const Selection& subject, const Owner& owner,
                                                              const Selection& context, bool anchorParentOnTarget) {
    std::vector<std::int64_t> values;
    if (constraints.empty()) return values;
    values.reserve(constraints.size());
    for (const auto& c : constraints) values.push_back(c.value);
    RulesEngine& engine = host_.rules();
    // The owner's modifiers, then the unit's options' modifiers on its constraints, as pointers:
    // most constraints no modifier targets, and a modifier is large to copy.
    const SharedList<Modifier> own = owner.entry   ? flattenModifiers(owner.entry->modifiers, owner.entry->modifierGroups)
                                     : owner.group ? flattenModifiers(owner.group->modifiers, owner.group->modifierGroups)
                                                   : owner.category->modifiers;
    // An owner that is itself a chosen option of the unit also turns up among the unit's
    // modifiers. Its own are already in `own`, so leaving its id out there keeps them from being
    // applied twice.
    const std::string_view excluded = owner.entry ? std::string_view(owner.entry->id) : std::string_view();
    std::vector<const Modifier*> candidates;
    auto targetsAny = [&](const Modifier& m) {
        return std::any_of(constraints.begin(), constraints.end(), [&](const Constraint& c) { return m.field == c.id; });
    };
    // The pointers lead into `own` and into the vector that `unitConstraintModifiers` keeps, so
    // both must stay untouched until the loops below have finished.
    for (const auto& m : own)
        if (targetsAny(m)) candidates.push_back(&m);
    for (const auto& m : unitConstraintModifiers(context))
        if (m.entryId != excluded && targetsAny(m.modifier)) candidates.push_back(&m.modifier);
    if (candidates.empty()) return values;
    // For a group's limits the modifiers are judged as group constraints even when the caller did
    // not ask for it.
    const bool anchor = anchorParentOnTarget || owner.group != nullptr;

    for (std::size_t i = 0; i < constraints.size(); ++i) {
        const Constraint& constraint = constraints[i];
        bool targeted = false;
        for (const Modifier* m : candidates)
            if (m->field == constraint.id) targeted = true;
        // A constraint without an id would match modifiers with an empty field, so it keeps the
        // data's value.
        if (!targeted || constraint.id.empty()) continue;
        std::int64_t value = constraint.value;
        for (const Modifier* m : candidates) {
            // A later set that holds replaces an earlier one, and the unit's options come after
            // the owner's own modifiers, so an option's set wins over the owner's. A value that is
            // not a whole number sets 0. Only these evaluations ask for counting by the last id
            // section.
            if (m->type != "set" || m->field != constraint.id) continue;
            if (engine.conditions().evaluateModifier(*m, subject, context,
                                        {.countLastIdSectionOnly = true, .isGroupConstraint = anchor}))
                value = rules_numbers::parseWholeNumber(m->value).value_or(0);
        }
        for (const Modifier* m : candidates) {
            if (m->field != constraint.id) continue;
            if (m->type != "increment" && m->type != "decrement" && m->type != "multiply" && m->type != "divide") continue;
            const std::int64_t amount = rules_numbers::parseWholeNumber(m->value).value_or(0);
            if (m->repeats.empty()) {
                if (engine.conditions().evaluateModifier(*m, subject, context, {.isGroupConstraint = anchor}))
                    value = ConstraintValueMath::apply(value, m->type, amount);
            } else {
                // The repeats say how often the modifier fires, and its conditions must hold
                // besides. An increment of 1 that fires 3 times takes a limit of 2 to 5; with 0
                // repeats the conditions are not evaluated at all.
                const std::int64_t n = engine.conditions().evaluateRepeat(*m, subject, context, anchor, &context);
                if (n > 0 && engine.conditions().evaluateModifier(*m, subject, context, {.isGroupConstraint = anchor}))
                    value = ConstraintValueMath::apply(value, m->type, amount, n);
            }
        }
        values[i] = value;
    }
    return values;
}

std::vector<Constraint> ConstraintsService::processConstraintModifiersFor(const SharedList<Constraint>& constraints,
                                                                         const Selection& subject, const Owner& owner,
                                                                         const Selection& context,
                                                                         bool anchorParentOnTarget) {
    std::vector<Constraint> result(constraints.begin(), constraints.end());
    const std::vector<std::int64_t> values = effectiveValues(constraints, subject, owner, context, anchorParentOnTarget);
    // Only the values change: ids, types and scopes stay as in the data, so a caller can still
    // tell which constraint each result came from.
    for (std::size_t i = 0; i < values.size(); ++i) result[i].value = values[i];
    return result;
}

// The three overloads differ in which pointer of the Owner they set. That decides whose modifiers
// are read, whose id is left out among the unit's options, and, for a group, that the modifiers
// are judged as group constraints.
std::vector<Constraint> ConstraintsService::processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                                      const Selection& subject,
                                                                      const SelectionEntry& owner,
                                                                      const Selection& context,
                                                                      bool anchorParentOnTarget) {
    Owner o;
    o.entry = &owner;
    return processConstraintModifiersFor(constraints, subject, o, context, anchorParentOnTarget);
}

std::vector<Constraint> ConstraintsService::processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                                      const Selection& subject,
                                                                      const SelectionEntryGroup& owner,
                                                                      const Selection& context,
                                                                      bool anchorParentOnTarget) {
    Owner o;
    o.group = &owner;
    return processConstraintModifiersFor(constraints, subject, o, context, anchorParentOnTarget);
}

std::vector<Constraint> ConstraintsService::processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                                      const Selection& subject,
                                                                      const CategoryEntry& owner,
                                                                      const Selection& context,
                                                                      bool anchorParentOnTarget) {
    Owner o;
    o.category = &owner;
    return processConstraintModifiersFor(constraints, subject, o, context, anchorParentOnTarget);
}

// ---- Counting -------------------------------------------------------------------------------

bool ConstraintsService::isConstraintSatisfied(const Constraint& constraint, std::int64_t count) {
    return satisfiedWith(constraint, constraint.value, count);
}

bool ConstraintsService::satisfiedWith(const Constraint& constraint, std::int64_t value, std::int64_t count) {
    // A negative value means no limit: a max of -1 passes at any count. A type other than "min",
    // "max" and "exactly" passes as well.
    if (value < 0) return true;
    if (constraint.type == "min") return count >= value;
    if (constraint.type == "max") return count <= value;
    if (constraint.type == "exactly") return count == value;
    return true;
}

// Tells a limit on a cost from a limit on selections. A name comes back for points, detachment
// points and "Enhancements"; for any other field, including the system's other cost types, the
// result is empty and `countFor` counts selections.
std::optional<std::string> ConstraintsService::costFieldName(std::string_view field) const {
    const GameSystem* system = host_.gameSystem();
    if (field == PointsCost::typeIdOf(system)) return std::string(PointsCost::costNameOf(system));
    if (!system) return std::nullopt;
    for (const auto& type : system->costTypes) {
        if (type.id != field) continue;
        if (CostService::isDetachmentPointsCostName(type.name) || type.name == "Enhancements") return type.name;
    }
    return std::nullopt;
}

std::int64_t ConstraintsService::countFor(Walk& walk, const Constraint& constraint, const Selection& subject,
                                          const Owner& owner, bool groupMode, const SelectionEntryGroup* currentGroup) {
    // A top-level selection's parent is its force: its entry's "parent" limits count there.
    const bool parentIsForce = constraint.scope == "parent" && !groupMode && owner.entry && &subject == &walk.top;
    // A scope naming the force's own entry is that force (a Kill Team 2024 kill team's one
    // Chapter Tactics in its own force).
    const std::string_view forceEntryId = walk.force.entryId.empty() ? std::string_view(walk.force.id) : std::string_view(walk.force.entryId);
    // The force's `entryId` is compared where it has one, else its `id`. The test for an empty id
    // keeps a constraint with an empty scope from being taken for the force.
    const bool forceEntryScope = !forceEntryId.empty() && constraint.scope == forceEntryId;
    const std::string_view scope = parentIsForce || forceEntryScope ? std::string_view("force") : std::string_view(constraint.scope);
    const std::string_view subjectEntry = lastSegment(subject.entryId);
    const std::string groupId = currentGroup ? currentGroup->id.str() : std::string();
    const auto costName = costFieldName(constraint.field);
    std::int64_t count = 0;
    if (scope == "parent" || scope == "self") {
        if (groupMode) {
            // Adds the numbers of the direct children picked from the group, so two choices
            // numbered 2 and 1 count as 3. Choices further down are not the parent's.
            for (const auto& c : subject.children())
                if (contains(c->entryGroupId, groupId)) count += c->number;
        } else {
            // An entry in scope "parent" or "self" is measured by the subject's own number; the
            // caller scales the limit by the parent's number instead.
            count = subject.number;
        }
    } else if (scope == "force" || scope == "roster") {
        // Scope "roster" is counted like "force", within the walk's force. A subject without an
        // entry id, such as the placeholder, counts as 1 without a look at the force.
        if (subjectEntry.empty()) {
            count = 1;
        } else if (!costName) {
            // The id counted is the category's for a category, the group's for a group that
            // includes child selections, and otherwise the subject's entry. For a group without
            // child selections that is the entry of the selection holding its choices.
            const bool children = constraint.includeChildSelections.value_or(false);
            // A category's selections, a group's (with its children) or the entry's, across the force.
            count = walk.engine.counts().forceCount(
                &walk.force, {.kind = ForceCountQuery::Kind::ownerInForce,
                              .childId = owner.category ? owner.category->id.str()
                                         : (owner.group && children) ? owner.group->id.str()
                                                                     : std::string(subjectEntry),
                              .children = children,
                              .owner = owner.category ? 'c' : owner.group ? 'g' : 'e'});
        } else {
            // The prefix keeps a category and an entry with the same id apart, and the cost name
            // keeps two costs of one entry apart.
            std::string key = owner.category ? "c|" + owner.category->id : "e|" + std::string(subjectEntry);
            key += '|';
            key += *costName;
            // A cost total is not among the force counts that a later pass can ask again, so a
            // unit that used one must be validated afresh. The mark is set before the look-up
            // because it belongs to the unit being recorded: a unit that finds the total already
            // summed depends on it just as much.
            walk.engine.counts().markUnrepeatable();
            const auto [at, fresh] = walk.costTotals.try_emplace(std::move(key), 0);
            if (fresh) {
                double total = 0.0;
                // Takes the force's top-level selections only, each with its own cost once; their
                // numbers and their options' costs do not enter.
                for (const auto& s : walk.force.selections) {
                    const bool match =
                        owner.category ? hasCategory(*s, owner.category->id) : s->entryId.ends_with(subjectEntry);
                    if (match) total += firstCostValue(*s, *costName);
                }
                // Rounded once, after summing: 0.4 and 0.4 make 0.8 and count as 1, where rounding
                // each would give 0.
                at->second = roundHalfAway(total);
            }
            count = at->second;
        }
    } else if (scope == "unit") {
        // A group's limit in the unit counts what was chosen from the group anywhere in the unit;
        // the group's subject is the selection holding its choices, which is no choice of it.
        count = groupMode ? countGroupSelections(walk.top, groupId) : countMatchingSubselections(walk.top, subjectEntry);
    } else {
        // Any other scope is taken as an id. It applies when it names the unit's entry or the
        // first non-empty part of the subject's group path, and then counts through the whole
        // unit. Otherwise the count stays 0.
        const bool inScope = scope == lastSegment(walk.top.entryId) || scope == EntryPath::firstNonEmptyOf(subject.entryGroupId);
        if (inScope) count = groupMode ? countGroupSelections(walk.top, groupId) : countMatchingSubselections(walk.top, subjectEntry);
    }
    // This constraint is measured by the subject's own number whatever its scope, so the
    // assignment has to come after the branches above.
    if (constraint.id == "c5a2-0842-57e9-1ab9") count = subject.number;
    // A limit across attached units replaces the count made so far with the cost total of the unit
    // and its partners, options included. Since it reads other units' trees, the unit's record
    // cannot be reused.
    if (constraint.traverseAssociationGroup && costName) {
        walk.engine.counts().markUnrepeatable();
        count = roundHalfAway(forceCostTotalRaw(withPartners(walk.list, walk.top), *costName));
    }
    return count;
}

// ---- Messages -------------------------------------------------------------------------------

std::string plainCountRuleMessage(std::int64_t count, const std::optional<std::string>& groupName, std::int64_t limit,
                                  const std::vector<std::string>& path, std::string_view scope, std::string_view type) {
    // Without a group the limit is the last path name's own. Three taken against a max of 2 gives
    // "Unit > Sword: at most 2, but 3 taken." in scope "parent" and "Sword: at most 2 per force,
    // but 3 taken." in scope "force", where the way to the option is dropped because the limit is
    // not one unit's.
    if (!groupName) {
        const bool forceWide = scope == "roster" || scope == "force";
        const std::string label = forceWide && !path.empty() ? path.back() : joinPath(path);
        const std::string suffix = forceWide ? " per force" : "";
        if (type == "max") {
            if (limit == 1 && forceWide) return fmt::format("{}: one per force, but {} taken.", label, count);
            return fmt::format("{}: at most {}{}, but {} taken.", label, limit, suffix, count);
        }
        if (type == "min") return fmt::format("{}: at least {}{} needed, but {} taken.", label, limit, suffix, count);
        return fmt::format("{}: exactly {}{} needed, but {} taken.", label, limit, suffix, count);
    }
    // A group's message keeps the whole path in every scope and puts the group's name into the
    // sentence. A min of 1 with nothing chosen reads "Unit: Weapons needs a choice."
    const std::string label = joinPath(path);
    if (type == "max") {
        if (limit == 1) return fmt::format("{}: only one {} allowed, but {} chosen.", label, *groupName, count);
        return fmt::format("{}: at most {} {} allowed, but {} chosen.", label, limit, *groupName, count);
    }
    if (type == "min") {
        if (limit == 1 && count == 0) return fmt::format("{}: {} needs a choice.", label, *groupName);
        return fmt::format("{}: {} needs at least {} choices, but has {}.", label, *groupName, limit, count);
    }
    // Reached by any type other than "max" and "min".
    return fmt::format("{}: {} needs exactly {} choices, but has {}.", label, *groupName, limit, count);
}

bool ConstraintsService::isWh40kProfile() const {
    // During a validation the profile of the list being checked counts, which need not be the
    // host's current list. Only outside one is the host's list asked, and without a list the
    // profile for an empty system id is used.
    if (profile_) return profile_->isWh40k();
    const ArmyList* list = host_.armyList();
    return GameProfiles::forSystemId(list ? list->gameSystemId : std::string()).isWh40k();
}

std::string ConstraintsService::generateViolationMessage(const Constraint& constraint, const Path& path,
                                                         std::int64_t count, const SelectionEntryGroup* currentGroup,
                                                         std::string_view countedNoun) {
    // The plain wording has no place for a noun, so a text with one takes this form for any
    // system. A path "Unit" with the group "Weapons", a max of 1 and a count of 2 gives "Unit >
    // Weapons: requires max of 1, but has 2".
    if (isWh40kProfile() || !countedNoun.empty()) {
        std::string text = joinPath(path);
        if (constraint.scope == "force") text += " (in force)";
        if (currentGroup) text += " > " + currentGroup->name;
        text += fmt::format(": requires {} of {}", constraint.type, constraint.value);
        if (!countedNoun.empty()) text += fmt::format(" {}", countedNoun);
        text += fmt::format(", but has {}", count);
        return text;
    }
    return plainCountRuleMessage(count, currentGroup ? std::optional<std::string>(currentGroup->name) : std::nullopt,
                                 constraint.value, path, constraint.scope, constraint.type);
}

// Names what an association limit counts. The constraint's own name for it comes first, then the
// name of the category its `childId` refers to. For "any", an empty id or an id that is no known
// category the result is empty and the message goes without a noun.
std::string ConstraintsService::associationNoun(const Constraint& constraint) {
    if (!constraint.childName.empty()) return constraint.childName;
    if (constraint.childId.empty() || constraint.childId == "any") return {};
    const CategoryEntry* c = host_.rules().index().categoryEntryById(constraint.childId);
    return c ? c->name : std::string();
}

// ---- The walk -------------------------------------------------------------------------------

std::vector<ConstraintViolation> ConstraintsService::validateArmyList(const ArmyList& list, UnitValidationMemo& memo,
                                                                     bool reuse) {
    const SharedGameData& data = host_.sharedData();
    // Other data, or the same lists rebuilt, validate differently.
    const std::uint64_t dataKey = (host_.rules().index().buildCount() << 32) ^ data.generation ^
                                  std::hash<const void*>{}(host_.catalogue()) ^
                                  (std::hash<const void*>{}(host_.gameSystem()) << 1);
    memo.begin(list, dataKey, reuse);
    memo_ = &memo;
    reuseMemo_ = reuse;
    // Clears the pointer on every way out, exceptions included: the memo belongs to the caller,
    // and a later validation without one must not find it here. An exception also skips `finish`,
    // which is reached only after the whole list was validated.
    struct Leave {
        ConstraintsService& s;
        ~Leave() { s.memo_ = nullptr; }
    } leave{*this};
    auto out = validateArmyList(list);
    memo.finish();
    return out;
}

std::vector<ConstraintViolation> ConstraintsService::validateArmyList(const ArmyList& list) {
    RulesHost& host = host_;
    // The profile and the list must be set before the forces are looked at: `validateForce` reads
    // the profile to decide on the Warlord rule, and a set list makes `unitConstraintModifiers`
    // collect each unit's modifiers once.
    profile_ = GameProfiles::forSystemId(list.gameSystemId);
    list_ = &list;
    ResolvedLinkStore& store = host.rules().index().derivedStore<ResolvedLinkStore>();
    // The store is emptied only here, before any walk begins, because the walks hold references
    // into it. Links and groups count together towards the bound.
    if (auto& held = store.byLink; held.size() + store.byGroup.size() > ResolvedLinkStore::kMostHeld) {
        held.clear();
        store.byGroup.clear();
    }
    // Undoes the per-validation state even when an exception leaves the function. The collected
    // modifiers must go because they are keyed by addresses that mean nothing once the list
    // changes.
    struct Clear {
        ConstraintsService& s;
        ~Clear() {
            s.profile_.reset();
            s.list_ = nullptr;
            s.unitModifiers_.clear();
        }
    } clear{*this};

    std::vector<ConstraintViolation> out;
    for (const auto& force : list.forces()) {
        auto v = validateForce(list, *force);
        out.insert(out.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    }

    bool enhancementsCost = false;
    if (const GameSystem* system = host.gameSystem())
        for (const auto& type : system->costTypes)
            if (type.name == "Enhancements") enhancementsCost = true;
    // A unit whose entry already limits "Enhancements" across its attached group is judged by that
    // constraint during the walk, so the general rule must not report the same group again.
    auto skip = [&](const Selection& s) {
        const SelectionEntry& e = host.rules().index().getSharedEntryForSelection(s);
        for (const auto& c : e.constraints)
            if (c.traverseAssociationGroup && costFieldName(c.field) == std::optional<std::string>("Enhancements"))
                return true;
        return false;
    };
    auto enh = attachedGroupEnhancementViolations(list, skip, enhancementsCost);
    out.insert(out.end(), enh.begin(), enh.end());
    // A bodyguard led by more Leaders than their rules allow (a copied leader, an old list).
    for (auto& [unit, message] : AttachedLeaderLimit::excessMessages(list))
        out.push_back({Constraint("max", 1, "associations", "self", false, "attached-leaders-" + unit->id), std::move(message),
                       unit->id});

    // The list's limits on cost types other than points.
    for (const auto& breach : CostTotals::breachedLimits(list, host.gameSystem())) {
        const std::string unit(TextUtils::trim(breach.total.name));
        // A constraint holds whole numbers, so a limit of 2.5 is stored as 2, while the message is
        // formatted from the limit as it was set. The type's id in the constraint id keeps
        // breaches of several cost types apart.
        Constraint c("max", static_cast<std::int64_t>(std::floor(breach.limit)), breach.total.typeId, "roster", false,
                     "cost-limit-" + breach.total.typeId);
        out.push_back({std::move(c), fmt::format("The list has {} {}, over its limit of {}",
                                                 rules_numbers::formatNumber(breach.total.value), unit,
                                                 rules_numbers::formatNumber(breach.limit))});
    }

    // Asked for only once a detachment is chosen, and an empty disposition counts as none.
    if (profile_->requiresDisposition && !selectedDetachmentNames(list).empty() &&
        (!list.disposition || list.disposition->empty()))
        out.push_back({Constraint("min", 1, "selections", "force", false, ""),
                       "A disposition must be selected (exactly one per army)."});

    // A list over its points limit is not legal to play, whatever its units say.
    if (const auto limit = PointsLimit::forList(list)) {
        const CostNames names = CostNames::of(host.gameSystem());
        // Crusade forces are measured by the points they deploy, other lists by their total.
        const std::int64_t total = CostService::isCrusadeForce(list) ? CostService::calculateDeployedPoints(list, names)
                                                                     : CostService::calculateTotalPoints(list, names);
        // Reaching the limit exactly is legal: 2000 of 2000 passes, and 2005 is reported as 5
        // over.
        if (total > *limit) {
            const std::string_view unit = PointsCost::unitOf(host.gameSystem());
            out.push_back({Constraint("max", *limit, std::string(PointsCost::costNameOf(host.gameSystem())),
                                      "roster", false, "points-limit"),
                           fmt::format("Points limit exceeded: {} / {} {} ({} {} over).", total, *limit, unit, total - *limit, unit)});
        }
    }
    return out;
}

std::vector<ConstraintViolation> ConstraintsService::validateForce(const ArmyList& list, const Force& force) {
    // The force's own reports go in first, so the units' reports start behind them. The positions
    // kept below therefore count from the start of `gathered`, not from the first unit.
    std::vector<ConstraintViolation> gathered = validateForceEntryConstraints(force);
    if (profile_ && profile_->requiresWarlord) {
        auto w = validateWarlord(force);
        gathered.insert(gathered.end(), w.begin(), w.end());
    }
    RulesEngine& engine = host_.rules();
    std::unordered_set<std::size_t> forceWide;
    std::unordered_map<std::string, std::int64_t> costTotals;
    // Validation changes nothing: the force-wide counts every selection asks are counted once
    // (already so inside the update passes' read-only run; also so for a caller outside one).
    SelectionCounter& counts = engine.counts();
    // The units' trees as they are now; the force counts are summed from the shares of the
    // units, each counted again only when its tree changed.
    std::vector<std::string> fingerprints;
    // All units are fingerprinted before the first is validated, because a force count asked by
    // the first unit already sums the shares of the later ones and must see them as they are now.
    if (memo_) {
        fingerprints.reserve(force.selections.size());
        for (const auto& s : force.selections) {
            fingerprints.push_back(UnitValidationMemo::fingerprint(*s));
            memo_->setCurrent(s.get(), fingerprints.back());
        }
    }
    // Takes the memo away from the counter again on every way out, so that counts made outside
    // this function do not use its shares.
    struct Shares {
        SelectionCounter& counts;
        ~Shares() { counts.shares = nullptr; }
    } sharing{counts};
    counts.shares = memo_;
    counts.forceCountMemo.runReadOnly([&] {
        for (std::size_t at = 0; at < force.selections.size(); ++at) {
            const auto& s = force.selections[at];
            Walk walk{list, force, *s, engine, gathered, forceWide, costTotals};
            // Without a memo there is nothing to compare with or record, so each unit is simply
            // walked.
            if (!memo_) {
                validateSelection(walk, *s);
                continue;
            }
            // A unit whose tree is as it was and whose force counts still answer as they did
            // breaks the same rules as last time.
            std::string& fingerprint = fingerprints[at];
            const UnitValidationMemo::Unit* held = memo_->find(s.get());
            // The unit's own tree is not enough, since its rules may count other units. Suppose it
            // recorded 3 selections in the force against a max of 3: when another unit brings a
            // fourth, the same query answers 4, and this unit is walked again though nothing in it
            // changed. A record marked unrepeatable read something that cannot be asked again and
            // is not reused. The cheap tests stand before the counting.
            if (reuseMemo_ && held && held->force == &force && !held->reads.unrepeatable &&
                held->fingerprint == fingerprint &&
                std::all_of(held->reads.counts.begin(), held->reads.counts.end(), [&](const UnitReads::Count& c) {
                    return counts.forceCount(c.force, c.query) == c.value;
                })) {
                // Held positions count from the unit's first report. With 5 reports gathered so
                // far, a held position of 1 becomes 6. This must happen before the reports are
                // appended, as that changes the size being added.
                for (std::size_t i : held->forceWide) forceWide.insert(gathered.size() + i);
                gathered.insert(gathered.end(), held->violations.begin(), held->violations.end());
                ++memo_->reused;
                continue;
            }
            UnitValidationMemo::Unit record;
            record.force = &force;
            record.fingerprint = std::move(fingerprint);
            // Marks where this unit's reports begin, so that they can be cut out of the force's
            // shared vector afterwards.
            const std::size_t first = gathered.size();
            {
                // Stops the recording at the end of the block, before `record` is moved into the
                // memo: the counter would otherwise go on writing through a pointer into the
                // moved-from local.
                struct Record {
                    SelectionCounter& counts;
                    ~Record() { counts.recording = nullptr; }
                } recording{counts};
                counts.recording = &record.reads;
                validateSelection(walk, *s);
            }
            // Each count once: the next pass asks each of them again.
            std::unordered_set<std::string> keys;
            // Two reads are the same when both query and force agree, and the first of them is
            // kept. The separator keeps the end of the query's key from running into the address.
            std::erase_if(record.reads.counts, [&](const UnitReads::Count& c) {
                return !keys.insert(c.query.key() + '\x1f' + std::to_string(reinterpret_cast<std::uintptr_t>(c.force)))
                            .second;
            });
            // Copied, not moved, because the merge below still needs the reports in `gathered`.
            record.violations.assign(gathered.begin() + static_cast<std::ptrdiff_t>(first), gathered.end());
            // The set is shared by the force's units, so only positions from `first` on are this
            // unit's. They are stored relative to it, since other units may report more or fewer
            // next time.
            for (std::size_t i : forceWide)
                if (i >= first) record.forceWide.push_back(i - first);
            ++memo_->validated;
            memo_->store(s.get(), std::move(record));
        }
    });
    // A force-wide constraint met through many entries is reported once per force.
    // Over a maximum, the unit named is the last one that counts towards it (in force order,
    // the one that went over), not whichever unit happens to come first.
    std::vector<ConstraintViolation> out;
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < gathered.size(); ++i) {
        auto& v = gathered[i];
        const auto& c = v.constraint;
        // Besides the two force-wide scopes this takes in a top-level entry's limit in scope
        // "parent", which `checkConstraints` noted by position because the scope alone does not
        // show it.
        const bool wide = c.scope == "force" || c.scope == "roster" || forceWide.count(i);
        // Merging goes by constraint id, so reports without one are all kept. Error modifiers are
        // exempt although their scope says "force": each belongs to the unit it was raised for.
        if (wide && !c.id.empty() && !c.id.starts_with("add-error-")) {
            const auto [at, first] = seen.emplace(c.id, out.size());
            if (!first) {
                // Only a max that names a unit is replaced, and the newer report takes the older
                // one's place in the output. If units A, B and C all report the same max, one
                // report remains, where A's stood and naming C.
                if (c.type == "max" && !v.selectionId.empty()) out[at->second] = std::move(v);
                continue;
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Remembers how far the reports and the recorded reads had come before a part of the tree is
// looked at. It must be taken before the part reads anything, or `dropWhenHidden` would leave some
// of that part's reads behind.
ConstraintsService::Mark ConstraintsService::markOf(const Walk& walk) const {
    const UnitReads* reads = walk.engine.counts().recording;
    return {walk.out.size(), reads ? reads->counts.size() : 0, reads && reads->unrepeatable};
}

// Whether a part of a unit's tree is hidden for the unit is judged only once the part reported
// something: most parts report nothing, and their hide conditions are the costliest reads of the
// walk. A hidden part's reports are taken back, and so is what its walk read, so that the unit's
// held validation reads what the old order read: only what hid the part.
template <typename Item>
void ConstraintsService::dropWhenHidden(Walk& walk, const Mark& mark, const Item& item) {
    if (walk.out.size() == mark.reported) return;
    UnitReads* reads = walk.engine.counts().recording;
    const std::size_t walked = reads ? reads->counts.size() : 0;
    const bool walkedUnrepeatable = reads && reads->unrepeatable;
    // The flag goes back to what it was before the part was walked, so that the hide check can set
    // it on its own account. If the part turns out to be visible, the walk's own mark is added
    // again.
    if (reads) reads->unrepeatable = mark.unrepeatable;
    const bool hidden = walk.engine.conditions().isEntryHidden(item, &walk.top);
    if (!hidden) {
        if (reads) reads->unrepeatable = reads->unrepeatable || walkedUnrepeatable;
        return;
    }
    // Removes just the reads of the part's walk and leaves those the hide check appended after
    // them, since the unit's result now depends on what hid the part. With 4 reads at the mark, 9
    // after the walk and 11 after the check, places 4 to 8 go and 6 reads remain.
    if (reads)
        reads->counts.erase(reads->counts.begin() + static_cast<std::ptrdiff_t>(mark.reads),
                            reads->counts.begin() + static_cast<std::ptrdiff_t>(walked));
    walk.out.resize(mark.reported);
    // Positions past the cut would otherwise point at whatever report takes that place next and
    // make it count as force-wide.
    std::erase_if(walk.forceWide, [&](std::size_t at) { return at >= mark.reported; });
}

void ConstraintsService::validateSelection(Walk& walk, const Selection& top) {
    const SelectionEntry& entry = walk.engine.index().getSharedEntryForSelection(top);
    // An entry without an id has no rules to check, so the unit reports nothing here.
    if (entry.id.empty()) return;
    PathView path;
    PathView idPath;
    validateEntryRecursive(walk, entry, path, idPath);
    validateMissingRequired(walk, top, Path{});
    // The categories named by the entry's links are checked in the walk. What is left are
    // categories the selection carries without such a link, and these are turned into links here
    // so that the same check serves them without reporting any category twice.
    if (top.categories) {
        std::vector<CategoryLink> extra;
        for (const auto& c : *top.categories) {
            if (c.entryId.empty()) continue;
            bool linked = false;
            for (const auto& l : entry.categoryLinks)
                if (l.targetId == c.entryId) linked = true;
            if (linked) continue;
            CategoryLink l;
            l.targetId = c.entryId;
            l.id = c.id;
            l.primary = c.primary;
            l.name = c.name;
            extra.push_back(std::move(l));
        }
        if (!extra.empty()) {
            PathView unit{top.name};
            validateCategoryLinks(walk, extra, unit);
        }
    }
    validateAttachmentRequirement(walk, top, entry);
}

namespace {

// Pushes a name onto a walk's path for one level of the walk, unless the level above pushed the
// same one (an entry and the link that reaches it share a name).
struct PathLevel {
    // The stack holds views, so the name must outlive the level. Levels have to end in reverse
    // order of their beginning, as nested scopes do, because the destructor pops whatever is on
    // top.
    std::vector<std::string_view>& stack;
    bool pushed;
    PathLevel(std::vector<std::string_view>& s, std::string_view name)
        : stack(s), pushed(s.empty() || s.back() != name) {
        if (pushed) stack.push_back(name);
    }
    ~PathLevel() {
        if (pushed) stack.pop_back();
    }
    PathLevel(const PathLevel&) = delete;
    PathLevel& operator=(const PathLevel&) = delete;
};

// Whether `text` ends with the parts joined by "::", without joining them.
bool endsWithJoined(std::string_view text, std::span<const std::string_view> parts) {
    // Goes from the last part to the first. For "a::b::c" and the parts "b" and "c" it strips "c",
    // then "::", then "b" and answers yes. What stands before the first part is not looked at, so
    // "xb::c" matches too. No parts at all match any text.
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (!text.ends_with(parts[i])) return false;
        text.remove_suffix(parts[i].size());
        if (i == 0) break;
        if (!text.ends_with("::")) return false;
        text.remove_suffix(2);
    }
    return true;
}

// Looks at the selection before its children and at the children in order, so the match found is
// the first in depth-first order and may be the given selection itself.
const Selection* firstEndingWith(const Selection& s, std::span<const std::string_view> parts) {
    if (endsWithJoined(s.entryId, parts)) return &s;
    for (const auto& c : s.children())
        if (const Selection* f = firstEndingWith(*c, parts)) return f;
    return nullptr;
}

}  // namespace

// Finds the selection that stands for the entry, checks the entry's limits against it and goes on
// to options, groups, links and categories. `linkId` is the id of the link the entry was reached
// through, and is passed on only by `validateEntryLinks`.
void ConstraintsService::validateEntryRecursive(Walk& walk, const SelectionEntry& entry, PathView& path,
                                                PathView& idPath, std::string_view linkId) {
    if (entry.hidden) return;
    const Mark mark = markOf(walk);
    // Asked before the name is pushed, as the path is not empty afterwards.
    const bool atUnit = path.empty();
    const PathLevel name(path, entry.name);
    const PathLevel id(idPath, entry.id);

    const Selection* parent = nullptr;
    // For the unit itself the parent stays null. Its limits are then not scaled, since the
    // parent's number passed on below is 1.
    if (!atUnit) parent = &findParentSelection(walk.top, entry.id, idPath, path, false);

    const Selection* subject = &placeholderSelection();
    if (walk.top.entryId.ends_with(entry.id)) {
        subject = &walk.top;
    } else if (parent) {
        // Looks at direct children only, under the found parent first and then right below the
        // unit. When neither has the entry, the subject stays the placeholder, which means that it
        // was not taken.
        auto firstChild = [&](const Selection& s) -> const Selection* {
            for (const auto& c : s.children())
                if (c->entryId.ends_with(entry.id)) return c.get();
            return nullptr;
        };
        const Selection* found = firstChild(*parent);
        if (!found) found = firstChild(walk.top);
        if (found) subject = found;
    }
    // An entry that was not taken ends the walk here along with everything below it. The exception
    // is a "Warlord" with a limit in scope "parent" under a parent that was taken: it goes on with
    // the placeholder and is counted as 0.
    if (subject->id.empty()) {
        bool parentScoped = false;
        for (const auto& c : entry.constraints)
            if (c.scope == "parent") parentScoped = true;
        if (!(entry.name == "Warlord" && parentScoped && parent && !parent->id.empty())) return;
    }

    // An entry reached through a link whose limits are not shared with the target's other links
    // (a front and a rear mount of one weapon, each with its own limit) counts only what was
    // taken through its own link.
    const Selection* linkSubject = nullptr;
    // `linkSubject` can end in three ways: null when no limit belongs to the link alone, a
    // selection taken through this link, or the placeholder when the entry was taken through
    // another link only. `checkConstraints` passes over the link's own limits in the last case.
    if (!linkId.empty() && !subject->id.empty() &&
        std::any_of(entry.constraints.begin(), entry.constraints.end(), [](const Constraint& c) { return !c.shared; })) {
        // The link's id right before the entry's tells two links to one target apart: for link
        // "L1" and entry "E" an id ending in "L1::E" matches and one ending in "L2::E" does not.
        const std::string_view parts[] = {linkId, entry.id.view()};
        auto throughLink = [&](const Selection& s) -> const Selection* {
            for (const auto& c : s.children())
                if (endsWithJoined(c->entryId, parts)) return c.get();
            return nullptr;
        };
        linkSubject = parent ? throughLink(*parent) : nullptr;
        if (!linkSubject) linkSubject = throughLink(walk.top);
        if (!linkSubject) linkSubject = &placeholderSelection();
    }

    Owner owner;
    owner.entry = &entry;
    checkConstraints(walk, entry.constraints, *subject, owner, false, path, nullptr, parent ? parent->number : 1, linkSubject);
    for (const auto& child : entry.selectionEntries) validateEntryRecursive(walk, child, path, idPath);
    for (const auto& g : entry.selectionEntryGroups) validateGroupRecursive(walk, g, idPath, path);
    validateEntryLinks(walk, entry.entryLinks, idPath, path);
    // Only an option that is taken counts towards its categories: an untaken Warlord option
    // must not be named for the list's Warlord count.
    if (!entry.categoryLinks.empty() && !subject->id.empty())
        validateCategoryLinks(walk, entry.categoryLinks.items(), path);
    // Comes last so that the mark covers the reports of the entry and of everything below it.
    // Moved further up, it would leave a hidden entry's options reported.
    dropWhenHidden(walk, mark, entry);
}

void ConstraintsService::validateGroupRecursive(Walk& walk, const SelectionEntryGroup& group, PathView& idPath,
                                                PathView& path) {
    if (group.hidden) return;
    // A group that nothing of the unit was picked from, with no limit that an empty pick breaks,
    // reports nothing, hidden or not: neither its hide conditions nor its options are looked at.
    {
        SharedEntryIndex& index = walk.engine.index();
        const ResolvedLinkStore::Reach& reach = index.derivedStore<ResolvedLinkStore>().reach(index, group);
        if (reach.quiet && std::none_of(reach.entryIds.begin(), reach.entryIds.end(), [&](const std::string& id) { return walk.takes(id); }) &&
            std::none_of(reach.groupIds.begin(), reach.groupIds.end(), [&](const std::string& id) { return walk.picksFrom(id); }))
            return;
    }
    // Unlike an entry, a group is asked before its options are walked, and a hidden one is left
    // with everything in it. The test for quiet groups stands above because this question is the
    // costlier one.
    if (walk.engine.conditions().isEntryHidden(group, &walk.top)) return;
    // The group puts neither its name nor its id on the paths. The entries in it therefore look
    // for their parent by the ids of the enclosing entries alone, and the group's name reaches the
    // messages through `currentGroup`.
    const Selection& parent = findParentSelection(walk.top, group.id, idPath, path, true);
    Owner owner;
    owner.group = &group;
    checkConstraints(walk, group.constraints, parent, owner, true, path, &group, parent.number);
    for (const auto& e : group.selectionEntries) validateEntryRecursive(walk, e, path, idPath);
    for (const auto& g : group.selectionEntryGroups) validateGroupRecursive(walk, g, idPath, path);
    validateEntryLinks(walk, group.entryLinks, idPath, path);
}

void ConstraintsService::validateEntryLinks(Walk& walk, const SharedList<EntryLink>& links, PathView& idPath,
                                            PathView& path) {
    if (links.empty()) return;
    SharedEntryIndex& index = walk.engine.index();
    ResolvedLinkStore& resolved = index.derivedStore<ResolvedLinkStore>();
    for (std::size_t at = 0; at < links.size(); ++at) {
        const LinkTarget& asEntry = resolved.resolve(index, links, at, false);
        if (auto* e = std::get_if<SelectionEntry>(&asEntry); e && !e->id.empty()) {
            // The link's id goes along so that limits not shared between links can be counted for
            // this link alone.
            validateEntryRecursive(walk, *e, path, idPath, links[at].id.view());
            continue;
        }
        const LinkTarget& asGroup = resolved.resolve(index, links, at, true);
        if (auto* g = std::get_if<SelectionEntryGroup>(&asGroup); g && !g->id.empty())
            validateGroupRecursive(walk, *g, idPath, path);
    }
}

void ConstraintsService::validateCategoryLinks(Walk& walk, std::span<const CategoryLink> links, PathView& path) {
    for (const auto& l : links) {
        const CategoryEntry* category = walk.engine.index().categoryEntryById(l.targetId);
        if (!category || category->constraints.empty()) continue;
        // Pushed and popped by hand, without the test for equal names: a category named like its
        // unit still appears as a level of its own in the message.
        path.push_back(category->name);
        Owner owner;
        owner.category = category;
        // The unit is the subject even when an option brings the category, and the limit is not
        // scaled by any number.
        checkConstraints(walk, category->constraints, walk.top, owner, false, path, nullptr, 1);
        path.pop_back();
    }
}

// Finds the selection that holds the owner, trying looser and looser matches: by the path of ids,
// by the name of the enclosing entry, then by any selection that has the owner right below it. If
// all fail, the unit stands in, so callers get a usable selection in every case.
const Selection& ConstraintsService::findParentSelection(const Selection& top, std::string_view ownerId,
                                                         const PathView& idPath, const PathView& path,
                                                         bool groupConstraint) {
    std::span<const std::string_view> keyParts(idPath);
    // An entry has already pushed its own id, which must go to leave its parent's path; a group
    // pushed none. With the ids U, S and W, the entry W looks for a selection ending in "U::S",
    // and a group inside W for one ending in "U::S::W".
    if (!groupConstraint && !keyParts.empty()) keyParts = keyParts.first(keyParts.size() - 1);
    if (const Selection* found = firstEndingWith(top, keyParts)) return *found;

    if (!path.empty()) {
        // The last name is the entry's own, so the one before it names the entry around it; a path
        // with a single name has just that one to offer.
        const std::string_view name = path.size() >= 2 ? path[path.size() - 2] : path.back();
        for (const auto& c : top.children()) {
            if (c->name != name) continue;
            // A child that is the owner itself, or was picked from it, cannot be its parent even
            // when the names agree.
            if (lastSegment(c->entryId) == ownerId) continue;
            if (!c->entryGroupId.empty() && lastSegment(c->entryGroupId) == ownerId) continue;
            if (!c->id.empty())
                for (const auto& g : c->children())
                    if (lastSegment(g->entryId) == ownerId) return *c;
            // Only the first fitting child of that name is tried. If it does not hold the owner,
            // the search by ids below takes over.
            break;
        }
    }
    auto inPath = [&](std::string_view name) { return std::find(path.begin(), path.end(), name) != path.end(); };
    auto holdsOwner = [&](const Selection& c) { return contains(c.entryId, ownerId) || contains(c.entryGroupId, ownerId); };
    // The unit is preferred when one of its direct children comes from the owner. The name must
    // also be on the path, here and in the search below, so that a like option in another branch
    // does not lend its parent.
    for (const auto& c : top.children())
        if (holdsOwner(*c) && inPath(top.name)) return top;
    // Goes depth first and gives the selection whose direct child holds the owner, not that child.
    std::function<const Selection*(const Selection&)> below = [&](const Selection& s) -> const Selection* {
        for (const auto& c : s.children()) {
            bool has = false;
            for (const auto& g : c->children())
                if (holdsOwner(*g)) has = true;
            if (has && inPath(c->name)) return c.get();
            if (const Selection* f = below(*c)) return f;
        }
        return nullptr;
    };
    if (const Selection* f = below(top)) return *f;
    return top;
}

// Reports one owner's broken limits and then the error modifiers whose conditions hold. The
// subject is the owner's selection, or for a group the selection holding its choices.
// `parentNumber` scales limits in scope "parent", and `linkSubject` replaces the subject for
// limits that are not shared.
void ConstraintsService::checkConstraints(Walk& walk, const SharedList<Constraint>& constraints,
                                          const Selection& subject, const Owner& owner, bool groupMode,
                                          const PathView& path, const SelectionEntryGroup* currentGroup,
                                          std::int64_t parentNumber, const Selection* linkSubject) {
    if (!constraints.empty()) {
        // The limits under their modifiers; a constraint is copied only into what it reports.
        const std::vector<std::int64_t> values = effectiveValues(constraints, subject, owner, walk.top, false);
        auto reported = [](const Constraint& c, std::int64_t value) {
            Constraint out = c;
            out.value = value;
            return out;
        };
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Constraint& constraint = constraints[i];
            std::int64_t value = values[i];
            // `checkMissingEntry` leaves out the same constraint id, so a change to this exception
            // has to be made in both places.
            if (constraint.id == "c312-7a4e-3c9e-d35a" || constraint.field == "716d-91b7-d55a-1022") continue;
            if (groupMode && constraint.type == "max" && (value == 0 || value == 1) &&
                currentGroup && contains(currentGroup->name, "Detachment")) {
                const std::string& systemId = walk.list.gameSystemId;
                // Compares what follows the first underscore of the system's id; an id without one
                // keeps the limit. The value tested is the one after modifiers, so a limit raised
                // to 2 is checked as usual.
                auto underscore = systemId.find('_');
                if (underscore != std::string::npos && systemId.substr(underscore + 1) == "tavorin") continue;
            }
            if (constraint.field == "associations") {
                // Partners are other units of the list, which neither this unit's fingerprint nor
                // the recorded counts cover, so the unit has to be validated again next time.
                walk.engine.counts().markUnrepeatable();
                std::int64_t count = 0;
                for (const Selection* p : AttachedBuffService::attachmentPartners(walk.list, walk.top)) {
                    // Without a `childId`, or with "any", each partner counts. Otherwise a partner
                    // counts when its entry or one of its categories has that id, and it counts
                    // once whatever its number.
                    if (constraint.childId.empty() || constraint.childId == "any" ||
                        lastSegment(p->entryId) == constraint.childId || hasCategory(*p, constraint.childId))
                        count += 1;
                }
                Constraint report = reported(constraint, value);
                if (isConstraintSatisfied(report, count)) continue;
                std::string message = messageFor(walk, report, path, count, groupMode ? currentGroup : nullptr,
                                                 associationNoun(report));
                walk.out.push_back({std::move(report), std::move(message), walk.top.id});
                continue;
            }
            // A limit of its own link's (not shared) counts what that link took; not taken
            // through it, the limit is not its to report.
            const bool ownLink = linkSubject && !constraint.shared;
            if (ownLink && linkSubject->id.empty()) continue;
            const std::int64_t count = countFor(walk, constraint, ownLink ? *linkSubject : subject, owner, groupMode, currentGroup);
            // The limit is meant per parent: a max of 2 under a parent of number 5 allows 10. A
            // negative value stays negative under a positive number and so still means no limit.
            // The scaled value goes into the report as well.
            if (constraint.scope == "parent") value = parentNumber * value;
            if (satisfiedWith(constraint, value, count)) continue;
            Constraint report = reported(constraint, value);
            // The text is made before the report is moved away, and the force-wide position is
            // taken before the push, when the vector's size is still the place this report is
            // about to get.
            std::string message = messageFor(walk, report, path, count, groupMode ? currentGroup : nullptr, "");
            // The same case in which `countFor` reads "parent" as the force. The two tests must
            // stay alike, or a limit counted across the force would be reported once for each
            // unit.
            if (constraint.scope == "parent" && !groupMode && owner.entry && &subject == &walk.top)
                walk.forceWide.insert(walk.out.size());
            walk.out.push_back({std::move(report), std::move(message), walk.top.id});
        }
    }
    // Runs for an owner without constraints too, as an error modifier needs none. One without any
    // condition is passed over.
    for (const auto& m : owner.modifiers()) {
        if (m.type != "add" || m.field != "error" || (m.conditions.empty() && m.conditionGroups.empty())) continue;
        // For this one text only models are counted, and not by the last id section alone; the
        // other error modifiers are evaluated the opposite way on both points.
        const bool squad = m.value == "Squad size must be 10";
        const ConditionOptions squadOptions{.countLastIdSectionOnly = !squad, .modelsOnly = squad};
        if (!walk.engine.conditions().evaluateModifier(m, subject, walk.top, squadOptions)) continue;
        std::string text = m.value;
        // Here "{this}" is the owner's name, whereas in a constraint's own message it is the
        // unit's.
        replaceAll(text, "{this}", owner.name());
        // The prefix exempts the report from the merging in `validateForce`. The id is built from
        // the text before "{this}" is filled in, so it is the same for all owners of that
        // modifier.
        walk.out.push_back({Constraint("add", 0, "error", "force", false, "add-error-" + m.value),
                            joinPath(path) + " > " + text, walk.top.id});
    }
}

std::string ConstraintsService::messageFor(const Walk& walk, const Constraint& constraint, const PathView& view,
                                           std::int64_t count, const SelectionEntryGroup* currentGroup,
                                           std::string_view countedNoun) {
    const Path path(view.begin(), view.end());
    if (constraint.message.empty()) return generateViolationMessage(constraint, path, count, currentGroup, countedNoun);
    std::string message = constraint.message;
    replaceAll(message, "{this}", walk.top.name);
    // The constraint passed in carries the limit after modifiers and scaling, so "{value}" shows
    // the number that was really compared: a max of 2 under a parent of number 5 appears as 10.
    replaceAll(message, "{value}", std::to_string(constraint.value));
    return joinPath(path) + ": " + message;
}

// ---- Required options that are missing ------------------------------------------------------
//
// The entry walk only looks at options that are taken, so a required option that is missing
// would never be reported. This pass starts from the selections instead: for every selection of
// the unit, each child entry of its catalogue entry (directly, through links and through its
// groups) with a "min" in scope "parent" and no child selection at all is checked with a count
// of 0. Options with at least one selection are left to the walk, so nothing is reported twice.

namespace {

// Looks at direct children only, and a child counts as present whatever its number is.
bool hasChildOfEntry(const Selection& parent, std::string_view entryId) {
    for (const auto& c : parent.children())
        if (lastSegment(c->entryId) == entryId) return true;
    return false;
}

// The value is not looked at, because a modifier may raise a min of 0 to 1. It is therefore only a
// first sieve: the callers still work out the effective value.
bool mayRequireUnderParent(const SharedList<Constraint>& constraints) {
    for (const auto& c : constraints)
        if (c.type == "min" && c.scope == "parent" && c.field == "selections") return true;
    return false;
}

}  // namespace

void ConstraintsService::validateMissingRequired(Walk& walk, const Selection& selection, const Path& path) {
    // A selection that is hidden or has number 0 asks for nothing, and its children are not
    // visited either.
    if (selection.hidden || selection.number <= 0) return;
    const SelectionEntry& entry = walk.engine.index().getSharedEntryForSelection(selection);
    if (entry.id.empty()) return;
    Path here = path;
    // Skips a name equal to the one above, as `PathLevel` does in the walk, so both passes write
    // paths alike.
    if (here.empty() || here.back() != entry.name) here.push_back(entry.name);

    std::unordered_set<const void*> visitedGroups;
    // A group with no minimum anywhere below reports no missing option, hidden or not.
    SharedEntryIndex& index = walk.engine.index();
    ResolvedLinkStore& resolved = index.derivedStore<ResolvedLinkStore>();
    auto requiresBelow = [&](const SelectionEntryGroup& g) { return resolved.reach(index, g).asksMinimum; };
    std::function<void(const SharedList<SelectionEntry>&, const SharedList<SelectionEntryGroup>&,
                       const SharedList<EntryLink>&)>
        visit = [&](const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups,
                    const SharedList<EntryLink>& links) {
            for (const auto& child : entries) checkMissingEntry(walk, selection, child, here);
            for (const auto& g : groups) {
                // Keyed by the group's address, so a nested group met again under the same
                // selection does not report its missing options twice.
                if (!visitedGroups.insert(&g).second) continue;
                // Ordered by cost: the flag, then the stored answer, and the hide conditions only
                // for a group that could report something.
                if (g.hidden || !requiresBelow(g) || walk.engine.conditions().isEntryHidden(g, &walk.top)) continue;
                visit(g.selectionEntries, g.selectionEntryGroups, g.entryLinks);
            }
            for (const auto& l : links) {
                // A target that already has a selection here is left to the entry walk, as an
                // option reached directly is.
                if (l.hidden || hasChildOfEntry(selection, l.targetId)) continue;
                // Most links are optional wargear: resolve only those whose link or target has a
                // minimum to check (modifiers change limits that exist, they add none).
                if (l.type != "selectionEntryGroup" && !mayRequireUnderParent(l.constraints)) {
                    const auto& byId = index.entryIndex();
                    auto it = byId.find(l.targetId);
                    if (it == byId.end() ||
                        std::none_of(it->second.begin(), it->second.end(), [](const SelectionEntry* e) {
                            return mayRequireUnderParent(e->constraints);
                        }))
                        continue;
                }
                // The entry the link reaches, else its group (a link target is an entry first).
                const std::size_t at = static_cast<std::size_t>(&l - links.items().data());
                // `at` comes from the link's address, so the loop must go over references into the
                // list's own storage. With a copy of the link the distance would be meaningless
                // and the wrong answer would be looked up.
                const LinkTarget& asEntry = resolved.resolve(index, links, at, false);
                const auto* e = std::get_if<SelectionEntry>(&asEntry);
                if (e && !e->id.empty()) {
                    checkMissingEntry(walk, selection, *e, here);
                    continue;
                }
                const LinkTarget& asGroup = resolved.resolve(index, links, at, true);
                if (auto* g = std::get_if<SelectionEntryGroup>(&asGroup); g && !g->id.empty()) {
                    if (g->hidden || !requiresBelow(*g) || walk.engine.conditions().isEntryHidden(*g, &walk.top)) continue;
                    visit(g->selectionEntries, g->selectionEntryGroups, g->entryLinks);
                }
            }
        };
    visit(entry.selectionEntries, entry.selectionEntryGroups, entry.entryLinks);

    // Each taken option is then asked for its own missing options, with the path extended by this
    // selection's entry.
    for (const auto& c : selection.children()) validateMissingRequired(walk, *c, here);
}

void ConstraintsService::checkMissingEntry(Walk& walk, const Selection& parent, const SelectionEntry& child,
                                           const Path& path) {
    // The walk checks a "Warlord" entry that is not taken on its own.
    if (child.id.empty() || child.name == "Warlord" || !mayRequireUnderParent(child.constraints)) return;
    if (hasChildOfEntry(parent, child.id)) return;
    if (child.hidden) return;
    const Mark mark = markOf(walk);
    // Conditions of the constraint modifiers see an empty selection of the entry right below the
    // parent, so that "parent" and "self" scopes find where the option would be.
    Selection probe;
    // A real path is needed as well as the number 0: conditions look at where the option stands,
    // and `effectiveValues` evaluates them on this probe as their subject.
    probe.entryId = EntryPath::join(parent.entryId, child.id);
    probe.number = 0;
    Owner owner;
    owner.entry = &child;
    Path here = path;
    here.push_back(child.name);
    for (auto constraint : processConstraintModifiersFor(child.constraints, probe, owner, walk.top, false)) {
        if (constraint.type != "min" || constraint.scope != "parent" || constraint.field != "selections") continue;
        if (constraint.id == "c312-7a4e-3c9e-d35a") continue;
        // A min counts per parent, so a min of 1 under a parent of number 5 needs 5. The message
        // shows the scaled number.
        constraint.value *= parent.number;
        // Passes when modifiers have lowered the minimum to 0 or less, as the count here is 0.
        if (isConstraintSatisfied(constraint, 0)) continue;
        std::string message = messageFor(walk, constraint, PathView(here.begin(), here.end()), 0, nullptr, "");
        walk.out.push_back({std::move(constraint), std::move(message), walk.top.id});
    }
    // Asked after the limits, so the hide conditions of an option are evaluated only when
    // something was reported for it.
    dropWhenHidden(walk, mark, child);
}

// ---- Roster rules ---------------------------------------------------------------------------

std::vector<ConstraintViolation> ConstraintsService::validateWarlord(const Force& force) {
    // Adds up the Warlords of all units in the force, so two units with one each break the rule.
    // Both reports carry no constraint id, which keeps them out of the merging by id.
    std::int64_t count = 0;
    for (const auto& s : force.selections) count += warlordCount(*s);
    if (count > 1)
        return {{Constraint("max", 1, "", "force", false, ""),
                 fmt::format("Force must have exactly one Warlord, but has {}", count)}};
    if (count < 1)
        return {{Constraint("min", 1, "", "force", false, ""), "Force must have exactly one Warlord, but has none"}};
    return {};
}

std::vector<ConstraintViolation> ConstraintsService::validateForceEntryConstraints(const Force& force) {
    RulesHost& host = host_;
    const GameSystem* system = host.gameSystem();
    if (!system) return {};
    const ForceEntry* fe = findForceEntry(system, host.catalogue(), force.id, force.name);
    if (!fe || (fe->constraints.empty() && fe->modifiers.empty())) return {};
    // Force conditions need a selection to be judged from. The first unit serves as subject and as
    // context, and an empty force uses the placeholder.
    const Selection& context = force.selections.empty() ? placeholderSelection() : *force.selections.front();
    RulesEngine& engine = host.rules();
    std::vector<ConstraintViolation> out;
    const std::vector<Modifier> modifiers(fe->modifiers.begin(), fe->modifiers.end());
    std::vector<const Selection*> tops;
    for (const auto& s : force.selections) tops.push_back(s.get());
    for (const auto& c : fe->constraints) {
        if (c.type != "max") continue;
        const auto costName = costFieldName(c.field);
        // Points are left out because the list has its own points check, and fields that
        // `costFieldName` does not know are passed over. What remains are detachment points and
        // "Enhancements".
        if (!costName || *costName == PointsCost::costNameOf(system)) continue;
        const std::int64_t limit = ForceEntryLimit::effective(
            c.value, c.id, modifiers, [&](const Modifier& m) { return engine.conditions().evaluateModifier(m, context, context); });
        // Sums the units with all their options, and numbers above 1 multiply a selection's own
        // cost. A total equal to the limit is allowed.
        const std::int64_t total = roundHalfAway(forceCostTotalRaw(tops, *costName));
        if (limit < total)
            out.push_back({c, fmt::format("{} total ({}) exceeds the limit of {} for {}", *costName, total, limit,
                                          force.name)});
    }
    for (const auto& m : fe->modifiers) {
        if (m.type != "add" || m.field != "error" || (m.conditions.empty() && m.conditionGroups.empty())) continue;
        if (!engine.conditions().evaluateModifier(m, context, context)) continue;
        // The modifier's text is used as it stands, without filling in "{this}", and the report
        // names no unit.
        out.push_back({Constraint("add", 0, "error", "force", false, "add-error-" + m.value), m.value});
    }
    return out;
}

void ConstraintsService::validateAttachmentRequirement(Walk& walk, const Selection& top, const SelectionEntry& entry) {
    std::vector<const Association*> associations;
    // An association link that the reader could not resolve (it names a shared association of
    // another loaded file, a library) still declares the association.
    const SharedAssociationSource source = SharedAssociationSource::of(walk.engine.controller());
    // Gathers the unit's own associations first and those of its taken options after them. The
    // order matters because the first required one decides the role in the message.
    auto collect = [&](const SelectionEntry& e) {
        const std::vector<const Association*> declared = entryGroupAssociations(e, source);
        associations.insert(associations.end(), declared.begin(), declared.end());
    };
    collect(entry);
    std::function<void(const Selection&)> visit = [&](const Selection& s) {
        for (const auto& c : s.children()) {
            // An option of number 0 brings no association, but its children are still visited.
            if (c->number > 0) {
                const SelectionEntry& e = walk.engine.index().getSharedEntryForSelection(*c);
                if (!e.id.empty()) collect(e);
            }
            visit(*c);
        }
    };
    visit(top);
    const Association* required = nullptr;
    for (const Association* a : associations)
        if (a->min >= 1) {
            required = a;
            break;
        }
    // One attachment meets the requirement, whichever unit it is to and whichever association
    // asked for it.
    if (!required || (top.attached && !top.attached->empty())) return;
    // The association's own label wins. Without one, "Supporting" reads as "Support" and any other
    // name as "Leader".
    const std::string role = !required->label.empty() ? required->label
                             : required->name == "Supporting" ? std::string("Support")
                                                              : std::string("Leader");
    walk.out.push_back({Constraint("min", 1, "associations", "self", false, "association-" + required->id),
                        fmt::format("{} must be attached to a unit ({}).", top.name, role), top.id});
}

std::vector<ConstraintViolation> ConstraintsService::attachedGroupEnhancementViolations(
    const ArmyList& list, const std::function<bool(const Selection&)>& skip, bool enabled) {
    if (!enabled) return {};
    // Who is attached to which unit, gathered once: asking the whole list for each unit's
    // partners grows with the square of the units. An anchor's partners are the units attached
    // to it, in list order.
    std::unordered_map<std::string_view, std::vector<const Selection*>> attachedTo;
    // The map's keys are views into the selections, so the list must not change while it is in
    // use. An empty `attached` counts as not attached.
    for (const auto& force : list.forces())
        for (const auto& top : force->selections)
            if (top->attached && !top->attached->empty()) attachedTo[*top->attached].push_back(top.get());
    std::vector<ConstraintViolation> out;
    for (const auto& force : list.forces())
        for (const auto& anchor : force->selections) {
            // A unit that is itself attached is judged with the unit it is attached to, so a group
            // is looked at from its anchor only and not once for each member.
            if (anchor->attached && !anchor->attached->empty()) continue;
            const auto partners = attachedTo.find(anchor->id);
            if (partners == attachedTo.end()) continue;
            std::vector<const Selection*> group{anchor.get()};
            // A unit that names itself as its anchor is not its own partner, and neither is one
            // that shares the anchor's id.
            for (const Selection* p : partners->second)
                if (p != anchor.get() && p->id != anchor->id) group.push_back(p);
            if (group.size() < 2) continue;
            // One member for which `skip` answers yes leaves out the whole group, as its own
            // constraint already covers the others.
            if (std::any_of(group.begin(), group.end(), [&](const Selection* s) { return skip(*s); })) continue;
            // Counts by the cost named "Enhancements" over the members and their options: a leader
            // and a bodyguard with 1 each make 2 and break the limit of 1. The anchor's id in the
            // constraint id keeps the reports of several groups apart.
            const std::int64_t count = roundHalfAway(forceCostTotalRaw(group, "Enhancements"));
            if (count > 1)
                out.push_back({Constraint("max", 1, "Enhancements", "force", false,
                                          "attached-group-enhancements-" + anchor->id),
                               fmt::format("{}: An Attached Unit can only take 1 Enhancement (this attached unit has {}).",
                                           anchor->name, count)});
        }
    return out;
}

}  // namespace tallyhorn
