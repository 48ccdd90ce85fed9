// The calculator's small controls: the percent format, steppers, grid, toggles and check rows.

#include "ui/drumvale/calc/dru_calc_widgets.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(DruPercentTest, OneDecimalAndAPercentSign) {
    // The chance is a fraction of 1 and is rounded after the scaling: 0.12345 becomes 12.345 and
    // then 12.3%, and 0.00049 becomes 0.049 and then 0.0%.
    const std::pair<double, const char*> cases[] = {
        {0, "0.0%"}, {1, "100.0%"}, {0.00049, "0.0%"}, {0.5, "50.0%"}, {0.12345, "12.3%"}, {0.625, "62.5%"}};
    for (const auto& [chance, text] : cases) EXPECT_EQ(druPercent(chance), text) << chance;
}

TEST(DruCalcStepperTest, ValueTexts) {
    // The plus sign in front needs both a signed stepper and a value above 0, so 0 stays bare. The
    // suffix is separate: an unsigned 12 with "+" reads "12+".
    struct {
        int value;
        bool isSigned;
        const char* suffix;
        const char* text;
    } cases[] = {{2, true, "", "+2"}, {0, true, "", "0"}, {-1, true, "", "-1"}, {12, false, "+", "12+"}, {3, false, "", "3"}};
    for (const auto& c : cases) EXPECT_EQ(DruCalcStepper::valueText(c.value, c.isSigned, c.suffix), c.text) << c.text;
}

TEST(DruCalcStepperTest, OnlyTheStepThatLeavesTheBoundsIsDisabled) {
    std::vector<int> changes;
    // All steppers of this test report into the same list, so later checks look only at its last
    // entry.
    const auto record = [&](int v) { changes.push_back(v); };
    DruCalcStepper atMin("Health", 1, DruCalcStepper::Options().from(1), record);
    EXPECT_FALSE(atMin.lowerButton()->isEnabled());
    EXPECT_TRUE(atMin.raiseButton()->isEnabled());
    EXPECT_EQ(atMin.lowerButton()->toolTip(), "Lower Health");
    EXPECT_EQ(atMin.raiseButton()->toolTip(), "Raise Health");
    atMin.lowerButton()->click();
    atMin.raiseButton()->click();
    // The click on the disabled lower button reports nothing, so the one entry is the raise from 1
    // to 2.
    EXPECT_EQ(changes, std::vector<int>{2});

    DruCalcStepper atMax("Hit", 12, DruCalcStepper::Options().from(7).upTo(12).withSuffix("+"), record);
    EXPECT_TRUE(atMax.lowerButton()->isEnabled());
    EXPECT_FALSE(atMax.raiseButton()->isEnabled());
    EXPECT_EQ(atMax.valueLabel()->text(), "12+");

    // A value it is given beyond its bounds is shown as it is.
    DruCalcStepper beyond("Hit", 14, DruCalcStepper::Options().from(7).upTo(12), record);
    // The value is not pulled back to the upper bound: 14 stays 14 although the steps end at 12.
    EXPECT_EQ(beyond.valueLabel()->text(), "14");

    // Without from or upTo there is no bound in the way, so both buttons work even at -40.
    DruCalcStepper free("Damage", -40, DruCalcStepper::Options().plusSign(), record);
    EXPECT_TRUE(free.lowerButton()->isEnabled());
    EXPECT_TRUE(free.raiseButton()->isEnabled());
    free.lowerButton()->click();
    EXPECT_EQ(changes.back(), -41);
    // The number's colour depends on the value: -40 is drawn in another colour than the 0 below.
    // Both are written as opaque ARGB.
    EXPECT_EQ(free.valueLabel()->palette().color(QPalette::WindowText).rgba(), 0xFF56D2E6u);
    DruCalcStepper zero("Damage", 0, DruCalcStepper::Options().plusSign(), record);
    EXPECT_EQ(zero.valueLabel()->palette().color(QPalette::WindowText).rgba(), 0xFFE6F4F7u);
}

