// The player's modifiers, the stored target form and one weapon calculation.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/drumvale/combat/dru_calculator.h"

namespace tallyhorn {
namespace {

using OJson = nlohmann::ordered_json;

// Checks the step from user input to a computed weapon attack. Modifiers are read from JSON and
// counted, then computeDruCalc turns stats, weapon, keywords and modifiers into a plan, a roll
// table and a damage distribution. The expected plan values are written as sums of their parts, so
// each term can be traced back to the two input builders. The last tests cover the stored target:
// what its JSON holds, which targets are refused on reading and how one is made from a defender.
TEST(DruCalcModifiersTest, DefaultsAndTheirJson) {
    const DruCalcModifiers defaults;
    EXPECT_EQ(defaults.activeCount(true), 0);
    EXPECT_EQ(defaults.activeCount(false), 0);
    EXPECT_TRUE(defaults.isDefault());
    EXPECT_EQ(defaults.toJson().dump(),
              R"({"hit":0,"wound":0,"armor":0,"attacks":0,"damage":0,"autoHit":false,"engaged":false,)"
              R"("overwatch":false,"fog":false,"hitCritOn":12,"woundCritOn":12,"armorCritOn":12})");
    EXPECT_EQ(DruCalcModifiers::fromJson(defaults.toJson()), defaults);
}

TEST(DruCalcModifiersTest, ReadingIsDefensive) {
    // Starts from the defaults and applies one edit, so an expected value names just the fields
    // that the JSON is able to change.
    const auto with = [](auto edit) {
        DruCalcModifiers m;
        edit(m);
        return m;
    };
    // A bad field falls back alone and does not spoil its neighbours. A crit value of 5 is raised
    // to 7 and 20 ends at 12, while 9.5 and "8" are not integers and leave 12. Flags need a real
    // boolean, so "true" and 1 stay false. In the fourth case 1.5 and "3" are ignored, but -2 and
    // 2 are taken.
    struct {
        const char* json;
        DruCalcModifiers expected;
    } cases[] = {
        {R"({"hitCritOn":5})", with([](auto& m) { m.hitCritOn = 7; })},
        {R"({"hitCritOn":20,"woundCritOn":9.5,"armorCritOn":"8"})", {}},
        {R"({"autoHit":"true","engaged":1,"fog":true})", with([](auto& m) { m.fog = true; })},
        {R"({"hit":1.5,"wound":-2,"attacks":"3","damage":2})", with([](auto& m) { m.wound = -2; m.damage = 2; })},
        {R"([1,2])", {}},
        {R"({"armorCritOn":10,"hitCritOn":7})", with([](auto& m) { m.hitCritOn = 7; m.armorCritOn = 10; })},
    };
    for (const auto& c : cases) EXPECT_EQ(DruCalcModifiers::fromJson(OJson::parse(c.json)), c.expected) << c.json;
}

TEST(DruCalcModifiersTest, ActiveCountLeavesRangedFlagsOutOfMeleeAttacks) {
    DruCalcModifiers m;
    m.engaged = true;
    m.overwatch = true;
    m.fog = true;
    EXPECT_EQ(m.activeCount(false), 0);
    EXPECT_EQ(m.activeCount(true), 3);
    EXPECT_FALSE(m.isDefault());
    m.hit = -1;
    m.autoHit = true;
    m.woundCritOn = 10;
    // The hit modifier, autoHit and the changed wound crit value make three; the ranged flags set
    // above still do not count here.
    EXPECT_EQ(m.activeCount(false), 3);
}

// The stat order is martial, aim, dodge, durability, armor, health. This gives a hit modifier of 3
// - 1 = 2 from the two Martial values, a wound base of 4 - 1 = 3 from Strength and Durability, and
// an armor base of 1 - 3 = -2 from Piercing and Armor. Tests below rely on these numbers.
DruCalcInput meleeInput() {
    DruCalcInput input;
    input.attackerStats = {3, 2, 0, 0, 0, 3};
    input.weapon = DruCalcWeapon::fromCharacteristics(
        "Axe", {{"Range", "Melee"}, {"Attacks", "3"}, {"Strength", "4"}, {"Piercing", "1"}, {"Damage", "2"}}, "Melee Weapons");
    input.defenderStats = {1, 0, 0, 1, 3, 4};
    input.defenderStats.health = 0;
    return input;
}

DruCalcInput rangedInput() {
    DruCalcInput input = meleeInput();
    input.weapon = DruCalcWeapon::fromCharacteristics(
        "Bow", {{"Range", "24"}, {"Attacks", "2"}, {"Strength", "3"}, {"Piercing", "0"}, {"Damage", "1"}}, "Ranged Weapons");
    // Ranged attacks set Aim against Dodge, so the hit modifier without penalties is 2 - 1 = 1.
    input.defenderStats.dodge = 1;
    return input;
}

TEST(DruComputeCalc, RangedPenaltiesAddUpAndSkipMeleeAttacks) {
    // Engaged costs 2, overwatch and fog cost 3 together, and all three cost 5, so the penalties
    // add up.
    struct {
        const char* label;
        bool engaged, overwatch, fog;
        int rangedHit;
    } cases[] = {
        {"none", false, false, false, 2 - 1},
        {"engaged", true, false, false, 2 - 1 - 2},
        {"overwatch and fog", false, true, true, 2 - 1 - 3},
        {"all three", true, true, true, 2 - 1 - 5},
    };
    const int meleeHit = computeDruCalc(meleeInput()).plan.hitMod;
    EXPECT_EQ(meleeHit, 3 - 1);
    for (const auto& c : cases) {
        auto ranged = rangedInput();
        auto melee = meleeInput();
        for (auto* input : {&ranged, &melee}) {
            input->modifiers.engaged = c.engaged;
            input->modifiers.overwatch = c.overwatch;
            input->modifiers.fog = c.fog;
        }
        EXPECT_EQ(computeDruCalc(ranged).plan.hitMod, c.rangedHit) << c.label;
        // The whole plan is compared, so a ranged flag may not change any part of a melee attack.
        EXPECT_EQ(computeDruCalc(melee).plan, computeDruCalc(meleeInput()).plan) << c.label;
    }
}

TEST(DruComputeCalc, HealthOfBothSides) {
    // The defender's health 0 is computed as 1: every pierced attack destroys it.
    const auto result = computeDruCalc(meleeInput());
    EXPECT_EQ(result.health, 1);
    EXPECT_NEAR(result.distribution.destroy, 1.0 - result.distribution.pmf[0], 1e-12);

    // A swarm attacker with 6 attacks and health 3: 5 damage taken leaves 1 health (2 taken),
    // -2 counts as none.
    struct {
        int taken;
        int attacks;
    } cases[] = {{5, 6 - 4}, {-2, 6}, {1, 6 - 2}, {2, 6 - 4}};
    // Each point of damage taken costs this attacker two attacks: 1 taken leaves 4 of 6, and 2
    // taken leaves 2. Taking 5 gives the same 2, since the damage counted stops one short of full
    // health.
    for (const auto& c : cases) {
        auto input = meleeInput();
        input.attackerKeywords = {"Swarm"};
        input.weapon.attacks = 6;
        input.damageTaken = c.taken;
        EXPECT_EQ(computeDruCalc(input).plan.attackCount, c.attacks) << c.taken;
    }
}

TEST(DruComputeCalc, ModifiersReachThePlan) {
    auto input = meleeInput();
    input.modifiers.hit = 1;
    input.modifiers.wound = -1;
    input.modifiers.armor = 2;
    // 3 attacks plus 20 would be 23; the plan stops at 12.
    input.modifiers.attacks = 20;
    input.modifiers.damage = 1;
    input.modifiers.autoHit = true;
    input.modifiers.hitCritOn = 12;
    input.modifiers.woundCritOn = 11;
    input.modifiers.armorCritOn = 3;  // out of range: held at 7
    const auto plan = computeDruCalc(input).plan;
    EXPECT_EQ(plan.hitMod, 3 - 1 + 1);
    EXPECT_EQ(plan.woundBase, 4 - 1 - 1);
    EXPECT_EQ(plan.armorBase, 1 - 3 + 2);
    EXPECT_EQ(plan.attackCount, 12);
    EXPECT_EQ(plan.damageBase, 3);
    EXPECT_TRUE(plan.skipHitStage);
    // A crit value of 12 is the normal case and is carried as an empty threshold, not as the
    // number 12.
    EXPECT_FALSE(plan.hitCritThreshold);
    EXPECT_EQ(plan.woundCritThreshold, 11);
    EXPECT_EQ(plan.armorCritThreshold, 7);

    // Against a swarm the damage modifier changes nothing.
    auto swarm = meleeInput();
    // The leading space and the capitals must not keep the keyword from matching.
    swarm.defenderKeywords = {" SWARM"};
    const auto base = computeDruCalc(swarm);
    swarm.modifiers.damage = 2;
    EXPECT_EQ(computeDruCalc(swarm).plan, base.plan);
    // The weapon's Damage is 2, but against a swarm the base is 1.
    EXPECT_EQ(base.plan.damageBase, 1);
}

TEST(DruComputeCalc, ResultCarriesTheTableAndDistributionOfItsPlan) {
    const auto result = computeDruCalc(rangedInput());
    EXPECT_EQ(result.stages[0].mod, result.plan.hitMod);
    // The health passed here is 1 because the input's health of 0 is computed as 1.
    EXPECT_EQ(result.distribution.pmf, computeDamageDistribution(result.plan, 1).pmf);
}

TEST(DruCalcTargetJson, RoundTripAndOptionalKeys) {
    DruCalcTarget target;
    target.id = "unit:e1";
    target.name = "Brute";
    target.kind = DruCalcTargetKind::picked;
    target.stats = DruStatLine{2, 0, 1, 3, 4, 5};
    target.keywords = {"Beast"};
    target.meleeWeaponKeywords = {"Offensive"};
    target.points = 40;
    target.faction = "Wilds";
    const auto json = target.toJson();
    // The text comparison also fixes the key order. Unset optional fields such as the category are
    // left out, not written as null.
    EXPECT_EQ(json.dump(),
              R"({"id":"unit:e1","name":"Brute","kind":"picked","martial":2,"dodge":1,"durability":3,"armor":4,)"
              R"("health":5,"keywords":["Beast"],"meleeWeaponKeywords":["Offensive"],"points":40,"faction":"Wilds"})");
    auto back = DruCalcTarget::fromJson(json);
    ASSERT_TRUE(back);
    target.stats.aim = 0;  // a stored target has no aim
    EXPECT_EQ(*back, target);
}

TEST(DruCalcTargetJson, InvalidTargetsAreDropped) {
    // Reasons in order: a preset is not read back, the id is empty, the name is not text, the kind
    // is unknown, the id is missing, and the last two are not objects.
    for (const char* json : {R"({"id":"p","name":"P","kind":"preset"})", R"({"id":"","name":"E","kind":"custom"})",
                             R"({"id":"n","name":5,"kind":"custom"})", R"({"id":"k","name":"K","kind":"other"})",
                             R"({"name":"K","kind":"custom"})", R"("custom")", R"(null)"})
        EXPECT_FALSE(DruCalcTarget::fromJson(OJson::parse(json))) << json;

    // Bad optional fields cost only themselves, not the target. The points 12.0 are not an integer
    // and the entryId is not text, so both stay unset. A negative health and a Martial given as
    // text leave the default line, and keywords that are not text are turned into text.
    const auto loose = DruCalcTarget::fromJson(OJson::parse(
        R"({"id":"c","name":"C","kind":"custom","points":12.0,"health":-4,"martial":"3","keywords":["A",2,true],)"
        R"("meleeWeaponKeywords":"x","entryId":4,"category":"Elite"})"));
    ASSERT_TRUE(loose);
    EXPECT_FALSE(loose->points);
    EXPECT_EQ(loose->stats, DruStatLine{});
    EXPECT_EQ(loose->keywords, (std::vector<std::string>{"A", "2", "true"}));
    EXPECT_TRUE(loose->meleeWeaponKeywords.empty());
    EXPECT_FALSE(loose->entryId);
    EXPECT_EQ(loose->category, "Elite");
}

TEST(DruCalcTargetTest, FromDefenderAndKeywords) {
    DruCalcDefender defender{"Drake", {1, 0, 2, 3, 4, 8}, {" Flying", "Beast"}, {"Offensive"}};
    DruCalcTarget::PickedFrom from;
    from.category = "Monster";
    from.entryId = "e9";
    from.points = 90;
    const auto target = DruCalcTarget::fromDefender(defender, from);
    // The id is built from the entry id with the prefix "unit:".
    EXPECT_EQ(target.id, "unit:e9");
    EXPECT_EQ(target.kind, DruCalcTargetKind::picked);
    EXPECT_EQ(target.name, "Drake");
    EXPECT_EQ(target.stats, defender.stats);
    EXPECT_EQ(target.points, 90);
    EXPECT_FALSE(target.faction);
    // Matches although the stored keyword is " Flying" with a leading space.
    EXPECT_TRUE(target.isFlying());
    EXPECT_TRUE(target.hasKeyword("BEAST"));
    EXPECT_FALSE(target.hasKeyword("swarm"));
}

}  // namespace
}  // namespace tallyhorn
