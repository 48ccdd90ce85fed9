#include "core/view/option_dependencies.h"

#include "core/gamedata/condition.h"
#include "core/gamedata/constraint.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/rules/rules_state.h"
#include "core/rules/shared_entry_index.h"

#include <functional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tallyhorn {

namespace {

void addFacts(const Selection& selection, const std::string& parentId, UnitFacts& out) {
    SelectionFacts facts{parentId, selection.entryId, selection.entryGroupId, selection.type, selection.number, {}, {}};
    if (selection.categories)
        for (const auto& c : *selection.categories) facts.categoryIds.push_back(c.entryId);
    if (selection.costs)
        for (const auto& c : *selection.costs) facts.costs.emplace_back(c.typeId.str(), c.value);
    out.emplace(selection.id, std::move(facts));
    for (const auto& child : selection.children()) addFacts(*child, selection.id, out);
}

// Each "::"-separated part of a path.
template <class Each>
void forEachSegment(std::string_view path, Each&& each) {
    while (!path.empty()) {
        const auto at = path.find("::");
        each(path.substr(0, at));
        if (at == std::string_view::npos) break;
        path.remove_prefix(at + 2);
    }
}

}  // namespace

UnitFacts unitFactsOf(const Selection& unit) {
    UnitFacts out;
    addFacts(unit, std::string(), out);
    return out;
}

struct OptionDependencies::Watched {
    std::variant<SelectionEntry, SelectionEntryGroup> item;
};

OptionDependencies::OptionDependencies() = default;
OptionDependencies::~OptionDependencies() = default;
OptionDependencies::OptionDependencies(OptionDependencies&&) noexcept = default;
OptionDependencies& OptionDependencies::operator=(OptionDependencies&&) noexcept = default;

struct DependencyWalk {
    DependencyWalk(RulesState& state, OptionDependencies& out) : state(state), out(out) {}
    RulesState& state;
    OptionDependencies& out;
    std::unordered_set<std::string> seen;
    // The shared profiles, rules and info groups linked, with the options that show them.
    std::unordered_map<std::string, std::vector<std::string>> infoTargets;
    // What the modifier walked now sets: its conditions count for the rows only when it hides or
    // changes what the rows read of the unit (the costs shown are worked out on the option alone).
    enum class Role { other, hidden, cost };  // cost: nothing a row reads of the unit
    Role role = Role::other;
    // The option or group whose own modifiers are walked now (none for profiles and rules).
    const SelectionEntry* entryNow = nullptr;
    const SelectionEntryGroup* groupNow = nullptr;
    bool watchNow = false;
    // What the hiding conditions of one option or group count: ids, kinds of selection, cost
    // types, or anything.
    struct HideCounts {
        std::unordered_set<std::string> ids;
        std::unordered_set<std::string> kinds;
        std::unordered_set<std::string> costTypes;
        bool any = false;
    };
    HideCounts counted;  // what the hides of the option walked now count

    // Whether a condition of this field and child counts whatever the unit holds, or a cost.
    static bool wide(const std::string& field, const std::string& childId) {
        if (field == "forces") return false;
        if (!field.empty() && field != "selections") return true;
        return childId.empty() || childId == "any" || childId == "model" || childId == "unit" || childId == "upgrade";
    }
    // The option or group whose rows read what the modifier walked now sets.
    std::string reader;
    // Walking the profiles and rules an option shows: whatever they set is read by its rows.
    bool inShown = false;
    void count(const std::string& field, const std::string& childId) {
        if (role == Role::cost && !inShown) return;
        // A hide of an option or group is looked at again after each edit.
        if (role == Role::hidden && !inShown && (entryNow || groupNow)) {
            watchNow = true;
            if (field == "forces") return;
            if (!field.empty() && field != "selections") counted.costTypes.insert(field);
            else if (childId.empty() || childId == "any") counted.any = true;
            else if (childId == "model" || childId == "unit" || childId == "upgrade") counted.kinds.insert(childId);
            else counted.ids.insert(childId);
            return;
        }
        out.take(field, childId, reader);
    }

