#include "core/building/pass_changes.h"

#include "core/roster/army_list.h"

#include <algorithm>
#include <cstdint>

namespace tallyhorn {

void PassChanges::add(std::string_view id, unsigned kinds) {
    if (id.empty() || kinds == 0) return;
    for (Unit& unit : units)
        if (unit.id == id) {
            unit.kinds |= kinds;
            return;
        }
    units.push_back({std::string(id), kinds});
}

unsigned PassChanges::kindsOf(std::string_view id) const {
    for (const Unit& unit : units)
        if (unit.id == id) return unit.kinds;
    return 0;
}

bool PassChanges::any(Kind kind) const {
    return std::any_of(units.begin(), units.end(), [&](const Unit& u) { return (u.kinds & kind) != 0; });
}

namespace {

void put(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void put(std::string& out, std::int64_t value) {
    out += std::to_string(value);
    out += ';';
}

void putCategories(std::string& out, const Selection& s) {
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

void putSubtree(PassChangeRecord::UnitOutputs& out, const Selection& s, bool top) {
    put(out.cost, s.id);
    put(out.cost, s.number);
    if (s.costs) {
        put(out.cost, static_cast<std::int64_t>(s.costs->size()));
        for (const auto& cost : *s.costs) {
            put(out.cost, cost.typeId);
            put(out.cost, cost.value);
        }
    } else {
        out.cost += '-';
    }
    put(out.visibility, s.id);
    out.visibility += s.hidden ? 'H' : 'h';
    if (!top) putCategories(out.visibility, s);
    if (s.profiles) {
        put(out.visibility, static_cast<std::int64_t>(s.profiles->size()));
        for (const auto& p : *s.profiles) {
            put(out.visibility, p.name);
            out.visibility += p.hidden ? 'H' : 'h';
            // A buff from another unit changes only values: what a datasheet or row shows.
            put(out.profiles, static_cast<std::int64_t>(p.characteristics.size()));
            for (const auto& ch : p.characteristics) put(out.profiles, ch.value);
        }
    } else {
        out.visibility += '-';
    }
    put(out.visibility, static_cast<std::int64_t>(s.children().size()));
    for (const auto& child : s.children()) putSubtree(out, *child, false);
}

// The messages that name the unit, in order.
std::vector<std::string_view> messagesOf(const std::vector<ConstraintViolation>& violations, std::string_view unitId) {
    std::vector<std::string_view> messages;
    for (const auto& v : violations)
        if (v.selectionId == unitId) messages.push_back(v.message);
    return messages;
}

// Where the id stands in the units, looked for first at `at` (a run leaves units where they were).
template <typename Units, typename IdOf>
auto findUnit(const Units& units, std::size_t at, std::string_view id, IdOf idOf) {
    if (at < units.size() && idOf(units[at]) == id) return units.begin() + static_cast<std::ptrdiff_t>(at);
    return std::find_if(units.begin(), units.end(), [&](const auto& u) { return idOf(u) == id; });
}

}  // namespace

PassChangeRecord::UnitOutputs PassChangeRecord::UnitOutputs::of(const Selection& unit) {
    UnitOutputs out;
    putCategories(out.categories, unit);
    putSubtree(out, unit, true);
    out.hidden = unit.hidden;
    out.attached = unit.attached.value_or(std::string());
    return out;
}

PassChangeRecord::PassChangeRecord(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations)
    : violations_(violations) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) unitIds_.push_back(unit->id);
}

PassChangeRecord::~PassChangeRecord() = default;

void PassChangeRecord::writing(const Selection& unit) {
    // A run writes into a few units, most of them more than once.
    for (const Written& w : written_)
        if (w.unit == &unit) return;
    written_.push_back({&unit, unit.id, UnitOutputs::of(unit)});
}

PassChanges PassChangeRecord::finish(const ArmyList& list,
                                     const std::optional<std::vector<ConstraintViolation>>& violations) const {
    PassChanges changes;
    changes.unitsWritten = written_.size();
    constexpr unsigned everything =
        PassChanges::cost | PassChanges::categories | PassChanges::visibility | PassChanges::profiles | PassChanges::shown |
        PassChanges::attachment;
    const auto ownId = [](const std::string& id) -> const std::string& { return id; };
    std::vector<const Selection*> after;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) after.push_back(unit.get());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Selection& unit = *after[i];
        unsigned kinds = 0;
        if (findUnit(unitIds_, i, unit.id, ownId) == unitIds_.end()) {
            kinds = everything;
        } else {
            const auto w = std::find_if(written_.begin(), written_.end(), [&](const Written& x) { return x.id == unit.id; });
            if (w != written_.end()) {
                const UnitOutputs now = UnitOutputs::of(unit);
                if (w->before.cost != now.cost) kinds |= PassChanges::cost;
                if (w->before.categories != now.categories) kinds |= PassChanges::categories;
                if (w->before.visibility != now.visibility) kinds |= PassChanges::visibility;
                if (w->before.profiles != now.profiles) kinds |= PassChanges::profiles;
                if (w->before.hidden != now.hidden) kinds |= PassChanges::shown;
                if (w->before.attached != now.attached) kinds |= PassChanges::attachment;
            }
        }
        if (violations) {
            const std::vector<std::string_view> now = messagesOf(*violations, unit.id);
            if (violations_ ? messagesOf(*violations_, unit.id) != now : !now.empty()) kinds |= PassChanges::validation;
        }
        changes.add(unit.id, kinds);
    }
    const auto unitId = [](const Selection* s) -> const std::string& { return s->id; };
    for (std::size_t i = 0; i < unitIds_.size(); ++i)
        if (findUnit(after, i, unitIds_[i], unitId) == after.end()) changes.add(unitIds_[i], everything);
    return changes;
}

}  // namespace tallyhorn
