// The detail sheet of one outcome: its cards per step and event, the result lines and the
// stage table.

#include "ui/drumvale/calc/dru_calc_detail.h"

#include "ui/drumvale/calc/dru_calc_cards.h"
#include "ui/drumvale/calc/dru_calc_chart.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Builds outcomes for one target and reads the detail sheet back through its object names. The
// helpers make a weapon outcome from a full calculation, or an ability outcome from a fixed event
// with an optional attack, and the tests hand them to DruCalcDetail. Cards are compared as an
// ordered list of titles, single figures by label name. After chooseStep the pending events are
// processed before anything is read. The last test lays the sheet out at two widths and can save
// pictures of it.
DruCalcTarget target() {
    DruCalcTarget t;
    t.id = "custom:1";
    t.name = "Shield Wall";
    t.kind = DruCalcTargetKind::custom;
    t.stats = DruStatLine{3, 0, 2, 3, 1, 5};
    t.keywords = {"Swarm"};
    return t;
}

// The modifiers follow from the target's stats: the attacker's first value is 3 + hitMod against
// the target's 3, which leaves hitMod; strength 4 against durability 3 gives +1; armor 1 gives −1.
// With skipHit the hit test is not rolled.
DruCalcOutcome weaponOutcome(int hitMod = 2, bool skipHit = false) {
    DruCalcInput input;
    input.attackerStats = DruStatLine{3 + hitMod, 2, 0, 0, 0, 6};
    input.weapon.name = "Blade";
    input.weapon.attacks = 4;
    input.weapon.strength = 4;
    input.weapon.damage = 2;
    // The calculation must use the same stats as the target passed to ofWeapon, or the sheet would
    // pair one target's name with another's figures.
    input.defenderStats = target().stats;
    input.modifiers.autoHit = skipHit;
    return DruCalcOutcome::ofWeapon(target(), "Blade", computeDruCalc(input));
}

DruCalcOutcome abilityOutcome(bool withAttack) {
    DruAbilityResult r;
    DruAttackPlan fixed = druFixedDamagePlan(2);
    // The fixed event always comes first; the attack's result below relies on that when it reads
    // events[1].
    r.events.push_back({DruAbilityFixed{2, {}}, fixed, computeDamageDistribution(fixed, 5), std::nullopt});
    if (withAttack) {
        DruAttackPlan plan;
        plan.attackCount = 3;
        r.events.push_back({DruAbilityAttack{}, plan, computeDamageDistribution(plan, 5), std::string("Blade")});
        // A result with a stage breakdown is set only when something is rolled; fixed damage has
        // no stages.
        r.result = DruCalcResult{plan, deriveStageBreakdown(plan), r.events[1].distribution, 5};
    }
    std::vector<double> total = r.events[0].distribution.pmf;
    // Convolving gives the distribution of the sum of independent events. It starts from the first
    // event, so there must be at least one.
    for (std::size_t i = 1; i < r.events.size(); ++i) total = druConvolve(total, r.events[i].distribution.pmf);
    r.distribution = distributionFromPmf(total, 5);
    r.health = 5;
    return DruCalcOutcome::ofAbility(target(), "Thorn Burst", r);
}

// Titles come in the order of the child widgets, so comparing the list checks the order of the
// cards as well as their presence.
std::vector<QString> cardTitles(const QWidget& detail) {
    std::vector<QString> titles;
    for (auto* card : detail.findChildren<DruCalcCard*>()) titles.push_back(card->label()->text());
    return titles;
}

// The key must be the object name of a label that exists in the detail.
QString valueOf(const QWidget& detail, const char* key) { return detail.findChild<QLabel*>(key)->text(); }

TEST(DruCalcDetailTest, AWeaponShowsItsOwnCardAndTheStageTable) {
    DruCalcDetail detail(weaponOutcome(), std::string("Blade"), true);
    EXPECT_EQ(cardTitles(detail), (std::vector<QString>{"Blade", "Each test (2D6, 7 or more passes)"}));
    // One chip per step: hits, wounds, pierced and damage.
    EXPECT_EQ(detail.findChildren<QPushButton*>(QRegularExpression("dru-calc-step-")).size(), 4);
    EXPECT_EQ(valueOf(detail, "dru-calc-detail-origin"), "BLADE · TYPED IN");
    EXPECT_EQ(valueOf(detail, "stage-hit-1"), "+2");
    EXPECT_EQ(valueOf(detail, "stage-hit-1"), "+2");
    EXPECT_EQ(valueOf(detail, "stage-wound-1"), "+1");
    EXPECT_EQ(valueOf(detail, "dru-calc-detail-expected"), QString::number(weaponOutcome().distribution.mean, 'f', 2));

    detail.chooseStep(DruCalcStep::hits);
    test::processEvents();
    EXPECT_EQ(detail.shownStep(), DruCalcStep::hits);
    EXPECT_TRUE(valueOf(detail, "dru-calc-detail-atleast").endsWith("%"));
    // Four attacks make at most 4 hits, while their damage can reach 4 × 2 = 8, so this bound
    // tells the hits chart from the damage chart.
    EXPECT_EQ(detail.findChild<DruCalcDistributionChart*>()->points().back().total <= 4, true);
}

