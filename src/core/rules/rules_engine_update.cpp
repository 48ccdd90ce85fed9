// The update passes that run after every edit of the list.

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/building/selection_pruning.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_service.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/attachment_utils.h"
#include "core/structure/leader_association_service.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The pointers are borrowed from the forces, so they hold only while no top-level selection is
// removed.
std::vector<Selection*> topLevelSelections(const ArmyList& list) {
    std::vector<Selection*> out;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) out.push_back(s.get());
    return out;
}

// Clears the flag and empties the queue on the way out, also when an error passes.
struct PendingApplication {
    bool& applying;
    PendingProfileEffects& queue;
    // Both members refer to the engine's own flag and queue. The queue is emptied when the guard
    // goes, so whatever is needed from it later has to be copied out before the scope ends.
    PendingApplication(bool& applying, PendingProfileEffects& queue) : applying(applying), queue(queue) {
        applying = true;
    }
    ~PendingApplication() {
        applying = false;
        queue.clear();
    }
    // A copy would clear the flag and the queue a second time, possibly while they are in use
    // again.
    PendingApplication(const PendingApplication&) = delete;
    PendingApplication& operator=(const PendingApplication&) = delete;
};

}  // namespace

// The ids of the units changed by the last update are left alone on purpose: the pending steps
// need them to find units whose effects must be taken back.
void RulesEngine::clearAppliedState() {
    ProfileModifierService::clearAppliedModifiers(profileModifierState);
    pendingRosterProfileModifiers.clear();
    pendingAttachedBuffs.clear();
}

// The count is read once and the selections are reached by index, so selections added to the force
// during the loop are not visited and a growing vector does not break it.
void RulesEngine::resetTopLevelSelections(ArmyList& list, bool exactCategories) {
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) {
            resetSelectionToCatalogState(*force->selections[i], exactCategories);
            repopulateSizeDefaults(*force->selections[i], false);
            controller_.notifySelectedSelectionChanged();
        }
    }
}

// Puts one unit back to its catalogue state and runs its modifiers again, so that queued effects
// land on fresh values and do not pile up on those of the last update.
void RulesEngine::resetAndPassAgain(Selection& unit) {
    resetSelectionToCatalogState(unit);
    ProfileModifierService::clearAppliedModifiers(profileModifierState);
    KeySet keys;
    KeySet resets{unit.id};
    handleModifiers(unit, &keys, &resets, &unit);
}

// Works in three steps: reset the units concerned, forget which units were changed, then apply the
// queued effects and note the units they changed for the next update.
void RulesEngine::applyPendingRosterProfileModifiers(ArmyList& list, bool rebuild) {
    rosterEffectsThisUpdate_.clear();
    // An empty queue alone is not enough to stop: units changed last time must still lose effects
    // that are no longer queued.
    if (pendingRosterProfileModifiers.empty() && rosterModifiedUnitIds.empty()) return;
    PendingApplication guard(applyingPending, pendingRosterProfileModifiers);
    const auto units = topLevelSelections(list);
    // In a rebuild the units have just been reset to the catalogue, so there is nothing old to
    // take back.
    if (!rebuild) {
        for (Selection* unit : units) {
            // A unit is reset if it was changed last time or if a queued effect matches its
            // profiles now. One whose effect has since gone is thus reset and, with nothing to
            // apply, ends up without it.
            bool touched = rosterModifiedUnitIds.count(unit->id) > 0;
            for (const auto& [key, effect] : pendingRosterProfileModifiers) {
                if (touched) break;
                touched = ProfileModifierService::treeHasMatchingProfiles(*unit, effect.modifier);
            }
            if (touched) resetAndPassAgain(*unit);
        }
    }
    // Cleared only here, as the loop above still reads the ids of the last update.
    rosterModifiedUnitIds.clear();
    std::int64_t total = 0;
    for (const auto& [key, effect] : pendingRosterProfileModifiers) {
        // Copied because the guard empties the queue on return, while
        // applyPendingAttachedLeaderBuffs may have to apply these effects again.
        rosterEffectsThisUpdate_.push_back(effect);
        for (Selection* unit : units) {
            const std::int64_t n = ProfileModifierService::applyRosterScopedModifierToTree(
                profileModifierState, *unit, effect.modifier, effect.selection);
            // The total adds up profiles, the set holds units: two effects that change 3 and 1
            // profiles of the same unit give a total of 4 and one id.
            if (n >= 1) {
                rosterModifiedUnitIds.insert(unit->id);
                total += n;
            }
        }
    }
    if (total > 0 && Log::debugEnabled())
        Log::debug(fmt::format("Roster-scoped profile modifiers: {} modifier(s) applied to {} profile(s) across {} unit(s)",
                               pendingRosterProfileModifiers.size(), total, rosterModifiedUnitIds.size()));
}

