/*
 * Checks how a reference unit's JSON becomes a custom target, and how lists of reference units are
 * ordered and searched. The conversion picks one size option, takes the model count and points
 * from it, finds the stats of its main model and fills the remaining fields with neutral defaults.
 * The tests feed it complete units, small fragments that each exercise one fallback, and a second
 * form of the data built from profiles and option groups. The list functions are compared through
 * the joined ids of their results.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dice/reference_target.h"

namespace tallyhorn {
namespace {

using nlohmann::ordered_json;

// The two size options add up to 1 + 9 = 10 and 1 + 4 = 5 models. Numbers appear both as text and
// as JSON numbers, and the second option says "Troopers" where the stat line says "Trooper", so
// the conversion has to cope with both.
ordered_json twoSizeSquad() {
    return ordered_json::parse(R"({
      "datasheet": {"name": "Squad"},
      "miniatures": [
        {"name": "Sergeant", "T": "4", "W": "3", "Sv": "3+"},
        {"name": "Trooper", "T": "T5", "W": "2", "Sv": "4+"}
      ],
      "invulnerableSaves": [{"save": "5+"}, {"save": "4+"}],
      "keywords": ["Infantry", "", "Imperium"],
      "unitComposition": [
        {"miniatures": [{"name": "Sergeant", "min": 1}, {"name": "Trooper", "min": 9}], "points": "180"},
        {"miniatures": [{"name": "Sergeant", "min": 1}, {"name": "Troopers", "min": "4"}], "points": 90}
      ]
    })");
}

TEST(ReferenceUnitToCustomTarget, SmallestSizeOptionAndItsMainModelsStats) {
    const ordered_json t = referenceUnitToCustomTarget("Squad", twoSizeSquad());
    // The 5-model option wins, with its 90 points. Its largest group is the troopers, so their
    // line supplies toughness 5, wounds 2 and save 4 rather than the sergeant's. The invulnerable
    // save is the first one listed, 5, not the better 4, and the blank keyword is dropped.
    const ordered_json expected = ordered_json::parse(R"({
      "name": "Squad", "number": 5, "toughness": 5, "wounds": 2, "save": 4, "invul": 5,
      "invulRanged": 0, "invulMelee": 0, "feelNoPain": 0, "fnpMortal": 0, "fnpPsychic": 0,
      "points": 90, "damageModifier": 0, "hitModifierOption": "none", "woundModifierOption": "none",
      "apModifierOption": "none", "keywords": ["Infantry", "Imperium"]
    })");
    EXPECT_EQ(t, expected);
    EXPECT_EQ(t.dump(), expected.dump());   // the same key order
}

TEST(ReferenceUnitToCustomTarget, FieldRules) {
    struct Case {
        const char* what;
        const char* details;
        const char* key;
        ordered_json value;
    };
    // Each fragment leaves out nearly everything, so the expected value shows a parsing rule or a
    // default. Invulnerable saves of 1+ and 7+ become 0, meaning none. In the last case the option
    // with 0 models is passed over, otherwise its 50 points would appear; the chosen option's
    // points are not a number and become 0.
    const Case cases[] = {
        {"T8 reads as 8", R"({"miniatures": [{"name": "Tank", "toughness": "T8"}]})", "toughness", 8},
        {"save without digits", R"({"miniatures": [{"name": "A", "T": "4", "Sv": "-"}]})", "save", 6},
        {"invulnerable 7+", R"({"invulnerableSaves": [{"value": "7+"}]})", "invul", 0},
        {"invulnerable 1+", R"({"invulnerableSaves": [{"invulnerableSave": "1+"}]})", "invul", 0},
        {"invulnerable 4+", R"({"invulnerableSaves": [{"value": "4+"}]})", "invul", 4},
        {"no stats at all", R"({})", "wounds", 1},
        {"datasheet line when no model has stats", R"({"miniatures": [{"name": "X"}], "datasheet": {"W": "12"}})", "wounds", 12},
        {"keys in another case", R"({"miniatures": [{"name": "A", "T": "3", "WOUNDS": "4"}]})", "wounds", 4},
        {"missing min counts 1", R"({"unitComposition": [{"miniatures": [{"name": "A"}, {"name": "B", "min": 2}]}]})",
         "number", 3},
        {"no composition", R"({"unitComposition": []})", "number", 1},
        {"points of the smallest option", R"({"unitComposition": [{"miniatures": [{"min": 0}], "points": 50},
                                             {"miniatures": [{"min": 3}], "points": "abc"}]})",
         "points", 0},
    };
    for (const Case& c : cases) {
        const ordered_json t = referenceUnitToCustomTarget("Unit", ordered_json::parse(c.details));
        // The target is const, so the subscript cannot insert a missing key; the key has to be in
        // the result already.
        EXPECT_EQ(t[c.key], c.value) << c.what;
    }
}

TEST(ReferenceUnitToCustomTarget, StatBlocksAndOptionGroupsStandInForModelLines) {
    // The catalogue-derived reference's form: "Unit" stat blocks inside option groups.
    const ordered_json details = ordered_json::parse(R"({
      "name": "Squad", "points": 80,
      "profiles": [{"name": "Rule", "typeName": "Abilities", "characteristics": [{"name": "Description", "value": "x"}]}],
      "optionGroups": [{"name": "Troopers", "min": 5, "options": [
        {"name": "Sergeant", "profiles": [{"name": "Sergeant", "typeName": "Unit",
          "characteristics": [{"name": "T", "value": "4"}, {"name": "SV", "value": "3+"}, {"name": "W", "value": "2"}]}]}]}]
    })");
    const ordered_json t = referenceUnitToCustomTarget("Squad", details);
    // The count comes from the group's min, as the option inside it has none. The stats come from
    // the "Unit" profile, and the "Abilities" profile is not taken for a stat line.
    EXPECT_EQ(t["number"], 5);
    EXPECT_EQ(t["toughness"], 4);
    EXPECT_EQ(t["wounds"], 2);
    EXPECT_EQ(t["save"], 3);
    EXPECT_EQ(t["points"], 80);
}

TEST(ReferenceUnitToCustomTarget, LongNamesKeepTwentyCharacters) {
    EXPECT_EQ(referenceUnitToCustomTarget("Abcdefghijklmnopqrstuvwxy", {})["name"], "Abcdefghijklmnopqrst");
    // The limit counts characters, not bytes. The first letter takes two bytes in UTF-8, so a cut
    // after 20 bytes would lose the final t.
    EXPECT_EQ(referenceUnitToCustomTarget("Åbcdefghijklmnopqrstuvwxy", {})["name"], "Åbcdefghijklmnopqrst");
}

TEST(ReferenceUnits, OpponentFactionFirstThenNonLegendsBeforeLegends) {
    const std::vector<ReferenceTargetUnit> units = {
        {"a", "Alpha", true}, {"b", "Bravo", false}, {"c", "Charlie", false}, {"d", "Delta", true}, {"e", "Echo", false}};
    auto ids = [](const std::vector<ReferenceTargetUnit>& list) {
        std::string s;
        for (const auto& u : list) s += u.id;
        return s;
    };
    // The Legends flag weighs more than the faction: d is in the opponent's list, yet it comes
    // after b and c and only moves ahead of a. Within each group the input order is kept.
    EXPECT_EQ(ids(orderReferenceUnits(units, {"e", "d"})), "ebcda");
    EXPECT_EQ(ids(orderReferenceUnits(units, {})), "bcead");
    // The search trims the text and ignores case. An empty text matches all five units in their
    // given order, and a result is cut off at 60 units.
    EXPECT_EQ(ids(matchReferenceUnits(units, "  ALP ")), "a");
    EXPECT_EQ(ids(matchReferenceUnits(units, "")), "abcde");
    std::vector<ReferenceTargetUnit> many(100, {"x", "Same", false});
    EXPECT_EQ(matchReferenceUnits(many, "same").size(), 60u);
}

}  // namespace
}  // namespace tallyhorn
