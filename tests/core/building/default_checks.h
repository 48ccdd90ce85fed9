#pragma once

// What the tests of a new unit's defaults look at: how many of a choice a unit holds, what the
// list's checks say, and the parent-scoped limits their data sets.

#include <cstdint>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/rules/constraints_service.h"

namespace tallyhorn::test {

// How many of the choice of that name the selection holds, itself and below.
inline std::int64_t heldOf(const Selection& s, const std::string& name) {
    std::int64_t n = s.name == name ? s.number : 0;
    for (const auto& c : s.children()) n += heldOf(*c, name);
    return n;
}

inline std::vector<std::string> messagesOf(RulesWorld& w) {
    std::vector<std::string> out;
    for (const auto& v : ConstraintsService(w.engine().controller()).validateArmyList(*w.list)) out.push_back(v.message);
    return out;
}

// A "min" or "max" of selections in the parent, shared.
inline Constraint limit(const char* type, std::int64_t value, std::string id) {
    return Constraint(type, value, "selections", "parent", true, std::move(id));
}

}  // namespace tallyhorn::test
