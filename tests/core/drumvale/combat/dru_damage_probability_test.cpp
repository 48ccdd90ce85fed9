// The exact 2D6 engine: single rolls, one attack, whole plans, statistics and the roll table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>

#include "core/drumvale/combat/dru_damage_probability.h"

namespace tallyhorn {
namespace {

// Checks the chance calculation for attacks of up to three 2D6 rolls, Hit, Wound and Armor, where
// a critical roll helps the next step. The tests build up from one roll to one attack, then to the
// summed damage of several attacks and its statistics, and end with the table shown per roll. A
// damage distribution is a vector whose index is the damage and whose value is the chance.
// Expected values come from counts out of 36 or from enumeratedSingleAttack, which walks through
// the rolls without using singleAttackPmf.
constexpr double druDamageProbabilityEps = 1e-12;

// The start value must be 0.0: with an integer 0, accumulate would cut each partial sum down to a
// whole number.
double sum(const std::vector<double>& pmf) { return std::accumulate(pmf.begin(), pmf.end(), 0.0); }

double meanOf(const std::vector<double>& pmf) {
    double m = 0.0;
    for (std::size_t i = 0; i < pmf.size(); ++i) m += static_cast<double>(i) * pmf[i];
    return m;
}

TEST(DruRoll, ChancesOfPassAndCritAgainstHandCountedNaturalTotals) {
    // The counts are natural totals out of 36. With modifier 0 a roll passes on 7 or more, which
    // is 6+5+4+3+2+1 = 21 ways. With modifier 2 a natural 5 is enough, 30 ways, and a natural 10
    // reaches the crit value 12, 3+2+1 = 6 ways. With modifier 5 a natural 2 would reach 7 but
    // still fails, which leaves 35.
    struct {
        int mod;
        int threshold;
        int pass36;
        int crit36;
    } cases[] = {
        {0, 12, 21, 1},  {2, 12, 30, 6},  {-2, 12, 10, 1}, {5, 12, 35, 21}, {-5, 12, 1, 1},
        {0, 10, 21, 6},  {0, 7, 21, 21},
        {-1, 7, 21, 21},   // a natural 7 reaches the crit-on value even though 6 would fail
        {-6, 8, 10, 10},   // a natural 8 modified to 2 is a critical fail before it can crit
        {-3, 12, 6, 1},    {10, 12, 35, 35}, {-10, 12, 1, 1},
    };
    for (const auto& c : cases) {
        const auto odds = rollProbabilities(c.mod, c.threshold);
        EXPECT_NEAR(odds.pass, c.pass36 / 36.0, druDamageProbabilityEps) << c.mod << " crit on " << c.threshold;
        EXPECT_NEAR(odds.crit, c.crit36 / 36.0, druDamageProbabilityEps) << c.mod << " crit on " << c.threshold;
    }
}

TEST(DruRoll, NaturalTwoAndTwelveIgnoreTheModifier) {
    EXPECT_EQ(druRollOutcome(2, 20, 7), DruRollOutcome::criticalFail);
    EXPECT_EQ(druRollOutcome(12, -20, 12), DruRollOutcome::criticalSuccess);
    EXPECT_EQ(druRollOutcome(6, 1, 12), DruRollOutcome::success);
    EXPECT_EQ(druRollOutcome(6, 0, 12), DruRollOutcome::fail);
    // A modified total of 2 is a critical fail as well: 4 - 2 = 2.
    EXPECT_EQ(druRollOutcome(4, -2, 12), DruRollOutcome::criticalFail);
}

// One attack by brute force over every natural total of the three rolls.
std::vector<double> enumeratedSingleAttack(const DruAttackPlan& druDamageProbabilityPlan) {
    // Ways to roll a total with two dice: 7 has 6 of 36, and each step away from 7 loses one, down
    // to 1 for 2 and 12.
    const auto chance = [](int s) { return (6 - std::abs(s - 7)) / 36.0; };
    const auto crit = [](DruRollOutcome o) { return o == DruRollOutcome::criticalSuccess; };
    const auto pass = [](DruRollOutcome o) { return o == DruRollOutcome::success || o == DruRollOutcome::criticalSuccess; };
    // One slot per damage value from 0 to the highest possible one. The 0 in the maximum keeps
    // slot 0 for failed attacks even when the damage is negative.
    std::vector<double> pmf(static_cast<std::size_t>(std::max({0, druDamageProbabilityPlan.damageBase, druDamageProbabilityPlan.damageBase + druDamageProbabilityPlan.damageCritBonus})) + 1);
    // A skipped Hit roll still needs one pass through the loop; the single dummy total has chance
    // 1 and is never rolled.
    const std::vector<int> hitTotals = druDamageProbabilityPlan.skipHitStage ? std::vector<int>{0} : std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int h : hitTotals) {
        const double ph = druDamageProbabilityPlan.skipHitStage ? 1.0 : chance(h);
        bool hitCrit = false;
        if (!druDamageProbabilityPlan.skipHitStage) {
            const auto o = druRollOutcome(h, druDamageProbabilityPlan.hitMod, druDamageProbabilityPlan.hitCritThreshold.value_or(12));
            if (!pass(o)) {
                // A failed roll ends the attack, so the whole chance of this branch goes to damage
                // 0. Leaving it out would make the chances sum to less than 1.
                pmf[0] += ph;
                continue;
            }
            hitCrit = crit(o);
        }
        for (int w = 2; w <= 12; ++w) {
            const auto wo = druRollOutcome(w, druDamageProbabilityPlan.woundBase + (hitCrit ? druDamageProbabilityPlan.woundCritBonus : 0),
                                           druDamageProbabilityPlan.woundCritThreshold.value_or(12));
            if (!pass(wo)) {
                pmf[0] += ph * chance(w);
                continue;
            }
            for (int a = 2; a <= 12; ++a) {
                // The Armor bonus depends on the Wound roll alone. Using hitCrit here would carry
                // a critical hit past the next roll.
                const auto ao = druRollOutcome(a, druDamageProbabilityPlan.armorBase + (crit(wo) ? druDamageProbabilityPlan.armorCritBonus : 0),
                                               druDamageProbabilityPlan.armorCritThreshold.value_or(12));
                const double p = ph * chance(w) * chance(a);
                if (!pass(ao)) {
                    pmf[0] += p;
                    continue;
                }
                const int damage = druDamageProbabilityPlan.damageBase + (crit(ao) ? druDamageProbabilityPlan.damageCritBonus : 0);
                // Negative damage counts as 0, and it must be raised before the cast, because a
                // negative number would become a huge index.
                pmf[static_cast<std::size_t>(std::max(damage, 0))] += p;
            }
        }
    }
    return pmf;
}

// Sets the modifiers and the damage; thresholds, the Wound and Armor crit bonuses, the attack
// count and the flags keep the defaults of DruAttackPlan.
DruAttackPlan druDamageProbabilityPlan(int hit, int wound, int armor, int damage, int damageBonus = 1) {
    DruAttackPlan p;
    p.hitMod = hit;
    p.woundBase = wound;
    p.armorBase = armor;
    p.damageBase = damage;
    p.damageCritBonus = damageBonus;
    return p;
}

TEST(DruSingleAttack, WorkedPlanMatchesHandComputedFractions) {
    const auto pmf = singleAttackPmf(druDamageProbabilityPlan(0, 0, 0, 1));
    ASSERT_EQ(pmf.size(), 3u);
    // Of 36 ways a plain roll has 20 normal passes and 1 critical, and a roll with the +1 from a
    // critical has 23 and 3. Damage 1 is 20*(20*20 + 1*23) + 1*(23*20 + 3*23) = 8989 of 46656.
    // Damage 2 needs a critical Armor roll: 20*(20*1 + 1*3) + 1*(23*1 + 3*3) = 492, which is
    // 41/3888. The rest deals nothing.
    EXPECT_NEAR(pmf[0], 37175.0 / 46656.0, druDamageProbabilityEps);
    EXPECT_NEAR(pmf[1], 8989.0 / 46656.0, druDamageProbabilityEps);
    EXPECT_NEAR(pmf[2], 41.0 / 3888.0, druDamageProbabilityEps);
}

TEST(DruSingleAttack, AgreesWithEnumerationOfEveryRoll) {
    std::vector<DruAttackPlan> plans = {druDamageProbabilityPlan(0, 0, 0, 1), druDamageProbabilityPlan(3, -2, 1, 2), druDamageProbabilityPlan(-4, 5, -3, 3, 2), druDamageProbabilityPlan(1, 1, 1, 0),
                                        druDamageProbabilityPlan(2, 0, 0, 2, 0)};
    DruAttackPlan crits = druDamageProbabilityPlan(0, -3, -3, 2);
    crits.hitCritThreshold = 7;  // every hit is critical: the Wound roll gets its bonus
    crits.woundCritBonus = 6;
    crits.armorCritThreshold = 9;
    crits.armorCritBonus = 2;
    plans.push_back(crits);
    // With a hit modifier of -9 only a natural 12 would hit, so the result would be far off if the
    // Hit roll were not skipped.
    DruAttackPlan skipped = druDamageProbabilityPlan(-9, 1, 0, 4);
    skipped.skipHitStage = true;
    skipped.woundCritThreshold = 10;
    plans.push_back(skipped);
    for (const auto& p : plans) {
        const auto expected = enumeratedSingleAttack(p);
        const auto actual = singleAttackPmf(p);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // expected size.
        ASSERT_EQ(actual.size(), expected.size()) << p.toJson().dump();
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], druDamageProbabilityEps) << p.toJson().dump() << " @" << i;
    }
}

