// The attacker set and the short texts of a target's modifiers.

#include <gtest/gtest.h>

#include "core/dice/mathhammer_attackers.h"
#include "core/dice/mathhammer_config.h"
#include "core/dice/mathhammer_display.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

Selection unit(const std::string& id, const std::string& name) {
    Selection s;
    s.id = id;
    s.name = name;
    return s;
}

// Two calls with the same id and no weapons build equal attackers, which is how the tests offer a
// duplicate.
MathhammerAttacker attacker(const std::string& id, std::vector<Profile> weapons = {}, InsertionOrderedMap<int> counts = {}) {
    return MathhammerAttacker(std::move(counts), unit(id, "Unit " + id), std::move(weapons), CostNames{});
}

// add and remove report a refusal through their result: a repeated id, a sixth unit, an unknown id
// and the last remaining unit are turned down.
TEST(MathhammerAttackers, KeepsAtMostFiveDistinctAndNeverLosesTheLast) {
    MathhammerAttackers set;
    EXPECT_EQ(set.title(), "");
    EXPECT_TRUE(set.add(attacker("a")));
    EXPECT_FALSE(set.add(attacker("a")));
    EXPECT_EQ(set.title(), "Unit a");
    EXPECT_FALSE(set.remove("a"));
    for (const char* id : {"b", "c", "d", "e"}) EXPECT_TRUE(set.add(attacker(id)));
    EXPECT_FALSE(set.add(attacker("f")));
    EXPECT_EQ(set.units().size(), 5u);
    // The title names the first unit and counts the others, so five units read as one name and 4
    // more.
    EXPECT_EQ(set.title(), "Unit a + 4 more");
    EXPECT_EQ(set.allNames(), "Unit a, Unit b, Unit c, Unit d, Unit e");
    EXPECT_FALSE(set.remove("zz"));
    for (const char* id : {"b", "c", "d"}) EXPECT_TRUE(set.remove(id));
    EXPECT_EQ(set.title(), "Unit a + 1 more");
    EXPECT_TRUE(set.remove("a"));
    // With a, b, c and d gone, e is the only unit left and has to stay.
    EXPECT_FALSE(set.remove("e"));
    EXPECT_TRUE(set.contains("e"));
}

TEST(MathhammerAttackers, MergesWeaponsAndCountsByProfileKey) {
    const Profile bolt = test::ranged("Bolt rifle", "2", "3+", "4", "-1", "1");
    const Profile fist = test::melee("Power fist", "3", "3+", "8", "-2", "2");
    const std::string k = profileKey(bolt);
    // The rifle is passed twice to show that equal keys collapse, and "orphan" is a count whose
    // key belongs to none of the weapons.
    const MathhammerAttacker first = attacker("a", {bolt, bolt, fist}, {{k, 2}, {"orphan", 1}});
    EXPECT_EQ(first.weaponProfiles().size(), 2u);  // equal keys: the first kept
    EXPECT_EQ(first.profileCounts().size(), 2u);
    MathhammerAttackers set;
    set.add(first);
    set.add(attacker("b", {bolt}, {{k, 3}}));
    const auto weapons = set.weaponProfiles();
    // Both attackers carry the rifle, so the merged list holds it once, followed by the fist.
    ASSERT_EQ(weapons.size(), 2u);
    EXPECT_EQ(weapons[0].name, "Bolt rifle");
    const auto counts = set.profileCounts();
    // Counts under one key are added across attackers: 2 from the first and 3 from the second.
    EXPECT_EQ(*counts.find(k), 5);
    // A count without a weapon survives the merge, so the counts may hold keys that the weapon
    // list lacks.
    EXPECT_EQ(*counts.find("orphan"), 1);

    // Null groups are valid input and give an attacker with its id but no weapons or counts.
    const MathhammerAttacker empty = MathhammerAttacker::fromGrouped(unit("x", "X"), nullptr, nullptr, CostNames{});
    EXPECT_TRUE(empty.weaponProfiles().empty());
    EXPECT_TRUE(empty.profileCounts().empty());
    EXPECT_EQ(empty.id(), "x");
}

