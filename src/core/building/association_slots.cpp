/*
 * Finds the places in a unit's entry tree where an upgrade can be assigned to models, and keeps
 * those assignments in the roster. SlotWalk collects the slots; for each one the unit may have a
 * holder, a direct child that lists the ids of its models, with an id repeated once per
 * assignment. optionsForModel reads the holders, adjustAssignment changes them by one, and
 * reconcileUnit makes their ids fit the models now in the unit. A holder's number is the count
 * wanted: adjusting sets it to the number of ids, while reconciling leaves it alone and changes
 * the ids. Before an export the units are reconciled on an arranged list.
 */
#include "core/building/association_slots.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/entry_copies.h"
#include "core/rules/rules_host.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/entry_path.h"
#include "core/roster/selection.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/association_export.h"
#include "core/structure/model_loadout_arrangement.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Entries nested deeper than this below the unit's entry are not searched for slots.
constexpr int maxDepth = 5;

// Associations whose action is "group" are passed over; null means the entry offers no slot.
const Association* firstModelAssociation(const SharedList<Association>& associations) {
    for (const auto& a : associations)
        if (a.action != "group") return &a;
    return nullptr;
}

// The smallest non-negative "max" on "selections" after the constraint modifiers for this unit.
std::optional<std::int64_t> effectiveMax(RulesHost& host, const SelectionEntry& entry, const Selection& unit) {
    // No value means no limit.
    if (entry.constraints.empty()) return std::nullopt;
    std::vector<Constraint> constraints = entry.constraints.toVector();
    try {
        ConstraintsService service(host);
        constraints = service.processConstraintModifiers(entry.constraints, unit, entry, unit);
    } catch (const std::exception& e) {
        // The declared maximum is still the best answer the editor can show.
        Log::debug(fmt::format("Association slot maximum of {}: constraint modifiers failed: {}", entry.name,
                               e.what()));
        constraints = entry.constraints.toVector();
    }
    // With maxima of 3, -1 and 2 the result is 2, as negative values are left out.
    std::optional<std::int64_t> result;
    for (const auto& c : constraints)
        if (c.type == "max" && c.field == "selections" && c.value >= 0 && (!result || c.value < *result))
            result = c.value;
    return result;
}

// The walk over a unit's entry tree that finds the slots.
class SlotWalk {
public:
    SlotWalk(RulesHost& host, const Selection& unit) : host_(host), unit_(unit) {}

    // Finds slots among the entries below this one, not for the entry itself. Entries do not
    // extend `path`; groups do. Model entries are skipped with all that lies below them.
    void walkEntry(const SelectionEntry& entry, const std::string& path, int depth) {
        // The unit's entry is depth 0, so the children of entries down to depth 4 are still looked
        // at. The limit also ends the walk where entries lead back to themselves.
        if (depth >= maxDepth) return;
        for (const auto& child : entry.selectionEntries) {
            if (child.type == "model") continue;
            addSlotsFor(child, "", path);
            walkEntry(child, path, depth + 1);
        }
        for (const auto& link : entry.entryLinks) walkLink(link, path, depth + 1);
        for (const auto& group : entry.selectionEntryGroups) walkGroup(group, path, depth + 1);
    }

    std::vector<AssociationSlot> result;

private:
    void walkGroup(const SelectionEntryGroup& group, const std::string& path, int depth) {
        if (depth >= maxDepth) return;
        // Slots below this group carry the path, and adjustAssignment passes it on when it creates
        // their holder.
        const std::string groupPath = EntryPath::joinOrTail(path, group.id);
        for (const auto& entry : group.selectionEntries) {
            if (entry.type == "model") continue;
            addSlotsFor(entry, "", groupPath);
            walkEntry(entry, groupPath, depth + 1);
        }
        for (const auto& link : group.entryLinks) walkLink(link, groupPath, depth + 1);
        for (const auto& nested : group.selectionEntryGroups) walkGroup(nested, groupPath, depth + 1);
    }

    void walkLink(const EntryLink& link, const std::string& path, int depth) {
        if (depth >= maxDepth) return;
        if (link.type == "selectionEntryGroup") {
            // Copied: the engine's lookups may rebuild the storage the reference points into.
            const SelectionEntryGroup group = host_.rules().index().getSelectionEntryGroupFromId(link.targetId);
            // A link is followed once per unit, even when several ways lead to it, which also
            // stops a link that leads back to itself. The prefixes "g:" and "e:" keep group and
            // entry links apart in the one set.
            if (!group.id.empty() && visited_.insert("g:" + link.id).second) walkGroup(group, path, depth);
            return;
        }
        // Tested before the entry is put together, so links without a model association cost no
        // lookup. The linked entry gives a slot itself but is not searched further.
        if (!firstModelAssociation(link.associations)) return;
        if (!visited_.insert("e:" + link.id).second) return;
        const SelectionEntry entry = populateSelectionEntryFromEntryLink(
            link, host_.sharedData().sharedSelectionEntries.items());
        if (!entry.id.empty() && entry.type != "model") addSlotsFor(entry, link.id, path);
    }

