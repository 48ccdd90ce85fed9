#pragma once

#include "core/hobby/hobby_collection_entry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct CostNames;
struct Selection;

// What the allocation reads of the hobby collection.
class HobbyCollectionReader {
public:
    virtual ~HobbyCollectionReader() = default;
    // The entry of a hobby unit id (reserved ids included), or null.
    virtual const HobbyCollectionEntry* entryFor(std::string_view unitId) const = 0;
    // The listed entries: reserved ones left out, in the order the screens show them.
    virtual const std::vector<HobbyCollectionEntry>& listedEntries() const = 0;
    // Raised by every change of the collection.
    virtual std::int64_t collectionRevision() const = 0;
};

// The models of one model entry inside a unit.
struct HobbyModelGroup {
    std::string groupId;  // "" for a unit that is itself a model or holds no models
    std::string label;
    std::int64_t count = 0;

    bool operator==(const HobbyModelGroup&) const = default;
};

// The share of the collection one top-level unit of a list holds.
struct HobbyAllocation {
    const Selection* selection = nullptr;  // valid while the list is unchanged
    HobbyCounts counts;                    // stage key -> models
};

// The entry id after its last "::", else the name: all units of one catalogue entry share it.
std::string hobbyUnitIdFor(const Selection& unit);
// Configuration and "Order of Battle" units take no part in hobby tracking.
bool hobbySelectionIsTrackable(const Selection& unit);
// The unit's model groups, uncached.
std::vector<HobbyModelGroup> computeHobbyModelGroups(const Selection& unit);
// The sum of the unit's model-group counts.
std::int64_t hobbyTotalModelsFor(const Selection& unit);
// The unit's points over its models, rounded half away from zero; 0 without models.
std::int64_t hobbyPointsPerModelFor(const Selection& unit, const CostNames& names);
// One allocation per trackable top-level unit in list order: the earliest units of an entry get
// its most advanced models.
std::vector<HobbyAllocation> allocateForList(const ArmyList& list, const HobbyCollectionReader& store);
// Hobby unit id -> stage id -> owned models this list does not field.
InsertionOrderedMap<HobbyCounts> hobbyUnallocatedStageTotals(const ArmyList& list, const HobbyCollectionReader& store);
// Points-per-model estimates for entries that have none yet (hobby unit id -> points).
std::vector<std::pair<std::string, std::int64_t>> hobbyPointsEstimatesFromList(const ArmyList& list,
                                                                                const HobbyCollectionReader& store);

// Model groups and allocations computed once per turn of the event loop (a screen asks for every
// unit's share while it is built). Keys are object identities, so the cache must be cleared
// before any of them can go: the owner of the event loop installs `scheduleClear`, which is
// asked for a clearing whenever the cache fills from empty; without it nothing is kept between
// calls. A change of the collection within the turn is seen at once (its revision is compared).
class HobbyAllocationCache {
public:
    std::function<void(std::function<void()> clear)> scheduleClear;

    const std::vector<HobbyModelGroup>& modelGroupsFor(const Selection& unit);
    const std::vector<HobbyAllocation>& allocateForList(const ArmyList& list, const HobbyCollectionReader& store);
    // The unit's share; a unit object not in the list gets that of the first unit with its id.
    HobbyCounts allocationFor(const Selection& unit, const ArmyList& list, const HobbyCollectionReader& store);
    void clear();

    static HobbyAllocationCache& shared();

private:
    void needClear();

    std::map<const Selection*, std::vector<HobbyModelGroup>> groups_;
    const ArmyList* list_ = nullptr;
    const HobbyCollectionReader* store_ = nullptr;
    std::int64_t storeRevision_ = 0;
    std::vector<HobbyAllocation> allocation_;
    bool haveAllocation_ = false;
    std::map<const Selection*, const HobbyCounts*> index_;
    bool clearPending_ = false;
};

// The cached forms through the shared cache.
const std::vector<HobbyModelGroup>& hobbyModelGroupsFor(const Selection& unit);
const std::vector<HobbyAllocation>& allocateForListCached(const ArmyList& list, const HobbyCollectionReader& store);
HobbyCounts allocationFor(const Selection& unit, const ArmyList& list, const HobbyCollectionReader& store);

}  // namespace tallyhorn
