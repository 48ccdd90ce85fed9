#pragma once

#include <string>

#include "core/gamedata/constraint.h"

namespace tallyhorn {

// One broken rule of a validated list: the constraint that failed (after modifiers, or one made
// up by a roster rule) and the text shown to the user.
struct ConstraintViolation {
    Constraint constraint;
    std::string message;
    // The id of the top-level unit whose rule it is; empty for a rule of the force or the list.
    std::string selectionId = {};

    bool operator==(const ConstraintViolation&) const = default;
};

}  // namespace tallyhorn
