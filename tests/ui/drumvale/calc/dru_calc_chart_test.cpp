// The distribution chart, its points and scale, the stat cards and the step chips.

#include "ui/drumvale/calc/dru_calc_chart.h"

#include "ui/support/ui_test_support.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QValueAxis>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Turns probability lists, where the index is the total, into chart points and checks the figures
// and widgets made from them. The pure functions come first: druChartPoints makes percentages and
// destroy flags, and druExactlyScale and druChartLabelStep choose the axis. The widget tests then
// read the same results back through Qt Charts objects, trackball texts and object names. The
// chart has to be shown and its events processed before a tap can be placed, because the plot area
// comes from the layout. The step chips keep no selection of their own: they report taps through a
// callback.
TEST(DruChartPointsTest, ACertainTotalIsOnePointAtTheTopOfTheScale) {
    const auto points = druChartPoints({0.0, 0.0, 1.0}, DruCalcStep::damage, 3);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], (DruChartPoint{2, 100.0, 100.0, false}));
    EXPECT_EQ(druExactlyScale(points), 100.0);
}

TEST(DruChartPointsTest, RareTailsAreLeftOutButTinyTotalsInsideStay) {
    // The ends, at 0.05 % each, are cut, while the 0.01 % at total 2 stays because it lies between
    // likelier totals. Cutting does not lower the sums: at least 1 is 0.5 + 0.0001 + 0.4989 +
    // 0.0005 = 99.95 %, so the dropped total 4 still counts.
    const std::vector<double> pmf{0.0005, 0.5, 0.0001, 0.4989, 0.0005};
    const auto points = druChartPoints(pmf, DruCalcStep::hits, 1);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points.front().total, 1);
    EXPECT_EQ(points.back().total, 3);
    EXPECT_NEAR(points[1].exactly, 0.01, 1e-12);
    EXPECT_NEAR(points[0].atLeast, 99.95, 1e-9);
    EXPECT_NEAR(points[2].atLeast, 49.94, 1e-9);
    for (const auto& p : points) EXPECT_FALSE(p.destroys) << p.total;  // only damage destroys
}

TEST(DruChartPointsTest, DamageTotalsFromTheHealthUpDestroy) {
    std::vector<double> pmf(8, 0.125);
    const auto points = druChartPoints(pmf, DruCalcStep::damage, 5);
    ASSERT_EQ(points.size(), 8u);
    // With health 5, totals 5, 6 and 7 destroy; reaching the health exactly is enough.
    for (const auto& p : points) EXPECT_EQ(p.destroys, p.total >= 5) << p.total;
    // A sum a little above one from rounding still reads 100.
    const auto over = druChartPoints({0.5, 0.5000000001}, DruCalcStep::damage, 1);
    EXPECT_EQ(over[0].atLeast, 100.0);
}

TEST(DruChartPointsTest, ExactlyScaleAndLabelSteps) {
    // The scale is the highest column rounded up to a full ten and never below 10: 37.2 gives 40,
    // while 10 and 100 are already full tens and stay.
    const std::pair<double, double> scales[] = {{0.4, 10}, {3, 10}, {10, 10}, {37.2, 40}, {98.1, 100}, {100, 100}};
    for (const auto& [highest, scale] : scales)
        EXPECT_EQ(druExactlyScale({DruChartPoint{0, highest, 100, false}}), scale) << highest;
    EXPECT_EQ(druExactlyScale({}), 10);
    // Sixteen labels still fit one by one; the seventeenth makes the step 2.
    EXPECT_EQ(druChartLabelStep(16), 1);
    EXPECT_EQ(druChartLabelStep(17), 2);
}

