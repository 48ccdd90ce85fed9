/*
 * Tells, unit by unit, what a pass over an army list really changed. The record is made before the
 * pass and notes which units stand in the list; write must then be called before a field is
 * changed, so that the old value can be kept. Afterwards finish walks the list as it now stands,
 * finds the unit that holds each written selection, compares old with new and merges the
 * differences into one entry per unit. Units that came or went are reported without comparing
 * fields, and constraint messages are compared separately.
 */
#include "core/building/pass_changes.h"

#include "core/roster/army_list.h"

#include <algorithm>
#include <cstdint>

namespace tallyhorn {

void PassChanges::add(std::string_view id, unsigned kinds) {
    // Without kinds no entry is made, so a unit that was written to but ended up the same is not
    // reported.
    if (id.empty() || kinds == 0) return;
    for (Unit& unit : units)
        if (unit.id == id) {
            unit.kinds |= kinds;
            return;
        }
    units.push_back({std::string(id), kinds, {}});
}

unsigned PassChanges::kindsOf(std::string_view id) const {
    for (const Unit& unit : units)
        if (unit.id == id) return unit.kinds;
    return 0;
}

void PassChanges::addSelection(std::string_view unitId, std::string_view selectionId) {
    // The selection is noted only for a unit that add has already entered; for any other id
    // nothing happens. That is why finish calls add first. An id already noted is not repeated.
    for (Unit& unit : units)
        if (unit.id == unitId) {
            if (std::find(unit.selectionIds.begin(), unit.selectionIds.end(), selectionId) == unit.selectionIds.end())
                unit.selectionIds.emplace_back(selectionId);
            return;
        }
}

const std::vector<std::string>& PassChanges::selectionsOf(std::string_view id) const {
    // The result is a reference, so the empty answer needs an object that outlives the call.
    static const std::vector<std::string> none;
    for (const Unit& unit : units)
        if (unit.id == id) return unit.selectionIds;
    return none;
}

bool PassChanges::any(Kind kind) const {
    return std::any_of(units.begin(), units.end(), [&](const Unit& u) { return (u.kinds & kind) != 0; });
}

namespace {

void put(std::string& out, std::string_view text) {
    // The length in front keeps neighbouring texts apart: "ab" and "c" give "2:ab1:c", while "a"
    // and "bc" give "1:a2:bc". Without it both pairs would read the same and a change would go
    // unnoticed.
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void put(std::string& out, std::int64_t value) {
    out += std::to_string(value);
    out += ';';
}

void putCategories(std::string& out, const Selection& s) {
    // Absent categories are written differently from an empty list, which gives "0;", so a change
    // from one to the other shows.
    if (!s.categories) {
        out += '-';
        return;
    }
    put(out, static_cast<std::int64_t>(s.categories->size()));
    for (const auto& c : *s.categories) {
        put(out, c.entryId);
        out += c.primary ? 'P' : 'p';
    }
}

// The messages that name the unit, in order.
std::vector<std::string_view> messagesOf(const std::vector<ConstraintViolation>& violations, std::string_view unitId) {
    // The views point into the violations passed in, which must outlive the result.
    std::vector<std::string_view> messages;
    for (const auto& v : violations)
        if (v.selectionId == unitId) messages.push_back(v.message);
    return messages;
}

// Where the id stands in the units, looked for first at `at` (a run leaves units where they were).
template <typename Units, typename IdOf>
auto findUnit(const Units& units, std::size_t at, std::string_view id, IdOf idOf) {
    // In an unchanged list each lookup takes one comparison. If b was taken out of a, b, c, then c
    // now stands at 1, does not match the old id there, and the search finds it at 2.
    if (at < units.size() && idOf(units[at]) == id) return units.begin() + static_cast<std::ptrdiff_t>(at);
    return std::find_if(units.begin(), units.end(), [&](const auto& u) { return idOf(u) == id; });
}

}  // namespace

// One selection's fields as they were before a pass first wrote them.
struct PassChangeRecord::Before {
    struct Child {
        // The address is only compared, never followed, as the child may be gone by then. The id
        // beside it tells a new selection at the same address from the old one.
        const Selection* at = nullptr;
        std::string id;
        bool profiled = false;  // its subtree holds a profile
    };
    const Selection* selection = nullptr;
    std::string id;
    // Fields whose bit is not set hold only their defaults and must not be compared.
    unsigned fields = 0;  // those kept below
    std::optional<std::vector<Cost>> costs;
    std::int64_t number = 0;
    std::string categories;
    bool hidden = false;
    std::string profileShape;   // names and flags: what shows
    std::string profileValues;  // the characteristics' values
    std::vector<Child> children;
    std::optional<std::string> attached;
};

namespace {

// Names and flags go into one text and values into the other, so that a changed value can be told
// from a profile that appeared, vanished, or was renamed or hidden.
void putProfiles(std::string& shape, std::string& values, const Selection& s) {
    if (!s.profiles) {
        shape += '-';
        return;
    }
    put(shape, static_cast<std::int64_t>(s.profiles->size()));
    for (const auto& p : *s.profiles) {
        put(shape, p.name);
        shape += p.hidden ? 'H' : 'h';
        put(values, static_cast<std::int64_t>(p.characteristics.size()));
        for (const auto& ch : p.characteristics) put(values, ch.value);
    }
}

bool holdsProfiles(const Selection& s) {
    if (s.profiles && !s.profiles->empty()) return true;
    return std::any_of(s.children().begin(), s.children().end(), [](const auto& c) { return holdsProfiles(*c); });
}

std::vector<PassChangeRecord::Before::Child> childrenOf(const Selection& s) {
    std::vector<PassChangeRecord::Before::Child> out;
    out.reserve(s.children().size());
    // Whether the child holds a profile is worked out now, because a child that is taken out can
    // no longer be asked in finish.
    for (const auto& c : s.children()) out.push_back({c.get(), c->id, holdsProfiles(*c)});
    return out;
}

bool sameCosts(const std::optional<std::vector<Cost>>& a, const std::optional<std::vector<Cost>>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    // Costs are compared by position, so the same costs in another order count as a change. Only
    // the type id and the value matter.
    for (std::size_t i = 0; i < a->size(); ++i)
        if ((*a)[i].typeId != (*b)[i].typeId || (*a)[i].value != (*b)[i].value) return false;
    return true;
}

// May run several times on one record, but only with fields not kept yet: the texts for categories
// and profiles are appended to, so a second round for the same field would spoil them.
void keep(PassChangeRecord::Before& b, const Selection& s, unsigned fields) {
    using F = UnitWrites::Field;
    if (fields & F::costs) b.costs = s.costs;
    if (fields & F::number) b.number = s.number;
    if (fields & F::categories) putCategories(b.categories, s);
    if (fields & F::hidden) b.hidden = s.hidden;
    if (fields & F::profiles) putProfiles(b.profileShape, b.profileValues, s);
    if (fields & F::children) b.children = childrenOf(s);
    if (fields & F::attached) b.attached = s.attached;
    b.fields |= fields;
}

// How the selection's fields told of differ from what they were: `top` for a top-level unit.
// Children added are appended to `added`.
unsigned changedKinds(const PassChangeRecord::Before& b, const Selection& s, bool top, std::vector<const Selection*>& added) {
    using F = UnitWrites::Field;
    unsigned kinds = 0;
    if ((b.fields & F::costs) && !sameCosts(b.costs, s.costs)) kinds |= PassChanges::cost;
    // The number counts as a cost change even when the costs themselves stay the same.
    if ((b.fields & F::number) && b.number != s.number) kinds |= PassChanges::cost;
    if (b.fields & F::categories) {
        std::string now;
        putCategories(now, s);
        // Categories have a kind of their own only on a top-level unit; further down a change
        // counts as visibility.
        if (now != b.categories) kinds |= top ? PassChanges::categories : PassChanges::visibility;
    }
    if ((b.fields & F::hidden) && b.hidden != s.hidden)
        kinds |= top ? (PassChanges::visibility | PassChanges::shown) : PassChanges::visibility;
    if (b.fields & F::profiles) {
        std::string shape, values;
        putProfiles(shape, values, s);
        if (shape != b.profileShape) kinds |= PassChanges::visibility;
        if (values != b.profileValues) kinds |= PassChanges::profiles;
    }
    // An absent attachment and an empty one count as the same, and only top-level units are looked
    // at.
    if ((b.fields & F::attached) && top && b.attached.value_or(std::string()) != s.attached.value_or(std::string()))
        kinds |= PassChanges::attachment;
    if (b.fields & F::children) {
        const auto& now = s.children();
        const auto same = [](const PassChangeRecord::Before::Child& c, const Selection& x) { return c.at == &x && c.id == x.id; };
        // Children are compared in order. Swapping two of them reports cost and visibility, but
        // adds no selection and no profile change, since both are still found in the searches
        // below.
        bool equal = now.size() == b.children.size();
        for (std::size_t i = 0; equal && i < now.size(); ++i) equal = same(b.children[i], *now[i]);
        if (!equal) {
            kinds |= PassChanges::cost | PassChanges::visibility;
            for (const auto& c : b.children)
                if (c.profiled && std::none_of(now.begin(), now.end(), [&](const auto& x) { return same(c, *x); }))
                    kinds |= PassChanges::profiles;
            for (const auto& x : now)
                if (std::none_of(b.children.begin(), b.children.end(), [&](const auto& c) { return same(c, *x); })) {
                    added.push_back(x.get());
                    if (holdsProfiles(*x)) kinds |= PassChanges::profiles;
                }
        }
    }
    return kinds;
}

}  // namespace

PassChangeRecord::PassChangeRecord(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations)
    : violations_(violations) {
    // The ids are taken here, so the record must be made before the pass adds or removes units;
    // finish tells new and lost units by them.
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) unitIds_.push_back(unit->id);
}

PassChangeRecord::~PassChangeRecord() = default;

void PassChangeRecord::write(const Selection& selection, unsigned fields) {
    // A run writes a few fields of a few selections, most of them more than once.
    const auto [it, fresh] = writtenAt_.try_emplace(&selection, written_.size());
    // The map holds the record's position in written_, which is the size before the record is
    // appended.
    if (fresh) {
        Before& b = written_.emplace_back();
        b.selection = &selection;
        b.id = selection.id;
        keep(b, selection, fields);
        return;
    }
    Before& b = written_[it->second];
    if (b.id != selection.id) {
        // Another selection made where one taken out stood: what it is now is what it was.
        b = Before{};
        b.selection = &selection;
        b.id = selection.id;
    }
    // The first value kept wins. If the number goes from 3 to 4 and then to 5, with write called
    // before each step, 3 stays on record and is compared with 5.
    if (const unsigned missing = fields & ~b.fields) keep(b, selection, missing);
}

PassChanges PassChangeRecord::finish(const ArmyList& list,
                                     const std::optional<std::vector<ConstraintViolation>>& violations) const {
    PassChanges changes;
    // Validation is left out because it is decided by the messages alone, for new units as well.
    constexpr unsigned everything =
        PassChanges::cost | PassChanges::categories | PassChanges::visibility | PassChanges::profiles | PassChanges::shown |
        PassChanges::attachment;
    const auto ownId = [](const std::string& id) -> const std::string& { return id; };
    // Units are gathered in the same order as in the constructor, so that positions match when
    // nothing moved.
    std::vector<const Selection*> after;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) after.push_back(unit.get());

