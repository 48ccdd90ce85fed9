// The profile effects that the modifier pass collects for other units, applied after it.

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/catalogue_reset.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/modifier_pass.h"
#include "core/rules/selection_counter.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/association_affects.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The pointers are borrowed from the forces, in force order and then selection order, and hold
// only as long as no force drops or replaces a top-level selection.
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
    // The queue stays filled while the guard lives, because the functions below loop over it and
    // read its size for their log line.
    PendingApplication(bool& applying, PendingProfileEffects& queue) : applying(applying), queue(queue) {
        applying = true;
    }
    ~PendingApplication() {
        applying = false;
        queue.clear();
    }
    // A copy would clear the flag and the queue when the first of the two dies, in the middle of
    // the application.
    PendingApplication(const PendingApplication&) = delete;
    PendingApplication& operator=(const PendingApplication&) = delete;
};

}  // namespace

// The sets of units changed at the last application stay, so that the next application still knows
// which units to reset; forgetRoster drops those as well.
void ModifierPass::clearAppliedState() {
    ProfileModifierService::clearAppliedModifiers(profileModifierState);
    pendingRosterProfileModifiers.clear();
    pendingAttachedBuffs.clear();
}

void ModifierPass::forgetRoster() {
    clearAppliedState();
    // clearAppliedModifiers leaves alive the selections that a split took out of the tree; this is
    // where they are released.
    profileModifierState.retired.clear();
    rosterModifiedUnitIds.clear();
    mirroredBuffUnitIds.clear();
    rosterEffectsThisUpdate_.clear();
    reset_.assertedCategories.reset();
    lastViolations.reset();
    unitValidations.clear();
    unitModifiers.clear();
    counts_.forceCountMemo.clear();
}

// The reset comes first, so that the modifiers start from catalogue values. The applied keys must
// go too: a key left from before would make applyModifierToProfile skip the modifier, and the unit
// would stay at its catalogue values.
void ModifierPass::resetAndPassAgain(Selection& unit) {
    reset_.resetSelectionToCatalogState(unit);
    ProfileModifierService::clearAppliedModifiers(profileModifierState);
    KeySet keys;
    // The set starts with the unit's own id, since its reset has just been done.
    KeySet resets{unit.id};
    handleModifiers(unit, &keys, &resets, &unit);
}

void ModifierPass::applyPendingRosterProfileModifiers(ArmyList& list, bool rebuild) {
    // Cleared before the early return, so that no effect of an earlier update is left for the
    // attached buffs to give back.
    rosterEffectsThisUpdate_.clear();
    // An empty queue alone is no reason to stop: units changed last time must still lose that
    // change.
    if (pendingRosterProfileModifiers.empty() && rosterModifiedUnitIds.empty()) return;
    PendingApplication guard(applyingPending, pendingRosterProfileModifiers);
    const auto units = topLevelSelections(list);
    if (!rebuild) {
        for (Selection* unit : units) {
            // A unit is reset when it was changed last time or when one queued effect finds a
            // profile in it; the search stops at the first such effect.
            bool touched = rosterModifiedUnitIds.count(unit->id) > 0;
            for (const auto& [key, effect] : pendingRosterProfileModifiers) {
                if (touched) break;
                touched = ProfileModifierService::treeHasMatchingProfiles(*unit, effect.modifier);
            }
            if (touched) resetAndPassAgain(*unit);
        }
    }
    // The old ids have served their purpose in the resets; from here the set is filled with the
    // units that this application reaches.
    rosterModifiedUnitIds.clear();
    std::int64_t total = 0;
    for (const auto& [key, effect] : pendingRosterProfileModifiers) {
        rosterEffectsThisUpdate_.push_back(effect);
        for (Selection* unit : units) {
            // The result counts the profiles found, so one profile reached by two effects adds two
            // to the total.
            const std::int64_t n = ProfileModifierService::applyRosterScopedModifierToTree(
                profileModifierState, *unit, effect.modifier, effect.selection);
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

// Runs after applyPendingRosterProfileModifiers, whose list of applied effects it uses to restore
// the units it resets.
void ModifierPass::applyPendingAttachedLeaderBuffs(ArmyList& list, bool rebuild) {
    // Empties the list on every way out, the early return included, so that its selection pointers
    // are not kept past this update.
    struct ForgetRosterEffects {
        std::vector<PendingProfileEffect>& effects;
        ~ForgetRosterEffects() { effects.clear(); }
    } forget{rosterEffectsThisUpdate_};
    if (pendingAttachedBuffs.empty() && mirroredBuffUnitIds.empty()) return;
    PendingApplication guard(applyingPending, pendingAttachedBuffs);
    const auto units = topLevelSelections(list);

    // Both maps are keyed by carrier id, so several effects of one carrier need one search of the
    // list. The references handed out stay valid when later carriers are added, as an
    // unordered_map does not move its elements.
    std::unordered_map<std::string, std::vector<const Selection*>> partners, groups;
    auto targetsOf = [&](const PendingProfileEffect& effect) -> const std::vector<const Selection*>& {
        const Selection& carrier = *effect.selection;
        const auto& affects = effect.modifier.affects;
        // A path that crosses associations and includes the carrier goes to the whole attachment
        // group; other paths go to the partners.
        if (AssociationAffects::traversesAssociations(affects) &&
            AssociationAffects::includesSelf(*affects)) {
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
    std::unordered_set<std::string> recipients;
    for (const auto& [key, effect] : pendingAttachedBuffs)
        for (const Selection* r : targetsOf(effect)) recipients.insert(r->id);

    if (!rebuild) {
        for (Selection* unit : units) {
            // If A and B were buffed last time and B and C are due now, all three are reset; A
            // then ends without the buff.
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
    // The equivalence check is made per effect, so a partner may skip one buff of a carrier and
    // still receive another.
    for (const auto& [key, effect] : pendingAttachedBuffs) {
        for (const Selection* recipient : targetsOf(effect)) {
            const EntryPath path(recipient->entryId);
            const SelectionEntry& entry = index_.getSharedEntryByPathSegments(path.segments(), path.size() - 1);
            if (AttachedBuffService::partnerSourcesEquivalentBuff(entry, effect.modifier)) continue;
            // Recipients are top-level selections of the list, which is not const here.
            const std::int64_t n = ProfileModifierService::applyRosterScopedModifierToTree(
                profileModifierState, const_cast<Selection&>(*recipient), effect.modifier, effect.selection);
            if (n >= 1) {
                // Only units in which a profile was found are remembered, so a recipient without a
                // matching one is not reset for this buff next time.
                mirroredBuffUnitIds.insert(recipient->id);
                total += n;
            }
        }
    }
    if (total > 0 && Log::debugEnabled())
        Log::debug(fmt::format("Attachment-mirrored weapon buffs: {} modifier(s) applied to {} profile(s) across {} unit(s)",
                               pendingAttachedBuffs.size(), total, mirroredBuffUnitIds.size()));
}

}  // namespace tallyhorn