// The second argument of led decides whether the leading view stands beside the label or replaces
// it. When it replaces it, no label widget exists at all.
TEST(DruCalcStepperTest, ALeadingViewCanTakeTheLabelsPlace) {
    DruCalcStepper labelled("Attacks", 0, DruCalcStepper::Options().led(new QWidget()), [](int) {});
    EXPECT_TRUE(labelled.findChild<QLabel*>("label"));
    DruCalcStepper iconOnly("Attacks", 0, DruCalcStepper::Options().led(new QWidget(), true), [](int) {});
    EXPECT_FALSE(iconOnly.findChild<QLabel*>("label"));

    // A label too long for its place ends in an ellipsis.
    DruCalcStepper narrow("Health lost (Swarm)", 0, {}, [](int) {});
    narrow.resize(200, 30);
    narrow.show();
    // The text can be shortened only once the layout has given the label its width, so the stepper
    // is shown and its events run before the text is read.
    QCoreApplication::processEvents();
    const QString shown = narrow.findChild<DruElidedLabel*>("label")->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The label is written in capitals, and at least its first three letters must survive the cut.
    EXPECT_TRUE(shown.startsWith("HEA")) << shown.toStdString();
}

TEST(DruCalcGridTest, ColumnsAndCellWidths) {
    // Two columns of 150 need 2 * 150 + 16 = 316, so 315 gives only one. A width below a single
    // column, such as 100, still gives one and never zero.
    EXPECT_EQ(DruCalcGrid::columnsFor(100, 150, 16), 1);
    EXPECT_EQ(DruCalcGrid::columnsFor(316, 150, 16), 2);
    EXPECT_EQ(DruCalcGrid::columnsFor(315, 150, 16), 1);
    // Without a known width a cell takes its minimum. At 500 three columns fit, as 3 * 150 + 2 *
    // 16 = 482, and each cell gets (500 - 32) / 3 = 156.
    EXPECT_DOUBLE_EQ(DruCalcGrid::cellWidth(std::nullopt, 150), 150);
    EXPECT_DOUBLE_EQ(DruCalcGrid::cellWidth(500.0, 150), (500 - 2 * 16) / 3.0);

    std::vector<QWidget*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(new QWidget());
    DruCalcGrid grid(150, cells);
    grid.resize(500, grid.heightForWidth(500));
    // Qt holds back the resize event of a widget that is not visible, so the test sends one itself
    // to make the grid place its cells.
    QResizeEvent resize(grid.size(), QSize());
    QCoreApplication::sendEvent(&grid, &resize);
    EXPECT_EQ(cells[0]->geometry().y(), cells[2]->geometry().y());
    EXPECT_GT(cells[3]->geometry().y(), cells[0]->geometry().y());  // the fourth wraps
    EXPECT_EQ(cells[3]->geometry().x(), 0);
    // The second column starts after one cell and one gap: 156 + 16 = 172.
    EXPECT_EQ(cells[1]->geometry().x(), 172);

    // Two children in a wide grid share its whole width.
    std::vector<QWidget*> pair{new QWidget(), new QWidget()};
    DruCalcGrid wide(150, pair);
    // By width alone six columns would fit here, but there are only two cells. Each gets (1000 -
    // 16) / 2 = 492, and the second starts at 492 + 16 = 508.
    wide.resize(1000, 40);
    QResizeEvent wideResize(wide.size(), QSize());
    QCoreApplication::sendEvent(&wide, &wideResize);
    EXPECT_EQ(pair[1]->geometry().x(), 508);
    EXPECT_EQ(pair[1]->geometry().width(), 492);
}

// A click only reports the wanted value and leaves the toggle as it was. Whoever owns the value
// has to pass the new one back in, or the toggle goes on showing the old one.
TEST(DruCalcToggleTest, ReportsTheOppositeAndKeepsItsValue) {
    std::vector<bool> changes;
    DruCalcToggle off("Cannot miss", false, [&](bool v) { changes.push_back(v); });
    DruCalcToggle on("In fog (-1 Aim)", true, [&](bool v) { changes.push_back(v); });
    EXPECT_EQ(off.accessibleName(), "Cannot miss");
    off.click();
    on.click();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(off.isChecked());
    EXPECT_TRUE(on.isChecked());
}

TEST(DruCalcCheckRowTest, TheRowAndTheBoxReportTheNewValue) {
    std::vector<bool> changes;
    DruCalcCheckRow row("Flying", false, [&](bool v) { changes.push_back(v); });
    row.resize(300, 40);
    // A release alone, without a press, is enough for the row to act. The point lies inside its
    // 300 by 40 area.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &release);
    row.box()->click();
    // The second report is false, so the row took over the true from the first. This differs from
    // the toggle, which keeps its old value.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tallyhorn
