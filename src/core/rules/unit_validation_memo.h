#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/rules/constraint_violation.h"
#include "core/rules/unit_memo_store.h"

namespace tallyhorn {

class ArmyList;
struct Force;
struct Selection;

// A count over a whole force (or the roster) that a unit's rules ask: described by value, so that
// it can be asked again on a later pass to see whether its answer moved.
struct ForceCountQuery {
    enum class Kind : std::uint8_t {
        force,        // selections naming the child id in the force, and the force itself
        roster,       // the same over every force of the roster
        parentOfTop,  // the force as the parent of a top-level selection
        ownerInForce  // the validator's count of an entry, group or category across the force
    };
    Kind kind = Kind::force;
    std::string childId;
    bool lastOnly = false;
    bool children = false;
    // For ownerInForce: 'e' an entry (path ends in the id), 'g' a group, 'c' a category.
    char owner = 'e';

    // The key of the count in the pass's force memo.
    std::string key() const;
};

// What the validation of one top-level unit read outside the unit's own tree: the force counts
// with their answers, or the mark that it read something that cannot be asked again by value
// (attachments, siblings, costs across the force...), after which the unit is validated afresh
// on every pass.
struct UnitReads {
    struct Count {
        const Force* force = nullptr;  // the force whose memo holds the count
        ForceCountQuery query;
        std::int64_t value = 0;
    };
    bool unrepeatable = false;
    std::vector<Count> counts;
};

// The violations of each unit from the last validation, with what that validation read: the
// editor's passes validate again only the units whose tree changed or whose force counts moved,
// and take the others' violations as they were. A full recalculation fills it without taking
// anything from it. It serves one list over one load of the game data; anything else empties it.
class UnitValidationMemo {
public:
    struct Unit {
        const Force* force = nullptr;
        std::string fingerprint;
        UnitReads reads;
        std::vector<ConstraintViolation> violations;
        // Positions within `violations` of the reports that stand for the whole force.
        std::vector<std::size_t> forceWide;
    };

    // Starts a validation of `list` over the data at `dataGeneration` (the index's build count
    // and the shared lists' generation): another list, other forces or other data drop
    // everything held.
    // Without `reuse` (a recalculation) no share of a count is taken from earlier validations.
    void begin(const ArmyList& list, std::uint64_t dataGeneration, bool reuse);
    // The held record of the unit, when one is; the unit counts as seen by this validation.
    const Unit* find(const Selection* unit);
    void store(const Selection* unit, Unit record);
    // Drops the records of units the last validation did not see.
    void finish();
    void clear();

    // Everything of the unit's tree that its validation reads, as text: equal texts validate alike
    // under equal force counts.
    static std::string fingerprint(const Selection& unit);

    // The unit's tree as this validation sees it: its shares of the force counts are kept from
    // earlier validations while the text is the same.
    void setCurrent(const Selection* unit, const std::string& fingerprint);
    // The unit's share of the count under `key` (`compute` counts it in the unit alone); computed
    // each time for a unit whose tree this validation has not seen.
    template <typename Compute>
    std::int64_t share(const Selection* unit, const std::string& key, Compute&& compute) {
        auto it = shares_.find(unit);
        if (it == shares_.end() || !current_.count(unit)) return compute();
        auto [at, added] = it->second.byKey.try_emplace(key, 0);
        if (added) at->second = compute();
        return at->second;
    }

    // How the last validation went: units whose violations were taken as held, and units validated.
    std::size_t reused = 0;
    std::size_t validated = 0;

private:
    UnitMemoStore<Unit> units_;
    struct Shares {
        std::string fingerprint;
        std::unordered_map<std::string, std::int64_t> byKey;
    };
    std::unordered_map<const Selection*, Shares> shares_;
    std::unordered_set<const Selection*> current_;
};

}  // namespace tallyhorn
