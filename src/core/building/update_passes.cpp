#include "core/building/update_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "core/building/selection_pruning.h"
#include "core/building/size_defaults.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/selection_counter.h"
#include "core/rules/unit_modifier_memo.h"
#include "core/structure/attachment_utils.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The passes' writes reach `writes` through the state the passes share, while this lives.
struct WritesHeard {
    ProfileModifierState& state;
    UnitWrites* was;
    WritesHeard(RulesEngine& engine, UnitWrites* writes)
        : state(engine.modifierPass().profileModifierState), was(state.writes) {
        state.writes = writes;
    }
    ~WritesHeard() { state.writes = was; }
    WritesHeard(const WritesHeard&) = delete;
    WritesHeard& operator=(const WritesHeard&) = delete;
};

// The modifier pass's walks of the list's units, one at a time: the force counts they ask hold
// the shares of the units not being walked.
struct UnitWalks {
    SelectionCounter& counts;
    UnitWalks(SelectionCounter& c, const ArmyList& list) : counts(c) { counts.beginUnitWalks(list); }
    ~UnitWalks() { counts.endUnitWalks(); }
    UnitWalks(const UnitWalks&) = delete;
    UnitWalks& operator=(const UnitWalks&) = delete;
};

// The data the passes run over: other data, or the same lists rebuilt, modify differently.
std::uint64_t dataGeneration(RulesEngine& engine) {
    RulesHost& host = engine.controller();
    return (engine.index().buildCount() << 32) ^ host.sharedData().generation ^
           std::hash<const void*>{}(host.catalogue()) ^ (std::hash<const void*>{}(host.gameSystem()) << 1);
}

// The editor's modifier walk of one unit: left out when the memo holds that it changes nothing
// with the unit's tree and the counts it read as they are now, else made with its reads recorded.
// Only a walk that left the tree as it found it, reached no profile and read only counts that
// answered at its end as they did during it is kept as one that changes nothing.
void walkUnitOnEditorRoad(RulesEngine& engine, const Force& force, Selection& unit) {
    SelectionCounter& counts = engine.counts();
    ModifierPass& pass = engine.modifierPass();
    UnitModifierMemo& memo = pass.unitModifiers;
    auto answerAsRecorded = [&](const UnitReads& reads) {
        return std::all_of(reads.counts.begin(), reads.counts.end(), [&](const UnitReads::Count& c) {
            return counts.forceCount(c.force, c.query) == c.value;
        });
    };
    std::string before = UnitValidationMemo::fingerprint(unit);
    const UnitModifierMemo::Unit* held = memo.find(&unit);
    if (held && held->force == &force && held->fingerprint == before && answerAsRecorded(held->reads)) {
        ++memo.skipped;
        return;
    }
    UnitModifierMemo::Unit record;
    record.force = &force;
    const std::uint64_t profileWork = pass.profileWork;
    {
        struct Record {
            SelectionCounter& counts;
            UnitReads* was;
            ~Record() { counts.recording = was; }
        } recording{counts, counts.recording};
        counts.recording = &record.reads;
        pass.handleModifiersPruningCategories(unit, false);
    }
    ++memo.walked;
    std::unordered_set<std::string> keys;
    std::erase_if(record.reads.counts, [&](const UnitReads::Count& c) {
        return !keys.insert(c.query.key() + '\x1f' + std::to_string(reinterpret_cast<std::uintptr_t>(c.force))).second;
    });
    if (record.reads.unrepeatable || pass.profileWork != profileWork || UnitValidationMemo::fingerprint(unit) != before ||
        !answerAsRecorded(record.reads)) {
        memo.forget(&unit);
        return;
    }
    record.fingerprint = std::move(before);
    memo.store(&unit, std::move(record));
}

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
    {
        const UnitWalks walks(engine.counts(), list);
        for (const auto& force : list.forces()) {
            const std::size_t count = force->selections.size();
            for (std::size_t i = 0; i < count; ++i) {
                engine.counts().forceCountMemo.setActive(force.get(), force->selections, force->selections[i].get());
                engine.counts().walkingUnit(force->selections[i].get());
                engine.modifierPass().handleModifiersPruningCategories(*force->selections[i], rebuild);
            }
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

// The passes; every write is told to `writes` first, when given.
std::int64_t runPasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope, const UpdatePassOptions& options,
                       UnitWrites* writes) {
    RulesHost& host = engine.controller();
    const bool skipPopulate = options.skipPopulate;
    const bool reassessHidden = options.reassessHidden;
    const bool recalculate = options.recalculate;
    if (Log::debugEnabled())
        Log::debug(fmt::format("updateArmyList: {} ({} forces)", list.name, list.forces().size()));
    if (!skipPopulate) engine.index().populateSharedSelectionEntries();
    // Selections taken out of the tree by the last update are no longer looked at.
    engine.modifierPass().profileModifierState.retired.clear();
    AttachmentUtils::flattenAttachmentChains(list, [writes](const Selection& unit) {
        tellWrite(writes, unit, UnitWrites::attached);
    });

    const auto& groups = host.sharedData().sharedSelectionEntryGroups;
    auto pruneAll = [&] {
        return engine.counts().forceCountMemo.run([&] {
            bool pruned = false;
            for (const auto& force : list.forces())
                for (const auto& s : force->selections) {
                    engine.counts().forceCountMemo.setActive(force.get(), force->selections, s.get());
                    if (SelectionPruning::assessHidden(engine, *s, groups, writes)) pruned = true;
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
            {
                const UnitWalks walks(engine.counts(), list);
                UnitModifierMemo& memo = engine.modifierPass().unitModifiers;
                memo.begin(list, dataGeneration(engine));
                for (const auto& force : list.forces()) {
                    const std::size_t count = force->selections.size();
                    for (std::size_t i = 0; i < count; ++i) {
                        Selection& s = *force->selections[i];
                        engine.counts().forceCountMemo.setActive(force.get(), force->selections, &s);
                        engine.counts().walkingUnit(&s);
                        walkUnitOnEditorRoad(engine, *force, s);
                        if (reassessHidden && engine.counts().forceCountMemo.run([&] {
                                return SelectionPruning::assessHidden(engine, s, groups, writes);
                            }))
                            pruned.push_back(&s);
                    }
                }
                memo.finish();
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
                engine.counts().forceCountMemo.run(
                    [&] { return SelectionPruning::assessHidden(engine, *modifierScope, groups, writes); });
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

}  // namespace

void rebuildUnit(RulesEngine& engine, Selection& unit, bool sizeChanged, UnitWrites* writes) {
    const WritesHeard hear(engine, writes);
    engine.catalogueReset().resetSelectionToCatalogState(unit);
    repopulateSizeDefaults(engine, unit, sizeChanged);
}

std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope,
                             const UpdatePassOptions& options) {
    return runPasses(engine, list, modifierScope, options, nullptr);
}

std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope,
                             const UpdatePassOptions& options, PassChanges& changes) {
    PassChangeRecord record(list, engine.modifierPass().lastViolations);
    const WritesHeard hear(engine, &record);
    const std::int64_t points = runPasses(engine, list, modifierScope, options, &record);
    changes = record.finish(list, engine.modifierPass().lastViolations);
    return points;
}

}  // namespace tallyhorn