TEST(MathhammerDisplay, TargetModifierTexts) {
    using nlohmann::json;
    // Rolls are printed only when positive, so 0 and negative values leave no text, and a null
    // modifier counts as none. Types and conditions must match exactly: "Ranged" with a capital or
    // the unknown "s_ge_t" drops the bracket but keeps the modifier. A damage modifier of -2
    // stands for halving, while -3 is printed as a plain subtraction.
    struct {
        json target;
        const char* text;
    } cases[] = {
        {json::object(), ""},
        {{{"invulRanged", 0}, {"feelNoPain", 0}, {"damageModifier", 0}, {"hitModifier", nullptr}}, ""},
        {{{"invulRanged", -4}, {"invulMelee", -1}, {"feelNoPain", -2}, {"fnpMortal", -5}, {"fnpPsychic", -1}}, ""},
        {{{"invulRanged", 4}, {"feelNoPain", 5}}, "Invul vs Ranged 4+, FNP 5+"},
        {{{"invulMelee", 5}}, "Invul vs Melee 5+"},
        {{{"hitModifier", -1}, {"hitModifierType", "ranged"}}, "-1 to Hit (Ranged)"},
        {{{"hitModifier", -1}, {"hitModifierType", "Ranged"}}, "-1 to Hit"},
        {{{"woundModifier", -1}, {"woundModifierType", "melee"}, {"woundModifierCondition", "s_gte_t"}},
         "-1 to Wound (Melee, S \u2265 T)"},
        {{{"woundModifier", 1}, {"woundModifierCondition", "s_ge_t"}}, "+1 to Wound"},
        {{{"woundModifier", -1}, {"woundModifierCondition", "s_gt_t"}}, "-1 to Wound (S > T)"},
        {{{"woundModifier", 0}, {"woundModifierCondition", "s_gt_t"}}, ""},
        {{{"apModifier", -1}}, "-1 AP"},
        {{{"apModifier", -1}, {"apModifierType", "melee"}}, "-1 AP (Melee)"},
        {{{"damageModifier", -2}}, "Half Damage"},
        {{{"damageModifier", -3}}, "-3 Damage"},
        {{{"damageModifier", 2}}, "+2 Damage"},
        {{{"fnpMortal", 5}, {"fnpPsychic", 4}}, "FNP 5+ vs Mortal, FNP 4+ vs Psychic"},
    };
    for (const auto& c : cases) EXPECT_EQ(targetModifiersText(c.target), c.text) << c.target.dump();
    EXPECT_EQ(targetModifierParts(json{{"invulRanged", 4}, {"damageModifier", -2}}),
              (std::vector<std::string>{"Invul vs Ranged 4+", "Half Damage"}));
}

TEST(MathhammerConfigTest, TargetRecordDefaultsAndSimulationMap) {
    // The helper's record has no separate ranged save, mortal roll or modifier types, so these
    // checks read the defaults for absent keys.
    const TargetValues t = TargetValues::fromJson(test::target(10, 4, 2, 3));
    EXPECT_EQ(t.invulRanged, 0);
    EXPECT_EQ(t.fnpMortal, 0);
    EXPECT_EQ(t.hitModifierType, "all");
    EXPECT_EQ(t.woundModifierCondition, "always");
    EXPECT_EQ(t.keywords, std::vector<std::string>{"Infantry"});
    // The lower roll is the better one, but 0 or less means no roll: 5 and 6 give 5, while 0 and 6
    // give 6, and two absent rolls give 0.
    EXPECT_EQ(lowerPositiveRoll(5, 6), 5);
    EXPECT_EQ(lowerPositiveRoll(5, 4), 4);
    EXPECT_EQ(lowerPositiveRoll(0, 6), 6);
    EXPECT_EQ(lowerPositiveRoll(-1, 0), 0);

    MathhammerConfig c;
    c.indirectFire = 2;
    // The stored setting of 2 is passed on as 0 until the new rules are switched on, so a leftover
    // choice cannot affect the old ones.
    EXPECT_EQ(simulationModifiers(c, 0)["indirectFire"], 0);
    c.is11eRules = true;
    EXPECT_EQ(simulationModifiers(c, 5)["indirectFire"], 2);
    EXPECT_EQ(simulationModifiers(c, 5)["11e_rules"], true);
    // The second argument, not a field of the config, comes back as the global roll.
    EXPECT_EQ(simulationModifiers(c, 5)["globalFeelNoPain"], 5);
    int stored = 0;
    // Two of the 31 settings have a null storedKey, so code that walks this list has to test the
    // pointer before using it.
    for (const auto& k : mathhammerSettingKeys()) stored += k.storedKey != nullptr;
    EXPECT_EQ(mathhammerSettingKeys().size(), 31u);
    EXPECT_EQ(stored, 29);
}

}  // namespace
}  // namespace tallyhorn
