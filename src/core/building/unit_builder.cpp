/*
 * Builds a new top-level unit from a catalogue entry and hands it to a force. The entry is
 * resolved first, with a provisional selection standing in as the selected one, and the real unit
 * is then built from the resolved copy. Unless a saved default fills the unit, its children come
 * from the entry's own child entries, then its links, then its groups, and size defaults and
 * settling run over the result. Each stage works on the same unit, so a later one sees the
 * children that earlier ones added. The unit joins the force only when it is filled, and the
 * Warlord claim and the callback follow.
 */
#include "core/building/size_defaults.h"
#include "core/roster/entry_path.h"
#include "core/building/unit_builder.h"

#include "core/rules/rules_state.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/rules/profile_resolution.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/building/child_selection_builder.h"
#include "core/building/default_selections.h"
#include "core/building/default_settling.h"
#include "core/building/entry_tests.h"
#include "core/building/quantity_adjustment.h"
#include "core/roster/unit_default_hook.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// A negative value means no limit, so a maximum of -1 does not pass here while a maximum of 0
// does.
bool isLimitingMaximum(const Constraint& c) { return c.type == "max" && c.field == "selections" && c.value >= 0; }

// Default children from the entry's own child entries, last first.
void addChildEntries(RulesEngine& engine, Selection& unit, const SelectionEntry& resolved, bool heuristics) {
    const auto& children = resolved.selectionEntries.items();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        SelectionEntry child = engine.index().getProcessedSelectionEntry(*it);
        // The limits are worked out against the unit as filled so far. `minimum` and `maximum`
        // point into this vector, so it must stay alive and unchanged while they are in use.
        const auto modified = building::processConstraintModifiers(engine, child.constraints, unit, child, unit);
        const Constraint* minimum = nullptr;
        const Constraint* maximum = nullptr;
        for (const auto& c : modified) {
            if (!minimum && c.type == "min" && c.field == "selections") minimum = &c;
            if (!maximum && isLimitingMaximum(c)) maximum = &c;
        }
        const bool required = minimum && minimum->value > 0;
        // A minimum decides the number even when it is 0; only without one does a small maximum
        // count. No minimum and a maximum of 2 gives 2, a maximum of 5 gives 1, and a minimum of 0
        // with a maximum of 2 gives 0.
        std::int64_t quantity = 1;
        if (minimum) quantity = minimum->value;
        else if (maximum && maximum->value <= 3) quantity = maximum->value;

        if (child.name == "Blackstone Fragments") continue;
        // This test stands before the one for required children, so an enhancement is left out
        // even when its minimum is above 0.
        if (entryIsEnhancement(child) || nameLooksLikeEnhancementOrUpgrade(child.name)) {
            Log::debug("Skipping enhancement/upgrade " + child.name);
            continue;
        }
        if (entryIsOptionalAssociation(child)) {
            Log::debug("Skipping optional model-associated " + child.name);
            continue;
        }
        // Without the heuristics only children with a minimum above 0 get past this point.
        if (!heuristics && !required) continue;
        if (!required && hasOwnPointsCost(child.costs)) {
            Log::debug("Skipping optional costed child " + child.name);
            continue;
        }
        // An optional child that gets this far has no points cost of its own. It is still left out
        // if it is a model with a limiting maximum: an optional model with a maximum of 5 is
        // skipped, while an optional non-model with a maximum of 1 is added once.
        if (required || !maximum || child.type != "model") {
            const std::int64_t n = applyErrorModifierAdjustment(engine.counts(), quantity, child.modifiers, unit.children(), child.id.view());
            if (n < 1) continue;
            AddSelectionOptions add;
            add.numberToAdd = n;
            add.topLevelSection = &unit;
            addSelectionToSelection(engine.controller(), unit, child, add);
            continue;
        }
        Log::debug("Skipping optional model child " + child.name);
    }
}

// Expects constraints whose modifiers have already been applied; a minimum with any scope other
// than the parent does not make an entry required here.
bool requiredUnderParent(const std::vector<Constraint>& constraints) {
    return std::any_of(constraints.begin(), constraints.end(), [](const Constraint& c) {
        return c.type == "min" && c.field == "selections" && c.scope == "parent" && c.value > 0;
    });
}

