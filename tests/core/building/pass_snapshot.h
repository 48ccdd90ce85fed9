#pragma once

// What the update passes changed, found the plain way: every top-level unit written out before
// the run and after it, and the two compared. The passes' own record of what they wrote is held
// to it.

#include "core/building/pass_changes.h"
#include "core/roster/army_list.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::test {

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

// One top-level unit's outputs, written out field by field with lengths, so two texts are equal
// exactly when the outputs are.
struct PassSnapshot::UnitOutputs {
    std::string id;
    std::string cost;
    std::string categories;
    std::string visibility;
    std::string profiles;
};

namespace snapshot {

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

inline void putSubtree(PassSnapshot::UnitOutputs& out, const Selection& s, bool top) {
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
            put(out.profiles, static_cast<std::int64_t>(p.characteristics.size()));
            for (const auto& ch : p.characteristics) put(out.profiles, ch.value);
        }
    } else {
        out.visibility += '-';
    }
    put(out.visibility, static_cast<std::int64_t>(s.children().size()));
    for (const auto& child : s.children()) putSubtree(out, *child, false);
}

inline std::vector<PassSnapshot::UnitOutputs> outputsOf(const ArmyList& list) {
    std::vector<PassSnapshot::UnitOutputs> units;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) {
            PassSnapshot::UnitOutputs out;
            out.id = unit->id;
            putCategories(out.categories, *unit);
            putSubtree(out, *unit, true);
            units.push_back(std::move(out));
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

}  // namespace tallyhorn::test
