#include "core/building/building_seams.h"

#include <cmath>
#include <fmt/format.h>

#include "core/gamedata/game_profiles.h"
#include "core/rules/rules_host.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/structure/mandatory_warlord.h"
#include "core/structure/option_order.h"
#include "core/util/log.h"

namespace tallyhorn::building {


std::vector<Constraint> processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                   const Selection& subject, ConstraintOwner owner,
                                                   const Selection& context, bool anchorParentOnTarget) {
    if (owner.entry || owner.group) {
        ConstraintsService service(rulesHost());
        return owner.entry ? service.processConstraintModifiers(constraints, subject, *owner.entry, context, anchorParentOnTarget)
                           : service.processConstraintModifiers(constraints, subject, *owner.group, context, anchorParentOnTarget);
    }
    // An entry link (a unit-size model host) owns only its own modifier list.
    std::vector<Constraint> out(constraints.begin(), constraints.end());
    if (out.empty()) return out;
    RulesHost& host = rulesHost();
    RulesEngine& engine = host.rules();
    std::vector<Modifier> candidates;
    if (owner.entry) {
        candidates = RulesEngine::processModifiers(owner.entry->modifiers, owner.entry->modifierGroups);
    } else if (owner.group) {
        candidates = RulesEngine::processModifiers(owner.group->modifiers, owner.group->modifierGroups);
    } else if (owner.link) {
        candidates.assign(owner.link->modifiers.begin(), owner.link->modifiers.end());
    }
    const std::string excluded = owner.entry ? owner.entry->id : std::string();
    for (auto& m : engine.collectUnitConstraintModifiers(context, excluded)) candidates.push_back(std::move(m));
    if (candidates.empty()) return out;
    const bool anchor = anchorParentOnTarget || owner.group != nullptr;
    for (auto& constraint : out) {
        if (constraint.id.empty()) continue;
        std::int64_t value = constraint.value;
        bool changed = false;
        for (const auto& m : candidates) {
            if (m.type != "set" || m.field != constraint.id) continue;
            if (engine.evaluateModifier(m, subject, context,
                                        {.countLastIdSectionOnly = true, .isGroupConstraint = anchor})) {
                value = rules_numbers::parseWholeNumber(m.value).value_or(0);
                changed = true;
            }
        }
        for (const auto& m : candidates) {
            if (m.field != constraint.id) continue;
            if (m.type != "increment" && m.type != "decrement" && m.type != "multiply" && m.type != "divide") continue;
            const std::int64_t amount = rules_numbers::parseWholeNumber(m.value).value_or(0);
            if (m.repeats.empty()) {
                if (engine.evaluateModifier(m, subject, context, {.isGroupConstraint = anchor})) {
                    value = ConstraintValueMath::apply(value, m.type, amount);
                    changed = true;
                }
            } else {
                const std::int64_t repeats = engine.evaluateRepeat(m, subject, context, anchor, &context);
                if (repeats > 0 && engine.evaluateModifier(m, subject, context, {.isGroupConstraint = anchor})) {
                    value = ConstraintValueMath::apply(value, m.type, amount, repeats);
                    changed = true;
                }
            }
        }
        if (changed) constraint.value = value;
    }
    return out;
}

bool usesWh40kDefaultHeuristics() { return default_selection_policy::usesWh40kDefaultHeuristics(); }

bool warlordRequiredUnder(const Selection& selection, const SelectionEntry& entry) {
    return MandatoryWarlord::requiredUnder(selection, entry);
}

std::vector<std::string> claimWarlord(Force& force, Selection& newSelection) {
    if (MandatoryWarlord::yieldToHolder(force, newSelection)) return {};
    return MandatoryWarlord::claim(force, newSelection);
}

}  // namespace tallyhorn::building
