// The combat rules page: stages numbered in order, modifiers grouped until another container,
// change colours, stage value lines, the chart's legend and highlight anchor, plain passages'
// insets, and the chart alone for an empty section.

#include "ui/drumvale/reference/dru_combat_page.h"

#include "ui/drumvale/kit/dru_roll_chart.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/reference/reference_highlight.h"

#include "../kit/dru_kit_fixture.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

// Fixture for the page built by DruCombatPage::build, which returns loose widgets in page order. A
// test either hands them to showPage, where they get a parent, or deletes them itself.
class DruCombatPageTest : public DruKitTest {
protected:
    // Shows the page's views in a Drumvale page.
    QWidget* showPage(const std::vector<QWidget*>& views, int width = 800) {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(12, 0, 12, 12);
        layout->setSpacing(0);
        // Adding a view to the layout makes it a child of body, so a test that has called showPage
        // must not delete its views.
        for (QWidget* v : views) layout->addWidget(v);
        auto* window = host(new DruGamePage(body), width);
        // The height follows the page's size hint but is at least 600, so a long page is not
        // squeezed and a short one still gets a full window.
        window->resize(width, std::max(600, window->sizeHint().height()));
        // Lets pending layout work run, so the returned window can be searched and pictured at
        // once.
        processEvents();
        return window;
    }
};

RuleContainer rc(std::string id, std::string title, std::string kind, std::string text = "") {
    return {std::move(id), std::move(title), std::move(kind), std::move(text)};
}

// Views without an object name are left out, so an expected list names just the blocks a test
// cares about, in page order.
std::vector<std::string> namesOf(const std::vector<QWidget*>& views) {
    std::vector<std::string> out;
    for (auto* v : views)
        if (!v->objectName().isEmpty()) out.push_back(v->objectName().toStdString());
    return out;
}

// The note closes the first group and the two modifiers after it start a new one. Wounded has no
// text and still counts as a row, which gives 3 and 2. No container here is a chart, yet one
// stands at the end of the page.
TEST_F(DruCombatPageTest, ModifiersShareAGroupUntilAnotherContainer) {
    const std::vector<RuleContainer> containers = {
        rc("m1", "Flanking", "Modifier", "**+1 Martial**\n\nFrom the side."), rc("m2", "Cover", "Modifier", "**−1 Aim**\n\nBehind walls."),
        rc("m3", "Wounded", "Modifier"), rc("n1", "Remember", "Note", "Dice are rolled together."),
        rc("m4", "Charge", "Modifier", "**+2 / -1**\n\n"), rc("m5", "Tired", "Modifier", "**-1**\n\n")};
    const auto views = DruCombatPage::build(containers, false, std::nullopt);
    EXPECT_EQ(namesOf(views), (std::vector<std::string>{"druModifierGroup", "druNote", "druModifierGroup", "druRollChart"}));
    std::vector<int> rows;
    for (auto* v : views)
        if (auto* group = qobject_cast<DruRowGroup*>(v)) rows.push_back(group->rowCount());
    EXPECT_EQ(rows, (std::vector<int>{3, 2}));
    for (auto* v : views) delete v;
}

// The typographic minus U+2212 and the plain hyphen must give the same colour. A value with both
// signs has a colour of its own, and so does one without a sign.
TEST_F(DruCombatPageTest, ChangeColoursBySign) {
    struct {
        QString value;
        QRgb colour;
    } cases[] = {{"+1 Martial", 0xFF74D99A}, {"\u22121 Aim", 0xFFFF9C88}, {"-1 Aim", 0xFFFF9C88}, {"+1 / -1", 0xFF56D2E6}, {"Halved", 0xFFE6F4F7}};
    for (const auto& c : cases) EXPECT_EQ(DruCombatPage::changeColour(c.value).rgba(), c.colour) << c.value.toStdString();
}

