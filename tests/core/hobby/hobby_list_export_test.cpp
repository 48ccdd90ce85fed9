// A list's hobby figures per stage and their text export, on small rosters and an in-memory
// collection.
#include "core/hobby/hobby_list_export.h"

#include "core/hobby/hobby_test_fixtures.h"
#include "core/rules/rules_state.h"

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// Goes through set() pair by pair, so expected values are built in the same way as a map filled at
// run time.
HobbyCounts counts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
    HobbyCounts out;
    for (const auto& [k, v] : values) out.set(k, v);
    return out;
}

// A squad of `models` troopers with entry id "cat::sq-1".
std::unique_ptr<Selection> hobbyListExportSquad(const std::string& name, std::int64_t models, const std::string& points = "") {
    std::vector<std::unique_ptr<Selection>> children;
    // The counts are stored under the key "trooper" from the link, but the buckets list their
    // groups under the model's name, "Trooper". Expected groups therefore differ in case from the
    // stored keys.
    children.push_back(hobbyModel("Trooper", "link::trooper", models));
    return hobbyUnit(name, "cat::sq-1", std::move(children), {}, points);
}

// Keeps the order of the buckets, so comparing the ids also checks the order of the stages.
std::vector<std::string> ids(const HobbyListAggregate& a) {
    std::vector<std::string> out;
    for (const auto& b : a.buckets) out.push_back(b.stageId);
    return out;
}

class HobbyListExportTest : public ::testing::Test {
protected:
    // The test's list is destroyed before this runs. Allocation shares hold pointers to a list's
    // selections, so one left in the shared cache would point at freed memory in the next test.
    // The stage list is shared as well and goes back to its built-in stages.
    ~HobbyListExportTest() override {
        HobbyAllocationCache::shared().clear();
        HobbyStageList::shared().reset();
    }
    FakeHobbyCollection store;
};

TEST_F(HobbyListExportTest, ModelsFallIntoStageBucketsWithTheRestUntracked) {
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 5));
    auto list = hobbyList(std::move(units));
    // Three of the five troopers have a stage, so the other two form the untracked bucket, which
    // comes after the stages.
    store.put("sq-1", counts({{"trooper::painted", 3}}));
    const HobbyListAggregate a = aggregateListHobbyBuckets(*list, store, false);
    EXPECT_EQ(a.totalModels, 5);
    ASSERT_EQ(ids(a), (std::vector<std::string>{"painted", "__untracked__"}));
    EXPECT_EQ(a.buckets[0].count, 3);
    EXPECT_EQ(a.buckets[0].groups, counts({{"Trooper", 3}}));
    EXPECT_EQ(a.buckets[1].label, "Untracked");
    EXPECT_EQ(a.buckets[1].count, 2);
    EXPECT_EQ(a.buckets[1].groups, counts({{"Trooper", 2}}));
}

TEST_F(HobbyListExportTest, BucketsRunFromTheLastStageAndLeaveOutEmptyOnes) {
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 6));
    auto list = hobbyList(std::move(units));
    // The counts add up to the squad's 6 models, so no untracked bucket appears. They are stored
    // out of stage order on purpose: the result must follow the stage list, not the order of
    // storing.
    store.put("sq-1", counts({{"trooper::unbuilt", 1}, {"trooper::based", 2}, {"trooper::built", 3}}));
    EXPECT_EQ(ids(aggregateListHobbyBuckets(*list, store, false)), (std::vector<std::string>{"based", "built", "unbuilt"}));
    EXPECT_TRUE(aggregateListHobbyBuckets(*hobbyList({}), store, false).buckets.empty());
    EXPECT_EQ(aggregateListHobbyBuckets(*hobbyList({}), store, false).totalModels, 0);
}

TEST_F(HobbyListExportTest, PointsPerModelRoundHalfAwayFromZeroAndOnlyWhenCounted) {
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 10, "95"));
    auto list = hobbyList(std::move(units));
    // Rounding happens per model, before multiplying: 95 / 10 = 9.5 becomes 10, then 4 * 10 = 40
    // and 6 * 10 = 60. The buckets can therefore add up to more than the unit costs, here 100
    // against 95.
    store.put("sq-1", counts({{"trooper::painted", 4}}));
    const HobbyListAggregate on = aggregateListHobbyBuckets(*list, store, true);
    ASSERT_EQ(on.buckets.size(), 2u);
    EXPECT_EQ(on.buckets[0].points, 40) << "95 points over 10 models is 10 a model";
    EXPECT_EQ(on.buckets[1].points, 60);
    for (const auto& b : aggregateListHobbyBuckets(*list, store, false).buckets) EXPECT_EQ(b.points, 0) << b.stageId;
}

TEST_F(HobbyListExportTest, TheTextExportOfOnePaintedAndTwoUntracked) {
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 3));
    auto list = hobbyList(std::move(units));
    // Painted comes after built in the stage order, so the one painted model counts on both footer
    // lines, 1 of 3 being 33%. The two untracked models count only towards the total.
    store.put("sq-1", counts({{"trooper::painted", 1}}));
    const HobbyExportContent content = listHobbyExportContent(*list, aggregateListHobbyBuckets(*list, store, false));
    EXPECT_EQ(content.shareText,
              "Tallyhorn Hobby Summary\nList\n\n"
              "Painted (1):\n  - 1x Trooper\n\n"
              "Untracked (2):\n  - 2x Trooper\n\n"
              "3 models total\nBuilt+: 1 (33%)\nPainted+: 1 (33%)\n");
    EXPECT_EQ(content.centreText, "33%");
    EXPECT_EQ(content.summaryLine, "3 models total");
    // The bucket's own id is "__untracked__", but the export stores its count under "untracked",
    // the key that the donut categories read.
    EXPECT_EQ(content.stageCounts, counts({{"painted", 1}, {"untracked", 2}})) << "the untracked share under \"untracked\"";
    EXPECT_TRUE(content.stagePoints.empty());
    ASSERT_EQ(content.sections.size(), 2u);
    EXPECT_EQ(content.sections[1].color, 0x7E8590u);
    EXPECT_EQ(content.sections[0].lines, (std::vector<std::string>{"1x Trooper"}));
}