    void condition(const Condition& c) { count(c.field.str(), c.childId.str()); }
    void conditionGroup(const ConditionGroup& g) {
        for (const auto& c : g.conditions) condition(c);
        for (const auto& inner : g.conditionGroups) conditionGroup(inner);
        for (const auto& local : g.localConditionGroups) {
            // A local group counts its conditions' selections, or a field of its own.
            if (!local.field.empty()) count(local.field.str(), std::string());
            for (const auto& c : local.conditions) condition(c);
        }
    }
    void repeat(const Repeat& r) { count(r.field.str(), r.childId.str()); }
    // The constraints of the option or group walked now: a modifier of a minimum changes
    // nothing a row shows (its control reads the maximum and the automatic counts).
    const SharedList<Constraint>* constraintsNow = nullptr;
    Role roleOf(const Modifier& m) {
        if (m.field == "hidden") return Role::hidden;
        if (!m.field.empty() && state.rules().index().isCostTypeField(m.field.view())) return Role::cost;
        if (constraintsNow)
            for (const auto& c : *constraintsNow)
                if (c.id == m.field && c.type == "min") return Role::cost;
        return Role::other;
    }
    void modifier(const Modifier& m) {
        const Role was = role;
        role = roleOf(m);
        for (const auto& c : m.conditions) condition(c);
        for (const auto& g : m.conditionGroups) conditionGroup(g);
        for (const auto& r : m.repeats) repeat(r);
        role = was;
    }
    void modifiers(const SharedList<Modifier>& list) {
        for (const auto& m : list) modifier(m);
    }
    void modifierGroup(const ModifierGroup& g) {
        // The group's conditions gate each of its modifiers: they count as each one's own.
        for (const auto& m : g.modifiers) {
            const Role was = role;
            role = roleOf(m);
            for (const auto& c : g.conditions) condition(c);
            for (const auto& inner : g.conditionGroups) conditionGroup(inner);
            for (const auto& r : g.repeats) repeat(r);
            role = was;
        }
        modifiers(g.modifiers);
    }
    void modifierGroups(const SharedList<ModifierGroup>& list) {
        for (const auto& g : list) modifierGroup(g);
    }
    // The option's or group's own modifiers; one hidden by a wide condition is watched.
    template <class Item>
    void own(const Item& item, const SharedList<Modifier>& mods, const SharedList<ModifierGroup>& groups) {
        const SelectionEntry* entryWas = entryNow;
        const SelectionEntryGroup* groupWas = groupNow;
        const bool watchWas = watchNow;
        HideCounts countedWas = std::move(counted);
        counted = {};
        const SharedList<Constraint>* constraintsWas = constraintsNow;
        constraintsNow = &item.constraints;
        const std::string readerWas = reader;
        reader = item.id.str();
        if constexpr (std::is_same_v<Item, SelectionEntry>) {
            entryNow = &item;
            groupNow = nullptr;
        } else {
            groupNow = &item;
            entryNow = nullptr;
        }
        watchNow = false;
        modifiers(mods);
        modifierGroups(groups);
        if (watchNow) {
            // Indexed by what its hides count, so an edit looks up only what it changed.
            const std::size_t at = out.watched_.size();
            out.watched_.push_back({item});
            if (counted.any) out.watchersOfAny_.push_back(at);
            for (const auto& id : counted.ids) out.watchersOfId_[id].push_back(at);
            for (const auto& kind : counted.kinds) out.watchersOfKind_[kind].push_back(at);
            for (const auto& cost : counted.costTypes) out.watchersOfCost_[cost].push_back(at);
        }
        counted = std::move(countedWas);
        entryNow = entryWas;
        groupNow = groupWas;
        watchNow = watchWas;
        constraintsNow = constraintsWas;
        reader = readerWas;
    }
    void shown(const SharedList<Profile>& profiles, const SharedList<Rule>& rules, const SharedList<InfoLink>& links) {
        const bool was = inShown;
        inShown = true;
        shownOf(profiles, rules, links);
        inShown = was;
    }
    void shownOf(const SharedList<Profile>& profiles, const SharedList<Rule>& rules, const SharedList<InfoLink>& links) {
        for (const auto& p : profiles) {
            modifiers(p.modifiers);
            modifierGroups(p.modifierGroups);
        }
        for (const auto& r : rules) {
            modifiers(r.modifiers);
            modifierGroups(r.modifierGroups);
        }
        for (const auto& l : links) {
            modifiers(l.modifiers);
            infoTargets[l.targetId.str()].push_back(reader);
        }
    }
    void links(const SharedList<EntryLink>& list) {
        for (const auto& link : list) {
            if (!seen.insert("link:" + link.id.str()).second) continue;
            modifiers(link.modifiers);
            modifierGroups(link.modifierGroups);
            // The target with the link merged in, as the rows read it.
            const LinkTarget target = state.rules().index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
            if (const auto* e = std::get_if<SelectionEntry>(&target)) entry(*e, true);
            else if (const auto* g = std::get_if<SelectionEntryGroup>(&target)) group(*g, true);
        }
    }
    void entry(const SelectionEntry& e, bool viaLink = false) {
        if (!viaLink && !seen.insert("entry:" + e.id.str()).second) return;
        own(e, e.modifiers, e.modifierGroups);
        const std::string readerWas = reader;
        reader = e.id.str();
        shown(e.profiles, e.rules, e.infoLinks);
        reader = readerWas;
        for (const auto& child : e.selectionEntries) entry(child);
        for (const auto& g : e.selectionEntryGroups) group(g);
        links(e.entryLinks);
    }
    void group(const SelectionEntryGroup& g, bool viaLink = false) {
        if (!viaLink && !seen.insert("group:" + g.id.str()).second) return;
        own(g, g.modifiers, g.modifierGroups);
        for (const auto& child : g.selectionEntries) entry(child);
        for (const auto& inner : g.selectionEntryGroups) group(inner);
        links(g.entryLinks);
    }
    // The shared profiles, rules and info groups the options link to show their own modifiers,
    // read by the options that link them.
    void infoLinkTargets() {
        if (infoTargets.empty()) return;
        const SharedGameData& shared = state.sharedData();
        inShown = true;
        const auto each = [&](const std::string& id, auto&& walk) {
            const auto it = infoTargets.find(id);
            if (it == infoTargets.end()) return;
            for (const std::string& by : it->second) {
                reader = by;
                walk();
            }
        };
        for (const auto& p : shared.sharedProfiles)
            each(p.id.str(), [&] {
                modifiers(p.modifiers);
                modifierGroups(p.modifierGroups);
            });
        for (const auto& r : shared.sharedRules)
            each(r.id.str(), [&] {
                modifiers(r.modifiers);
                modifierGroups(r.modifierGroups);
            });
        for (const auto& g : shared.sharedInfoGroups) each(g.id.str(), [&] { infoGroup(g); });
        inShown = false;
        reader.clear();
    }
    void infoGroup(const InfoGroup& g) {
        modifiers(g.modifiers);
        for (const auto& p : g.profiles) {
            modifiers(p.modifiers);
            modifierGroups(p.modifierGroups);
        }
        for (const auto& inner : g.infoGroups) infoGroup(inner);
    }
};