// Gives queued buffs to the units attached to their carrier. It has to run after the roster-wide
// step, whose effects it applies again to the units it resets.
void RulesEngine::applyPendingAttachedLeaderBuffs(ArmyList& list, bool rebuild) {
    // Empties the remembered roster effects on every way out, including the early return just
    // below.
    struct ForgetRosterEffects {
        std::vector<PendingProfileEffect>& effects;
        ~ForgetRosterEffects() { effects.clear(); }
    } forget{rosterEffectsThisUpdate_};
    if (pendingAttachedBuffs.empty() && mirroredBuffUnitIds.empty()) return;
    PendingApplication guard(applyingPending, pendingAttachedBuffs);
    const auto units = topLevelSelections(list);

    // Remembers the units found for each carrier, so several effects of one carrier search the
    // list once. References to the values of an unordered_map survive later insertions, which is
    // why targetsOf can return them.
    std::unordered_map<std::string, std::vector<const Selection*>> partners, groups;
    auto targetsOf = [&](const PendingProfileEffect& effect) -> const std::vector<const Selection*>& {
        const Selection& carrier = *effect.selection;
        const auto& affects = effect.modifier.affects;
        // An effect that follows associations and includes the carrier itself goes to the members
        // of the attachment group; other effects go to the carrier's partners.
        if (LeaderAssociationService::affectsTraversesAssociations(affects) &&
            LeaderAssociationService::associationAffectsIncludesSelf(*affects)) {
            auto it = groups.find(carrier.id);
            if (it == groups.end())
                it = groups.emplace(carrier.id, AttachedBuffService::attachmentGroupMembers(list, carrier)).first;
            return it->second;
        }
        auto it = partners.find(carrier.id);
        if (it == partners.end())
            it = partners.emplace(carrier.id, AttachedBuffService::attachmentPartners(list, carrier)).first;
        return it->second;
    };
    // Recipients are gathered before anything is applied, so a unit due two buffs is reset once,
    // ahead of both. A reset between them would wipe out the first.
    std::unordered_set<std::string> recipients;
    for (const auto& [key, effect] : pendingAttachedBuffs)
        for (const Selection* r : targetsOf(effect)) recipients.insert(r->id);

    if (!rebuild) {
        for (Selection* unit : units) {
            // The ids of the last update also catch units that are no longer attached, which must
            // lose the buff they had.
            if (!mirroredBuffUnitIds.count(unit->id) && !recipients.count(unit->id)) continue;
            resetAndPassAgain(*unit);
            // The reset also took away what the roster-wide effects of this update gave the unit.
            for (const auto& effect : rosterEffectsThisUpdate_)
                if (ProfileModifierService::applyRosterScopedModifierToTree(profileModifierState, *unit,
                                                                            effect.modifier, effect.selection) > 0)
                    rosterModifiedUnitIds.insert(unit->id);
        }
    }
    mirroredBuffUnitIds.clear();
    std::int64_t total = 0;
    for (const auto& [key, effect] : pendingAttachedBuffs) {
        for (const Selection* recipient : targetsOf(effect)) {
            const EntryPath path(recipient->entryId);
            const SelectionEntry& entry = getSharedEntryByPathSegments(path.segments(), path.size() - 1);
            // A recipient whose own entry is judged to bring an equivalent buff is passed over, so
            // it does not get the effect twice.
            if (AttachedBuffService::partnerSourcesEquivalentBuff(entry, effect.modifier)) continue;
            // Recipients are top-level selections of the list, which is not const here.
            const std::int64_t n = ProfileModifierService::applyRosterScopedModifierToTree(
                profileModifierState, const_cast<Selection&>(*recipient), effect.modifier, effect.selection);
            if (n >= 1) {
                mirroredBuffUnitIds.insert(recipient->id);
                total += n;
            }
        }
    }
    if (total > 0 && Log::debugEnabled())
        Log::debug(fmt::format("Attachment-mirrored weapon buffs: {} modifier(s) applied to {} profile(s) across {} unit(s)",
                               pendingAttachedBuffs.size(), total, mirroredBuffUnitIds.size()));
}

