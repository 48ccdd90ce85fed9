/*
 * Checks the functions that turn Monte Carlo runs, a target and modifier settings into the points,
 * labels and chips of a results view. A list of run results goes through chartDataPoints, whose
 * output feeds chartCategoryPoints to fill the gaps between values, while the median functions
 * read the same kind of list directly. The tests build their input from plain values and share no
 * state, so they can run in any order. The table-driven ones loop over cases that pair an input
 * with the expected output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/dice/monte_carlo_view.h"

namespace tallyhorn {
namespace {

using nlohmann::json;

TEST(ChartDataPoints, SharesAndCumulativeSharesPerDistinctValue) {
    struct Case {
        std::vector<int> runs;
        std::vector<ChartDataPoint> points;
    };
    // Points come out in ascending order of value whatever the order of the runs, and cumulative
    // is the share of runs at or above the value. For 5, 1, 5, 1, 9 the value 5 has 2 of 5 runs,
    // so 40, and three runs reach it, so 60. No runs give no points.
    const Case cases[] = {
        {{0, 0, 1, 2}, {{0, 50, 100}, {1, 25, 50}, {2, 25, 25}}},
        {{3, 3, 3}, {{3, 100, 100}}},
        {{5, 1, 5, 1, 9}, {{1, 40, 100}, {5, 40, 60}, {9, 20, 20}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const auto points = chartDataPoints(c.runs);
        // The sizes must match before the loop indexes both lists, so this check ends the test
        // instead of just recording a failure.
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(points[i].value, c.points[i].value);
            EXPECT_NEAR(points[i].percentage, c.points[i].percentage, 1e-9);
            EXPECT_NEAR(points[i].cumulative, c.points[i].cumulative, 1e-9);
        }
    }
}

TEST(ChartDataPoints, CumulativeStaysWithinOneHundredForRoundingNoise) {
    // 10,000 runs over three values: the running sum may pass 100 by rounding.
    std::vector<int> runs;
    for (int i = 0; i < 3333; ++i) runs.push_back(0);
    for (int i = 0; i < 3333; ++i) runs.push_back(1);
    for (int i = 0; i < 3334; ++i) runs.push_back(2);
    for (const ChartDataPoint& p : chartDataPoints(runs)) {
        // The bound is exact, with no tolerance, so a sum such as 100.00000000000001 would fail
        // here. The lowest value is reached by every run, which is why the front point must still
        // be close to 100.
        EXPECT_LE(p.cumulative, 100.0);
        EXPECT_GE(p.cumulative, 0.0);
    }
    EXPECT_NEAR(chartDataPoints(runs).front().cumulative, 100.0, 1e-9);
}

TEST(ChartCategoryPoints, GapsBecomeZeroBarsCarryingTheShareAbove) {
    // The runs hold only 1 and 4, so 2 and 3 are the gaps. Half of the runs are at or above 2, and
    // the same half at or above 3, so both filled bars carry the 50 of value 4.
    const auto points = chartCategoryPoints(chartDataPoints({1, 1, 4, 4}));
    ASSERT_EQ(points.size(), 4u);
    const double values[] = {1, 2, 3, 4}, shares[] = {50, 0, 0, 50}, above[] = {100, 50, 50, 50};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(points[i].value, values[i]);
        EXPECT_DOUBLE_EQ(points[i].percentage, shares[i]);
        EXPECT_DOUBLE_EQ(points[i].cumulative, above[i]);
    }
    EXPECT_TRUE(chartCategoryPoints({}).empty());
}

TEST(MedianShare, LabelAndShareByStep) {
    struct Case {
        const char* step;
        double median;
        std::vector<int> runs;
        const char* label;
        double share;
    };
    const Case cases[] = {
        {"damage", 1.5, {0, 1, 2, 3}, "Chance \u2265 Median (1.5 Damage)", 50},
        // Shown cut to 1, but runs of 1 are below the real median.
        {"modelsKilled", 1.5, {0, 1, 2, 3}, "Chance \u2265 Median (1 Models Killed)", 50},
        {"damage", 4, {4, 4, 5, 1}, "Chance \u2265 Median (4.0 Damage)", 75},
        {"failedSaves", 2, {2}, "Chance \u2265 Median (2 Failed Saves)", 100},
        {"hits", 0, {}, "Chance \u2265 Median (0 Hits)", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chanceAtOrAboveMedianLabel(c.step, c.median), c.label) << c.step;
        // The comparison includes the median itself: with a median of 4, the runs 4, 4 and 5 out
        // of four count, giving 75. An empty list gives 0, not a division by zero.
        EXPECT_DOUBLE_EQ(chanceAtOrAboveMedian(c.runs, c.median), c.share) << c.step;
    }
    EXPECT_EQ(percentText(62.44), "62.4%");
    EXPECT_EQ(percentText(0), "0.0%");
}

TEST(MonteCarloTargetItems, EachItemOnlyWhenItsFieldIsPresent) {
    struct Case {
        json target;
        std::vector<std::string> items;
    };
    // A count of one model adds no item, an invulnerable save of 0 shows as a dash, and a save
    // given as text works like a number.
    const Case cases[] = {
        {{{"toughness", 4}, {"wounds", 3}, {"save", 3}, {"invul", 0}, {"number", 3}},
         {"T: 4", "W: 3", "Sv: 3+", "Inv: -", "3 models"}},
        {{{"toughness", 10}, {"invul", 4}, {"number", 1}}, {"T: 10", "Inv: 4+"}},
        {{{"save", "2"}, {"number", 5}}, {"Sv: 2+", "5 models"}},
        {json::object(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(monteCarloTargetItems(c.target), c.items) << c.target.dump();
}

// A target without a number counts as a single model, so it also exports damage.
TEST(MonteCarloExportStep, DamageForOneModelElseModelsKilled) {
    EXPECT_EQ(monteCarloExportStep({{"number", 1}}), "damage");
    EXPECT_EQ(monteCarloExportStep(json::object()), "damage");
    EXPECT_EQ(monteCarloExportStep({{"number", 10}}), "modelsKilled");
}

TEST(MonteCarloModifierChips, TextsOfTheSettingsInForce) {
    struct Case {
        json modifiers;
        std::vector<std::string> chips;
    };
    // Values that change nothing, such as a modifier of 0 or a critical on 6, give no chip, and
    // neither does a null or a key with no chip text. Damage -2 reads as Half while -1 is shown as
    // a number, and a reroll level outside the known ones reads as None.
    const Case cases[] = {
        {{{"hitModifier", 0}, {"criticalHitOn", 6}, {"criticalWoundOn", 6}, {"indirectFire", 0}, {"cover", false}}, {}},
        {{{"criticalHitOn", 5}}, {"Crit Hit: 5+"}},
        {{{"damageModifier", -2}}, {"Damage: Half"}},
        {{{"damageModifier", -1}}, {"Damage: -1"}},
        {{{"hitRerollLevel", 2}}, {"Hit: Reroll 1s & 2s"}},
        {{{"woundRerollLevel", 7}}, {"Wound: None"}},
        {{{"withinRange", 12}}, {"Within 12\""}},
        {{{"indirectFire", 3}}, {}},
        {{{"indirectFire", 2}}, {"Indirect (Unsighted)"}},
        {{{"hitModifier", nullptr}, {"attackReroll", true}, {"globalFeelNoPain", 5}, {"11e_rules", true}}, {}},
        // The table's order, whatever the map's.
        {{{"charged", true}, {"cover", true}, {"hitModifier", 1}, {"sustainedHits", 2}, {"strengthModifier", -1}},
         {"Hit: +1", "Strength: -1", "Cover", "Charged", "Sustained Hits 2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(monteCarloModifierChips(c.modifiers), c.chips) << c.modifiers.dump();
}

}  // namespace
}  // namespace tallyhorn
