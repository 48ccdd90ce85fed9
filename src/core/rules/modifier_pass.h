#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gamedata/game_system.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/rules_host.h"
#include "core/rules/unit_modifier_memo.h"
#include "core/rules/unit_validation_memo.h"

namespace tallyhorn {

class CatalogueReset;
class ConditionEvaluator;
class SelectionCounter;
class SharedEntryIndex;
struct WalkEntryFacts;

// A profile modifier collected by the modifier pass to be applied to other units afterwards,
// with the selection it belongs to (the carrier unit, for attached-leader buffs).
struct PendingProfileEffect {
    Selection* selection = nullptr;
    Modifier modifier;
};

// Pending profile effects by key, in insertion order; a later effect under a key that is already
// present replaces the earlier one in its place.
class PendingProfileEffects {
public:
    using Item = std::pair<std::string, PendingProfileEffect>;
    void put(const std::string& key, Selection* selection, Modifier modifier) {
        auto [it, added] = index_.emplace(key, items_.size());
        if (added) items_.push_back({key, PendingProfileEffect{selection, std::move(modifier)}});
        else items_[it->second].second = PendingProfileEffect{selection, std::move(modifier)};
    }
    void clear() {
        items_.clear();
        index_.clear();
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    bool contains(const std::string& key) const { return index_.count(key) > 0; }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The modifier pass: applies the data's modifiers to the roster's selection trees in place and
// then the profile effects it collected for other units, and keeps what the passes share from one
// run to the next (the profile applications, the pending effects, the units they changed).
class ModifierPass {
public:
    // The reset may be made after the pass (it retires selections into the pass's profile state);
    // the pass does not use it before then.
    ModifierPass(RulesHost& host, SharedEntryIndex& index, SelectionCounter& counts, ConditionEvaluator& conditions,
                 CatalogueReset& reset)
        : host_(host), index_(index), counts_(counts), conditions_(conditions), reset_(reset) {}
    ModifierPass(const ModifierPass&) = delete;
    ModifierPass& operator=(const ModifierPass&) = delete;

    using KeySet = std::set<std::string>;
    // Applies the data's modifiers to the selection and its subtree: hidden flags, categories,
    // the primary category and cost lines. The key sets live for one walk over one top-level
    // selection; absent ones start empty.
    void handleModifiers(Selection& selection, KeySet* appliedKeys = nullptr, KeySet* resetTopLevelIds = nullptr,
                         Selection* topLevelSelection = nullptr,
                         const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups = nullptr,
                         bool rebuild = false);
    // The modifier pass over one top-level selection, then the removal of the modifier-given
    // categories that no modifier asserted in it.
    void handleModifiersPruningCategories(Selection& selection, bool rebuild);
    // Applies the roster-scoped profile modifiers collected by the modifier pass to every unit,
    // once; without `rebuild` the units they changed last time, or would change now, are first
    // reset and passed again so that no earlier change survives.
    void applyPendingRosterProfileModifiers(ArmyList& list, bool rebuild);
    // Mirrors the collected buffs of attached units onto their partners (or their whole
    // attachment group), skipping partners whose own entry grants the same buff; without
    // `rebuild` the units buffed last time, or now, are first reset and passed again.
    void applyPendingAttachedLeaderBuffs(ArmyList& list, bool rebuild);
    // Forgets the profile applications of the pass and the collected pending effects.
    void clearAppliedState();
    // Forgets everything the passes kept of the roster they last ran on (applied and pending
    // effects, the units they changed, the violations, the counts), keeping the index and the
    // data caches: the engine can then serve another roster over the same game data.
    void forgetRoster();
    void handleAddCategoryModifier(Selection& selection, const Modifier& modifier);
    void handleSetPrimaryModifier(Selection& selection, const Modifier& modifier, const GameSystem& gameSystem);
    // The category counterparts of "add" and "set-primary": take the category away, or leave it
    // without its primary flag.
    void handleRemoveCategoryModifier(Selection& selection, const Modifier& modifier);
    void handleUnsetPrimaryModifier(Selection& selection, const Modifier& modifier);
    void handlePointsModifier(Selection& selection, const Modifier& modifier, const SelectionEntry& entry);

    // The violations of the last unscoped update (runUpdatePasses in core/building writes them);
    // absent after a scoped one.
    std::optional<std::vector<ConstraintViolation>> lastViolations;
    // Each unit's violations from the last unscoped update, with what their validation read.
    UnitValidationMemo unitValidations;
    // Which units' modifier walks change nothing while their trees and counts stay as they are.
    UnitModifierMemo unitModifiers;
    // Counts the walks' steps that reach profiles (profile modifiers, a profile's own modifiers):
    // a walk that moved it may have changed or collected what its tree does not show.
    std::uint64_t profileWork = 0;
    // What the profile modifiers of the current pass applied and split.
    ProfileModifierState profileModifierState;
    // Roster-scoped profile modifiers collected by the modifier pass, with their source selection.
    PendingProfileEffects pendingRosterProfileModifiers;
    // Units that roster-scoped profile modifiers changed at their last application.
    std::set<std::string> rosterModifiedUnitIds;
    // Profile buffs of units to mirror onto the units they are attached to, with the carrier unit.
    PendingProfileEffects pendingAttachedBuffs;
    // Units that received mirrored buffs at the last application.
    std::set<std::string> mirroredBuffUnitIds;
    // Set while pending effects are applied; the modifier pass collects nothing meanwhile.
    bool applyingPending = false;

private:
    void applyModifierEffect(Selection& selection, const Modifier& modifier, const SelectionEntry& entry,
                             Selection& topLevelSelection);
    // The modifier walk; true when it restarted from the top-level selection, so that the frames
    // above it stop (the restarted walk has done their work).
    bool walkModifiers(Selection& selection, KeySet& appliedKeys, KeySet& resetTopLevelIds, Selection& top,
                       const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups, bool rebuild);
    // What the walk reads of the selection's entry path, kept across passes; null when the data
    // does not know the path.
    const WalkEntryFacts* walkEntryFacts(const Selection& selection);
    bool restartFromTop(Selection& top, KeySet& appliedKeys, KeySet& resetTopLevelIds, bool rebuild);
    void handleProfileModifierInWalk(Selection& selection, const Modifier& modifier, const std::string& key,
                                     Selection& top);
    ProfileModifierService::ParentLookup parentLookup();
    // Resets a unit and passes it again without collecting anything.
    void resetAndPassAgain(Selection& unit);

    RulesHost& host_;
    SharedEntryIndex& index_;
    SelectionCounter& counts_;
    ConditionEvaluator& conditions_;
    CatalogueReset& reset_;
    // The roster-scoped effects applied in this update, so that a unit reset for its mirrored
    // buffs gets them back.
    std::vector<PendingProfileEffect> rosterEffectsThisUpdate_;
};

}  // namespace tallyhorn