// The units' own modifiers run first, over the whole list, and queued effects follow, since these
// can reach units before or after their carrier. Without rebuild the queues are left filled and
// the caller applies them.
void RulesEngine::applyModifiersToAll(ArmyList& list, bool rebuild) {
    clearAppliedState();
    for (const auto& force : list.forces()) {
        const std::size_t count = force->selections.size();
        for (std::size_t i = 0; i < count; ++i) handleModifiersPruningCategories(*force->selections[i], rebuild);
    }
    if (rebuild) {
        applyPendingRosterProfileModifiers(list, true);
        applyPendingAttachedLeaderBuffs(list, true);
    }
}

// Brings the whole list up to date after an edit and returns its points, which are also stored in
// the list. It either rebuilds from the catalogue or runs only the modifiers, for the whole list
// or for modifierScope. Without recalculate, and with the catalogue or game system absent, the
// modifiers are skipped, but points are still summed.
std::int64_t RulesEngine::runUpdatePasses(ArmyList& list, Selection* modifierScope,
                                          const UpdatePassOptions& options) {
    const bool skipPopulate = options.skipPopulate;
    const bool reassessHidden = options.reassessHidden;
    const bool recalculate = options.recalculate;
    if (Log::debugEnabled())
        Log::debug(fmt::format("updateArmyList: {} ({} forces)", list.name, list.forces().size()));
    if (!skipPopulate) populateSharedSelectionEntries();
    // Selections taken out of the tree by the last update are no longer looked at.
    profileModifierState.retired.clear();
    controller_.notifyArmyListChanged(list);
    AttachmentUtils::flattenAttachmentChains(list);

    const auto& groups = controller_.sharedData().sharedSelectionEntryGroups;
    // Goes on after the first selection that pruned something, because assessHidden does the
    // pruning itself and the rest must be looked at too.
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
        // The data may have changed since the list was saved: categories the entries no longer
        // give go, and the modifiers give back what they still give.
        resetTopLevelSelections(list, true);
        applyModifiersToAll(list, true);
        if (reassessHidden && pruneAll()) {
            // Once more over what is left; a second reassessment could go on without end.
            resetTopLevelSelections(list, true);
            applyModifiersToAll(list, true);
        }
    } else if (controller_.catalogue() && controller_.gameSystem()) {
        if (Log::debugEnabled())
            Log::debug(modifierScope ? "Updating modifiers only for " + modifierScope->name + " (scoped)"
                                     : std::string("Updating modifiers only for all selections"));
        clearAppliedState();
        if (!modifierScope) {
            // Units that lost something are only collected here and reset after the loop, once the
            // remaining units have been assessed.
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
                    controller_.notifySelectedSelectionChanged();
                }
                // What was pruned may have counted in the conditions of units already handled, so
                // the modifiers run again for the whole list. Passing false leaves the queued
                // effects to the two calls below, which would otherwise find empty queues.
                applyModifiersToAll(list, false);
            }
        } else {
            handleModifiersPruningCategories(*modifierScope, false);
            if (reassessHidden)
                forceCountMemo.run([&] { return SelectionPruning::assessHidden(*modifierScope, groups); });
        }
        // The order matters: the second call uses the effects the first one remembers.
        applyPendingRosterProfileModifiers(list, false);
        applyPendingAttachedLeaderBuffs(list, false);
    }

    // Summed unrounded over the whole list and rounded once, so fractional costs are not lost.
    const std::int64_t points = CostService::calculateTotalPoints(list);
    list.points = points;

    // A scoped update does not validate the list, so the earlier violations are dropped, as they
    // may no longer hold.
    if (!modifierScope)
        lastViolations = forceCountMemo.runReadOnly([&] { return ConstraintsService().validateArmyList(list); });
    else
        lastViolations.reset();
    profileModifierState.retired.clear();
    // Sent last, so that listeners find the new points and violations in place.
    controller_.notifyArmyListChanged(list);
    return points;
}

}  // namespace tallyhorn