TEST_F(HobbyListExportTest, PointsShowInHeadingsAndFooterLinesFromOne) {
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 2, "50"));
    auto list = hobbyList(std::move(units));
    // 50 points over 2 models is 25 each, so the based bucket holds the full 50. Based lies beyond
    // painted, and both footer lines show the same figures.
    store.put("sq-1", counts({{"trooper::based", 2}}));
    const std::string text = listHobbyExportContent(*list, aggregateListHobbyBuckets(*list, store, true)).shareText;
    EXPECT_NE(text.find("Based (2, ~50 pts):\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Built+: 2 (100%) \u00B7 ~50 pts\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Painted+: 2 (100%) \u00B7 ~50 pts\n"), std::string::npos) << text;
}

// A saved list is priced in its own game system's cost type: the home screen and the hobby
// screens summarise lists of every game system, whichever is loaded.
TEST_F(HobbyListExportTest, PointsOfASavedListAreCountedInItsOwnCostTypeWhateverIsLoaded) {
    const CostType pts{"51b2-306e-1021-d207", "pts", std::nullopt};
    const CostType cans{"91a9-beed-6d55-d7ea", " Cans", std::nullopt};
    const CostType slots{"ba54-acdf-648d-86c5", " Build Slots", std::nullopt};
    struct Case {
        const char* label;
        bool listInCans;
    } cases[] = {
        {"a Cans list", true},
        {"a pts list", false},
    };
    // The unit has two costs in each round, and the one that must not be counted comes first with
    // a value of 2. Taking it by mistake would give 2 / 4 = 0.5, rounded to 1 a model, and 2
    // points for the bucket where 10 are expected.
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Selection>> units;
        units.push_back(hobbyListExportSquad("Squad", 4));
        if (c.listInCans)
            units.back()->costs = std::vector<Cost>{{" Build Slots", slots.id, "2.0"}, {" Cans", cans.id, "20.0"}};
        else
            units.back()->costs = std::vector<Cost>{{"Crusade Points", "cr", "2"}, {"pts", pts.id, "20"}};
        auto list = hobbyList(std::move(units));
        list->points = 20;  // as the update passes saved it
        store.put("sq-1", counts({{"trooper::based", 2}}));
        const HobbyListAggregate a = aggregateListHobbyBuckets(*list, store, true);
        ASSERT_FALSE(a.buckets.empty()) << c.label;
        EXPECT_EQ(a.buckets[0].points, 10) << c.label << ": 20 over 4 models is 5 a model";
        // The next round builds a new list with the same unit id. Emptying the cache and the store
        // here keeps its figures from coming out of the round before.
        HobbyAllocationCache::shared().clear();
        store.entries.clear();
    }
}

TEST_F(HobbyListExportTest, ACustomStageAfterBuiltCountsAsBuiltButNeverUntracked) {
    auto stages = builtInHobbyStages();
    // Position 2 lies directly after built, so the new stage counts towards Built+ but not
    // Painted+. With 2 of 4 models in it, Built+ is 50%, and the 2 untracked ones add only to the
    // total.
    stages.insert(stages.begin() + 2, HobbyStage{"cwip01", "WIP", 0x123456, true});  // unbuilt, built, WIP, ...
    // The stages must be in place before the list is aggregated, because the buckets are made from
    // the stage list of that moment.
    HobbyStageList::shared().replace(stages);
    std::vector<std::unique_ptr<Selection>> units;
    units.push_back(hobbyListExportSquad("Squad", 4));
    auto list = hobbyList(std::move(units));
    store.put("sq-1", counts({{"trooper::cwip01", 2}}));
    const std::string text = listHobbyExportContent(*list, aggregateListHobbyBuckets(*list, store, false)).shareText;
    EXPECT_NE(text.find("WIP (2):\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Built+: 2 (50%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Painted+: 0 (0%)\n"), std::string::npos) << text;
    EXPECT_EQ(hobbyListBucketColor("cwip01"), 0x123456u);
    // An id that the stage list does not know takes the colour of the untracked share.
    EXPECT_EQ(hobbyListBucketColor("gone"), 0x7E8590u);
}

TEST_F(HobbyListExportTest, TheSubtitleIsTheFactionOfTheFirstForce) {
    struct Case {
        const char* catalogue;
        std::optional<std::string> subtitle;
    };
    // The faction is the part after the first " - " and before the next one, so "Craftworlds" is
    // dropped. A name without a separator is used whole, and a blank one gives no subtitle.
    const Case cases[] = {
        {"Imperium - Space Marines", "Space Marines"},
        {"Xenos - Aeldari - Craftworlds", "Aeldari"},
        {"Necrons", "Necrons"},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalogue);
        auto list = hobbyList({});
        list->forces()[0]->catalogueName = c.catalogue;
        // An empty aggregate is enough here, since the subtitle depends on the list's forces and
        // not on the buckets.
        EXPECT_EQ(listHobbyExportContent(*list, {}).subtitle, c.subtitle);
    }
    // This list has no force at all, so there is no first one to read and the subtitle stays
    // empty.
    ArmyList bare("id", "Bare", "sys");
    EXPECT_EQ(listHobbyExportContent(bare, {}).subtitle, std::nullopt);
}

}  // namespace
}  // namespace tallyhorn::test