    void addSlotsFor(const SelectionEntry& entry, const std::string& entryLinkId, const std::string& path) {
        const Association* association = firstModelAssociation(entry.associations);
        if (!association) return;
        result.push_back(AssociationSlot{entry, *association, entryLinkId, path, effectiveMax(host_, entry, unit_)});
    }

    RulesHost& host_;
    const Selection& unit_;
    std::set<std::string> visited_;
};

// A model with a positive number qualifies when the association takes any model or names no child
// id. Otherwise the child id must be a segment of the model's entry path or of its group path.
bool isTargetOf(const Selection& s, const Association& association) {
    if (s.number <= 0 || s.type != "model") return false;
    if (association.targetsAnyModel() || association.childId.empty()) return true;
    return pathHasSegment(s.entryId, association.childId) || pathHasSegment(s.entryGroupId, association.childId);
}

// Goes through the whole tree below the node, parents before their children. reconcileAssignments
// fills free places in this order.
void collectTargets(const Selection& node, const Association& association, std::vector<const Selection*>& out) {
    for (const auto& child : node.children()) {
        if (isTargetOf(*child, association)) out.push_back(child.get());
        collectTargets(*child, association, out);
    }
}

}  // namespace

std::string AssociationSlot::key() const { return entryLinkId + "|" + entry.id + "|" + groupPath; }

std::vector<AssociationSlot> AssociationService::slotsForUnit(const Selection& unit) {
    // Copied: the walk resolves links, which may touch the index the reference points into.
    const SelectionEntry entry = host_.getSharedEntryForSelection(unit);
    // An empty id means no entry was found for the unit, which then has no slots.
    if (entry.id.empty()) return {};
    SlotWalk walk(host_, unit);
    walk.walkEntry(entry, "", 0);
    return std::move(walk.result);
}

std::vector<const Selection*> AssociationService::eligibleTargets(const Selection& unit, const AssociationSlot& slot) {
    std::vector<const Selection*> out;
    collectTargets(unit, slot.association, out);
    return out;
}

// Looks at direct children and takes the first whose entry path ends in the slot's entry id. For a
// slot from a link, the segment before that must be the link id, which separates two links to the
// same entry. The group path is not compared.
const Selection* AssociationService::holderFor(const Selection& unit, const AssociationSlot& slot) {
    for (const auto& child : unit.children()) {
        const EntryPath path(child->entryId);
        if (path.last() != slot.entry.id) continue;
        if (!slot.entryLinkId.empty() && (path.size() < 2 || path[path.size() - 2] != slot.entryLinkId)) continue;
        return child.get();
    }
    return nullptr;
}

Selection* AssociationService::holderFor(Selection& unit, const AssociationSlot& slot) {
    // The cast gives back the write access the caller already has, since `unit` came in as
    // non-const.
    return const_cast<Selection*>(holderFor(static_cast<const Selection&>(unit), slot));
}

std::vector<AssociationOption> AssociationService::optionsForModel(const Selection& unit, const Selection& model,
                                                                  const std::vector<AssociationSlot>& slots) {
    std::vector<AssociationOption> out;
    for (const auto& slot : slots) {
        const auto targets = eligibleTargets(unit, slot);
        if (std::none_of(targets.begin(), targets.end(), [&](const Selection* t) { return t->id == model.id; }))
            continue;
        const Selection* holder = holderFor(unit, slot);
        // Counts repeats: the ids a, b, a mean two assignments for model a.
        std::int64_t assigned = 0;
        if (holder)
            for (const auto& id : holder->associatedToIds())
                if (id == model.id) ++assigned;
        // Room is limited by the models without an assignment and by what the slot has left. With
        // 5 models, 2 of them assigned, a maximum of 4 and a holder number of 3, it is the smaller
        // of 3 and 1. The result is raised to 0 where the unit is already over a limit.
        std::int64_t room = model.number - assigned;
        if (slot.max) room = std::min(room, *slot.max - (holder ? holder->number : 0));
        out.push_back(AssociationOption{slot, &model, assigned, std::max<std::int64_t>(room, 0)});
    }
    return out;
}