OptionDependencies OptionDependencies::of(RulesState& state, const SelectionEntry& unitEntry) {
    OptionDependencies out;
    DependencyWalk walk(state, out);
    walk.entry(unitEntry);
    walk.infoLinkTargets();
    return out;
}

void OptionDependencies::take(const std::string& field, const std::string& childId, const std::string& reader) {
    // A count of forces is not a count of what a unit holds; any other field than selections is a
    // cost type, whose sum any edit may turn.
    if (field == "forces") return;
    if ((!field.empty() && field != "selections") || childId.empty() || childId == "any") {
        wideReaders_.insert(reader);
        return;
    }
    if (childId == "model" || childId == "unit" || childId == "upgrade") {
        kindReaders_[childId].push_back(reader);
        return;
    }
    readers_[childId].push_back(reader);
}

std::vector<bool> OptionDependencies::hiddenNow(RulesState& state, const Selection& unit) const {
    std::vector<bool> out;
    out.reserve(watched_.size());
    for (std::size_t i = 0; i < watched_.size(); ++i) out.push_back(hiddenAt(state, unit, i));
    return out;
}

bool OptionDependencies::hiddenAt(RulesState& state, const Selection& unit, std::size_t i) const {
    return std::visit([&](const auto& item) { return state.isEntryHidden(item, &unit); }, watched_[i].item);
}

std::vector<std::size_t> OptionDependencies::hidesTurnedBy(const std::vector<const SelectionFacts*>& selections,
                                                           const std::function<bool(const std::string&)>& costChanged) const {
    std::vector<char> turned(watched_.size(), 0);
    const auto mark = [&](const WatchersOf& by, std::string_view key) {
        if (const auto it = by.find(key); it != by.end())
            for (const std::size_t i : it->second) turned[i] = 1;
    };
    if (!selections.empty())
        for (const std::size_t i : watchersOfAny_) turned[i] = 1;
    for (const auto& [costType, watchers] : watchersOfCost_)
        if (costChanged(costType))
            for (const std::size_t i : watchers) turned[i] = 1;
    for (const SelectionFacts* s : selections) {
        mark(watchersOfKind_, s->type);
        const auto look = [&](std::string_view id) { mark(watchersOfId_, id); };
        forEachSegment(s->entryId, look);
        forEachSegment(s->entryGroupId, look);
        for (const auto& c : s->categoryIds) look(c);
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < turned.size(); ++i)
        if (turned[i]) out.push_back(i);
    return out;
}

std::unordered_set<std::string> OptionDependencies::readersOf(const std::vector<const SelectionFacts*>& selections) const {
    std::unordered_set<std::string> out(wideReaders_.begin(), wideReaders_.end());
    const auto add = [&](std::string_view id) {
        if (const auto it = readers_.find(id); it != readers_.end()) out.insert(it->second.begin(), it->second.end());
    };
    for (const SelectionFacts* s : selections) {
        forEachSegment(s->entryId, add);
        forEachSegment(s->entryGroupId, add);
        for (const auto& c : s->categoryIds) add(c);
        if (const auto it = kindReaders_.find(s->type); it != kindReaders_.end()) out.insert(it->second.begin(), it->second.end());
    }
    return out;
}

}  // namespace tallyhorn
