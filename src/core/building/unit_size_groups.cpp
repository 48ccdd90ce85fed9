/*
 * Brings a unit's model counts back into the range its size allows, looking only at groups and
 * models that carry one of the given constraint ids. After a size choice, whole groups that are
 * out of range are emptied and refilled to their minimum. Then single models, whether direct
 * entries or reached through links, are gathered as hosts and each is reset if its count is out of
 * range. Limits are computed from the unit as it stands at that moment, so the order of the steps
 * affects the result.
 */
#include "core/roster/entry_path.h"
#include "core/building/unit_size_groups.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/building/child_selection_builder.h"
#include "core/building/default_selections.h"
#include "core/rules/rules_engine.h"
#include "core/rules/size_reconciler.h"
#include "core/rules/unit_writes.h"
#include "core/util/id_set.h"

namespace tallyhorn {

namespace {


// The first match wins. An empty result means no such constraint, which callers must tell apart
// from a limit of 0; without a scope, any scope matches.
std::optional<std::int64_t> selectionsConstraintValue(const std::vector<Constraint>& cs, std::string_view type,
                                                      std::optional<std::string_view> scope = std::nullopt) {
    for (const auto& c : cs)
        if (c.field == "selections" && c.type == type && (!scope || c.scope == *scope)) return c.value;
    return std::nullopt;
}

bool anyIdIn(const SharedList<Constraint>& cs, const IdSet& ids) {
    return std::any_of(cs.begin(), cs.end(), [&](const Constraint& c) { return ids.count(c.id) > 0; });
}

// Compares ids only, so it needs no modifiers applied. A match in a nested group at any depth also
// marks the outer group as affected.
bool groupAffectedBySize(const SelectionEntryGroup& g, const IdSet& ids) {
    if (anyIdIn(g.constraints, ids)) return true;
    for (const auto& e : g.selectionEntries)
        if (anyIdIn(e.constraints, ids)) return true;
    for (const auto& sub : g.selectionEntryGroups)
        if (groupAffectedBySize(sub, ids)) return true;
    return false;
}

// One model whose count the size controls, with the constraints to check it by. For a linked model
// `linkId` and `linkHost` are set; for a direct entry they stay empty and null.
struct ModelHost {
    SharedList<Constraint> cons;
    SelectionEntry entry;
    std::string linkId;
    // Points into the unit entry's own link list, so that entry must outlive the host.
    const EntryLink* linkHost = nullptr;       // modifiers from the link, else from the entry
    std::string modelId;

    bool modHostUsesRepeats() const {
        const auto& mods = linkHost ? linkHost->modifiers : entry.modifiers;
        return std::any_of(mods.begin(), mods.end(), [](const Modifier& m) { return !m.repeats.empty(); });
    }
};

// Returns the minimum and maximum for a group, with -1 for no maximum. The group's own limits win
// if it has either one; otherwise those of its direct model entries are added up. Models of 1 to 1
// and 4 to 9 give 5 to 10. With neither limits nor models the range is 0 to -1, which no count can
// break.
std::pair<std::int64_t, std::int64_t> effectiveGroupRange(RulesEngine& engine, Selection& unit, const SelectionEntryGroup& g) {
    const auto cs = building::processConstraintModifiers(engine, g.constraints, unit, g, unit);
    const auto min = selectionsConstraintValue(cs, "min");
    const auto max = selectionsConstraintValue(cs, "max");
    if (min || max) return {min.value_or(0), max.value_or(-1)};
    std::int64_t minSum = 0, maxSum = 0;
    bool anyModel = false;
    for (const auto& e : g.selectionEntries) {
        if (e.type != "model") continue;
        anyModel = true;
        const auto ecs = building::processConstraintModifiers(engine, e.constraints, unit, e, unit);
        minSum += selectionsConstraintValue(ecs, "min", "parent").value_or(0);
        maxSum += selectionsConstraintValue(ecs, "max", "parent").value_or(0);
    }
    if (anyModel) return {minSum, maxSum};
    return {0, -1};
}

void reconcileModelHost(RulesEngine& engine, Selection& unit, const ModelHost& host) {
    const auto cs = host.linkHost ? building::processConstraintModifiers(engine, host.cons, unit, *host.linkHost, unit)
                                  : building::processConstraintModifiers(engine, host.cons, unit, host.entry, unit);
    // A parent-scoped limit is preferred, and one of any other scope serves only when there is
    // none.
    std::int64_t min = selectionsConstraintValue(cs, "min", "parent").value_or(
        selectionsConstraintValue(cs, "min").value_or(0));
    std::int64_t max = selectionsConstraintValue(cs, "max", "parent").value_or(
        selectionsConstraintValue(cs, "max").value_or(-1));
    const std::string_view unitLast = EntryPath::lastOf(unit.entryId);
    // The last path segment must be the model's id. For a linked model the path must also hold the
    // link id, or the model must sit directly under the unit's own id, so that a selection whose
    // path lacks the link is still counted.
    auto matches = [&](const Selection& c) {
        if (EntryPath::lastOf(c.entryId) != host.modelId) return false;
        if (host.linkId.empty()) return true;
        return pathHasSegment(c.entryId, host.linkId) || EntryPath::secondToLastOf(c.entryId) == unitLast;
    };
    std::int64_t count = 0;
    for (const auto& c : unit.children())
        if (matches(*c)) count += c->number;
    // With a range of 4 to 9, a count of 6 is left as it is, while both 3 and 10 lead to all
    // matches being removed and 4 added anew.
    if ((max == -1 || count <= max) && count >= min) return;
    // The write is announced before the children change, so a listener can still see the unit as
    // it was.
    tellChildrenWrite(engine.modifierPass().profileModifierState.writes, unit);
    if (unit.selections) {
        auto& list = *unit.selections;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return matches(*c); }), list.end());
    }
    // With a minimum of 0 the unit is left without this model.
    if (min > 0) {
        AddSelectionOptions add;
        add.numberToAdd = min;
        if (!host.linkId.empty()) add.entryLinkId = host.linkId;
        add.topLevelSection = &unit;
        addSelectionToSelection(engine.controller(), unit, host.entry, add);
    }
}

}  // namespace

