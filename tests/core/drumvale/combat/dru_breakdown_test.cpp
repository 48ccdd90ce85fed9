// Hits, wounds, pierces and damage of one target's outcome, and the statistics of a count.

#include <gtest/gtest.h>

#include <cmath>

#include "core/drumvale/combat/dru_breakdown.h"

namespace tallyhorn {
namespace {

// Checks the chances behind an attack plan and the figures derived from them. druAttackChances
// gives one attack's chance per step, druBinomialPmf turns a chance into a distribution of counts,
// and druPmfStats and druChanceAtLeast summarise such a distribution. Events made from plans are
// joined into a breakdown, which an outcome then holds for a weapon or an ability. Fixed damage
// travels along as an event with no attacks.
constexpr double eps = 1e-12;

DruAttackPlan plan(int attacks, int hit, int wound, int armor) {
    DruAttackPlan p;
    p.attackCount = attacks;
    p.hitMod = hit;
    p.woundBase = wound;
    p.armorBase = armor;
    return p;
}

TEST(DruAttackChancesTest, PerAttackChancesOfEachStep) {
    // All rolls at 0: hit 21/36 (1/36 critical); a critical hit wounds with +1.
    const auto c = druAttackChances(plan(1, 0, 0, 0));
    EXPECT_NEAR(c.hit, 21.0 / 36.0, eps);
    // Of the 21 hitting rolls, 20 are ordinary and wound with 21/36, while the critical one wounds
    // with 26/36. The sum is 446/1296, about 0.344, and already includes the chance to hit.
    EXPECT_NEAR(c.wound, 20.0 / 36.0 * 21.0 / 36.0 + 1.0 / 36.0 * 26.0 / 36.0, eps);
    // The pierce chance is what the damage distribution of one attack puts above 0.
    const auto one = singleAttackPmf(plan(1, 0, 0, 0));
    // This equality needs the plan's default damage of 1; with damage 0 a pierce could still leave
    // the total at 0.
    EXPECT_NEAR(c.pierce, 1.0 - one[0], eps);

    DruAttackPlan skipped = plan(1, -9, 0, 0);
    skipped.skipHitStage = true;
    EXPECT_EQ(druAttackChances(skipped).hit, 1.0);

    DruAttackPlan fixed = plan(1, -9, -9, -9);
    fixed.fixed = true;
    const auto f = druAttackChances(fixed);
    EXPECT_EQ(f.hit, 1.0);
    EXPECT_EQ(f.wound, 1.0);
    EXPECT_EQ(f.pierce, 1.0);
    // The plan still has an attackCount of 1, yet the event reports 0, so fixed damage does not
    // count as a rolled attack.
    EXPECT_EQ(DruEventBreakdown::fromPlan("Fixed damage", fixed, computeDamageDistribution(fixed, 1)).attacks, 0);
}

// The result has n + 1 entries, and a negative n acts like 0, where a count of 0 is certain. For n
// = 4 and p = 1/4 the weights are 81, 108, 54, 12 and 1 over 256.
TEST(DruBinomial, HandComputedDistributions) {
    struct {
        int n;
        double p;
        std::vector<double> expected;
    } cases[] = {
        {3, 0.5, {0.125, 0.375, 0.375, 0.125}},
        {0, 0.3, {1.0}},
        {-2, 0.3, {1.0}},
        {2, 0.0, {1.0, 0.0, 0.0}},
        {2, 1.0, {0.0, 0.0, 1.0}},
        {4, 0.25, {81.0 / 256, 108.0 / 256, 54.0 / 256, 12.0 / 256, 1.0 / 256}},
    };
    for (const auto& c : cases) {
        const auto pmf = druBinomialPmf(c.n, c.p);
        // A wrong size has to end the test here, or the loop could read past the expected values.
        ASSERT_EQ(pmf.size(), c.expected.size()) << c.n;
        for (std::size_t i = 0; i < pmf.size(); ++i) EXPECT_NEAR(pmf[i], c.expected[i], eps) << c.n << " @" << i;
    }
}

TEST(DruPmfStatsTest, VisibleRangeAndSpread) {
    // 0.0005 is too small to be visible, so low skips to 1, but it still counts in the mean and
    // the deviation.
    const auto s = druPmfStats({0.0005, 0.9, 0.0995});
    EXPECT_EQ(s.low, 1);
    EXPECT_EQ(s.high, 2);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.median, 1);
    const double mean = 0.9 + 2 * 0.0995;
    EXPECT_NEAR(s.mean, mean, eps);
    const double variance = 0.0005 * mean * mean + 0.9 * (1 - mean) * (1 - mean) + 0.0995 * (2 - mean) * (2 - mean);
    EXPECT_NEAR(s.stdDev, std::sqrt(variance), eps);

