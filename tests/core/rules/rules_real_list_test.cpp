// The update passes on a realistic 2,000-point Space Marines list of real 10th-edition data.

#include <gtest/gtest.h>

#include <cmath>

#include "core/roster/army_list_parser.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"
#include "rules_real_list.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

std::vector<std::string> messages(const std::vector<ConstraintViolation>& violations) {
    std::vector<std::string> out;
    for (const auto& v : violations) out.push_back(v.message);
    return out;
}

double treePoints(const Selection& s) {
    double sum = 0;
    if (s.costs)
        for (const auto& c : *s.costs)
            if (c.name == "pts") sum += rules_numbers::parseDecimal(c.value).value_or(0.0) * (s.number > 1 ? s.number : 1);
    for (const auto& child : s.children()) sum += treePoints(*child);
    return sum;
}

TEST(RulesRealList, PointsViolationsAndAStableSecondRun) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    ASSERT_TRUE(w.missing.empty()) << w.missing.front();
    auto& engine = w.engine();
    const std::int64_t points = engine.runUpdatePasses(*w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    double expected = 0;
    for (const auto& s : w.force->selections) expected += treePoints(*s);
    ASSERT_TRUE(engine.lastViolations);
    EXPECT_EQ(points, std::llround(expected));
    EXPECT_EQ(w.list->points, points);
    EXPECT_GE(points, 1800);
    EXPECT_GE(w.selectionCount(), 140u);
    // A Warlord is chosen and every unit is legal as built: nothing to report.
    EXPECT_EQ(messages(*engine.lastViolations), std::vector<std::string>{});

    // A second run without an edit changes nothing, in either mode.
    const std::string before = ArmyListParser::generateXml(*w.list);
    const auto violations = *engine.lastViolations;
    EXPECT_EQ(engine.runUpdatePasses(*w.list), points);
    EXPECT_EQ(ArmyListParser::generateXml(*w.list), before);
    EXPECT_EQ(*engine.lastViolations, violations);
    EXPECT_EQ(engine.runUpdatePasses(*w.list, nullptr, {.reassessHidden = true, .recalculate = true}), points);
    EXPECT_EQ(ArmyListParser::generateXml(*w.list), before);

    // The per-run count memo changes no result: validation outside any run agrees.
    EXPECT_EQ(ConstraintsService().validateArmyList(*w.list), violations);
}

TEST(RulesRealList, EditsShowInPointsAndViolations) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    auto& engine = w.engine();
    const std::int64_t points = engine.runUpdatePasses(*w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    // A second Captain takes the Warlord too: two Warlords.
    Selection* captain = nullptr;
    for (const auto& s : w.force->selections)
        if (s->name == "Captain") captain = s.get();
    ASSERT_NE(captain, nullptr);
    auto copy = captain->clone();
    copy->attached.reset();
    const std::int64_t captainPoints = CostService::calculateSelectionPoints(*captain);
    w.force->addSelection(std::move(copy));
    EXPECT_EQ(engine.runUpdatePasses(*w.list, nullptr, {.reassessHidden = true, .recalculate = true}),
              points + captainPoints);
    auto got = messages(*engine.lastViolations);
    EXPECT_NE(std::find(got.begin(), got.end(), "Force must have exactly one Warlord, but has 2"), got.end());
}

}  // namespace
}  // namespace tallyhorn::test