void reconcileSizeModelGroups(RulesEngine& engine, Selection& unit, const SelectionEntry& unitEntry,
                              const std::vector<std::string>& sizeControlledConstraintIds, bool sizeSelectionChanged) {
    if (sizeControlledConstraintIds.empty()) return;
    const IdSet ids(sizeControlledConstraintIds.begin(), sizeControlledConstraintIds.end());
    RulesHost& rh = engine.controller();

    if (sizeSelectionChanged) {
        for (const auto& g : unitEntry.selectionEntryGroups) {
            if (!groupAffectedBySize(g, ids)) continue;
            const auto [min, max] = effectiveGroupRange(engine, unit, g);
            std::int64_t count = 0;
            // The group id may stand anywhere in the path, so children from nested groups count
            // towards the outer group and are removed along with it.
            for (const auto& c : unit.children())
                if (pathHasSegment(c->entryGroupId, g.id)) count += c->number;
            if ((max >= 0 && count > max) || count < min) {
                tellChildrenWrite(engine.modifierPass().profileModifierState.writes, unit);
                if (unit.selections) {
                    auto& list = *unit.selections;
                    list.erase(std::remove_if(list.begin(), list.end(),
                                              [&](const auto& c) { return pathHasSegment(c->entryGroupId, g.id); }),
                               list.end());
                }
                DefaultFillOptions fill;
                // The group was just emptied, so filling to the minimum is enough to bring it back
                // into range.
                fill.minFillOnly = true;
                fill.topLevelSelectionEntry = &unitEntry;
                addDefaultSelectionsInGroup(rh, unit, g, unit, fill);
            }
        }
    }

    // All hosts are gathered before any is reconciled, which lets the two loops at the end choose
    // their order.
    std::vector<ModelHost> hosts;
    for (const auto& e : unitEntry.selectionEntries)
        if (e.type == "model" && anyIdIn(e.constraints, ids)) hosts.push_back({e.constraints, e, "", nullptr, e.id});
    const SharedGameData& shared = rh.sharedData();
    for (const auto& link : unitEntry.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link);
        auto* e = std::get_if<SelectionEntry>(&target);
        // A link may lead to a group or to nothing usable; only model entries go on.
        if (!e || e->id.empty() || e->type != "model") continue;
        const bool linkMatches = anyIdIn(link.constraints, ids);
        if (!linkMatches && !anyIdIn(e->constraints, ids)) continue;
        SelectionEntry resolved = resolveProfiles(rh, *e, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                  shared.sharedInfoGroups, shared.sharedRules);
        // The link's constraints are used when one of them is size-controlled, else the target's
        // own. Modifiers are taken from the link in both cases.
        SharedList<Constraint> cons = linkMatches ? link.constraints : resolved.constraints;
        // Copied out first because `resolved` is moved into the host on the next line.
        const std::string modelId = resolved.id;
        hosts.push_back({cons, std::move(resolved), link.id, &link, modelId});
    }
    // Hosts without repeating modifiers go first, so that the limits of those with repeats are
    // worked out from counts already settled.
    for (const auto& h : hosts)
        if (!h.modHostUsesRepeats()) reconcileModelHost(engine, unit, h);
    for (const auto& h : hosts)
        if (h.modHostUsesRepeats()) reconcileModelHost(engine, unit, h);
}

}  // namespace tallyhorn