TEST(DruCalcDetailTest, AutomaticHitsAndMutedZeroModifiers) {
    DruCalcDetail detail(weaponOutcome(0, true), std::nullopt, false);
    // The number after the stage is the column: 1 the modifier, 2 the roll needed, 3 the chance to
    // pass. An automatic test passes 100 % of the time and leaves column 4 empty.
    EXPECT_EQ(valueOf(detail, "stage-hit-2"), "auto");
    EXPECT_EQ(valueOf(detail, "stage-hit-3"), "100.0%");
    EXPECT_EQ(valueOf(detail, "stage-hit-4"), "");
    EXPECT_EQ(valueOf(detail, "stage-armor-1"), "-1");
    EXPECT_EQ(detail.findChild<QLabel*>("stage-armor-1")->palette().color(QPalette::WindowText).rgba(), 0xFF56D2E6u);
    const QLabel* zero = detail.findChild<QLabel*>("stage-hit-1");
    EXPECT_EQ(zero->text(), "0");
    // A modifier of zero gets a muted colour, unlike the accent colour of the −1 above.
    EXPECT_EQ(zero->palette().color(QPalette::WindowText).rgba(), 0xFFA9C8D1u);
}

TEST(DruCalcDetailTest, AbilityEventsCardsPerStepAndTheFixedNote) {
    DruCalcDetail fixedOnly(abilityOutcome(false), std::string("Thorn Burst"), true);
    // Without a rolled event there are no steps to choose between, and the last card's title drops
    // its note about the dice.
    EXPECT_TRUE(fixedOnly.findChildren<QPushButton*>(QRegularExpression("dru-calc-step-")).isEmpty());
    EXPECT_EQ(cardTitles(fixedOnly), (std::vector<QString>{"Fixed damage", "Each test"}));
    EXPECT_EQ(valueOf(fixedOnly, "dru-calc-detail-atleast"), "100.0%");

    DruCalcDetail mixed(abilityOutcome(true), std::string("Thorn Burst"), true);
    // Two events bring a card for the total in front of the cards for the single events.
    EXPECT_EQ(cardTitles(mixed), (std::vector<QString>{"All of it", "Fixed damage", "Blade, melee",
                                                       "Each test (2D6, 7 or more passes)"}));
    mixed.chooseStep(DruCalcStep::hits);
    test::processEvents();
    // Fixed damage makes no hits, so its card goes away in the hits step while the total stays.
    EXPECT_EQ(cardTitles(mixed), (std::vector<QString>{"All of it", "Blade, melee", "Each test (2D6, 7 or more passes)"}));
}

TEST(DruCalcDetailTest, Pictures) {
    // Pictures are saved only when this variable names a folder; the layout checks below run
    // either way.
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    for (int width : {1280, 800}) {
        DruCalcDetail detail(abilityOutcome(true), std::string("Thorn Burst"), true);
        detail.setStyleSheet("#dru-calc-detail { background: #060D14; }");
        detail.setAttribute(Qt::WA_StyledBackground);
        // The sheet is at most 920 wide, so the widths tested are 920 and 800.
        detail.resize(std::min(width, 920), 1600);
        detail.show();
        test::processEvents(50);
        if (!folder.isEmpty() && QDir().mkpath(folder)) detail.grab().save(folder + QString("/dru_calc_detail_%1.png").arg(width));
        // Every card is laid out inside the detail at this width: none runs past its right edge.
        EXPECT_EQ(cardTitles(detail), (std::vector<QString>{"All of it", "Fixed damage", "Blade, melee",
                                                            "Each test (2D6, 7 or more passes)"}));
        for (QWidget* child : detail.findChildren<QWidget*>()) {
            // The detail was shown above so that isVisible can hold; hidden children need not have
            // a current position and are skipped.
            if (!child->isVisible()) continue;
            // Positions are mapped into the detail, because a nested child's own geometry is
            // relative to its direct parent.
            const QRect inDetail(child->mapTo(&detail, QPoint(0, 0)), child->size());
            EXPECT_LE(inDetail.right(), detail.width()) << width << " " << child->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace tallyhorn