// The rule and the modifier in between do not restart the count, and the kind "stage" in lower
// case counts too, so Damage becomes number 3.
TEST_F(DruCombatPageTest, StagesAreNumberedAndSplitTheirValueLines) {
    const std::vector<RuleContainer> containers = {
        rc("s1", "Hit", "Stage", "**Attacker Martial; Defender Dodge; 7+ hits**\n\nRoll to hit."), rc("p", "Between", "Rule", "Text."),
        rc("s2", "Wound", "Stage", "Roll to wound."), rc("m", "Cover", "Modifier"), rc("s3", "Damage", "stage")};
    const auto views = DruCombatPage::build(containers, false, std::nullopt);
    showPage(views);
    QStringList numbers;
    QStringList values;
    for (auto* v : views)
        if (v->objectName() == "druStage") {
            numbers << v->findChild<QLabel*>("druStageNumber")->text();
            // Wound and Damage have no bold first line and so no value label; the null check skips
            // them and leaves one value, from Hit.
            if (auto* value = v->findChild<QLabel*>("druStageValue")) values << value->text();
        }
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
    ASSERT_EQ(values.size(), 1);
    // The value line is broken at its semicolons: "Attacker Martial; Defender Dodge; 7+ hits" has
    // two and gives three lines.
    EXPECT_EQ(values[0].split('\n').size(), 3);
}

// A zone joins the legend of the chart before it by its id, not its title: "fail" counts although
// it is titled "Stray zone", while "other" does not. Each chart therefore ends up with two legend
// lines.
TEST_F(DruCombatPageTest, ChartLegendsAndTheHighlightAnchor) {
    const std::vector<RuleContainer> containers = {
        rc("intro", "How rolls work", "Rule", "Every test is 2D6."),
        rc("chart", "Roll chart", "Chart", "Move the sliders."),
        rc("critical-fail", "Critical fail", "Chart zone", "A natural 2."),
        rc("other", "Odd zone", "Chart zone", "Not in the legend."),
        rc("critical-success", "Critical success", "Chart zone", "A natural 12."),
        rc("p2", "Afterwards", "Rule", "Then damage."),
        rc("chart2", "Second chart", "Chart"),
        rc("success", "Success", "Chart zone", "7 or more."),
        rc("fail", "Stray zone", "Chart zone"),
    };
    // The highlighted title belongs to a chart zone, which lives in the legend, so the anchor has
    // to move up to the chart that holds the zone.
    const auto views = DruCombatPage::build(containers, true, QString("Critical success"));
    auto* window = showPage(views);
    std::vector<DruRollChart*> charts;
    for (auto* v : views)
        if (auto* chart = qobject_cast<DruRollChart*>(v)) charts.push_back(chart);
    ASSERT_EQ(charts.size(), 2u);  // no further chart at the end
    EXPECT_EQ(charts[0]->findChildren<QWidget*>("druRollLegend").size(), 2);
    EXPECT_EQ(charts[1]->findChildren<QWidget*>("druRollLegend").size(), 2);
    // The anchor stands on the first chart's label, not on a legend line.
    auto* anchor = window->findChild<QWidget*>(referencehighlight::anchorName);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->findChild<DruSectionLabel*>()->text(), "Roll chart");
    // The first plain passage at the top has an inset of 4, later ones 20.
    std::vector<int> tops;
    for (auto* v : views)
        if (v->objectName() == "druCombatLabel" || v->objectName() == referencehighlight::anchorName)
            tops.push_back(v->layout()->contentsMargins().top());
    EXPECT_EQ(tops, (std::vector<int>{4, 20, 20, 20}));
    shoot(window, "dru_combat_page_800");
    window->resize(1280, window->height());
    shoot(window, "dru_combat_page_1280");
}

TEST_F(DruCombatPageTest, AnEmptySectionShowsTheChartAlone) {
    // The views are not shown in a page here, so the chart has no parent and is deleted at the end
    // of the test.
    const auto views = DruCombatPage::build({}, false, std::nullopt);
    ASSERT_EQ(views.size(), 1u);
    auto* chart = qobject_cast<DruRollChart*>(views[0]);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->findChild<QWidget*>("druRollLegendRule"), nullptr);
    delete chart;
}

}  // namespace
}  // namespace tallyhorn::test
