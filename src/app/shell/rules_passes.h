#pragma once

#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/rules_engine_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// What one run of the rules engine's update passes hands back to the controller.
struct RulesPassResult {
    std::int64_t points = 0;
    // The constraint messages of an unscoped run that validated; absent when not validated.
    std::optional<std::vector<ConstraintViolation>> violations;
};

// What the update passes write that a unit's row shows (costs, categories, visibility, the
// children they prune or restore), per top-level unit: taken before and after a run, it tells
// which units the run changed.
class PassOutputs {
public:
    static PassOutputs of(const ArmyList& list);
    // The units whose outputs differ in `after`, and those only one of the two has.
    std::vector<std::string> changedIn(const PassOutputs& after) const;
    // Whether `after` holds other units, or a unit whose categories differ.
    bool structureDiffersIn(const PassOutputs& after) const;

private:
    struct Unit {
        std::string id;
        std::uint64_t outputs = 0;
        std::uint64_t categories = 0;  // its categories alone
    };
    std::vector<Unit> units_;  // in list order
};

// The seam between the controller and the rules engine's update passes (tests replace it). The
// default runs runUpdatePasses (core/building): shared tables brought up to date, modifiers
// re-applied, points written into the list, and violations when there is no scope.
class RulesPasses {
public:
    virtual ~RulesPasses() = default;
    virtual RulesPassResult run(RulesHost& host, ArmyList& list, Selection* modifierScope,
                                const UpdatePassOptions& options);
};

}  // namespace tallyhorn
