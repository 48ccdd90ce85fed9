// Pictures of the calculator's chart, summaries and controls at 1280 and 800 wide, written only
// when TALLYHORN_SCREENSHOT_DIR is set.

#include "ui/drumvale/calc/dru_calc_chart.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// A panel like the calculator's with every control and the chart of a real attack.
QWidget* gallery() {
    // The page has no parent, so the caller owns it. The widgets added to its layouts become its
    // children and are deleted with it.
    auto* page = new QWidget();
    page->setObjectName("gallery");
    // The selector names this one object, so the background colour is not inherited by the
    // controls inside.
    page->setStyleSheet("#gallery { background: #060D14; }");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    DruAttackPlan plan;
    plan.attackCount = 6;
    plan.hitMod = 1;
    plan.damageBase = 2;
    // The same 5 is passed to the chart below, which keeps the drawn chart in step with the
    // distribution it shows.
    const DruDamageDistribution d = computeDamageDistribution(plan, 5);
    column->addWidget(new DruCalcStepChips({DruCalcStep::hits, DruCalcStep::wounds, DruCalcStep::pierced, DruCalcStep::damage},
                                           DruCalcStep::damage, [](DruCalcStep) {}));
    column->addWidget(new DruCalcStatCards(druPmfStats(d.pmf)));
    column->addWidget(new DruCalcDistributionChart(d.pmf, DruCalcStep::damage, 5));

    std::vector<QWidget*> steppers;
    // Hit is the one label starting with H, so it starts at 1 and the others at 0; the picture
    // then has both a raised and a neutral stepper.
    for (const char* label : {"Hit", "Wound", "Armor", "Attacks", "Damage"})
        steppers.push_back(new DruCalcStepper(label, label[0] == 'H' ? 1 : 0, DruCalcStepper::Options().plusSign(), [](int) {}));
    column->addWidget(new DruCalcGrid(150, steppers));
    // These start at 12, the upper end of their range of 7 to 12.
    std::vector<QWidget*> crits;
    for (const char* label : {"Hit", "Wound", "Armor"})
        crits.push_back(new DruCalcStepper(label, 12, DruCalcStepper::Options().from(7).upTo(12).withSuffix("+"), [](int) {}));
    column->addWidget(new DruCalcGrid(150, crits));
    auto* toggles = new QWidget();
    auto* row = new QHBoxLayout(toggles);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new DruCalcToggle("Cannot miss", true, [](bool) {}));
    row->addWidget(new DruCalcToggle("In fog (-1 Aim)", false, [](bool) {}));
    row->addStretch(1);
    column->addWidget(toggles);
    column->addWidget(new DruCalcFacts({{"Martial", "4"}, {"Aim", "2"}, {"Health", "6"}}, 12));
    column->addWidget(new DruCalcCheckRow("Its melee weapon is Offensive (+1 to Hit it in melee)", true, [](bool) {}));
    // The stretch takes up the spare height, so the controls stay together at the top of the page.
    column->addStretch(1);
    return page;
}

TEST(DruCalcShotsTest, ChartAndControls) {
    test::resetUiState();
    AppTheme::apply();
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    for (int width : {1280, 800}) {
        // The pointer deletes the page and its children at the end of each pass, so each width is
        // laid out from a fresh page.
        std::unique_ptr<QWidget> page(gallery());
        page->resize(width, 900);
        page->show();
        // The layout needs events to run after show(), or the chart's width below would be read
        // too early.
        test::processEvents(50);
        // The grid and the chart lay out at this width.
        EXPECT_GT(page->findChild<DruCalcDistributionChart*>()->width(), width / 2);
        // Without the variable the folder is empty and nothing is created or written. Otherwise
        // each width gets its own file, such as dru_calc_controls_1280.png.
        if (!folder.isEmpty() && QDir().mkpath(folder))
            page->grab().save(folder + QString("/dru_calc_controls_%1.png").arg(width));
    }
    test::resetUiState();
}

}  // namespace
}  // namespace tallyhorn
