#pragma once

// What the update passes changed, found the plain way: every top-level unit written out before
// the run and after it, and the two compared. The passes' own record of what they wrote is held
// to it.

#include "core/building/pass_changes.h"
#include "core/roster/army_list.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn::test {

// The units a run named, with their kinds, in order.
using Named = std::vector<std::pair<std::string, unsigned>>;
inline Named namedBy(const PassChanges& changes) {
    Named named;
    for (const auto& unit : changes.units) named.emplace_back(unit.id, unit.kinds);
    return named;
}

class PassSnapshot {
public:
    // `violations` are those the list had before the run (absent: not validated).
    PassSnapshot(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations);
    ~PassSnapshot();
    PassSnapshot(const PassSnapshot&) = delete;
    PassSnapshot& operator=(const PassSnapshot&) = delete;

    // What the run changed, given the list and its violations after it.
    PassChanges finish(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations) const;

    struct UnitOutputs;

private:
    std::vector<UnitOutputs> before_;
    std::optional<std::vector<ConstraintViolation>> violations_;
};

// One top-level unit's outputs, written out field by field with lengths, so two are equal exactly
// when the outputs are, with the unit's id.
struct PassSnapshot::UnitOutputs {
    std::string cost;
    std::string categories;
    std::string visibility;
    std::string profiles;
    bool hidden = false;  // the unit's own flag
    std::string attached;
    std::string id;
};

namespace snapshot {

using UnitOutputs = PassSnapshot::UnitOutputs;

inline void put(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

inline void put(std::string& out, std::int64_t value) {
    out += std::to_string(value);
    out += ';';
}

inline void putCategories(std::string& out, const Selection& s) {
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

inline void putSubtree(UnitOutputs& out, const Selection& s, bool top) {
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

inline UnitOutputs outputsOfUnit(const Selection& unit) {
    UnitOutputs out;
    putCategories(out.categories, unit);
    putSubtree(out, unit, true);
    out.hidden = unit.hidden;
    out.attached = unit.attached.value_or(std::string());
    out.id = unit.id;
    return out;
}

inline std::vector<PassSnapshot::UnitOutputs> outputsOf(const ArmyList& list) {
    std::vector<PassSnapshot::UnitOutputs> units;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) {
            units.push_back(outputsOfUnit(*unit));
        }
    return units;
}

// The messages that name the unit, in order.
inline std::vector<std::string_view> messagesOf(const std::vector<ConstraintViolation>& violations, std::string_view unitId) {
    std::vector<std::string_view> messages;
    for (const auto& v : violations)
        if (v.selectionId == unitId) messages.push_back(v.message);
    return messages;
}

}  // namespace snapshot

inline PassSnapshot::PassSnapshot(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations)
    : before_(snapshot::outputsOf(list)), violations_(violations) {}

inline PassSnapshot::~PassSnapshot() = default;

inline PassChanges PassSnapshot::finish(const ArmyList& list,
                                       const std::optional<std::vector<ConstraintViolation>>& violations) const {
    PassChanges changes;
    const std::vector<UnitOutputs> after = snapshot::outputsOf(list);
    const auto find = [](const std::vector<UnitOutputs>& in, const std::string& id) {
        return std::find_if(in.begin(), in.end(), [&](const UnitOutputs& u) { return u.id == id; });
    };
    constexpr unsigned everything =
        PassChanges::cost | PassChanges::categories | PassChanges::visibility | PassChanges::profiles;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const UnitOutputs& unit = after[i];
        // A run leaves the units where they were: the same place is looked at first.
        const auto it = i < before_.size() && before_[i].id == unit.id
                            ? before_.begin() + static_cast<std::ptrdiff_t>(i)
                            : find(before_, unit.id);
        unsigned kinds = 0;
        if (it == before_.end()) {
            kinds = everything;
        } else {
            if (it->cost != unit.cost) kinds |= PassChanges::cost;
            if (it->categories != unit.categories) kinds |= PassChanges::categories;
            if (it->visibility != unit.visibility) kinds |= PassChanges::visibility;
            if (it->profiles != unit.profiles) kinds |= PassChanges::profiles;
            if (it->attached != unit.attached) kinds |= PassChanges::attachment;
        }
        if (violations) {
            const std::vector<std::string_view> now = snapshot::messagesOf(*violations, unit.id);
            if (violations_ ? snapshot::messagesOf(*violations_, unit.id) != now : !now.empty()) kinds |= PassChanges::validation;
        }
        changes.add(unit.id, kinds);
    }
    for (const UnitOutputs& unit : before_)
        if (find(after, unit.id) == after.end()) changes.add(unit.id, everything);
    return changes;
}


// Each selection of a list by address, with its own outputs (not its children's), its children
// and its unit: what the passes' record names selection by selection is held to it.
class SelectionSnapshot {
public:
    explicit SelectionSnapshot(const ArmyList& list) : before_(of(list)) {}

    // Unit by unit, the selections that were there before and whose own outputs or children
    // differ now, with the children new under them; `fresh` gets every selection new in the list.
    std::map<std::string, std::set<std::string>> changed(const ArmyList& list, std::set<std::string>& fresh) const {
        std::map<std::string, std::set<std::string>> named;
        for (const auto& [at, now] : of(list)) {
            const auto was = before_.find(at);
            if (was == before_.end() || was->second.id != now.id) {
                fresh.insert(now.id);
                continue;
            }
            if (was->second.own == now.own && was->second.children == now.children) continue;
            named[now.unitId].insert(now.id);
            for (const auto& child : now.children)
                if (std::find(was->second.children.begin(), was->second.children.end(), child) == was->second.children.end())
                    named[now.unitId].insert(child.second);
        }
        return named;
    }

private:
    struct Outputs {
        std::string id;
        std::string own;
        std::vector<std::pair<const Selection*, std::string>> children;
        std::string unitId;
    };
    static std::unordered_map<const Selection*, Outputs> of(const ArmyList& list) {
        std::unordered_map<const Selection*, Outputs> out;
        std::function<void(const Selection&, const std::string&, bool)> walk = [&](const Selection& s, const std::string& unit, bool top) {
            Outputs o;
            o.id = s.id;
            o.unitId = unit;
            snapshot::put(o.own, s.number);
            if (s.costs)
                for (const auto& c : *s.costs) {
                    snapshot::put(o.own, c.typeId);
                    snapshot::put(o.own, c.value);
                }
            else
                o.own += '-';
            snapshot::putCategories(o.own, s);
            o.own += s.hidden ? 'H' : 'h';
            if (s.profiles)
                for (const auto& p : *s.profiles) {
                    snapshot::put(o.own, p.name);
                    o.own += p.hidden ? 'H' : 'h';
                    snapshot::put(o.own, static_cast<std::int64_t>(p.characteristics.size()));
                    for (const auto& ch : p.characteristics) snapshot::put(o.own, ch.value);
                }
            else
                o.own += '-';
            if (top) snapshot::put(o.own, s.attached.value_or(std::string()));
            for (const auto& c : s.children()) o.children.emplace_back(c.get(), c->id);
            out.emplace(&s, std::move(o));
            for (const auto& c : s.children()) walk(*c, unit, false);
        };
        for (const auto& force : list.forces())
            for (const auto& unit : force->selections) walk(*unit, unit->id, true);
        return out;
    }
    std::unordered_map<const Selection*, Outputs> before_;
};

}  // namespace tallyhorn::test