// Adds the target of one link by one of two roads. Without heuristics it is added only for a
// parent-scoped minimum above 0; with them it is added unless one of the tests below turns it
// away.
void addLinkedEntry(RulesEngine& engine, Selection& unit, const SelectionEntry& target, const EntryLink& link, bool heuristics) {
    if (!heuristics) {
        for (const auto& c : building::processConstraintModifiers(engine, target.constraints, unit, target, unit)) {
            if (c.type == "min" && c.field == "selections" && c.value > 0 && c.scope == "parent") {
                AddSelectionOptions add;
                // The minimum is per unit member: a unit numbering 5 with a minimum of 2 gets 10.
                // The first matching constraint settles it, so a second one cannot add the entry
                // again.
                add.numberToAdd = unit.number * c.value;
                add.topLevelSection = &unit;
                addSelectionToSelection(engine.controller(), unit, target, add);
                return;
            }
        }
        return;
    }
    const std::string& name = target.name;
    // These are case-sensitive substring tests, so "Characters" is caught by "Character" as well.
    for (const char* word : {"Character", "Unaligned Forces", "Unaligned Fortifications", "Legends"})
        if (name.find(word) != std::string::npos) {
            Log::debug("Skipping " + name);
            return;
        }
    if (name.find("Warlord") != std::string::npos &&
        !requiredUnderParent(building::processConstraintModifiers(engine, target.constraints, unit, target, unit))) {
        Log::debug("Skipping " + name);
        return;
    }
    // A priced option is the player's to choose, unless the data requires it (a camo cloak every
    // model of the kind wears): then the unit is not whole without it.
    if (hasOwnPointsCost(target.costs) &&
        !requiredUnderParent(building::processConstraintModifiers(engine, target.constraints, unit, target, unit)))
        return;
    if (entryIsEnhancement(target) || nameLooksLikeEnhancementOrUpgrade(name)) {
        Log::debug("Skipping enhancement/upgrade " + name);
        return;
    }
    if (entryIsOptionalAssociation(target)) {
        Log::debug("Skipping optional model-associated " + name);
        return;
    }
    // Associations present on the link replace those of the target, even when the link's list is
    // empty; an empty list then lets the entry through.
    const auto& associations = link.associations.isPresent() ? link.associations : target.associations;
    if (!associations.empty() && !hasRequiredChildConstraint(target.constraints)) {
        Log::debug("Skipping optional model-associated " + name);
        return;
    }
    // One is the number for an entry without a parent-scoped minimum above 0. Otherwise the first
    // such minimum is multiplied by the unit's number, so 1 for a unit of 3 gives 3.
    std::int64_t quantity = 1;
    if (target.constraints.isPresent()) {
        for (const auto& c : building::processConstraintModifiers(engine, target.constraints, unit, target, unit))
            if (c.type == "min" && c.value > 0 && c.scope == "parent") {
                quantity = c.value * unit.number;
                break;
            }
    }
    quantity = applyErrorModifierAdjustment(engine.counts(), quantity, target.modifiers, unit.children(), target.id.view());
    AddSelectionOptions add;
    add.numberToAdd = quantity;
    add.topLevelSection = &unit;
    // An entry with this word in its name gets here only if a parent-scoped minimum requires it,
    // as the others were turned away above.
    add.warlordAllowed = name.find("Warlord") != std::string::npos;
    addSelectionToSelection(engine.controller(), unit, target, add);
}

}  // namespace

