/*
 * Checks how setup steps are selected from titled rule containers and renumbered for display. The
 * number at the start of a title decides whether the step is kept, and the heading puts the shown
 * position in place of that number. A separate check recognises the mission sequence title in
 * different letter cases.
 */
#include "core/games/setup_guide_steps.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

RuleContainer step(std::string title, std::string text = "body") { return RuleContainer{"", std::move(title), "", std::move(text)}; }

TEST(SetupGuideStepsTest, KeepsOnlyStepsFiveToElevenInOrder) {
    std::vector<RuleContainer> containers;
    for (int n = 4; n <= 12; ++n) containers.push_back(step(std::to_string(n) + ". Step " + std::to_string(n)));
    // Lands between steps 6 and 7, so an unnumbered container in the middle must not end the run.
    containers.insert(containers.begin() + 3, step("Muster Armies"));  // no number: skipped
    containers.push_back(step("5 Without a full stop"));
    const auto kept = SetupGuideSteps::filter(containers);
    ASSERT_EQ(kept.size(), 7u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].title, std::to_string(5 + i) + ". Step " + std::to_string(5 + i));
        // Shown after a layout step, they are numbered 2 to 8.
        EXPECT_EQ(SetupGuideSteps::heading(2 + static_cast<int>(i), kept[i].title), std::to_string(2 + i) + ". Step " + std::to_string(5 + i));
    }
}

TEST(SetupGuideStepsTest, NumbersAndHeadings) {
    struct Case {
        const char* title;
        std::optional<int> number;
        int shownAs;
        const char* heading;
    };
    // A number counts only when a full stop follows its digits directly: "05." reads as 5, but "12
    // . Gap" has none and keeps its whole title. The twenty digits do not fit an int, so no number
    // is returned, yet the heading still drops them.
    const Case cases[] = {
        {" 7.  Place Objectives", 7, 3, "3. Place Objectives"},
        {"05. Determine Attacker", 5, 1, "1. Determine Attacker"},
        {"11.Redeploy", 11, 7, "7. Redeploy"},
        {"Deploy Armies", std::nullopt, 1, "1. Deploy Armies"},
        {"12 . Gap", std::nullopt, 1, "1. 12 . Gap"},
        {"99999999999999999999. Huge", std::nullopt, 1, "1. Huge"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupGuideSteps::leadingNumber(c.title), c.number) << c.title;
        EXPECT_EQ(SetupGuideSteps::heading(c.shownAs, c.title), c.heading) << c.title;
    }
}

TEST(SetupGuideStepsTest, MissionSequenceInAnyCase) {
    EXPECT_TRUE(SetupGuideSteps::isMissionSequence("The MISSION Sequence"));
    EXPECT_TRUE(SetupGuideSteps::isMissionSequence("mission sequence"));
    EXPECT_FALSE(SetupGuideSteps::isMissionSequence("Missions"));
}

}  // namespace
}  // namespace tallyhorn
