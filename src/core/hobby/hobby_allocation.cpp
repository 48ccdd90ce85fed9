/*
 * Shares out the owned models of the hobby collection among the units of an army list. Each
 * trackable unit is reduced to an id and its model groups; the collection entry of that id is
 * spread into one sequence of stages per group, and units take their models from the front of it
 * in list order. Totals of unfielded models build on those shares, while points estimates need
 * only the model counts. Model groups and shares pass through one shared cache keyed by object
 * addresses, so the free functions and the cache call each other.
 */
#include "core/hobby/hobby_allocation.h"

#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tallyhorn {
namespace {

// "a::b::c" gives "c" and an id without a separator is used whole. An id that is empty or ends in
// "::" falls back to the name.
std::string idAfterLastSeparator(const Selection& s) {
    const std::size_t at = s.entryId.rfind("::");
    std::string id = at == std::string::npos ? s.entryId : s.entryId.substr(at + 2);
    return id.empty() ? s.name : id;
}

bool hasCategory(const Selection& unit, std::string_view name) {
    if (!unit.categories) return false;
    return std::any_of(unit.categories->begin(), unit.categories->end(), [&](const Category& c) { return c.name == name; });
}

// Goes force by force and selection by selection. allocateForList depends on this order, since
// earlier units are served first.
template <class Visit>
void forEachTrackableUnit(const ArmyList& list, Visit&& visit) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (hobbySelectionIsTrackable(*unit)) visit(*unit);
}

void collectModels(const Selection& parent, std::vector<HobbyModelGroup>& groups) {
    for (const auto& child : parent.children()) {
        // Other selections are only passed through, so models nested below them are found at any
        // depth. The search stops at a model: models inside a model are not counted.
        if (child->type != "model") {
            collectModels(*child, groups);
            continue;
        }
        const std::string id = idAfterLastSeparator(*child);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const HobbyModelGroup& g) { return g.groupId == id; });
        if (it == groups.end()) {
            groups.push_back({id, child->name, 0});
            // push_back may move the elements, so the iterator has to be taken again before the
            // count is raised.
            it = groups.end() - 1;
        }
        // A model numbered below 1 still leaves its group in place with a count of 0, so a unit's
        // total can be 0.
        if (child->number >= 1) it->count += child->number;
    }
}

// The stage ids of one group's models, the most advanced first; stages outside the pipeline
// contribute nothing.
std::vector<std::string> descendingModelSequence(const HobbyCounts& stageCountsOfGroup) {
    std::vector<std::string> out;
    const auto& stages = kHobbyStages();
    // The pipeline is walked backwards: 2 models at the last stage and 1 at the stage before give
    // the last stage's id twice, then the other once.
    for (auto s = stages.rbegin(); s != stages.rend(); ++s)
        if (const std::int64_t* n = stageCountsOfGroup.find(s->id))
            for (std::int64_t i = 0; i < *n; ++i) out.push_back(s->id);
    return out;
}