    // Which unit holds each selection written; those no unit holds left the list with a parent
    // whose children were told of.
    std::vector<std::size_t> unitOf(written_.size(), after.size());
    std::vector<bool> isTop(written_.size(), false);
    if (!written_.empty()) {
        std::size_t found = 0;
        std::vector<const Selection*> stack;
        for (std::size_t u = 0; u < after.size() && found < written_.size(); ++u) {
            stack.assign(1, after[u]);
            while (!stack.empty()) {
                const Selection* s = stack.back();
                stack.pop_back();
                // Both address and id must match. A record whose selection was replaced by another
                // at the same address stays without a unit.
                if (const auto it = writtenAt_.find(s); it != writtenAt_.end() && written_[it->second].id == s->id) {
                    unitOf[it->second] = u;
                    isTop[it->second] = s == after[u];
                    ++found;
                }
                for (const auto& c : s->children()) stack.push_back(c.get());
            }
        }
    }
    std::vector<unsigned> kindsOf(after.size(), 0);
    std::vector<std::vector<std::string>> selectionsOf(after.size());
    std::vector<bool> touched(after.size(), false);
    std::vector<const Selection*> added;
    for (std::size_t i = 0; i < written_.size(); ++i) {
        const std::size_t u = unitOf[i];
        // The selection was not found in the list and may no longer exist, so its pointer must not
        // be followed.
        if (u == after.size()) continue;
        touched[u] = true;
        added.clear();
        const Selection& s = *written_[i].selection;
        const unsigned kinds = changedKinds(written_[i], s, isTop[i], added);
        if (kinds == 0) continue;
        kindsOf[u] |= kinds;
        selectionsOf[u].push_back(s.id);
        // Children that were added are named along with their parent; what lies below them is not
        // listed.
        for (const Selection* a : added) selectionsOf[u].push_back(a->id);
    }
    // Counts units that were written to, including those whose values ended up the same.
    for (std::size_t u = 0; u < after.size(); ++u) changes.unitsWritten += touched[u] ? 1 : 0;

    for (std::size_t i = 0; i < after.size(); ++i) {
        const Selection& unit = *after[i];
        unsigned kinds = 0;
        const bool isNew = findUnit(unitIds_, i, unit.id, ownId) == unitIds_.end();
        kinds = isNew ? everything : kindsOf[i];
        if (violations) {
            const std::vector<std::string_view> now = messagesOf(*violations, unit.id);
            // Without earlier violations to compare with, a unit counts as changed if it has a
            // message now. If finish is given no violations, messages are not compared at all.
            if (violations_ ? messagesOf(*violations_, unit.id) != now : !now.empty()) kinds |= PassChanges::validation;
        }
        changes.add(unit.id, kinds);
        if (!isNew)
            for (const std::string& id : selectionsOf[i]) changes.addSelection(unit.id, id);
    }
    const auto unitId = [](const Selection* s) -> const std::string& { return s->id; };
    // Units that are gone cannot turn up in the loop above, so the old ids are checked against the
    // present list.
    for (std::size_t i = 0; i < unitIds_.size(); ++i)
        if (findUnit(after, i, unitIds_[i], unitId) == after.end()) changes.add(unitIds_[i], everything);
    return changes;
}

}  // namespace tallyhorn
