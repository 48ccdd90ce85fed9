// The damage step's allocation over exact counts of wounds through, with numbers worked by hand.

#include <gtest/gtest.h>

#include "core/dice/damage_allocation.h"

namespace tallyhorn {
namespace {

using namespace damage_allocation;

// Exactly `failed` failed saves and `devastating` devastating wounds.
WoundsThrough exactly(int failed, int devastating) {
    WoundsThrough g;
    g.failedLow = g.failed = failed;
    g.devastatingLow = g.devastating = devastating;
    g.p = {1.0};
    return g;
}

TEST(DamageAllocation, DamageIsLostOnAHurtModelAndAfterTheLastOne) {
    struct Case {
        const char* what;
        int failed, devastating;
        std::map<int, double> normal, mortal;
        int w, n;
        double damage, devastatingDamage, killed;
    } cases[] = {
        // 2 then 1 of the second roll: the third wound is lost.
        {"two 2-damage wounds into 3-wound models", 2, 0, {{2, 1.0}}, {{2, 1.0}}, 3, 5, 3, 0, 1},
        {"three 2-damage wounds into 3-wound models", 3, 0, {{2, 1.0}}, {{2, 1.0}}, 3, 5, 5, 0, 1},
        {"the unit's size as the limit", 4, 0, {{6, 1.0}}, {{6, 1.0}}, 3, 2, 6, 0, 2},
        // A model of 2 wounds: 1 or 2 each with chance 1/2 (Feel No Pain outcomes, say).
        {"one point or two into 2-wound models", 1, 0, {{1, 0.5}, {2, 0.5}}, {}, 2, 3, 1.5, 0, 0.5},
        // Normal damage first: 1 hurts the model, the devastating 3 kills it and loses 2.
        {"devastating after the failed saves", 1, 1, {{1, 1.0}}, {{3, 1.0}}, 2, 3, 2, 1, 1},
        {"nothing through", 0, 0, {{3, 1.0}}, {{3, 1.0}}, 2, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const AllocatedDamage r = allocate(exactly(c.failed, c.devastating), c.normal, c.mortal, c.w, c.n);
        EXPECT_NEAR(r.damage, c.damage, 1e-12) << c.what;
        EXPECT_NEAR(r.devastatingDamage, c.devastatingDamage, 1e-12) << c.what;
        EXPECT_NEAR(r.modelsKilled, c.killed, 1e-12) << c.what;
    }
}

TEST(DamageAllocation, WoundsThroughOfOneAttackFollowTheRolls) {
    // Hits on 4+ (half), wounds on 4+ (half), saves never: one attack is through with 1/4.
    AttackDiceChances dice;
    dice.hitNormal = 2.0 / 6;
    dice.hitCritical = 1.0 / 6;
    dice.woundNormal = 2.0 / 6;
    dice.woundCritical = 1.0 / 6;
    const WoundsThrough one = woundsThrough(dice, {{1, 1.0}});
    EXPECT_NEAR(one.at(1, 0), 0.25, 1e-15);
    EXPECT_NEAR(one.at(0, 0), 0.75, 1e-15);
    // Two attacks, or one or three with the same chance: 2 through with 1/16 and 1/2 × 9/64.
    const WoundsThrough two = woundsThrough(dice, {{2, 1.0}});
    EXPECT_NEAR(two.at(2, 0), 1.0 / 16, 1e-15);
    const WoundsThrough mixed = woundsThrough(dice, {{1, 0.5}, {3, 0.5}});
    EXPECT_NEAR(mixed.at(2, 0), 0.5 * 3 * 0.25 * 0.25 * 0.75, 1e-15);
    // Devastating Wounds: the critical wound roll skips the save.
    dice.devastatingWounds = true;
    dice.saved = 1;
    const WoundsThrough dev = woundsThrough(dice, {{1, 1.0}});
    EXPECT_NEAR(dev.at(0, 1), 0.5 / 6, 1e-15);
    EXPECT_NEAR(dev.at(1, 0), 0, 1e-15);
}

// Each weapon starts on the unit the one before it left: its damage and kills are what it adds.
TEST(DamageAllocation, SeveralWeaponsKillTogether) {
    using Points = std::map<int, double>;
    struct Fired {
        int failed;
        Points points;
    };
    struct Case {
        const char* what;
        std::vector<Fired> weapons;
        int w, n;
        double damage, killed;
    } cases[] = {
        {"two weapons of 1 damage into 2-wound models", {{1, {{1, 1.0}}}, {1, {{1, 1.0}}}}, 2, 5, 2, 1},
        {"one of them alone", {{1, {{1, 1.0}}}}, 2, 5, 1, 0},
        {"1 and then 2 or nothing", {{1, {{1, 1.0}}}, {1, {{0, 0.5}, {2, 0.5}}}}, 2, 5, 1.5, 0.5},
        // The second 3 lands on a model with 1 left: 2 of it are lost.
        {"2 and then 3 into 3-wound models", {{1, {{2, 1.0}}}, {1, {{3, 1.0}}}}, 3, 5, 3, 1},
        {"more than the unit", {{1, {{6, 1.0}}}, {1, {{6, 1.0}}}}, 3, 3, 6, 2},
        {"no weapons", {}, 2, 5, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> unit;
        double damage = 0, killed = 0;
        for (const Fired& f : c.weapons) {
            const AllocatedDamage r = allocate(exactly(f.failed, 0), f.points, {}, c.w, c.n, &unit);
            damage += r.damage;
            killed += r.modelsKilled;
            unit = r.state;
        }
        EXPECT_NEAR(damage, c.damage, 1e-12) << c.what;
        EXPECT_NEAR(killed, c.killed, 1e-12) << c.what;
    }
}

}  // namespace
}  // namespace tallyhorn