std::int64_t roundHalfAwayFromZero(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace

std::string hobbyUnitIdFor(const Selection& unit) { return idAfterLastSeparator(unit); }

bool hobbySelectionIsTrackable(const Selection& unit) {
    return !hasCategory(unit, "Configuration") && !hasCategory(unit, "Order of Battle");
}

std::vector<HobbyModelGroup> computeHobbyModelGroups(const Selection& unit) {
    std::vector<HobbyModelGroup> groups;
    // A unit that is itself a model is not searched; like a unit without models it gets the single
    // group with the empty id below, counting at least 1.
    if (unit.type != "model") collectModels(unit, groups);
    if (!groups.empty()) return groups;
    return {{"", unit.name, unit.number >= 1 ? unit.number : 1}};
}

std::int64_t hobbyTotalModelsFor(const Selection& unit) {
    std::int64_t total = 0;
    for (const auto& g : hobbyModelGroupsFor(unit)) total += g.count;
    return total;
}

std::int64_t hobbyPointsPerModelFor(const Selection& unit, const CostNames& names) {
    const std::int64_t models = hobbyTotalModelsFor(unit);
    // Groups can exist with no models in them, and this guards the division. 95 points over 10
    // models are 9.5 and round to 10.
    if (models <= 0) return 0;
    return roundHalfAwayFromZero(static_cast<double>(CostService::calculateSelectionPoints(unit, names)) /
                                 static_cast<double>(models));
}

std::vector<HobbyAllocation> allocateForList(const ArmyList& list, const HobbyCollectionReader& store) {
    struct Sequences {
        std::unordered_map<std::string, std::vector<std::string>> byGroup;
        std::unordered_map<std::string, std::size_t> consumed;  // shared by the units of one id
    };
    std::unordered_map<std::string, Sequences> byId;
    std::vector<HobbyAllocation> out;
    forEachTrackableUnit(list, [&](const Selection& unit) {
        const std::string id = hobbyUnitIdFor(unit);
        // The collection entry is read and expanded only for the first unit of an id; later units
        // find the sequences here. An id without an entry still gets its allocation, with empty
        // counts.
        auto [it, fresh] = byId.try_emplace(id);
        Sequences& seq = it->second;
        if (fresh)
            if (const HobbyCollectionEntry* entry = store.entryFor(id))
                for (const auto& [group, counts] : hobbyCountsByGroup(prunedHobbyCounts(entry->stageCounts)))
                    seq.byGroup[group] = descendingModelSequence(counts);
        HobbyAllocation share{&unit, {}};
        for (const auto& group : hobbyModelGroupsFor(unit)) {
            const auto s = seq.byGroup.find(group.groupId);
            // The position is shared by the units of one id. With 3 models at the last stage and 4
            // at the one before, two units of 5 get 3 + 2 and then the remaining 2; the second
            // unit's other three models get no stage.
            std::size_t& position = seq.consumed[group.groupId];
            const std::size_t start = position;
            const std::size_t stop = start + static_cast<std::size_t>(std::max<std::int64_t>(group.count, 0));
            if (s != seq.byGroup.end())
                for (std::size_t i = start; i < stop && i < s->second.size(); ++i)
                    addHobbyCount(share.counts, hobbyStageKey(group.groupId, s->second[i]), 1);
            // Moves on by the full group size even where the sequence ran out, so a later unit
            // never takes a model already given away.
            position = stop;
        }
        out.push_back(std::move(share));
    });
    return out;
}

InsertionOrderedMap<HobbyCounts> hobbyUnallocatedStageTotals(const ArmyList& list, const HobbyCollectionReader& store) {
    // Several units can share an id, so their shares are summed before anything is taken from the
    // collection.
    std::unordered_map<std::string, HobbyCounts> fielded;
    for (const auto& a : allocateForListCached(list, store)) {
        HobbyCounts& totals = fielded[hobbyUnitIdFor(*a.selection)];
        for (const auto& [stage, n] : hobbyStageTotals(a.counts)) addHobbyCount(totals, stage, n);
    }
    InsertionOrderedMap<HobbyCounts> out;
    for (const auto& entry : store.listedEntries()) {
        const auto used = fielded.find(entry.unitId);
        HobbyCounts left;
        for (const auto& [stage, n] : hobbyStageTotals(entry.stageCounts)) {
            const std::int64_t* taken = used == fielded.end() ? nullptr : used->second.find(stage);
            // Owning 10 at a stage with 7 fielded leaves 3. Stages with nothing left are dropped,
            // and so are entries without a remaining stage.
            const std::int64_t rest = n - (taken ? *taken : 0);
            if (rest >= 1) left.set(stage, rest);
        }
        if (!left.empty()) out.set(entry.unitId, std::move(left));
    }
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> hobbyPointsEstimatesFromList(const ArmyList& list,
                                                                                const HobbyCollectionReader& store) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    // Hobby figures are kept for saved lists of any game system: their points are as the list's
    // own cost lines name them.
    const CostNames names = CostNames::ofList(list);
    forEachTrackableUnit(list, [&](const Selection& unit) {
        const std::string id = hobbyUnitIdFor(unit);
        // The first unit that yields an estimate settles its id. A unit whose estimate came to 0
        // records nothing, so a later one of the same id is still tried.
        if (id.empty() || std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == id; })) return;
        const HobbyCollectionEntry* entry = store.entryFor(id);
        if (!entry || entry->pointsPerModel >= 1) return;
        if (const std::int64_t estimate = hobbyPointsPerModelFor(unit, names); estimate > 0) out.emplace_back(id, estimate);
    });
    return out;
}

