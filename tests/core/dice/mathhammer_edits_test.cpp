/*
 * Exercises the path from what a user types to the weapon profile the calculator works on. Input
 * is validated, brought into its printed form and stored under a profile key, where a value equal
 * to the printed one removes the edit. Added keywords follow a similar route, with duplicates
 * matched regardless of case, spaces and hyphens. The edits are then applied to copies of the
 * profiles, which the last test follows into the simulation's input together with the keys of
 * their sources.
 */
#include <gtest/gtest.h>

#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_edits.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/dice/mathhammer_settings.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::melee;
using test::ranged;

// Messages are compared in full, so a changed wording in the validator has to be repeated in these
// constants.
const std::string kAttacksWhole = "A (Attacks) must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)";
const std::string kDamageWhole = "D (Damage) must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)";
const std::string kWs = "WS must be 2+, 3+, 4+, 5+, 6+ or just 2-6";
const std::string kS = "S (Strength) must be an integer between 1 and 40";
const std::string kRange = "Range must be an integer between 1 and 99 (inches), or \"Melee\"";

// An empty optional means the input is accepted; otherwise it holds the exact message to show.
TEST(ValidateCharacteristicInput, MessagesOfEachCharacteristic) {
    struct Case {
        const char* name;
        const char* input;
        std::optional<std::string> error;
    };
    // Dice need a capital D and no negative modifier, so "d6" and "D6-1" get the general message.
    // Notation with a number out of bounds gets a specific one: D21 has too many sides and D6+21
    // too large a modifier. Bounds are inclusive, so 40 passes and 41 fails, and a number too long
    // for an integer is rejected like other bad input.
    const Case cases[] = {
        {"A", "d6", kAttacksWhole},
        {"A", "D21", std::string("A (Attacks): Die sides must be between 1 and 20 (e.g., D6, D3, D12)")},
        {"A", "D6+21", std::string("A (Attacks): Modifier must be between +1 and +20")},
        {"A", "D0", std::string("A (Attacks): Die sides must be between 1 and 20 (e.g., D6, D3, D12)")},
        {"A", "2D6+1", std::nullopt},
        {"A", "D3", std::nullopt},
        {"A", "40", std::nullopt},
        {"A", "41", kAttacksWhole},
        {"A", "", kAttacksWhole},
        {"D", "D6-1", kDamageWhole},
        {"D", "D21", std::string("D (Damage): Die sides must be between 1 and 20 (e.g., D6, D3, D12)")},
        {"D", "D6+21", std::string("D (Damage): Modifier must be between +1 and +20")},
        {"D", "99999999999999999999", kDamageWhole},
        {"S", "0", kS},
        {"S", "41", kS},
        {"S", "", kS},
        {"S", "40", std::nullopt},
        {"WS", "1", kWs},
        {"WS", "7", kWs},
        {"WS", "4++", kWs},
        {"WS", "4+", std::nullopt},
        {"BS", "3", std::nullopt},
        {"BS", "x", std::string("BS must be 2+, 3+, 4+, 5+, 6+ or just 2-6")},
        {"AP", "-40", std::nullopt},
        {"AP", "41", std::string("AP must be an integer between -40 and 40")},
        {"Range", "100", kRange},
        {"Range", "0", kRange},
        {"Range", "24\"", std::nullopt},
        {"Range", "MELEE", std::nullopt},
        {"Keywords", "", std::string("Value cannot be empty")},
        {"Keywords", "Heavy", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validateCharacteristicInput(c.name, c.input), c.error) << c.name << " " << c.input;
}

TEST(ProcessCharacteristicValue, PrintedForms) {
    struct Case {
        const char* name;
        const char* input;
        const char* stored;
    };
    // Typed values gain the sign or mark that profiles print: a skill of 3 becomes 3+, an AP of 2
    // becomes -2, and a range of 24 gets the inch mark. Values already in that form stay as they
    // are, and an AP of 0 gets no minus.
    const Case cases[] = {
        {"BS", "3", "3+"}, {"WS", "4+", "4+"}, {"AP", "2", "-2"}, {"AP", "0", "0"}, {"AP", "-1", "-1"},
        {"Range", "MELEE", "Melee"}, {"Range", "24", "24\""}, {"Range", "12\"", "12\""}, {"A", "D6+1", "D6+1"},
        {"S", " 5 ", "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(processCharacteristicValue(c.name, c.input), c.stored) << c.name << " " << c.input;
}

TEST(StoreCharacteristicEdit, SavingThePrintedValueRemovesTheEdit) {
    const Profile rifle = ranged("Rifle", "2", "4+", "4", "-1", "1", "-", "24\"");
    std::map<std::string, std::string> edits;
    // The result tells whether an edit is stored afterwards. Input must go through
    // processCharacteristicValue first, since "3" would never equal a printed "3+".
    EXPECT_TRUE(storeCharacteristicEdit(edits, rifle, "BS", processCharacteristicValue("BS", "3")));
    EXPECT_EQ(edits.at(profileKey(rifle) + "::BS"), "3+");
    // Typing 4 gives the printed 4+, so the earlier edit is erased and not kept as an edit without
    // effect.
    EXPECT_FALSE(storeCharacteristicEdit(edits, rifle, "BS", processCharacteristicValue("BS", "4")));
    EXPECT_TRUE(edits.empty());
    // A range printed with the inch mark is offered bare, and saving it stores nothing.
    EXPECT_EQ(characteristicDialogValue("Range", "24\""), "24");
    // Text without an inch mark is offered unchanged.
    EXPECT_EQ(characteristicDialogValue("Range", "Melee"), "Melee");
    EXPECT_FALSE(storeCharacteristicEdit(edits, rifle, "Range", processCharacteristicValue("Range", "24")));
    // A characteristic the profile lacks prints "-": any value is an edit.
    EXPECT_TRUE(storeCharacteristicEdit(edits, rifle, "Ld", "6+"));
}

TEST(WeaponKeywords, SameKeywordIsNotAddedTwiceAndTheLastRemovalDropsTheEntry) {
    std::map<std::string, std::vector<std::string>> added;
    EXPECT_TRUE(addWeaponKeyword(added, "k", "Twin-Linked"));
    // Case, hyphens and spaces do not make a keyword different, and the spelling added first is
    // the one kept.
    EXPECT_FALSE(addWeaponKeyword(added, "k", "twin linked"));
    EXPECT_FALSE(addWeaponKeyword(added, "k", "TwinLinked"));
    EXPECT_EQ(added.at("k"), std::vector<std::string>{"Twin-Linked"});
    EXPECT_TRUE(addWeaponKeyword(added, "k", "Lethal Hits"));
    EXPECT_TRUE(removeWeaponKeyword(added, "k", "Lethal Hits"));
    EXPECT_TRUE(removeWeaponKeyword(added, "k", "Twin-Linked"));
    // An empty list must not stay behind under the key, so the entry itself is erased with its
    // last keyword.
    EXPECT_EQ(added.count("k"), 0u);
    // Removing from a key that is gone is harmless and reports that nothing changed.
    EXPECT_FALSE(removeWeaponKeyword(added, "k", "Twin-Linked"));
}

TEST(WeaponKeywords, RowHidesAddedKeywordsThatArePrinted) {
    EXPECT_TRUE(printedKeywordList("-").empty());
    EXPECT_TRUE(printedKeywordList("").empty());
    // A dash stands for no keywords, both alone and as an item inside a list.
    EXPECT_EQ(printedKeywordList("Assault, -, Heavy"), (std::vector<std::string>{"Assault", "Heavy"}));
    // "lethal-hits" matches the printed "Lethal Hits" and is hidden, so the row shows only
    // Torrent.
    EXPECT_EQ(rowAddedKeywords({"Lethal Hits", "Heavy"}, {"lethal-hits", "Torrent"}), std::vector<std::string>{"Torrent"});
}

const WeaponKeywordDefinition& definitionOf(const std::string& name) {
    for (const WeaponKeywordDefinition& s : MathhammerKeywords::catalogue())
        if (s.name == name) return s;
    // Throwing makes a misspelt or missing name fail the test at the lookup.
    throw std::runtime_error("no keyword " + name);
}

TEST(KeywordPrompt, ChoicesGiveTheKeywordText) {
    KeywordPromptChoices c = KeywordPromptChoices::initialFor(definitionOf("Sustained Hits"));
    // Mode 1 limits the keyword to targets with the chosen tags, so it cannot be added until at
    // least one tag is picked.
    c.restrictionMode = 1;
    EXPECT_FALSE(c.canAdd());
    c.toggleTag("Monster");
    c.toggleTag("Infantry");
    EXPECT_TRUE(c.canAdd());
    // Tags are written in capitals and joined by a slash, here in the order they were toggled.
    EXPECT_EQ(c.format(definitionOf("Sustained Hits")), "Sustained Hits 1: MONSTER/INFANTRY");
    // Switching back to any target keeps the chosen tags but writes the bare text.
    c.restrictionMode = 0;
    EXPECT_EQ(c.format(definitionOf("Sustained Hits")), "Sustained Hits 1");
    c.restrictionMode = 2;
    // Mode 2 reverses the restriction with one "non-" in front of the whole list, using the tags
    // kept from before.
    EXPECT_EQ(c.format(definitionOf("Sustained Hits")), "Sustained Hits 1: non-MONSTER/INFANTRY");

    KeywordPromptChoices anti = KeywordPromptChoices::initialFor(definitionOf("Anti"));
    // Anti starts at 4, which appears as "4+" after the chosen keyword; that keyword keeps its own
    // capitals, unlike the restriction tags.
    EXPECT_EQ(anti.value, 4);
    anti.antiKeyword = "Vehicle";
    EXPECT_EQ(anti.format(definitionOf("Anti")), "Anti-Vehicle 4+");
}

TEST(KeywordPrompt, ChipLabelsAndWhichEntriesPrompt) {
    EXPECT_EQ(keywordCatalogueChipLabel(definitionOf("Anti")), "Anti-X N+");
    EXPECT_EQ(keywordCatalogueChipLabel(definitionOf("Melta")), "Melta N");
    EXPECT_EQ(keywordCatalogueChipLabel(definitionOf("Twin-Linked")), "Twin-Linked");
    EXPECT_FALSE(keywordNeedsPrompt(definitionOf("Twin-Linked")));
    // A number is not the only reason to prompt: Lethal Hits takes none and still asks.
    EXPECT_TRUE(keywordNeedsPrompt(definitionOf("Lethal Hits")));
    EXPECT_TRUE(keywordNeedsPrompt(definitionOf("Melta")));
}

TEST(EditedProfileCopy, EditsAndAddedKeywordsAreAppliedToACopy) {
    const Profile rifle = ranged("Rifle", "2", "3+", "4", "-1", "1", "Assault, Twin-linked");
    const std::string key = profileKey(rifle);
    const std::map<std::string, std::string> edits{{key + "::A", "D6"}};
    // The first added keyword is already printed in another spelling, so only the second may end
    // up in the copy.
    const std::map<std::string, std::vector<std::string>> added{{key, {"twin linked", "Lethal Hits"}}};
    const Profile copy = editedProfileCopy(rifle, edits, added);
    // The source profile must stay untouched, because its key is what the stored edits refer to.
    EXPECT_EQ(rifle.characteristics[1].value, "2");
    ASSERT_EQ(copy.characteristics.size(), rifle.characteristics.size());
    EXPECT_EQ(copy.characteristics[1].value, "D6");
    // Only values that differ from the print are marked: A was edited, while BS at index 2 was
    // not.
    EXPECT_TRUE(copy.characteristics[1].isModified);
    EXPECT_FALSE(copy.characteristics[2].isModified);
    EXPECT_EQ(copy.characteristics.back().name, "Keywords");
    EXPECT_EQ(copy.characteristics.back().value, "Assault, Twin-linked, Lethal Hits");
    EXPECT_TRUE(copy.characteristics.back().isModified);

    // A profile without "Keywords" gets one at the end.
    Profile bare = test::weapon("Claw", {{"Range", "Melee"}, {"A", "3"}});
    const Profile withKeyword = editedProfileCopy(bare, {}, {{profileKey(bare), {"Lance"}}});
    ASSERT_EQ(withKeyword.characteristics.size(), 3u);
    EXPECT_EQ(withKeyword.characteristics[2].name, "Keywords");
    EXPECT_EQ(withKeyword.characteristics[2].value, "Lance");
}

TEST(MonteCarloModifiers, ThirtyKeysInOrderAndNoIndirectFireOutsideTheNewRules) {
    MathhammerSettings s;
    s.indirectFire = 2;
    s.globalFeelNoPain = 5;
    const auto m = monteCarloModifiers(s, false);
    // The first key shows that insertion order is kept: sorted by name, "11e_rules" would come
    // before "hitModifier".
    ASSERT_EQ(m.size(), 30u);
    EXPECT_EQ(m.begin().key(), "hitModifier");
    EXPECT_EQ((--m.end()).key(), "indirectFire");
    EXPECT_EQ(m["indirectFire"], 0);
    EXPECT_EQ(m["11e_rules"], false);
    EXPECT_EQ(m["globalFeelNoPain"], 5);
    EXPECT_FALSE(m.contains("isRanged"));
    EXPECT_EQ(monteCarloModifiers(s, true)["indirectFire"], 2);
}

TEST(MonteCarloInputs, CountedWeaponsOfTheTypeWithTheirSourceKeys) {
    MathhammerCalculation calc;
    const Profile rifle = ranged("Rifle", "2", "3+", "4", "-1", "1");
    const Profile pistol = ranged("Pistol", "1", "3+", "4", "0", "1", "Pistol", "12\"");
    const Profile sword = melee("Sword", "3", "3+", "4", "0", "1");
    Selection sel;
    sel.id = "u";
    InsertionOrderedMap<int> counts;
    // Only the rifle gets a count; the pistol and the sword are left without one on purpose.
    counts.set(profileKey(rifle), 5);
    ASSERT_TRUE(calc.attackers.add(MathhammerAttacker(counts, sel, {rifle, pistol, sword}, CostNames{})));
    calc.applyAttackers();
    calc.modifiedCharacteristics[profileKey(rifle) + "::A"] = "3";
    auto in = calc.monteCarloInputs();
    ASSERT_TRUE(in);
    // The pistol is included although it has no count, and the sword is left out because the
    // calculation is set to ranged.
    ASSERT_EQ(in->profiles.size(), 2u);
    EXPECT_EQ(in->profiles[0].characteristics[1].value, "3");
    // sourceKeys runs parallel to profiles and holds the key of the printed weapon.
    EXPECT_EQ(in->sourceKeys[0], profileKey(rifle));
    // A profile key depends on the characteristics, so the copy with 3 attacks has a key of its
    // own; this map leads from it back to the rifle.
    EXPECT_EQ(in->originalProfileKeys.at(profileKey(in->profiles[0])), profileKey(rifle));

    calc.excludedProfileKeys = {profileKey(rifle), profileKey(pistol)};
    // With both ranged weapons excluded there is nothing to simulate, and the result is empty
    // instead of a record without profiles.
    EXPECT_FALSE(calc.monteCarloInputs());
    // The exclusions stay in place but name only ranged weapons, so the sword is still available
    // for melee.
    calc.isRanged = false;
    in = calc.monteCarloInputs();
    ASSERT_TRUE(in);
    ASSERT_EQ(in->profiles.size(), 1u);
    EXPECT_EQ(in->profiles[0].name, "Sword");
}

}  // namespace
}  // namespace tallyhorn