TEST(DruSingleAttack, ACritHelpsOnlyTheNextRoll) {
    // Critical hits give a large Wound bonus, but the Armor roll is hopeless without a
    // critical wound's own bonus: the hit's bonus must not reach it.
    DruAttackPlan p = druDamageProbabilityPlan(0, 0, -20, 1, 0);
    p.hitCritThreshold = 7;
    p.woundCritBonus = 20;
    p.armorCritBonus = 0;
    const auto pmf = singleAttackPmf(p);
    // Only natural 12 Armor rolls pierce: pass(hit) * 1/36.
    EXPECT_NEAR(pmf[1], 21.0 / 36.0 * 35.0 / 36.0 * 1.0 / 36.0, druDamageProbabilityEps);
}

TEST(DruSingleAttack, FixedAndNegativeDamage) {
    DruAttackPlan fixed = druDamageProbabilityPlan(0, 0, 0, 3, 0);
    fixed.fixed = true;
    // Fixed damage involves no roll: the whole chance sits at the damage base, and a negative base
    // is held at 0.
    EXPECT_EQ(singleAttackPmf(fixed), (std::vector<double>{0.0, 0.0, 0.0, 1.0}));
    fixed.damageBase = -2;
    EXPECT_EQ(singleAttackPmf(fixed), std::vector<double>{1.0});

    // A damage base of 0 puts pierced attacks at 0 too; the total chance stays 1.
    const auto zero = singleAttackPmf(druDamageProbabilityPlan(0, 0, 0, 0, 1));
    EXPECT_NEAR(sum(zero), 1.0, druDamageProbabilityEps);
    // A critical Armor roll adds 1 to the base of 0, so damage 1 has the chance that damage 2 had
    // in the worked plan.
    EXPECT_NEAR(zero[1], 41.0 / 3888.0, druDamageProbabilityEps);
}

