/*
 * Runs the update passes over a list with the host's engine and gathers the points, the changed
 * units and, for an unscoped run, the violations into one result.
 */
#include "app/shell/rules_passes.h"

#include "core/building/update_passes.h"
#include "core/rules/rules_engine.h"

namespace tallyhorn {

RulesPassResult RulesPasses::run(RulesHost& host, ArmyList& list, Selection* modifierScope,
                                 const UpdatePassOptions& options) {
    RulesEngine& engine = host.rules();
    RulesPassResult result;
    result.points = runUpdatePasses(engine, list, modifierScope, options, result.changes);
    if (!modifierScope) result.violations = engine.modifierPass().lastViolations;
    return result;
}

}  // namespace tallyhorn
