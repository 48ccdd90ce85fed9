/*
 * Pins down how PointsLimit turns stored cost limits and a game system's default into one whole
 * number of points, and when it may write that number back to a list. Reading goes from CostLimit
 * text to an optional integer; writing goes from the default of the pts cost type to a fresh limit
 * entry. Syncing joins the two, since it rewrites a list when the stored number and the default
 * disagree. The two small builders below supply both sides, with matching names and ids so that
 * whole vectors can be compared.
 */
#include "core/roster/points_limit.h"

#include <gtest/gtest.h>

#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"

namespace tallyhorn {
namespace {

constexpr const char* kDrumvale = "drumvale";

CostLimit pts(std::string value, std::string id = "pts-id") { return CostLimit{std::move(id), "pts", std::move(value)}; }

// The cp type comes first and carries a limit of its own, so code that took the first default it
// met would yield 5 instead of the pts value.
GameSystem systemWithDefault(std::optional<double> limit) {
    GameSystem gs;
    gs.costTypes = SharedList<CostType>{CostType{"cp", "CP", 5.0}, CostType{"pts-id", "pts", limit}};
    return gs;
}

TEST(RosterPointsLimit, ReadsTheFirstUsablePtsLimit) {
    // Halves round up (2.5 gives 3), and the check for a positive number has to hold after
    // rounding too: 0.2 becomes 0 and counts as no limit. Unusable entries are passed over, not
    // treated as the end of the search, so 750 is still found in fifth place.
    const std::vector<std::pair<std::vector<CostLimit>, std::optional<std::int64_t>>> cases = {
        {{pts(" 2000 ")}, 2000},
        {{pts("1999.6")}, 2000},
        {{pts("2.5")}, 3},
        {{pts("0"), pts("-5"), pts("lots"), pts("inf"), pts("750")}, 750},
        {{CostLimit{"x", "Points", "500"}}, std::nullopt},
        {{pts("0.2")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [limits, expected] : cases) EXPECT_EQ(PointsLimit::fromCostLimits(kDrumvale, limits), expected);
}

TEST(RosterPointsLimit, OnlyGameSystemsThatStoreTheirLimit) {
    for (const char* id : {"wh40k-10e", "wh40k-11e_branch", "gaslands"}) {
        // The stored 2000 differs from the default of 1000, so a sync that ignored the game system
        // id would have something to replace here.
        ArmyList list("l", "n", id, {}, {pts("2000", "other")});
        EXPECT_EQ(PointsLimit::storedOn(list), std::nullopt) << id;
        auto gs = systemWithDefault(1000);
        EXPECT_TRUE(PointsLimit::rosterLimitsFor(id, &gs).empty()) << id;
        EXPECT_FALSE(PointsLimit::syncRosterLimits(list, &gs)) << id;
        EXPECT_EQ(list.costLimits.size(), 1u);
    }
}

TEST(RosterPointsLimit, NewListsStartFromTheDefault) {
    auto gs = systemWithDefault(1499.5);
    EXPECT_EQ(PointsLimit::rosterLimitsFor(kDrumvale, &gs), (std::vector<CostLimit>{pts("1500")}));
    auto none = systemWithDefault(std::nullopt);
    EXPECT_TRUE(PointsLimit::rosterLimitsFor(kDrumvale, &none).empty());
    EXPECT_TRUE(PointsLimit::rosterLimitsFor(kDrumvale, nullptr).empty());
}

TEST(RosterPointsLimit, SyncReplacesOnlyADifferentLimit) {
    auto gs = systemWithDefault(1000);
    // Numbers are compared, not texts: "1000.0" equals the default, so the entry stays as it is.
    // The old id shows that it was not rewritten.
    ArmyList same("l", "n", kDrumvale, {}, {pts("1000.0", "old-id")});
    EXPECT_FALSE(PointsLimit::syncRosterLimits(same, &gs));
    EXPECT_EQ(same.costLimits[0].id, "old-id");

    // The first pts entry, 1500, decides that the list differs, even though a later one already
    // says 1000. Both give way to a single entry behind the untouched cp limit.
    ArmyList differs("l", "n", kDrumvale, {}, {pts("1500"), CostLimit{"cp", "CP", "5"}, pts("1000")});
    EXPECT_TRUE(PointsLimit::syncRosterLimits(differs, &gs));
    EXPECT_EQ(differs.costLimits, (std::vector<CostLimit>{CostLimit{"cp", "CP", "5"}, pts("1000")}));

    // A missing default means there is nothing to sync to, so the stored 1000 is no reason to
    // report a change.
    auto noDefault = systemWithDefault(std::nullopt);
    EXPECT_FALSE(PointsLimit::syncRosterLimits(differs, &noDefault));
}

TEST(RosterPointsLimit, Label) {
    EXPECT_EQ(PointsLimit::label(950, std::nullopt), "950 pts");
    EXPECT_EQ(PointsLimit::label(950, 1000), "950 / 1000 pts");
}

}  // namespace
}  // namespace tallyhorn