TEST(DruConvolveTest, SumOfTwoTotalsSkipsNegligibleChances) {
    const auto c = druConvolve({0.5, 0.5}, {0.25, 0.75});
    // The middle value is 0.5*0.75 + 0.5*0.25 = 0.5. In the second case the 1e-13 entry is
    // dropped, but the result keeps its full length of 3 with a zero at the end.
    EXPECT_EQ(c, (std::vector<double>{0.125, 0.5, 0.375}));
    const auto cut = druConvolve({1.0 - 1e-13, 1e-13}, {0.0, 1.0});
    EXPECT_EQ(cut, (std::vector<double>{0.0, 1.0 - 1e-13, 0.0}));
}

TEST(DruDistribution, WholePlansAgainstHandComputedTotals) {
    const auto one = singleAttackPmf(druDamageProbabilityPlan(0, 0, 0, 1));
    DruAttackPlan two = druDamageProbabilityPlan(0, 0, 0, 1);
    two.attackCount = 2;
    const auto d = computeDamageDistribution(two, 2);
    const double a = one[0], b = one[1], c = one[2];
    // A total of 2 comes from 1+1 or from 0+2 in either order, hence b*b + 2*a*c. With health 2,
    // the totals 0 and 1 are the ones that do not destroy the target.
    const std::vector<double> expected{a * a, 2 * a * b, b * b + 2 * a * c, 2 * b * c, c * c};
    ASSERT_EQ(d.pmf.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(d.pmf[i], expected[i], druDamageProbabilityEps) << i;
    EXPECT_NEAR(d.destroy, 1.0 - a * a - 2 * a * b, druDamageProbabilityEps);
    EXPECT_EQ(d.min, 0);
    EXPECT_EQ(d.max, 4);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.median, 0);

    // Three automatic hits that wound and pierce on anything but a natural 2, for 2 each.
    DruAttackPlan sure = druDamageProbabilityPlan(0, 20, 20, 2, 0);
    sure.skipHitStage = true;
    sure.attackCount = 3;
    const auto s = computeDamageDistribution(sure, 7);
    const double pierce = 35.0 / 36.0 * 35.0 / 36.0;
    // Three attacks of 2 reach at most 6, so there are seven slots. Odd totals cannot occur, and
    // health 7 is out of reach.
    ASSERT_EQ(s.pmf.size(), 7u);
    EXPECT_NEAR(s.pmf[6], pierce * pierce * pierce, druDamageProbabilityEps);
    EXPECT_NEAR(s.pmf[2], 3 * pierce * (1 - pierce) * (1 - pierce), druDamageProbabilityEps);
    EXPECT_EQ(s.pmf[1], 0.0);
    EXPECT_EQ(s.median, 6);
    EXPECT_EQ(s.mode, 6);
    EXPECT_EQ(s.min, 0);
    EXPECT_NEAR(s.destroy, 0.0, druDamageProbabilityEps);
}