Selection& addSelectionFromEntry(RulesHost& host, Force& force, const SelectionEntry& entry,
                                 const std::function<void()>& onAdded) {
    // The unit published below may be freed by later changes: a working state that reads its
    // selection elsewhere lets go of it when the build ends, however it ends.
    struct BuildEnd {
        // Null when the host is not a RulesState, and the destructor then does nothing. As
        // `buildEnd` is declared before the other locals, it is destroyed after them, on an
        // exception too.
        RulesState* state;
        ~BuildEnd() {
            if (state) state->finishSelectionBuild();
        }
    } buildEnd{dynamic_cast<RulesState*>(&host)};
    const std::string entryId = EntryPath::join(entry.entryLinkid, entry.id);
    // Resolving and modifier processing below go through the host, which needs a selected
    // selection before the real unit can exist.
    auto provisional = buildSelectionFromEntry(host, entry, entryId, 1, "");
    host.setSelectedSelection(provisional.get());

    const SharedGameData& shared = host.sharedData();
    SelectionEntry resolved = resolveProfiles(host, entry, shared.sharedProfiles, shared.sharedSelectionEntries,
                                              shared.sharedInfoGroups, shared.sharedRules);
    // This has to come before the real unit is built, since that is built from `resolved` and its
    // final modifiers.
    resolved.modifiers = SharedList<Modifier>(host.processModifiers(resolved.modifiers, resolved.modifierGroups));

    auto unit = buildSelectionFromEntry(host, resolved, entryId, 1, "");
    // The host is pointed at the new unit before the provisional one is freed; the other way round
    // it would briefly hold a dangling pointer.
    host.setSelectedSelection(unit.get());
    provisional.reset();

    bool defaultApplied = false;
    // When the hook reports that it filled the unit, all default filling below is skipped,
    // including the size and settling steps.
    if (UnitDefaultHook* hook = unitDefaultHook()) defaultApplied = hook->applyUnitDefaultConfig(resolved, *unit);

    if (!defaultApplied) {
        RulesEngine& engine = host.rules();
        const bool heuristics = building::usesWh40kDefaultHeuristics(host.gameSystem());
        addChildEntries(engine, *unit, resolved, heuristics);

        for (const auto& link : resolved.entryLinks) {
            LinkTarget target = building::linkTargetForDefaults(engine, link, {.allowGroups = true});
            if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
                SelectionEntryGroup group = resolveProfiles(host, *g, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                            shared.sharedInfoGroups, shared.sharedRules);
                // Hidden is judged on the resolved group and against the unit as filled so far, so
                // children added by earlier links can matter.
                if (host.isEntryHidden(group, unit.get())) {
                    Log::warning("Entry " + group.name + " is hidden, skipping");
                    continue;
                }
                if (group.id.empty()) continue;
                DefaultFillOptions fill;
                fill.topLevelSelectionEntry = &resolved;
                addDefaultSelectionsInGroup(host, *unit, group, *unit, fill);
                continue;
            }
            SelectionEntry t = resolveProfiles(host, std::get<SelectionEntry>(target), shared.sharedProfiles,
                                               shared.sharedSelectionEntries, shared.sharedInfoGroups, shared.sharedRules);
            if (host.isEntryHidden(t, unit.get())) {
                Log::warning("Entry " + t.name + " is hidden, skipping");
                continue;
            }
            if (t.id.empty()) continue;
            addLinkedEntry(engine, *unit, t, link, heuristics);
        }

        const auto& groups = resolved.selectionEntryGroups.items();
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            DefaultFillOptions fill;
            fill.topLevelSelectionEntry = &resolved;
            addDefaultSelectionsInGroup(host, *unit, *it, *unit, fill);
        }
        // Both steps judge the children as a whole and so wait until entries, links and groups are
        // in. Passing true treats the size as just chosen.
        repopulateSizeDefaults(engine, *unit, true);
        settleDefaultBuild(engine, *unit);
    }

    // Drops exact repeats and keeps the first of each in order. Costs of 90, 90 and 10 under one
    // name and type become 90 and 10, because a differing value makes a separate cost.
    if (unit->costs && unit->costs->size() > 1) {
        std::vector<Cost> kept;
        for (const auto& c : *unit->costs)
            if (std::none_of(kept.begin(), kept.end(), [&](const Cost& k) {
                    return k.name == c.name && k.typeId == c.typeId && k.value == c.value;
                }))
                kept.push_back(c);
        unit->costs = std::move(kept);
    }

    // Ownership passes to the force here, so `unit` is empty afterwards and the rest must use
    // `added`.
    Selection& added = force.addSelection(std::move(unit));
    building::claimWarlord(host, force, added);

    if (Log::debugEnabled()) {
        std::string ids;
        for (const auto& c : added.categories.value_or(std::vector<Category>{})) ids += (ids.empty() ? "" : ", ") + c.entryId;
        Log::debug("New selection created: " + added.name + ", Category Target IDs: [" +
                   (ids.empty() ? std::string("No categories") : ids) + "]");
        Log::debug("Added selection: " + added.name + " to force: " + force.name);
    }
    // The callback must leave the unit in the force, as the reference to it is still returned
    // afterwards.
    if (onAdded) onAdded();
    return added;
}

}  // namespace tallyhorn
