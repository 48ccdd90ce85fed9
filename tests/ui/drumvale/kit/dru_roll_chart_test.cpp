// The roll chart: zones of each natural total, chances and the roll needed across modifiers,
// percent and sign texts, slider stops and the legend.

#include "ui/drumvale/kit/dru_roll_chart.h"

#include "ui/drumvale/kit/dru_ui.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

namespace tallyhorn::test {
namespace {

// Checks the roll chart's arithmetic first and then the widget that shows it. The expected numbers
// follow from two six-sided dice plus a modifier: a total of 2 or less is a critical fail, 3 to 6
// a fail, 7 to 11 a success and 12 or more a critical success, while a natural 2 or 12 decides
// whatever the modifier. The widget test moves the sliders and reads the modifier, attacker minus
// defender, back from the chart's text.
class DruRollChartTest : public DruKitTest {};

using Zone = DruRollZone;

TEST_F(DruRollChartTest, ChancesAndNeedsAcrossModifiers) {
    // Worked row for -4: naturals 2 to 6 end at 2 or less (15 of 36, 42%), 7 to 10 end at 3 to 6
    // (18 of 36, 50%), 11 ends at 7 (2 of 36, 6%) and 12 stays a critical success (3%). Each share
    // is rounded alone, so the texts of a row can add up to 101%.
    struct {
        int modifier;
        int needs;
        QString critFail, fail, success, crit;
    } cases[] = {
        {0, 7, "3%", "39%", "56%", "3%"},   {12, 3, "3%", "0%", "0%", "97%"}, {-12, 12, "97%", "0%", "0%", "3%"},
        {-4, 11, "42%", "50%", "6%", "3%"}, {-6, 12, "72%", "25%", "0%", "3%"}, {4, 3, "3%", "0%", "56%", "42%"},
        {-5, 12, "58%", "39%", "0%", "3%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DruRollChart::needs(c.modifier), c.needs) << c.modifier;
        const auto odds = DruRollChart::chances(c.modifier);
        ASSERT_EQ(odds.size(), 4u);
        EXPECT_EQ(DruRollChart::percent(odds.at(Zone::critFail)), c.critFail) << c.modifier;
        EXPECT_EQ(DruRollChart::percent(odds.at(Zone::fail)), c.fail) << c.modifier;
        EXPECT_EQ(DruRollChart::percent(odds.at(Zone::success)), c.success) << c.modifier;
        EXPECT_EQ(DruRollChart::percent(odds.at(Zone::crit)), c.crit) << c.modifier;
        double sum = 0;
        for (const auto& [zone, chance] : odds) sum += chance;
        // The sum uses the unrounded chances, so the tolerance has to cover floating-point error
        // only.
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

TEST_F(DruRollChartTest, NaturalTwoAndTwelveAlwaysDecide) {
    for (int m : {-12, -3, 0, 5, 12}) {
        EXPECT_EQ(DruRollChart::zoneOf(2, m), Zone::critFail) << m;
        EXPECT_EQ(DruRollChart::zoneOf(12, m), Zone::crit) << m;
    }
    EXPECT_EQ(DruRollChart::zoneOf(6, 0), Zone::fail);
    EXPECT_EQ(DruRollChart::zoneOf(7, 0), Zone::success);
    EXPECT_EQ(DruRollChart::zoneOf(11, 0), Zone::success);
    // Away from the natural ends the total decides: 11 + 1 = 12 is a critical success, and 3 - 1 =
    // 2 a critical fail.
    EXPECT_EQ(DruRollChart::zoneOf(11, 1), Zone::crit);
    EXPECT_EQ(DruRollChart::zoneOf(3, -1), Zone::critFail);
    EXPECT_DOUBLE_EQ(DruRollChart::chanceOf(7), 6.0 / 36);
    EXPECT_DOUBLE_EQ(DruRollChart::chanceOf(2), 1.0 / 36);
}

TEST_F(DruRollChartTest, PercentAndSignTexts) {
    EXPECT_EQ(DruRollChart::percent(0), "0%");
    // 0.4% would round to 0%, which is kept for a chance of exactly zero.
    EXPECT_EQ(DruRollChart::percent(0.004), "<1%");
    EXPECT_EQ(DruRollChart::percent(0.01), "1%");
    EXPECT_EQ(DruRollChart::percent(0.555), "56%");
    EXPECT_EQ(DruRollChart::signedText(2), "+2");
    EXPECT_EQ(DruRollChart::signedText(0), "0");
    EXPECT_EQ(DruRollChart::signedText(-3), "-3");
}

TEST_F(DruRollChartTest, SlidersStopOnEvenValuesAndRebuild) {
    auto* chart = new DruRollChart(6, 6, QString("Roll two dice."), {{Zone::crit, "12", "Always a critical success"}});
    host(new DruGamePage(chart), 800);
    EXPECT_EQ(chart->needsText(), "Needs 7+   at 0");
    chart->attackerSlider()->setValue(4);  // the fifth stop: 8
    EXPECT_EQ(chart->attacker(), 8);
    EXPECT_EQ(chart->needsText(), "Needs 5+   at +2");
    EXPECT_EQ(chart->attackerSlider()->maximum() * 2, 12);
    // Seven stops, so an odd value such as 5 cannot be set.
    EXPECT_EQ(chart->attackerSlider()->maximum() - chart->attackerSlider()->minimum() + 1, 7);
    chart->defenderSlider()->setValue(chart->defenderSlider()->maximum());
    EXPECT_EQ(chart->defender(), 12);
    // 8 - 12 = -4, and 11 is the lowest natural that still reaches 7.
    EXPECT_EQ(chart->needsText(), "Needs 11+   at -4");
    // One bar for each natural total from 2 to 12.
    EXPECT_EQ(chart->findChildren<QWidget*>("druRollBar").size(), 11);
    QStringList chips;
    for (auto* v : chart->findChildren<QLabel*>("druRollChanceValue")) chips << v->text();
    EXPECT_EQ(chips.size(), 4);
    EXPECT_NE(chart->findChild<QWidget*>("druRollLegendRule"), nullptr);
    EXPECT_EQ(chart->findChildren<QWidget*>("druRollLegend").size(), 1);
    shoot(chart->window(), "dru_roll_chart_800");

    auto* bare = new DruRollChart(6, 6);
    host(bare, 400);
    EXPECT_EQ(bare->findChild<QWidget*>("druRollLegendRule"), nullptr);
    EXPECT_EQ(bare->findChild<QLabel*>("druRollIntro"), nullptr);
}

}  // namespace
}  // namespace tallyhorn::test
