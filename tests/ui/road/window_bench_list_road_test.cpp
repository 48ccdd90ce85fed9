// The whole-window benchmark's list against a player's: what the create screen makes for the
// same faction, the benchmark's list has too (its battle size, detachment and shown options, the
// same force), so that the benchmark times a list players have and not a poorer one.
#include "ui/road/road_steps.h"

#include "core/roster/army_list_metadata.h"
#include "ui/base/navigation_service.h"
#include "ui/support/window_bench_list.h"

#include <set>
#include <utility>

namespace tallyhorn::test {
namespace {

class WindowBenchListRoadTest : public RoadSteps {};

TEST_F(WindowBenchListRoadTest, TheBenchmarksListHasWhatTheCreateScreensListHas) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Made by hand"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    const ArmyList& made = *openList();
    ASSERT_EQ(made.forces().size(), 1u);
    const std::string forceEntry = made.forces().front()->entryId;
    const std::string catalogue = made.forces().front()->catalogueId;
    std::multiset<std::pair<std::string, std::string>> units;  // entry id, name
    for (const auto& unit : made.forces().front()->selections) units.emplace(unit->entryId, unit->name);
    ASSERT_GE(units.size(), 3u) << "a new list has its battle size, detachment and options";
    NavigationService::goToAppHome();
    p().settle({}, kRoadWait);

    const std::shared_ptr<ArmyList> bench = makeWindowBenchList(p().controller(), "Window Bench");
    ASSERT_TRUE(bench);
    ASSERT_EQ(bench->forces().size(), 1u);
    EXPECT_EQ(bench->forces().front()->entryId, forceEntry);
    EXPECT_EQ(bench->forces().front()->catalogueId, catalogue);
    std::multiset<std::pair<std::string, std::string>> benchUnits;
    for (const auto& unit : bench->forces().front()->selections) benchUnits.emplace(unit->entryId, unit->name);
    for (const auto& unit : units) EXPECT_GE(benchUnits.count(unit), units.count(unit)) << "the benchmark's list lacks " << unit.second;
    EXPECT_GE(CostService::calculateTotalPoints(*bench, CostNames::ofList(*bench)), 2000);
    // Saved where the home screen reads it, as the benchmark's program starts on that file.
    EXPECT_TRUE(p().settle(
        [&] {
            for (const auto& m : p().controller().listStore().armyListMetadata().value())
                if (m.id == bench->id) return true;
            return false;
        },
        kRoadWait));
}

}  // namespace
}  // namespace tallyhorn::test
