// The results view: cards and table rows, their actions, folds and breakdowns.

#include "ui/drumvale/calc/dru_calc_results.h"
#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Builds an outcome from a real computeDruCalc run, so the rows under test show figures that
// belong together. Calls with the same arguments give the same figures, which the points check
// below depends on.
DruCalcOutcome outcome(std::string id, DruCalcTargetKind kind) {
    DruCalcTarget t;
    t.id = std::move(id);
    // Reads t.id because the parameter id was moved from on the line above.
    t.name = "Target " + t.id;
    t.kind = kind;
    t.stats = DruStatLine{4, 0, 2, 3, 2, 5};
    t.points = 20;
    DruCalcInput input;
    input.attackerStats = DruStatLine{4, 2, 0, 0, 0, 6};
    input.weapon.name = "Blade";
    input.weapon.attacks = 4;
    input.weapon.strength = 4;
    input.weapon.damage = 2;
    // The defender in the calculation gets the same stat line as the target, so the outcome's
    // figures fit the target shown beside them.
    input.defenderStats = t.stats;
    return DruCalcOutcome::ofWeapon(t, "Blade", computeDruCalc(input));
}

// Lists the tooltips in the order findChildren returns the buttons, so comparing the lists checks
// both which actions a row offers and their order. Buttons without a tooltip are left out.
QStringList tooltips(const QWidget& row) {
    QStringList out;
    for (auto* b : row.findChildren<QToolButton*>())
        if (!b->toolTip().isEmpty()) out << b->toolTip();
    return out;
}

TEST(DruCalcResultsTest, ActionsFoldsAndOrigins) {
    std::vector<std::string> edited;
    DruCalcResultsInputs inputs;
    inputs.edit = [&](const DruCalcTarget& t) { edited.push_back(t.id); };
    // This handle refers to the same fold set that the view receives through inputs, so a later
    // toggle in the view can be seen here.
    auto open = inputs.openRows;
    DruCalcResults results({outcome("preset:infantry", DruCalcTargetKind::preset), outcome("custom:1", DruCalcTargetKind::custom)},
                           inputs);
    auto* example = results.findChild<QWidget*>("dru-calc-row-preset:infantry");
    auto* typed = results.findChild<QWidget*>("dru-calc-row-custom:1");
    ASSERT_TRUE(example && typed);
    // An example target offers just the odds button, while a typed one can also be edited and
    // removed.
    EXPECT_EQ(tooltips(*example), QStringList{"Odds and charts for Target preset:infantry"});
    EXPECT_EQ(tooltips(*typed), (QStringList{"Edit Target custom:1", "Remove Target custom:1", "Odds and charts for Target custom:1"}));
    EXPECT_EQ(typed->findChild<QLabel*>("dru-calc-origin")->text(), "TYPED IN");
    EXPECT_EQ(typed->findChild<QLabel*>("dru-calc-points")->text(),
              druPointsText(20, outcome("custom:1", DruCalcTargetKind::custom).distribution.destroy));
    // Index 0 relies on Edit being the first tool button in the row.
    typed->findChildren<QToolButton*>()[0]->click();
    EXPECT_EQ(edited, std::vector<std::string>{"custom:1"});
    // Using an action must not unfold the row as a side effect.
    EXPECT_FALSE(results.findChild<QWidget*>("dru-calc-breakdown"));

    results.toggle("custom:1");
    test::processEvents();
    EXPECT_TRUE(open->count("custom:1"));
    // A new view over the same fold set keeps the row open; one event has no "All of it".
    DruCalcResults again({outcome("custom:1", DruCalcTargetKind::custom)}, inputs);
    ASSERT_TRUE(again.findChild<QWidget*>("dru-calc-breakdown"));
    bool allOfIt = false;
    // The flag gathers over every label, so a single "All of it" anywhere in the view would make
    // the check fail.
    for (auto* l : again.findChildren<QLabel*>()) allOfIt |= l->text() == "All of it";
    EXPECT_FALSE(allOfIt);
}

// In a wide table the class line under a target's name is shown whole where the row has room
// for it (the name column took only what the names needed and the line ended in "...").
TEST(DruCalcResultsTest, TheClassLineIsWholeWhereTheRowHasRoom) {
    DruCalcOutcome long_ = outcome("preset:cavalry", DruCalcTargetKind::preset);
    long_.target.name = "Riders";
    long_.target.category = "Heavy Cavalry";
    long_.target.faction = "The Free Marches of the North";
    DruCalcResultsInputs inputs;
    inputs.table = true;
    DruCalcResults results({long_, outcome("custom:1", DruCalcTargetKind::custom)}, inputs);
    // The size is set and the view shown before events are processed, because the elided text
    // depends on the width the layout gives the label.
    results.resize(1200, 400);
    results.show();
    test::processEvents(50);
    auto* row = results.findChild<QWidget*>("dru-calc-row-preset:cavalry");
    ASSERT_TRUE(row);
    auto* line = row->findChild<DruElidedLabel*>("dru-calc-origin");
    ASSERT_TRUE(line);
    // shownText is what fits on screen and text is the full string, so they are equal when nothing
    // was cut off.
    EXPECT_EQ(line->shownText().toStdString(), line->text().toStdString());
}

TEST(DruCalcResultsTest, TableHeaderFollowsTheMeleeFlag) {
    DruCalcResultsInputs inputs;
    inputs.table = true;
    inputs.melee = false;
    DruCalcResults results({outcome("custom:1", DruCalcTargetKind::custom)}, inputs);
    // The header is checked through all label texts in the view: an attack that is not melee is
    // met with Dodge, so that column replaces Martial.
    QStringList texts;
    for (auto* l : results.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("DODGE"));
    EXPECT_FALSE(texts.contains("MARTIAL"));
}

}  // namespace
}  // namespace tallyhorn