    const auto flat = druPmfStats({0.0001, 0.0001});  // nothing visible: low stops at the end
    EXPECT_EQ(flat.low, 1);
    EXPECT_EQ(flat.high, 1);
    const auto sure = druPmfStats({1.0});
    EXPECT_EQ(sure.stdDev, 0.0);
    EXPECT_EQ(sure.low, 0);
    EXPECT_EQ(sure.high, 0);
}

// The index is the count, so "at least 1" sums 0.3 + 0.5. An n of 0 or less gives 1, and one past
// the end gives 0.
TEST(DruChanceAtLeastTest, TailSums) {
    const std::vector<double> pmf{0.2, 0.3, 0.5};
    struct {
        int n;
        double expected;
    } cases[] = {{-1, 1.0}, {0, 1.0}, {1, 0.8}, {2, 0.5}, {3, 0.0}, {9, 0.0}};
    for (const auto& c : cases) EXPECT_NEAR(druChanceAtLeast(pmf, c.n), c.expected, eps) << c.n;
    EXPECT_EQ(druChanceAtLeast({0.5, 0.5000000001}, 0), 1.0);  // rounding above 1 is reported as 1
}

// The modifiers are the same for any attack count, and the comparison of two events with one
// binomial below depends on that.
DruEventBreakdown rolledEvent(int attacks, const char* name) {
    const auto p = plan(attacks, 1, 0, -1);
    return DruEventBreakdown::fromPlan(name, p, computeDamageDistribution(p, 3));
}

TEST(DruCalcBreakdownTest, StepsOfRolledAndFixedEvents) {
    DruAttackPlan fixed;
    fixed.fixed = true;
    fixed.damageBase = 2;
    const auto fixedEvent = DruEventBreakdown::fromPlan("Fixed damage", fixed, computeDamageDistribution(fixed, 3));

    DruCalcBreakdown onlyFixed{{fixedEvent}, fixedEvent.distribution, 3};
    EXPECT_FALSE(onlyFixed.hasRolls());
    EXPECT_EQ(onlyFixed.attacks(), 0);
    EXPECT_EQ(onlyFixed.steps(), std::vector<DruCalcStep>{DruCalcStep::damage});
    // Without rolls a count of 0 is certain, and convolving with {1.0} leaves the counts of other
    // events unchanged.
    EXPECT_EQ(onlyFixed.pmfOf(DruCalcStep::hits), std::vector<double>{1.0});
    EXPECT_EQ(fixedEvent.pmfOf(DruCalcStep::wounds), std::vector<double>{1.0});

    const auto a = rolledEvent(3, "Axe, melee");
    const auto b = rolledEvent(2, "Bow, ranged");
    // Damage of independent events adds up, so their distributions are convolved before the
    // statistics are taken.
    const auto total = distributionFromPmf(druConvolve(druConvolve(fixedEvent.distribution.pmf, a.distribution.pmf),
                                                       b.distribution.pmf), 3);
    DruCalcBreakdown mixed{{fixedEvent, a, b}, total, 3};
    EXPECT_TRUE(mixed.hasRolls());
    EXPECT_EQ(mixed.rolled().size(), 2u);
    EXPECT_EQ(mixed.attacks(), 5);
    EXPECT_EQ(mixed.steps().size(), 4u);
    const auto hits = mixed.pmfOf(DruCalcStep::hits);
    EXPECT_EQ(hits.size(), 6u);
    // Two rolled events with the same chances are one binomial of five attacks.
    const auto expected = druBinomialPmf(5, a.chances.hit);
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_NEAR(hits[i], expected[i], eps) << i;
    // The expected count must agree with the mean of the step's own distribution. The bound is
    // looser than eps to leave room for rounding in the sums.
    for (auto step : {DruCalcStep::hits, DruCalcStep::wounds, DruCalcStep::pierced}) {
        double mean = 0.0;
        const auto pmf = mixed.pmfOf(step);
        for (std::size_t i = 0; i < pmf.size(); ++i) mean += static_cast<double>(i) * pmf[i];
        EXPECT_NEAR(mixed.expected(step), mean, 1e-9) << static_cast<int>(step);
    }
    EXPECT_EQ(mixed.expected(DruCalcStep::damage), total.mean);
    EXPECT_EQ(mixed.pmfOf(DruCalcStep::damage), total.pmf);
    EXPECT_NEAR(mixed.expected(DruCalcStep::pierced), 5 * a.chances.pierce, eps);
}

TEST(DruCalcOutcomeTest, WeaponAndAbilityOutcomesNameTheirEvents) {
    DruCalcInput input;
    input.weapon.name = "Axe";
    input.weapon.attacks = 3;
    input.defenderStats.health = 2;
    const auto weaponResult = computeDruCalc(input);
    DruCalcTarget target;
    target.id = "custom:a";
    const auto weapon = DruCalcOutcome::ofWeapon(target, "Axe", weaponResult);
    ASSERT_EQ(weapon.breakdown.events.size(), 1u);
    EXPECT_EQ(weapon.breakdown.events[0].name, "Axe");
    EXPECT_EQ(weapon.breakdown.events[0].attacks, 3);
    EXPECT_EQ(weapon.health, 2);
    EXPECT_TRUE(weapon.result);

    DruAbilityResult ability;
    DruAttackPlan fixed;
    fixed.fixed = true;
    const auto fixedDistribution = computeDamageDistribution(fixed, 2);
    ability.events.push_back({DruAbilityFixed{1, {}}, fixed, fixedDistribution, std::nullopt});
    // The suffix follows the plan's melee flag and not the weapon name, so even a Bow is listed as
    // "Bow, melee" here.
    ability.events.push_back({DruAbilityAttack{}, weaponResult.plan, weaponResult.distribution, std::string("Bow")});
    DruAttackPlan own = weaponResult.plan;
    own.isMelee = true;
    // Without a weapon name the event takes the ability's name and gets no suffix, although its
    // plan is melee.
    ability.events.push_back({DruAbilityAttack{}, own, weaponResult.distribution, std::nullopt});
    ability.health = 2;
    const auto outcome = DruCalcOutcome::ofAbility(target, "Quake", ability);
    std::vector<std::string> names;
    for (const auto& e : outcome.breakdown.events) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Fixed damage", "Bow, melee", "Quake"}));
    EXPECT_FALSE(outcome.result);
    // Two attack events with 3 attacks each, plus 0 for the fixed one.
    EXPECT_EQ(outcome.breakdown.attacks(), 6);
}

}  // namespace
}  // namespace tallyhorn
