/*
 * Checks the helpers that turn hobby counts into display figures: whole percentages, model counts
 * in words, donut categories with their legend text, and breakdown headings.
 */
#include "core/hobby/hobby_figures.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(HobbyFigures, PercentagesRoundHalvesAwayFromZero) {
    const struct {
        std::int64_t count, total, percent;
    } cases[] = {{1, 8, 13}, {1, 3, 33}, {2, 3, 67}, {0, 5, 0}, {3, 0, 0}, {5, 5, 100}, {1, 200, 1}, {1, 201, 0}};
    for (const auto& c : cases) EXPECT_EQ(hobbyPercent(c.count, c.total), c.percent) << c.count << "/" << c.total;
    EXPECT_EQ(hobbyRoundedPercent(66.5), 67);
    EXPECT_EQ(hobbyRoundedPercent(12.5), 13);
    EXPECT_EQ(hobbyModelsText(1), "1 model");
    EXPECT_EQ(hobbyModelsText(0), "0 models");
}

TEST(HobbyFigures, DonutCategoriesRunFromTheLastStageWithTheUntrackedShareLast) {
    // Three of the seven keys give no category: "primed" is 0, "cgone" is not in the stage list,
    // and "t::built" still has its group prefix. The other four add up to 10, the total passed to
    // the legend below.
    HobbyCounts counts{{"unbuilt", 2}, {"untracked", 4}, {"based", 1}, {"painted", 3}, {"primed", 0}, {"cgone", 9}, {"t::built", 5}};
    HobbyCounts points{{"painted", 120}, {"untracked", 80}};
    const auto categories = hobbyDonutCategories(counts, points);
    ASSERT_EQ(categories.size(), 4u);
    EXPECT_EQ(categories[0], (HobbyDonutCategory{"Based", 1, 0x3B9149, 0}));
    EXPECT_EQ(categories[1], (HobbyDonutCategory{"Painted", 3, 0x4585CC, 120}));
    EXPECT_EQ(categories[2], (HobbyDonutCategory{"Purchased", 2, 0xA64B4B, 0}));
    EXPECT_EQ(categories[3], (HobbyDonutCategory{"Untracked", 4, 0x7E8590, 80}));
    EXPECT_EQ(hobbyLegendFigures(categories[0], 10), "  1 model (10%)") << "no points part at 0";
    EXPECT_EQ(hobbyLegendFigures(categories[1], 10), "  3 models (30%) \u00B7 ~120 pts");
    EXPECT_TRUE(hobbyDonutCategories(HobbyCounts{{"untracked", 0}}, {}).empty());
}

TEST(HobbyFigures, BreakdownHeadings) {
    HobbyStageBreakdownSection s{"Painted", 0x4585CC, 2, 66.5, 150, {}};
    EXPECT_EQ(hobbyBreakdownHeading(s), "Painted - 2 models (67%) - ~150 pts");
    // Percentage and points are separate optional parts of the heading, and each drops out with
    // its own dash.
    s.percentage.reset();
    s.points = 0;
    s.count = 1;
    EXPECT_EQ(hobbyBreakdownHeading(s), "Painted - 1 model");
}

}  // namespace
}  // namespace tallyhorn
