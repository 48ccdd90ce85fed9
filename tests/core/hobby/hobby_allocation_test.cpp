/*
 * Checks how the models owned in a collection, counted per stage, are shared out among the units
 * of an army list. Each unit is reduced to an id and its model groups, and the counts stored under
 * that id are handed out in list order, most advanced stage first. What the list does not use is
 * totalled separately. Further tests cover the cache that keeps an allocation for one turn and the
 * points per model estimated from a list.
 */
#include "core/hobby/hobby_allocation.h"

#include "core/hobby/hobby_test_fixtures.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::FakeHobbyCollection;
using test::hobbyList;
using test::hobbyModel;
using test::hobbyUnit;
using Units = std::vector<std::unique_ptr<Selection>>;

// Moves up to three units into a vector and skips the null ones. An initializer list would not do,
// because its elements can only be copied and a unique_ptr cannot be.
Units units(std::unique_ptr<Selection> a, std::unique_ptr<Selection> b = nullptr, std::unique_ptr<Selection> c = nullptr) {
    Units out;
    for (auto* u : {&a, &b, &c})
        if (*u) out.push_back(std::move(*u));
    return out;
}

Units models(std::unique_ptr<Selection> a, std::unique_ptr<Selection> b = nullptr) { return units(std::move(a), std::move(b)); }

// Five troopers of one group.
std::unique_ptr<Selection> squad(const std::string& name = "Squad") {
    // The entry id gives the unit id "sq-1" and the link gives the group key "trooper", which is
    // why the tests store counts under "sq-1" with keys such as "trooper::painted".
    return hobbyUnit(name, "cat::sq-1", models(hobbyModel("Trooper", "link::trooper", 5)));
}

class HobbyAllocationTest : public ::testing::Test {
protected:
    // Both objects are shared by the whole process. A stage order left behind by one test would
    // change which models the next one sees allotted first.
    void TearDown() override {
        HobbyStageList::shared().reset();
        HobbyAllocationCache::shared().clear();
    }
    FakeHobbyCollection store;
};

TEST_F(HobbyAllocationTest, UnitIdsAndTrackability) {
    // The id is the part after the last "::". Where that part is empty, as in "x::" or an empty
    // entry id, the unit's name takes its place.
    const struct {
        const char* entryId;
        const char* name;
        const char* id;
    } ids[] = {{"a::b::unit-9", "Nine", "unit-9"}, {"plain", "P", "plain"}, {"", "Named", "Named"}, {"x::", "Tail", "Tail"}};
    for (const auto& c : ids) EXPECT_EQ(hobbyUnitIdFor(*hobbyUnit(c.name, c.entryId)), c.id) << c.entryId;

    EXPECT_TRUE(hobbySelectionIsTrackable(*hobbyUnit("u", "e")));
    EXPECT_TRUE(hobbySelectionIsTrackable(*hobbyUnit("u", "e", {}, {"Infantry", "configuration"}))) << "names compare exactly";
    EXPECT_FALSE(hobbySelectionIsTrackable(*hobbyUnit("u", "e", {}, {"Configuration"})));
    EXPECT_FALSE(hobbySelectionIsTrackable(*hobbyUnit("u", "e", {}, {"Order of Battle"})));
}

TEST_F(HobbyAllocationTest, ModelGroupsWalkIntoUpgradesButNotIntoModels) {
    Units wargear;
    // Two rows share the key "gunner", with numbers 2 and 0. They merge into one group of 2, so a
    // row of 0 adds nothing inside a unit.
    auto upgrade = hobbyUnit("Heavy weapons", "up-1", models(hobbyModel("Gunner", "g::gunner", 2), hobbyModel("Gunner", "g::gunner", 0)));
    upgrade->type = "upgrade";
    auto sergeant = hobbyModel("Sergeant", "s::sarge", 1);
    sergeant->addChild(hobbyModel("Familiar", "f::familiar", 1));  // inside a model: not a group of its own
    auto unit = hobbyUnit("Squad", "sq", models(std::move(sergeant), std::move(upgrade)));
    unit->addChild(hobbyModel("Trooper", "t::trooper", 3));
    EXPECT_EQ(computeHobbyModelGroups(*unit),
              (std::vector<HobbyModelGroup>{{"sarge", "Sergeant", 1}, {"gunner", "Gunner", 2}, {"trooper", "Trooper", 3}}));
    EXPECT_EQ(hobbyTotalModelsFor(*unit), 6);

    // A model standing alone, or a unit without models inside, forms a single group with an empty
    // key, sized by its own number.
    auto lone = hobbyModel("Hero", "h::hero", 0);
    EXPECT_EQ(computeHobbyModelGroups(*lone), (std::vector<HobbyModelGroup>{{"", "Hero", 1}})) << "a model of number 0 is one model";
    auto empty = hobbyUnit("Tank", "tank");
    empty->number = 2;
    EXPECT_EQ(computeHobbyModelGroups(*empty), (std::vector<HobbyModelGroup>{{"", "Tank", 2}}));
}