// Makes one step per call: the sign of `delta` gives the direction, its size is not used. Neither
// the slot's maximum nor the number of models is checked here; optionsForModel works out that room
// for the caller.
void AssociationService::adjustAssignment(Selection& unit, const AssociationSlot& slot, const Selection& model,
                                          std::int64_t delta) {
    if (delta == 0) return;
    // Copied: the model may be the holder's neighbour in a list that changes below.
    const std::string modelId = model.id;
    Selection* holder = holderFor(unit, slot);
    if (delta < 0) {
        if (!holder) return;
        auto ids = holder->associatedToIds();
        const auto last = std::find(ids.rbegin(), ids.rend(), modelId);
        if (last == ids.rend()) return;
        // A reverse iterator's base lies one place behind its element, so the next one's base
        // points at the element itself. Removing a from a, b, a erases index 2 and leaves a, b.
        ids.erase(std::next(last).base());
        if (ids.empty()) {
            // A holder without assignments is taken out of the unit. The pointer must not be used
            // after this, hence the return.
            std::erase_if(*unit.selections, [holder](const auto& c) { return c.get() == holder; });
            return;
        }
        holder->setAssociatedToIds(ids);
        holder->number = static_cast<std::int64_t>(ids.size());
        return;
    }
    if (holder) {
        auto ids = holder->associatedToIds();
        ids.push_back(modelId);
        holder->setAssociatedToIds(ids);
        holder->number = static_cast<std::int64_t>(ids.size());
        return;
    }
    AddSelectionOptions options;
    options.selectionEntryGroupId = slot.groupPath;
    if (!slot.entryLinkId.empty()) options.entryLinkId = slot.entryLinkId;
    options.warlordAllowed = true;
    addSelectionToSelection(host_, unit, slot.entry, options);
    // Looked up again in the unit, by the same test that later calls will use to find it.
    holder = holderFor(unit, slot);
    if (!holder) {
        Log::warning(fmt::format("Association assign failed: could not create {} on {}", slot.entry.name, unit.name));
        return;
    }
    // Replaces whatever number and assignments the new selection started with, so that the two
    // agree.
    holder->setAssociatedToIds({modelId});
    holder->number = 1;
}

bool AssociationService::reconcileUnit(Selection& unit, const std::optional<std::vector<AssociationSlot>>& given) {
    // Passing the slots saves the walk when the caller already has them; an empty list means there
    // is nothing to do.
    const std::vector<AssociationSlot> slots = given ? *given : slotsForUnit(unit);
    if (slots.empty()) return false;
    bool changed = false;
    for (const auto& slot : slots) {
        Selection* holder = holderFor(unit, slot);
        if (!holder) continue;
        const auto ids = reconcileAssignments(holder->associatedToIds(), holder->number, eligibleTargets(unit, slot));
        // Compared in its stored form, so setting the same ids again does not count as a change.
        const auto before = holder->associatedTo;
        holder->setAssociatedToIds(ids);
        if (holder->associatedTo != before) changed = true;
    }
    if (changed) Log::debug("Association reconcile updated " + unit.name);
    return changed;
}

// Keeps current ids in order while their model has room, then fills up from the targets. With a
// count of 3, current ids a, a, x and targets a (1 model) and b (2 models), the first a stays, the
// second has no room and x is unknown; b is added twice, giving a, b, b. The result is shorter
// than the count when the models run out.
std::vector<std::string> AssociationService::reconcileAssignments(const std::vector<std::string>& current,
                                                                  std::int64_t count,
                                                                  const std::vector<const Selection*>& targets) {
    if (count < 1 || targets.empty()) return {};
    std::map<std::string, std::int64_t> capacity;
    // Targets with the same id add their numbers together.
    for (const Selection* t : targets) capacity[t->id] += t->number;
    const auto wanted = static_cast<std::size_t>(count);
    std::vector<std::string> result;
    for (const auto& id : current) {
        if (result.size() >= wanted) break;
        auto room = capacity.find(id);
        if (room == capacity.end() || room->second < 1) continue;
        --room->second;
        result.push_back(id);
    }
    for (const Selection* t : targets) {
        // A reference into the map, so places used up by the kept ids are not given out twice, nor
        // are those of an id that occurs again among the targets.
        auto& room = capacity[t->id];
        while (result.size() < wanted && room >= 1) {
            result.push_back(t->id);
            --room;
        }
    }
    return result;
}

bool AssociationService::entryHasAssociation(const SelectionEntry& entry) {
    return firstModelAssociation(entry.associations) != nullptr;
}

ArmyList AssociationService::prepareForExport(const ArmyList& list, const ListStep& loadouts) {
    try {
        const ArmyList arranged = loadouts ? loadouts(list) : ModelLoadoutArrangement::materializeList(list);
        // Runs after the loadouts are arranged, so assignments are reconciled against the models
        // of the arranged list.
        return AssociationMaterializer::materialize(arranged, [this](Selection& unit) { reconcileUnit(unit); });
    } catch (const std::exception& e) {
        Log::error(std::string("Association export preparation failed: ") + e.what());
        // A failed preparation does not stop the export: the caller gets the list as it was passed
        // in.
        return list;
    }
}

}  // namespace tallyhorn
