// The update passes that run after every edit of the list.

#include <fmt/format.h>

#include "core/roster/selection_pruning.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/attachment_utils.h"
#include "core/util/log.h"

namespace tallyhorn {

void RulesEngine::clearAppliedState() {
    // Profile effects collected by an earlier pass are dropped with the state they belong to.
}

void RulesEngine::resetTopLevelSelections(ArmyList& list) {
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) {
            resetSelectionToCatalogState(*force->selections[i]);
            repopulateSizeDefaults(*force->selections[i], false);
        }
    }
}

void RulesEngine::applyModifiersToAll(ArmyList& list, bool rebuild) {
    clearAppliedState();
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) handleModifiersPruningCategories(*force->selections[i], rebuild);
    }
}

std::int64_t RulesEngine::runUpdatePasses(ArmyList& list, Selection* modifierScope, bool skipPopulate,
                                          bool reassessHidden, bool recalculate) {
    if (Log::debugEnabled())
        Log::debug(fmt::format("updateArmyList: {} ({} forces)", list.name, list.forces().size()));
    if (!skipPopulate) populateSharedSelectionEntries();
    AttachmentUtils::flattenAttachmentChains(list);

    const auto& groups = controller_.sharedData().sharedSelectionEntryGroups;
    auto pruneAll = [&] {
        return forceCountMemo.run([&] {
            bool pruned = false;
            for (const auto& force : list.forces())
                for (const auto& s : force->selections)
                    if (SelectionPruning::assessHidden(*s, groups)) pruned = true;
            return pruned;
        });
    };

    if (recalculate) {
        resetTopLevelSelections(list);
        applyModifiersToAll(list, true);
        if (reassessHidden && pruneAll()) {
            // Once more over what is left; a second reassessment could go on without end.
            resetTopLevelSelections(list);
            applyModifiersToAll(list, true);
        }
    } else if (controller_.catalogue() && controller_.gameSystem()) {
        if (Log::debugEnabled())
            Log::debug(modifierScope ? "Updating modifiers only for " + modifierScope->name + " (scoped)"
                                     : std::string("Updating modifiers only for all selections"));
        clearAppliedState();
        if (!modifierScope) {
            std::vector<Selection*> pruned;
            for (const auto& force : list.forces()) {
                const std::size_t count = force->selections.size();
                for (std::size_t i = 0; i < count; ++i) {
                    Selection& s = *force->selections[i];
                    handleModifiersPruningCategories(s, false);
                    if (reassessHidden && forceCountMemo.run([&] { return SelectionPruning::assessHidden(s, groups); }))
                        pruned.push_back(&s);
                }
            }
            if (!pruned.empty()) {
                for (Selection* s : pruned) {
                    resetSelectionToCatalogState(*s);
                    repopulateSizeDefaults(*s, false);
                }
                applyModifiersToAll(list, false);
            }
        } else {
            handleModifiersPruningCategories(*modifierScope, false);
            if (reassessHidden)
                forceCountMemo.run([&] { return SelectionPruning::assessHidden(*modifierScope, groups); });
        }
    }

    // Summed unrounded over the whole list and rounded once, so fractional costs are not lost.
    const std::int64_t points = CostService::calculateTotalPoints(list);
    list.points = points;

    if (!modifierScope)
        lastViolations = forceCountMemo.run([&] { return ConstraintsService().validateArmyList(list); });
    else
        lastViolations.reset();
    return points;
}

}  // namespace tallyhorn
