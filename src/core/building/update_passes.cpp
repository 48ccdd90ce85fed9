#include "core/building/update_passes.h"

#include <cmath>

#include <fmt/format.h>

#include "core/building/selection_pruning.h"
#include "core/building/size_defaults.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/attachment_utils.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

void resetTopLevelSelections(RulesEngine& engine, ArmyList& list, bool exactCategories) {
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) {
            engine.counts().forceCountMemo.setActive(force.get(), force->selections, force->selections[i].get());
            engine.catalogueReset().resetSelectionToCatalogState(*force->selections[i], exactCategories);
            repopulateSizeDefaults(engine, *force->selections[i], false);
        }
    }
}

void applyModifiersToAll(RulesEngine& engine, ArmyList& list, bool rebuild) {
    engine.modifierPass().clearAppliedState();
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) {
            engine.counts().forceCountMemo.setActive(force.get(), force->selections, force->selections[i].get());
            engine.modifierPass().handleModifiersPruningCategories(*force->selections[i], rebuild);
        }
    }
    if (rebuild) {
        engine.modifierPass().applyPendingRosterProfileModifiers(list, true);
        engine.modifierPass().applyPendingAttachedLeaderBuffs(list, true);
    }
}

// The list's total; while a text import builds one unit at a time (the memo tracks the force),
// the other units' points are held and only the unit being built is summed again.
std::int64_t totalPoints(RulesEngine& engine, const ArmyList& list, bool scoped) {
    const CostNames names = CostNames::of(engine.controller().gameSystem());
    if (!scoped || !engine.counts().forceCountMemo.tracking() || list.forces().size() != 1)
        return CostService::calculateTotalPoints(list, names);
    const Force* force = list.forces().front().get();
    // The memo keeps the counting function of a key beyond this call: it holds its own copy of the
    // names, and other names count under another key.
    return std::llround(engine.counts().forceCountMemo.trackedSum(
        force, force->selections, "points|total|" + names.points,
        [names](const Selection& s) { return CostService::selectionPointsExact(s, names); }));
}

}  // namespace

std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope,
                             const UpdatePassOptions& options) {
    RulesHost& host = engine.controller();
    const bool skipPopulate = options.skipPopulate;
    const bool reassessHidden = options.reassessHidden;
    const bool recalculate = options.recalculate;
    if (Log::debugEnabled())
        Log::debug(fmt::format("updateArmyList: {} ({} forces)", list.name, list.forces().size()));
    if (!skipPopulate) engine.index().populateSharedSelectionEntries();
    // Selections taken out of the tree by the last update are no longer looked at.
    engine.modifierPass().profileModifierState.retired.clear();
    AttachmentUtils::flattenAttachmentChains(list);

    const auto& groups = host.sharedData().sharedSelectionEntryGroups;
    auto pruneAll = [&] {
        return engine.counts().forceCountMemo.run([&] {
            bool pruned = false;
            for (const auto& force : list.forces())
                for (const auto& s : force->selections) {
                    engine.counts().forceCountMemo.setActive(force.get(), force->selections, s.get());
                    if (SelectionPruning::assessHidden(engine, *s, groups)) pruned = true;
                }
            return pruned;
        });
    };

    if (recalculate) {
        // The data may have changed since the list was saved: categories the entries no longer
        // give go, and the modifiers give back what they still give.
        resetTopLevelSelections(engine, list, true);
        applyModifiersToAll(engine, list, true);
        if (reassessHidden && pruneAll()) {
            // Once more over what is left; a second reassessment could go on without end.
            resetTopLevelSelections(engine, list, true);
            applyModifiersToAll(engine, list, true);
        }
    } else if (host.catalogue() && host.gameSystem()) {
        if (Log::debugEnabled())
            Log::debug(modifierScope ? "Updating modifiers only for " + modifierScope->name + " (scoped)"
                                     : std::string("Updating modifiers only for all selections"));
        engine.modifierPass().clearAppliedState();
        if (!modifierScope) {
            std::vector<Selection*> pruned;
            for (const auto& force : list.forces()) {
                const std::size_t count = force->selections.size();
                for (std::size_t i = 0; i < count; ++i) {
                    Selection& s = *force->selections[i];
                    engine.counts().forceCountMemo.setActive(force.get(), force->selections, &s);
                    engine.modifierPass().handleModifiersPruningCategories(s, false);
                    if (reassessHidden &&
                        engine.counts().forceCountMemo.run([&] { return SelectionPruning::assessHidden(engine, s, groups); }))
                        pruned.push_back(&s);
                }
            }
            if (!pruned.empty()) {
                // Several selections change at once.
                engine.counts().forceCountMemo.clear();
                for (Selection* s : pruned) {
                    engine.catalogueReset().resetSelectionToCatalogState(*s);
                    repopulateSizeDefaults(engine, *s, false);
                }
                applyModifiersToAll(engine, list, false);
            }
        } else {
            engine.modifierPass().handleModifiersPruningCategories(*modifierScope, false);
            if (reassessHidden)
                engine.counts().forceCountMemo.run([&] { return SelectionPruning::assessHidden(engine, *modifierScope, groups); });
        }
        engine.modifierPass().applyPendingRosterProfileModifiers(list, false);
        engine.modifierPass().applyPendingAttachedLeaderBuffs(list, false);
    }

    // Summed unrounded over the whole list and rounded once, so fractional costs are not lost.
    const std::int64_t points = totalPoints(engine, list, modifierScope != nullptr);
    list.points = points;

    // A recalculation validates every unit afresh; the editor's passes take the violations of
    // the units that nothing read by their validation has changed for.
    if (!modifierScope)
        engine.modifierPass().lastViolations = engine.counts().forceCountMemo.runReadOnly([&] {
            return ConstraintsService(host).validateArmyList(list, engine.modifierPass().unitValidations, !recalculate);
        });
    else
        engine.modifierPass().lastViolations.reset();
    engine.modifierPass().profileModifierState.retired.clear();
    return points;
}

std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope,
                             const UpdatePassOptions& options, PassChanges& changes) {
    const PassChangeRecorder recorder(list, engine.modifierPass().lastViolations);
    const std::int64_t points = runUpdatePasses(engine, list, modifierScope, options);
    changes = recorder.finish(list, engine.modifierPass().lastViolations);
    return points;
}

}  // namespace tallyhorn