TEST(DruCalcDistributionChartTest, GoldColumnsAxesAndLabels) {
    // Seventeen equal totals of about 5.9 % are one more than can be labelled singly, and none is
    // rare enough to be cut, so column i is total i.
    std::vector<double> pmf(17, 1.0 / 17);
    DruCalcDistributionChart chart(pmf, DruCalcStep::damage, 10);
    QChart* c = chart.view()->chart();
    auto* bars = qobject_cast<QBarSeries*>(c->series().at(0));
    ASSERT_TRUE(bars);
    QBarSet* set = bars->barSets().at(0);
    EXPECT_EQ(set->label(), "Exactly");
    // Selection is how the bar set colours the destroying columns, so it has to start exactly at
    // the health of 10.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(set->isBarSelected(i), i >= 10) << i;
    EXPECT_EQ(c->series().at(1)->name(), "At least");

    QBarCategoryAxis* x = nullptr;
    QValueAxis* right = nullptr;
    for (QAbstractAxis* axis : c->axes()) {
        if (auto* cat = qobject_cast<QBarCategoryAxis*>(axis)) x = cat;
        // The value axis is found by its object name, since the chart has more than one axis and
        // its type alone need not tell them apart.
        if (axis->objectName() == "exactly") right = qobject_cast<QValueAxis*>(axis);
    }
    ASSERT_TRUE(x && right);
    EXPECT_EQ(x->titleText(), "DAMAGE");
    EXPECT_EQ(x->at(0), "0");
    // Trimmed because a skipped label may consist of blanks: a bar category axis needs distinct
    // category texts, so skipped labels cannot all be the same string.
    EXPECT_EQ(x->at(1).trimmed(), "");  // 17 totals: every second one labelled
    EXPECT_EQ(x->at(2), "2");
    // The highest column is 100 / 17, about 5.88 %, which rounds up to 10.
    EXPECT_EQ(right->max(), 10.0);
}

TEST(DruCalcDistributionChartTest, ATapReadsTheTappedTotal) {
    DruCalcDistributionChart chart({0.25, 0.5, 0.25}, DruCalcStep::wounds, 1);
    chart.resize(400, 280);
    chart.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(chart.trackballTexts().isEmpty());
    chart.showTrackballAt(1);
    // At least 1 wound adds totals 1 and 2: 50 % + 25 % = 75 %.
    EXPECT_EQ(chart.trackballTexts(), (QStringList{"Wounds 1\nExactly: 50%", "Wounds 1\nAt least: 75%"}));
    // The points run from 0 to 2, so 7 matches none and clears the texts instead of keeping the
    // last reading.
    chart.showTrackballAt(7);
    EXPECT_TRUE(chart.trackballTexts().isEmpty());

    const QRectF area = chart.view()->chart()->plotArea();
    // Two pixels inside the right edge falls into the last of the three columns, total 2.
    const QPoint right = chart.view()->mapFromScene(QPointF(area.right() - 2, area.center().y()));
    // The press goes to the viewport, because a graphics view receives its mouse events there.
    test::sendMouse(chart.view()->viewport(), QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(chart.trackballTexts().size(), 2);
    EXPECT_TRUE(chart.trackballTexts()[0].startsWith("Wounds 2\n"));
}

TEST(DruCalcStatCardsTest, ShowsTheFourFigures) {
    // Mean 0.3 + 2 × 0.1 = 0.5; the median is 0 because 0.6 already passes one half; the variance
    // is 0.3 + 4 × 0.1 − 0.25 = 0.45, whose root is 0.67.
    DruCalcStatCards cards(druPmfStats({0.6, 0.3, 0.1}));
    const auto value = [&](const char* name) {
        return cards.findChild<QFrame*>(QString("dru-calc-stat-") + name)->findChild<QLabel*>("value")->text();
    };
    EXPECT_EQ(value("mean"), "0.50");
    EXPECT_EQ(value("median"), "0");
    EXPECT_EQ(value("mode"), "0");
    EXPECT_EQ(value("stddev"), "0.67");
}

TEST(DruCalcStepChipsTest, ReportsEveryTapAndShowsOnlyTheGivenSelection) {
    std::vector<DruCalcStep> tapped;
    DruCalcStepChips chips({DruCalcStep::hits, DruCalcStep::wounds, DruCalcStep::pierced, DruCalcStep::damage},
                           DruCalcStep::damage, [&](DruCalcStep s) { tapped.push_back(s); });
    auto* hits = chips.findChild<QPushButton*>("dru-calc-step-hits");
    auto* damage = chips.findChild<QPushButton*>("dru-calc-step-damage");
    ASSERT_TRUE(hits && damage);
    EXPECT_EQ(hits->text(), "HITS");
    EXPECT_EQ(hits->accessibleName(), "Hits");
    EXPECT_TRUE(damage->isChecked());
    EXPECT_FALSE(hits->isChecked());
    hits->click();
    // Damage is already selected, yet its tap is reported too, so the callback must cope with a
    // step that is already shown.
    damage->click();
    EXPECT_EQ(tapped, (std::vector<DruCalcStep>{DruCalcStep::hits, DruCalcStep::damage}));
    // The owner rebuilds with the new selection; until then the chips keep the given one.
    EXPECT_FALSE(hits->isChecked());
    EXPECT_TRUE(damage->isChecked());
    EXPECT_EQ(chips.findChildren<QPushButton*>().size(), 4);
}

}  // namespace
}  // namespace tallyhorn
