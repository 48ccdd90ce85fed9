#pragma once

// What the update passes changed, found the plain way: every top-level unit written out before
// the run and after it, and the two compared. The passes' own record of what they wrote is held
// to it.

#include "core/building/pass_changes.h"
#include "core/roster/army_list.h"

#include <algorithm>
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

// One top-level unit's outputs, written out as the passes' record writes them (so the two are
// compared on the same fields), with the unit's id.
struct PassSnapshot::UnitOutputs : PassChangeRecord::UnitOutputs {
    std::string id;
};

namespace snapshot {

inline std::vector<PassSnapshot::UnitOutputs> outputsOf(const ArmyList& list) {
    std::vector<PassSnapshot::UnitOutputs> units;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) {
            units.push_back(PassSnapshot::UnitOutputs{PassChangeRecord::UnitOutputs::of(*unit), unit->id});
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

}  // namespace tallyhorn::test
