#pragma once

#include "core/building/pass_changes.h"
#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/rules_engine_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// What one run of the rules engine's update passes hands back to the controller.
struct RulesPassResult {
    std::int64_t points = 0;
    // The constraint messages of an unscoped run that validated; absent when not validated.
    std::optional<std::vector<ConstraintViolation>> violations;
    // The units whose costs, categories, visibility or validation the run changed.
    PassChanges changes;
};

// The seam between the controller and the rules engine's update passes (tests replace it). The
// default runs runUpdatePasses (core/building): shared tables brought up to date, modifiers
// re-applied, points written into the list, violations when there is no scope, and the units
// the run changed. A replacement reports the units it changes in `changes`.
class RulesPasses {
public:
    virtual ~RulesPasses() = default;
    virtual RulesPassResult run(RulesHost& host, ArmyList& list, Selection* modifierScope,
                                const UpdatePassOptions& options);
};

}  // namespace tallyhorn