// ---- the per-turn cache ----

void HobbyAllocationCache::needClear() {
    // Without a scheduler the cache is emptied on the spot, which ends references it handed out
    // earlier. Callers of this method must therefore store their new result after it, not before.
    if (!scheduleClear) {
        clear();
        return;
    }
    // One clearing per turn is enough; clear() resets the flag so that the next miss asks again.
    if (clearPending_) return;
    clearPending_ = true;
    scheduleClear([this] { clear(); });
}

void HobbyAllocationCache::clear() {
    groups_.clear();
    list_ = nullptr;
    store_ = nullptr;
    allocation_.clear();
    haveAllocation_ = false;
    index_.clear();
    clearPending_ = false;
}

const std::vector<HobbyModelGroup>& HobbyAllocationCache::modelGroupsFor(const Selection& unit) {
    if (auto it = groups_.find(&unit); it != groups_.end()) return it->second;
    needClear();
    // Map nodes stay put when others are added, so a returned reference holds until the cache is
    // cleared.
    return groups_.emplace(&unit, computeHobbyModelGroups(unit)).first->second;
}

const std::vector<HobbyAllocation>& HobbyAllocationCache::allocateForList(const ArmyList& list, const HobbyCollectionReader& store) {
    if (haveAllocation_ && list_ == &list && store_ == &store && storeRevision_ == store.collectionRevision()) return allocation_;
    needClear();
    // The qualifier is needed because this member hides the free function of the same name. That
    // function comes back into the cache through hobbyModelGroupsFor, which may clear it, so the
    // fields describing the result are set only afterwards.
    allocation_ = tallyhorn::allocateForList(list, store);
    list_ = &list;
    store_ = &store;
    storeRevision_ = store.collectionRevision();
    haveAllocation_ = true;
    // The index points into the allocation just replaced, so it must go with it; allocationFor
    // rebuilds it on demand.
    index_.clear();
    return allocation_;
}

HobbyCounts HobbyAllocationCache::allocationFor(const Selection& unit, const ArmyList& list, const HobbyCollectionReader& store) {
    const auto& allocation = allocateForList(list, store);
    if (index_.empty())
        for (const auto& a : allocation) index_.try_emplace(a.selection, &a.counts);
    if (auto it = index_.find(&unit); it != index_.end()) return *it->second;
    const std::string id = hobbyUnitIdFor(unit);
    for (const auto& a : allocation)
        if (hobbyUnitIdFor(*a.selection) == id) return a.counts;
    return {};
}

HobbyAllocationCache& HobbyAllocationCache::shared() {
    static HobbyAllocationCache cache;
    return cache;
}

const std::vector<HobbyModelGroup>& hobbyModelGroupsFor(const Selection& unit) {
    return HobbyAllocationCache::shared().modelGroupsFor(unit);
}

const std::vector<HobbyAllocation>& allocateForListCached(const ArmyList& list, const HobbyCollectionReader& store) {
    return HobbyAllocationCache::shared().allocateForList(list, store);
}

HobbyCounts allocationFor(const Selection& unit, const ArmyList& list, const HobbyCollectionReader& store) {
    return HobbyAllocationCache::shared().allocationFor(unit, list, store);
}

}  // namespace tallyhorn
