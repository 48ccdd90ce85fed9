/*
 * Gives roster building its narrow way into the rules engine: effective constraint values, link
 * targets, the default-selection policy and the Warlord rules. Most functions hand straight over
 * to a service made for the call, so no state is kept here between calls. The one with work of its
 * own is processConstraintModifiers, which sends entries and groups to the ConstraintsService and
 * computes the limits of an entry link itself, from the link's modifiers and those collected from
 * the unit.
 */
#include "core/building/building_seams.h"

#include <cmath>
#include <fmt/format.h>

#include "core/gamedata/game_profiles.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/rules_host.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/structure/mandatory_warlord.h"
#include "core/structure/option_order.h"
#include "core/util/log.h"

namespace tallyhorn::building {

LinkTarget linkTargetForDefaults(RulesEngine& engine, const EntryLink& link, const LinkLookupOptions& options) {
    LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link, options);
    // Whichever alternative the target holds, entry or group, is flagged in the returned value. A
    // visible link leaves the target's own flag as it was resolved.
    if (link.hidden) std::visit([](auto& t) { t.hidden = true; }, target);
    return target;
}

std::vector<Constraint> processConstraintModifiers(RulesEngine& engine, const SharedList<Constraint>& constraints,
                                                   const Selection& subject, ConstraintOwner owner,
                                                   const Selection& context, bool anchorParentOnTarget) {
    if (owner.entry || owner.group) {
        ConstraintsService service(engine.controller());
        return owner.entry ? service.processConstraintModifiers(constraints, subject, *owner.entry, context, anchorParentOnTarget)
                           : service.processConstraintModifiers(constraints, subject, *owner.group, context, anchorParentOnTarget);
    }
    // An entry link (a unit-size model host) owns only its own modifier list.
    std::vector<Constraint> out(constraints.begin(), constraints.end());
    if (out.empty()) return out;
    // The link's own modifiers come first and the unit's after them. That order matters below,
    // where a later "set" overrides an earlier one.
    std::vector<Modifier> candidates;
    if (owner.entry) {
        candidates = processModifiers(owner.entry->modifiers, owner.entry->modifierGroups);
    } else if (owner.group) {
        candidates = processModifiers(owner.group->modifiers, owner.group->modifierGroups);
    } else if (owner.link) {
        candidates.assign(owner.link->modifiers.begin(), owner.link->modifiers.end());
    }
    const std::string excluded = owner.entry ? owner.entry->id.str() : std::string();
    for (auto& m : engine.conditions().collectUnitConstraintModifiers(context, excluded)) candidates.push_back(std::move(m));
    if (candidates.empty()) return out;
    const bool anchor = anchorParentOnTarget || owner.group != nullptr;
    for (auto& constraint : out) {
        // Modifiers name the constraint they change by its id, so one without an id cannot be
        // addressed and keeps its value.
        if (constraint.id.empty()) continue;
        std::int64_t value = constraint.value;
        bool changed = false;
        // Every "set" is applied before any arithmetic, wherever it stands in the list. With a
        // limit of 1, an "increment" of 2 listed before a "set" to 3 still gives 5, not 3. If
        // several sets hold, the last one wins.
        for (const auto& m : candidates) {
            if (m.type != "set" || m.field != constraint.id) continue;
            if (engine.conditions().evaluateModifier(m, subject, context,
                                        {.countLastIdSectionOnly = true, .isGroupConstraint = anchor})) {
                // Text that is not a whole number counts as 0.
                value = rules_numbers::parseWholeNumber(m.value).value_or(0);
                changed = true;
            }
        }
        for (const auto& m : candidates) {
            if (m.field != constraint.id) continue;
            if (m.type != "increment" && m.type != "decrement" && m.type != "multiply" && m.type != "divide") continue;
            const std::int64_t amount = rules_numbers::parseWholeNumber(m.value).value_or(0);
            if (m.repeats.empty()) {
                if (engine.conditions().evaluateModifier(m, subject, context, {.isGroupConstraint = anchor})) {
                    value = ConstraintValueMath::apply(value, m.type, amount);
                    changed = true;
                }
            } else {
                // A repeating modifier is applied as often as its repeat count says, and its
                // conditions must hold as well. A count of 0 leaves the value alone.
                const std::int64_t repeats = engine.conditions().evaluateRepeat(m, subject, context, anchor, &context);
                if (repeats > 0 && engine.conditions().evaluateModifier(m, subject, context, {.isGroupConstraint = anchor})) {
                    value = ConstraintValueMath::apply(value, m.type, amount, repeats);
                    changed = true;
                }
            }
        }
        if (changed) constraint.value = value;
    }
    return out;
}

bool usesWh40kDefaultHeuristics(const GameSystem* system) {
    return default_selection_policy::usesWh40kDefaultHeuristics(system);
}

bool warlordRequiredUnder(RulesHost& host, const Selection& selection, const SelectionEntry& entry) {
    return MandatoryWarlord(host).requiredUnder(selection, entry);
}

std::vector<std::string> claimWarlord(RulesHost& host, Force& force, Selection& newSelection) {
    MandatoryWarlord warlord(host);
    // The yield has to be tried first: once the new unit has given way, claim must not run, and no
    // other unit is reported as having lost a Warlord.
    if (warlord.yieldToHolder(force, newSelection)) return {};
    return warlord.claim(force, newSelection);
}

}  // namespace tallyhorn::building
