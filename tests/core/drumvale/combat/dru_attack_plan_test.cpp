// Stat texts, weapon profiles and the attack plan of one weapon against one defender.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/drumvale/combat/dru_attack_plan.h"

namespace tallyhorn {
namespace {

// Checks how characteristic texts become numbers and how those numbers become an attack plan.
// Texts are parsed into stat lines and weapons, forPlan reduces a weapon to what a plan needs, and
// buildDruAttackPlan combines it with an attacker, a defender and a context. The plan can then be
// adjusted into a changed copy or written as JSON. The tests share no state beyond small builder
// functions, so their order does not matter.
TEST(DruStatText, FirstSignedIntegerOrTheFallback) {
    // Dice are neither rolled nor averaged: the first integer counts, so 2D6 gives 2 and D6 gives
    // 6. A minus must touch the digit, which is why "- 3" gives 3. Numbers too large for int stop
    // at its limits, and a text without digits gives the fallback.
    struct {
        std::optional<std::string_view> text;
        int orElse;
        int expected;
    } cases[] = {
        {"4+", 0, 4},  {"-1", 0, -1}, {"2D6", 0, 2}, {"D6", 0, 6},   {"3+", 9, 3},
        {"-", 1, 1},   {"", 1, 1},    {std::nullopt, 7, 7},          {"x-2y", 0, -2},
        {"- 3", 0, 3}, {"--4", 0, -4}, {"99999999999999", 0, 2147483647}, {"-99999999999999", 0, -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(druStatValue(c.text, c.orElse), c.expected) << (c.text ? std::string(*c.text) : "(missing)");
}

TEST(DruStatText, KeywordsDropEmptyPartsAndDashes) {
    // Parts are split at commas and trimmed before the test for empty or dash, so " -" and " "
    // both vanish.
    EXPECT_EQ(druKeywords("Rending, -, , Unwieldy "), (std::vector<std::string>{"Rending", "Unwieldy"}));
    EXPECT_EQ(druKeywords(std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(druKeywords("-"), std::vector<std::string>{});
    EXPECT_EQ(druKeywords("A,B,A"), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(DruStatLineTest, ReadsSixStatsWithFallbacksAndClampsOnlyOnCopy) {
    const auto line = DruStatLine::fromCharacteristics(
        {{"Martial", "3+"}, {"Aim", "2"}, {"Dodge", "-1"}, {"Durability", "4"}, {"Armor", "2"}, {"Health", "0"}});
    EXPECT_EQ(line, (DruStatLine{3, 2, -1, 4, 2, 0}));  // health is not clamped when read

    EXPECT_EQ(DruStatLine::fromCharacteristics({}), DruStatLine{});
    // Names are matched exactly.
    EXPECT_EQ(DruStatLine::fromCharacteristics({{"martial", "5"}, {"Health", "-"}}), DruStatLine{});

    // The second argument lands on the third stat, where 5 replaces -1, and the fifth on the last,
    // where the given 0 is raised to 1. A nullopt keeps the old value, so armor stays 2.
    const DruStatLine copy = line.copyWith(std::nullopt, 5, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(copy, (DruStatLine{3, 2, 5, 4, 2, 1}));
    // Even without arguments health goes from 0 to 1, so copyWith is not a plain copy.
    EXPECT_EQ(line.copyWith().health, 1);
}

TEST(DruCalcWeaponTest, KindNumbersAndKeywords) {
    struct {
        const char* typeName;
        const char* range;
        bool melee;
    } kinds[] = {
        {"Ranged Weapons", "Melee", false},  // the type name wins over the range
        {"Melee Weapons", "12", true},
        {"Weapons", "melee", true},
        {"Weapons", " Melee ", true},
        {"Weapons", "18", false},
    };
    // The type name decides first. A neutral "Weapons" leaves it to the range, compared without
    // regard to case or outer spaces.
    for (const auto& k : kinds) {
        const auto w = DruCalcWeapon::fromCharacteristics("Blade", {{"Range", k.range}}, k.typeName);
        EXPECT_EQ(w.isMelee, k.melee) << k.typeName << " / " << k.range;
    }

    // A dash, an empty text and a missing entry end in the same fallback: 1 for attacks and
    // damage, 0 for strength and piercing.
    const auto bare = DruCalcWeapon::fromCharacteristics("Bare", {{"Attacks", "-"}, {"Damage", ""}}, "Weapons");
    EXPECT_EQ(bare.attacks, 1);
    EXPECT_EQ(bare.damage, 1);
    EXPECT_EQ(bare.strength, 0);
    EXPECT_EQ(bare.piercing, 0);
    EXPECT_EQ(bare.range, "");

    const auto gun = DruCalcWeapon::fromCharacteristics(
        "Gun", {{"Range", " 18 "}, {"Attacks", "D6"}, {"Strength", "4"}, {"Piercing", "-1"}, {"Damage", "2"},
                {"Keywords", "Rending, Unwieldy"}},
        "Ranged Weapons");
    EXPECT_EQ(gun.range, "18");
    EXPECT_EQ(gun.forPlan(), (DruWeapon{false, 6, 4, -1, 2, {"Rending", "Unwieldy"}}));
}

// Keywords come third here but last in DruAttacker, so a test can name them and leave out health.
// The default 5 of 5 means undamaged, which keeps the swarm cut from applying.
DruAttacker druAttackPlanAttacker(int martial, int aim, std::vector<std::string> keywords = {}, int health = 5, int maxHealth = 5) {
    return DruAttacker{martial, aim, health, maxHealth, std::move(keywords)};
}

DruDefender defender(int martial = 0, int dodge = 0, int durability = 0, int armor = 0,
                     std::vector<std::string> keywords = {}, std::vector<std::string> melee = {}) {
    return DruDefender{martial, dodge, durability, armor, 3, std::move(keywords), std::move(melee)};
}

DruWeapon druAttackPlanWeapon(bool melee, int attacks, int strength = 4, int piercing = 1, int damage = 2,
                 std::vector<std::string> keywords = {}) {
    return DruWeapon{melee, attacks, strength, piercing, damage, std::move(keywords)};
}

// The cut is the damage taken times a third of the attacks, rounded down, and at most attacks - 1.
// With 3 attacks and 5 damage taken it would be 5 * 1 = 5, is held to 2 and leaves 1 attack.
TEST(DruAttackPlanBuild, SwarmAttackersLoseAttacksAsTheyTakeDamage) {
    struct {
        int attacks;
        int health;
        int maxHealth;
        int expected;
    } cases[] = {
        {7, 3, 5, 3},    // 7 - min(2 * 2, 6)
        {2, 1, 5, 2},    // 2 / 3 rounds to 0: never cut
        {3, 1, 6, 1},    // the cut stops at attacks - 1
        {7, 5, 5, 7},    // undamaged
        {15, 5, 5, 12},  // more than 12 count as 12
        {0, 5, 5, 1},    // none counts as 1
    };
    for (const auto& c : cases) {
        const auto plan = buildDruAttackPlan(druAttackPlanAttacker(0, 0, {"Swarm "}, c.health, c.maxHealth), defender(),
                                             druAttackPlanWeapon(true, c.attacks));
        EXPECT_EQ(plan.attackCount, c.expected) << c.attacks << " attacks, " << c.maxHealth - c.health << " taken";
    }
    // Only swarms are cut.
    EXPECT_EQ(buildDruAttackPlan(druAttackPlanAttacker(0, 0, {}, 3, 5), defender(), druAttackPlanWeapon(true, 7)).attackCount, 7);
}

// Melee starts from martial minus the defender's martial, ranged from aim minus dodge plus the
// context's aim modifier. Either side being engaged costs a ranged attack 2, and Unwieldy costs 1
// in both kinds. Offensive adds 1 for the weapon and 1 for the defender's melee list, but not at
// range: 2 - 1 + 1 + 1 = 3.
TEST(DruAttackPlanBuild, HitModifierOfMeleeAndRangedAttacks) {
    struct {
        const char* label;
        DruWeapon weapon;
        DruDefender defender;
        DruPlanContext context;
        int expected;
    } cases[] = {
        {"ranged engaged", druAttackPlanWeapon(false, 1), defender(0, 1), {0, true, false}, 3 - 1 - 2},
        {"ranged, defender engaged", druAttackPlanWeapon(false, 1), defender(0, 1), {0, false, true}, 0},
        {"ranged with aim modifier", druAttackPlanWeapon(false, 1), defender(0, 1), {-3, false, false}, -1},
        {"melee ignores engaged", druAttackPlanWeapon(true, 1), defender(1), {-3, true, true}, 2 - 1},
        {"melee unwieldy", druAttackPlanWeapon(true, 1, 4, 1, 2, {"unwieldy"}), defender(1), {}, 0},
        {"ranged unwieldy", druAttackPlanWeapon(false, 1, 4, 1, 2, {"Unwieldy"}), defender(0, 1), {}, 1},
        {"melee offensive both sides", druAttackPlanWeapon(true, 1, 4, 1, 2, {"Offensive"}), defender(1, 0, 0, 0, {}, {" offensive"}), {}, 3},
        {"ranged offensive counts nothing", druAttackPlanWeapon(false, 1, 4, 1, 2, {"Offensive"}), defender(0, 0, 0, 0, {}, {"Offensive"}), {}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildDruAttackPlan(druAttackPlanAttacker(2, 3), c.defender, c.weapon, c.context).hitMod, c.expected) << c.label;
}

TEST(DruAttackPlanBuild, WoundArmorAndDamageNumbers) {
    // Wound base is strength 5 minus durability 3, armor base is piercing 1 minus armor 2. A
    // negative base is kept as it is.
    const auto plain = buildDruAttackPlan(druAttackPlanAttacker(0, 0), defender(0, 0, 3, 2), druAttackPlanWeapon(true, 2, 5, 1, 4));
    EXPECT_EQ(plain.woundBase, 2);
    EXPECT_EQ(plain.woundCritBonus, 1);
    EXPECT_EQ(plain.armorBase, -1);
    EXPECT_EQ(plain.armorCritBonus, 1);
    EXPECT_EQ(plain.damageBase, 4);
    EXPECT_EQ(plain.damageCritBonus, 1);
    EXPECT_FALSE(plain.skipHitStage);
    EXPECT_FALSE(plain.fixed);
    EXPECT_FALSE(plain.hitCritThreshold || plain.woundCritThreshold || plain.armorCritThreshold);

    EXPECT_EQ(buildDruAttackPlan(druAttackPlanAttacker(0, 0), defender(), druAttackPlanWeapon(true, 1, 4, 1, 2, {" RENDING"})).armorCritBonus, 2);

    const auto swarm = buildDruAttackPlan(druAttackPlanAttacker(0, 0), defender(0, 0, 0, 0, {"Swarm"}), druAttackPlanWeapon(true, 1, 4, 1, 4));
    EXPECT_EQ(swarm.damageBase, 1);
    EXPECT_EQ(swarm.damageCritBonus, 0);
}

// Starts from default adjustments and lets the lambda change some of them, so the untouched fields
// show what an unset adjustment does.
template <class Edit>
DruAttackPlan::Adjustments by(Edit edit) {
    DruAttackPlan::Adjustments a;
    edit(a);
    return a;
}

TEST(DruAttackPlanAdjust, ModifiersAreAddedAndClamped) {
    DruAttackPlan plan;
    plan.attackCount = 10;
    plan.damageBase = 2;
    plan.hitCritThreshold = 10;

    // 10 + 5 is held to 12, and 10 - 20 on the next line to 1. Since adjusted returns a new plan,
    // the calls do not add up.
    EXPECT_EQ(plan.adjusted(by([](auto& a) { a.attacks = 5; })).attackCount, 12);
    EXPECT_EQ(plan.adjusted(by([](auto& a) { a.attacks = -20; })).attackCount, 1);
    EXPECT_EQ(plan.adjusted(by([](auto& a) { a.damage = -9; })).damageBase, 0);

    DruAttackPlan negative = plan;
    negative.damageBase = -1;
    EXPECT_EQ(negative.adjusted({}).damageBase, -1);  // damage 0 leaves it alone
    DruAttackPlan many = plan;
    many.attackCount = 30;
    EXPECT_EQ(many.adjusted({}).attackCount, 12);  // the clamp applies with 0 extra attacks

    const auto changed = plan.adjusted(by([](auto& a) {
        a.armor = 1;
        a.hit = -2;
        a.wound = 3;
        a.woundCritThreshold = 9;
        a.skipHitStage = true;
    }));
    EXPECT_EQ(changed.hitMod, -2);
    EXPECT_EQ(changed.woundBase, 3);
    EXPECT_EQ(changed.armorBase, 1);
    EXPECT_EQ(changed.hitCritThreshold, 10);  // kept when not given
    EXPECT_EQ(changed.woundCritThreshold, 9);
    EXPECT_FALSE(changed.armorCritThreshold);
    EXPECT_TRUE(changed.skipHitStage);
    // The explicit false overrides the true held by changed, so an adjustment can also bring the
    // hit stage back.
    EXPECT_FALSE(changed.adjusted(by([](auto& a) { a.skipHitStage = false; })).skipHitStage);
}

TEST(DruAttackPlanJson, KeysInOrderWithOptionalOnesOnlyWhenSet) {
    DruAttackPlan plan;
    plan.isMelee = false;
    plan.attackCount = 3;
    plan.woundCritThreshold = 10;
    // Comparing the dumped text pins the key order too: a JSON object with sorted keys would start
    // with armorBase. Unset thresholds and a false fixed leave no key.
    EXPECT_EQ(plan.toJson().dump(),
              R"({"isMelee":false,"attackCount":3,"hitMod":0,"skipHitStage":false,"woundBase":0,"woundCritBonus":1,)"
              R"("woundCritThreshold":10,"armorBase":0,"armorCritBonus":1,"damageBase":1,"damageCritBonus":1})");
    plan.fixed = true;
    EXPECT_EQ(plan.toJson().back(), true);
    EXPECT_TRUE(plan.toJson().contains("fixed"));
}

}  // namespace
}  // namespace tallyhorn