TEST(DruDistribution, PropertiesHoldForManyPlans) {
    for (int attacks : {1, 4, 12})
        for (int hit : {-3, 0, 4})
            for (int damage : {0, 1, 3})
                for (bool swarm : {false, true}) {
                    // A swarm target is modelled as damage 1 without a crit bonus, so each attack
                    // adds at most 1 and the distribution has at most attacks + 1 entries.
                    DruAttackPlan p = druDamageProbabilityPlan(hit, 1 - hit, hit / 2, swarm ? 1 : damage, swarm ? 0 : 1);
                    p.attackCount = attacks;
                    const auto d = computeDamageDistribution(p, 5);
                    const auto single = singleAttackPmf(p);
                    SCOPED_TRACE(p.toJson().dump());
                    // The tolerance is wider than for one attack, since rounding and dropped
                    // negligible chances add up over as many as 12 attacks.
                    EXPECT_NEAR(sum(d.pmf), 1.0, 1e-9);
                    EXPECT_NEAR(d.mean, meanOf(d.pmf), 1e-9);
                    EXPECT_NEAR(d.mean, attacks * meanOf(single), 1e-9);  // expectations add up
                    EXPECT_LE(d.min, d.max);
                    EXPECT_LE(d.median, d.max);
                    EXPECT_GE(d.destroy, 0.0);
                    EXPECT_LE(d.destroy, 1.0 + 1e-9);
                    if (swarm) {
                        EXPECT_LE(static_cast<int>(d.pmf.size()), attacks + 1);
                    }
                }
}