TEST_F(HobbyAllocationTest, TheEarliestUnitsGetTheMostAdvancedModels) {
    // Ten models meet three units of five. A takes the 3 painted and 2 built, B the 5 unbuilt, and
    // nothing is left for C, which still gets a share of its own with empty counts.
    store.put("sq-1", HobbyCounts{{"trooper::painted", 3}, {"trooper::built", 2}, {"trooper::unbuilt", 5}});
    auto list = hobbyList(units(squad("A"), squad("B"), squad("C")));
    const auto shares = allocateForList(*list, store);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].counts, (HobbyCounts{{"trooper::painted", 3}, {"trooper::built", 2}}));
    EXPECT_EQ(shares[1].counts, (HobbyCounts{{"trooper::unbuilt", 5}}));
    EXPECT_TRUE(shares[2].counts.empty()) << "the entry's models are used up";
    EXPECT_EQ(shares[2].selection, list->forces()[0]->selections[2].get());
}

TEST_F(HobbyAllocationTest, AReorderedPipelineAllotsItsLastStageFirst) {
    // The order ends in "cglaze", which makes it the most advanced stage. A takes both of those
    // and 3 of the 4 painted, leaving 1 painted for B. "cgone" is missing from the order, so its 9
    // models stay out even though B is short.
    applyHobbyStageConfig(R"({"o":["unbuilt","built","primed","painted","based","cglaze"],"c":{"cglaze":{"l":"Glazed","c":"#123456"}}})");
    store.put("sq-1", HobbyCounts{{"trooper::painted", 4}, {"trooper::cglaze", 2}, {"trooper::cgone", 9}});
    auto list = hobbyList(units(squad("A"), squad("B")));
    const auto shares = allocateForList(*list, store);
    EXPECT_EQ(shares[0].counts, (HobbyCounts{{"trooper::cglaze", 2}, {"trooper::painted", 3}}));
    EXPECT_EQ(shares[1].counts, (HobbyCounts{{"trooper::painted", 1}})) << "a stage outside the pipeline is never allotted";
}

TEST_F(HobbyAllocationTest, GroupsDrawOnlyOnTheirOwnCounts) {
    // The "painted" count has no group prefix. The trooper group wants 4 and gets only its 2
    // primed, although 4 bare painted models lie unused; those turn up in the totals outside the
    // list below.
    store.put("mixed", HobbyCounts{{"painted", 4}, {"sarge::based", 1}, {"trooper::primed", 2}});
    auto unit = hobbyUnit("Mixed", "mixed", models(hobbyModel("Sergeant", "s::sarge", 1), hobbyModel("Trooper", "t::trooper", 4)));
    auto list = hobbyList(units(std::move(unit), hobbyUnit("Configuration", "mixed", {}, {"Configuration"})));
    const auto shares = allocateForList(*list, store);
    ASSERT_EQ(shares.size(), 1u) << "the configuration unit is not tracked";
    EXPECT_EQ(shares[0].counts, (HobbyCounts{{"sarge::based", 1}, {"trooper::primed", 2}})) << "bare counts fill no named group";

    const auto outside = hobbyUnallocatedStageTotals(*list, store);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(*outside.find("mixed"), (HobbyCounts{{"painted", 4}}));
}

TEST_F(HobbyAllocationTest, OwnedModelsOutsideTheListLeaveOutFullyFieldedEntries) {
    store.put("sq-1", HobbyCounts{{"trooper::painted", 5}});
    store.put("spare", HobbyCounts{{"built", 2}});
    // Eight are owned and five fielded: the unit takes 1 based and 4 painted, which leaves 3
    // painted. The totals are keyed by stage alone, without the group prefix.
    store.put("sq-2", HobbyCounts{{"trooper::painted", 7}, {"trooper::based", 1}});
    auto list = hobbyList(units(squad("A"), hobbyUnit("Other", "x::sq-2", models(hobbyModel("Trooper", "t::trooper", 5)))));
    const auto outside = hobbyUnallocatedStageTotals(*list, store);
    EXPECT_EQ(outside.find("sq-1"), nullptr);
    EXPECT_EQ(*outside.find("spare"), (HobbyCounts{{"built", 2}}));
    EXPECT_EQ(*outside.find("sq-2"), (HobbyCounts{{"painted", 3}}));
}

TEST_F(HobbyAllocationTest, TheShareOfAUnitOutsideTheListFallsBackToItsId) {
    store.put("sq-1", HobbyCounts{{"trooper::painted", 6}});
    auto list = hobbyList(units(squad("A"), squad("B")));
    // A takes 5 of the 6 painted, so B's own share is 1. A copy that is not in the list but has
    // the same id gets A's share of 5 instead, and an unknown id gets empty counts.
    const Selection& second = *list->forces()[0]->selections[1];
    EXPECT_EQ(allocationFor(second, *list, store), (HobbyCounts{{"trooper::painted", 1}}));
    auto stranger = squad("Copy");
    EXPECT_EQ(allocationFor(*stranger, *list, store), (HobbyCounts{{"trooper::painted", 5}})) << "the first unit with the id";
    EXPECT_TRUE(allocationFor(*hobbyUnit("None", "nope"), *list, store).empty());
}

TEST_F(HobbyAllocationTest, TheCacheKeepsOneAllocationPerTurnButSeesCollectionChanges) {
    int scheduled = 0;
    std::function<void()> pending;
    HobbyAllocationCache cache;
    // Replaces the scheduling with a hook that only stores the callback, so the test decides when
    // the turn ends by calling pending().
    cache.scheduleClear = [&](std::function<void()> clear) {
        ++scheduled;
        pending = std::move(clear);
    };
    store.put("sq-1", HobbyCounts{{"trooper::built", 5}});
    auto list = hobbyList(units(squad("A")));
    const auto* first = &cache.allocateForList(*list, store);
    // Equal addresses show that the second call returned the stored allocation and did not build
    // an equal one.
    EXPECT_EQ(&cache.allocateForList(*list, store), first);
    EXPECT_EQ(scheduled, 1) << "one clearing per turn";
    // The entry is edited in place, so the revision has to be raised by hand for the cache to
    // notice. The rebuild schedules no further clearing: the count reaches 2 only after pending()
    // has run.
    store.entries[0].stageCounts = HobbyCounts{{"trooper::painted", 5}};
    ++store.revision;
    EXPECT_EQ(cache.allocateForList(*list, store)[0].counts, (HobbyCounts{{"trooper::painted", 5}}));
    pending();
    cache.allocateForList(*list, store);
    EXPECT_EQ(scheduled, 2) << "the next turn schedules again";
}

TEST_F(HobbyAllocationTest, PointsEstimatesFillOnlyMissingOnes) {
    store.put("sq-1", HobbyCounts{{"trooper::built", 1}});
    store.put("vet", HobbyCounts{{"built", 1}}, 20);
    store.put("free", HobbyCounts{{"built", 1}});
    // The first unit with an id sets the estimate, so the 500 points of the second "sq-1" unit are
    // ignored. "vet" already has an estimate of 20, "free" has no points to divide, and "cfg" is a
    // configuration unit, which leaves one result.
    auto priced = hobbyUnit("A", "cat::sq-1", models(hobbyModel("Trooper", "link::trooper", 4)), {}, "90");  // 22.5 -> 23
    auto again = hobbyUnit("B", "cat::sq-1", models(hobbyModel("Trooper", "link::trooper", 1)), {}, "500");
    auto vet = hobbyUnit("Vet", "vet", {}, {}, "45");
    auto free = hobbyUnit("Free", "free");
    auto config = hobbyUnit("Cfg", "cfg", {}, {"Configuration"}, "10");
    store.put("cfg", HobbyCounts{{"built", 1}});
    Units all;
    for (auto* u : {&priced, &again, &vet, &free, &config}) all.push_back(std::move(*u));
    auto list = hobbyList(std::move(all));
    const auto estimates = hobbyPointsEstimatesFromList(*list, store);
    EXPECT_EQ(estimates, (std::vector<std::pair<std::string, std::int64_t>>{{"sq-1", 23}}));
}

}  // namespace
}  // namespace tallyhorn
