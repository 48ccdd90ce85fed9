#pragma once

#include "core/rules/constraint_violation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

class ArmyList;

// What one run of the update passes changed, unit by unit: the top-level units whose costs,
// categories, visibility or validation came out different from what they were when the run
// began. Units the run left as they were are not named.
struct PassChanges {
    enum Kind : unsigned {
        cost = 1u << 0,        // a cost line or a count anywhere in the unit
        categories = 1u << 1,  // the unit's own categories (what a force's category list reads)
        visibility = 1u << 2,  // hidden flags, children pruned or restored, profiles, children's categories
        validation = 1u << 3,  // the violations that name the unit
    };
    struct Unit {
        std::string id;
        unsigned kinds = 0;
    };
    std::vector<Unit> units;  // in list order; units the run took out of the list last

    // Names a unit with kinds (merged with what it is already named for).
    void add(std::string_view id, unsigned kinds);
    // The kinds a unit is named for; 0 when it is not.
    unsigned kindsOf(std::string_view id) const;
    // Whether any unit is named for the kind.
    bool any(Kind kind) const;
    bool empty() const { return units.empty(); }
};

// Takes the pass outputs of every top-level unit when a run begins and names, when it ends,
// the units whose outputs differ. Values are compared exactly, field by field.
class PassChangeRecorder {
public:
    // `violations` are those the list had before the run (absent: not validated).
    PassChangeRecorder(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations);
    ~PassChangeRecorder();
    PassChangeRecorder(const PassChangeRecorder&) = delete;
    PassChangeRecorder& operator=(const PassChangeRecorder&) = delete;

    // What the run changed, given the list and its violations after it (absent: not validated,
    // so validation is not named).
    PassChanges finish(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations) const;

    struct UnitOutputs;

private:
    std::vector<UnitOutputs> before_;
    std::optional<std::vector<ConstraintViolation>> violations_;
};

}  // namespace tallyhorn