TEST(DruDistribution, StatisticsOfGivenPmfs) {
    // The median is the lowest total at which the running sum reaches one half: exactly 0.5 at
    // total 0 is enough, while 0.4 is not.
    EXPECT_EQ(distributionFromPmf({0.5, 0.5}, 1).median, 0);
    EXPECT_EQ(distributionFromPmf({0.4, 0.6}, 1).median, 1);
    const auto tiny = distributionFromPmf({1e-13, 1e-14, 1e-13}, 1);
    EXPECT_EQ(tiny.min, 0);
    EXPECT_EQ(tiny.max, 0);
    // Exactly 0, because negligible chances are left out of the mean too.
    EXPECT_EQ(tiny.mean, 0.0);
    EXPECT_EQ(tiny.median, 0);  // the sum never reaches one half
    EXPECT_EQ(tiny.mode, 0);    // ties keep the lowest total

    const auto spread = distributionFromPmf({0.0, 0.3, 0.3, 0.4 - 1e-13, 1e-13}, 2);
    EXPECT_EQ(spread.min, 1);
    EXPECT_EQ(spread.max, 3);  // 4 has a negligible chance
    EXPECT_EQ(spread.mode, 3);
    EXPECT_EQ(spread.median, 2);
    EXPECT_NEAR(spread.mean, 0.3 + 0.6 + 3 * (0.4 - 1e-13), druDamageProbabilityEps);
    // With health 2, the totals 2 and 3 destroy the target: 0.3 + 0.4 = 0.7.
    EXPECT_NEAR(spread.destroy, 0.7, druDamageProbabilityEps);

    // With no health left to remove, even a total of 0 counts as destroying the target.
    for (int health : {0, -3}) EXPECT_EQ(distributionFromPmf({1.0}, health).destroy, 1.0);

    DruAttackPlan fixed = druDamageProbabilityPlan(0, 0, 0, 3, 0);
    fixed.fixed = true;
    const auto f = computeDamageDistribution(fixed, 3);
    EXPECT_EQ(f.pmf, (std::vector<double>{0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(f.mean, 3.0);
    EXPECT_EQ(f.min, 3);
    EXPECT_EQ(f.max, 3);
    EXPECT_EQ(f.mode, 3);
    EXPECT_EQ(f.median, 3);
    EXPECT_EQ(f.destroy, 1.0);
}

TEST(DruStages, TableOfTheThreeRolls) {
    // The natural total needed is 7 minus the modifier: 5, 8 and 7. The crit value is 12 minus the
    // modifier and is held at 12, so the Wound row shows 12 and not 13. The reach of a row is the
    // product of the pass chances before it, and crit bonuses play no part in the table.
    DruAttackPlan p = druDamageProbabilityPlan(2, -1, 0, 1);
    const auto table = deriveStageBreakdown(p);
    struct {
        const char* name;
        int mod, needs, critOn, pass36, crit36;
        double reach;
    } expected[] = {
        {"Hit", 2, 5, 10, 30, 6, 1.0},
        {"Wound", -1, 8, 12, 15, 1, 30.0 / 36.0},
        {"Armor", 0, 7, 12, 21, 1, 30.0 / 36.0 * 15.0 / 36.0},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& s = table[i];
        const auto& e = expected[i];
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.mod, e.mod) << e.name;
        EXPECT_EQ(s.needs, e.needs) << e.name;
        EXPECT_EQ(s.critOn, e.critOn) << e.name;
        EXPECT_NEAR(s.pass, e.pass36 / 36.0, druDamageProbabilityEps) << e.name;
        EXPECT_NEAR(s.crit, e.crit36 / 36.0, druDamageProbabilityEps) << e.name;
        EXPECT_NEAR(s.reach, e.reach, druDamageProbabilityEps) << e.name;
        EXPECT_FALSE(s.skipped);
    }

    // Unclamped, the Hit roll would need 7 - 6 = 1 and the Wound roll 7 + 7 = 14.
    DruAttackPlan extreme = druDamageProbabilityPlan(6, -7, 5, 1);
    extreme.armorCritThreshold = 7;
    const auto t = deriveStageBreakdown(extreme);
    EXPECT_EQ(t[0].needs, 3);    // never below 3: a natural 2 always fails
    EXPECT_EQ(t[1].needs, 12);   // clamped
    EXPECT_EQ(t[2].critOn, 2);   // 7 - 5, clamped

    DruAttackPlan skipped = druDamageProbabilityPlan(-4, 0, 0, 1);
    skipped.skipHitStage = true;
    const auto s = deriveStageBreakdown(skipped);
    // A skipped roll passes with certainty and never crits, so the Wound roll is reached with
    // chance 1. Its modifier is still reported.
    EXPECT_TRUE(s[0].skipped);
    EXPECT_EQ(s[0].needs, 2);
    EXPECT_EQ(s[0].critOn, 2);
    EXPECT_EQ(s[0].pass, 1.0);
    EXPECT_EQ(s[0].crit, 0.0);
    EXPECT_EQ(s[0].mod, -4);
    EXPECT_EQ(s[1].reach, 1.0);
    EXPECT_FALSE(s[1].skipped);

    // Fixed damage uses no roll at all, so all three rows are marked as skipped.
    skipped.fixed = true;
    for (const auto& stage : deriveStageBreakdown(skipped)) EXPECT_TRUE(stage.skipped) << stage.name;
}

}  // namespace
}  // namespace tallyhorn
