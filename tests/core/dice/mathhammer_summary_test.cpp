/*
 * Checks the text export of a calculation against exact strings, rows and cells. The fixture loads
 * the attackers, applies them, hides the built-in targets and adds one custom target. A test then
 * edits the settings, edits, exclusions or chosen variants held in that shared calculation and
 * reads the export functions, which take all their input from it.
 */
#include <gtest/gtest.h>

#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_summary.h"
#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::melee;
using test::ranged;

class MathhammerSummaryTest : public ::testing::Test {
protected:
    MathhammerCalculation calc;
    Profile rifle = ranged("Bolt rifle", "2", "3+", "4", "-1", "1", "Assault, Heavy");
    Profile pistol = ranged("Bolt pistol", "1", "3+", "4", "0", "1", "Pistol", "12\"");

    // Called by hand at the start of a test, as it needs that test's weapons and counts; it is not
    // the framework's SetUp hook. A weapon left out of the counts is exported as a single copy.
    void setUp(std::vector<Profile> profiles, std::map<std::string, int> counts) {
        Selection s;
        s.id = "u1";
        s.name = "Intercessors";
        InsertionOrderedMap<int> c;
        for (const auto& [k, v] : counts) c.set(k, v);
        ASSERT_TRUE(calc.attackers.add(MathhammerAttacker(std::move(c), s, std::move(profiles), CostNames{})));
        calc.applyAttackers();
        // Only one custom target on show.
        for (const auto& t : builtInMathhammerTargets(false)) calc.hiddenTargets.push_back(t["name"]);
        // The "always" option is what gives this target its -1 to hit, shown as the indented line
        // under its result row.
        calc.customTargets.push_back({{"id", "1_1"}, {"name", "Marines"}, {"number", 5}, {"toughness", 4}, {"wounds", 2},
                                      {"save", 3}, {"invul", 0}, {"hitModifierOption", "always"}});
    }
};

TEST_F(MathhammerSummaryTest, GoldenTextForTwoRangedWeaponsOneModifierAndOneCustomTarget) {
    setUp({rifle, pistol}, {{profileKey(rifle), 4}});
    // The target's -1 to hit and the +1 cancel: rifle 8 x 4/6 x 1/2 x 1/2, pistol (S 6) 4/6 x 2/3 x 1/3.
    // Kills are whole 2-wound models of the damage the two weapons deal together, not half the damage.
    calc.settings.hitModifier = 1;
    // An edit is stored under the profile key, "::" and the characteristic's name. The edited
    // value replaces the printed one and gets a star in the weapon table.
    calc.modifiedCharacteristics[profileKey(pistol) + "::S"] = "6";
    // The rifle deals 8 x 4/6 x 1/2 x 1/2 = 1.33 and the pistol 0.15, together 1.48. Half of that
    // would be 0.74, so 0.50 shows that kills are counted in whole models.
    const std::string expected =
        "Tallyhorn Mathhammer\n"
        "Intercessors\n"
        "Ranged Summary\n"
        "\n"
        "Name\tA\tBS\tS\tAP\tD\n"
        "Bolt rifle (x4)\t2\t3+\t4\t-1\t1\n"
        "Bolt pistol\t1\t3+\t6*\t0\t1\n"
        "\n"
        "Active Modifiers\n"
        "\u2022 Hit: +1\n"
        "\n"
        "Damage Results\n"
        "Target\tT\tW\tSv\tInvul\tAvg Dmg\tAvg Kills\tTrade\n"
        "5x Marines\t4\t2\t3+\t-\t1.48\t0.50\t-\n"
        "  -1 to Hit\n";
    const std::string text = generateTextSummary(calc, 0);
    EXPECT_EQ(text, expected);
}

TEST_F(MathhammerSummaryTest, WeaponSectionForNoWeaponsAndForAllExcluded) {
    setUp({rifle}, {});
    calc.isRanged = false;
    std::string text = generateTextSummary(calc, 0);
    // With no weapon of the chosen type, a sentence takes the place of the whole table, column
    // heads included.
    EXPECT_NE(text.find("Melee Summary\n\nNo melee weapons found\n\n\nDamage Results\n"), std::string::npos) << text;

    calc.isRanged = true;
    calc.excludedProfileKeys.insert(profileKey(rifle));
    text = generateTextSummary(calc, 0);
    // Exclusion differs from having no weapons: the column heads stay, with no rows below them,
    // and the target still gets a row of zeros.
    EXPECT_NE(text.find("Name\tA\tBS\tS\tAP\tD\n\n\nDamage Results\n"), std::string::npos) << text;
    EXPECT_NE(text.find("5x Marines\t4\t2\t3+\t-\t0.00\t0.00\t-\n"), std::string::npos) << text;
}

TEST_F(MathhammerSummaryTest, ChosenVariantOfAGroupAndLoneVariantsWithTheirMark) {
    const Profile frag = ranged("➤ Launcher - frag", "D6", "4+", "4", "0", "1", "Blast");
    const Profile krak = ranged("➤ Launcher - krak", "1", "4+", "9", "-2", "D6");
    const Profile lone = ranged("➤ Flamer - burn", "D6", "N/A", "4", "0", "1", "Torrent", "12\"");
    setUp({rifle, frag, krak, lone}, {});
    // Picks the second variant, krak, in the first group.
    calc.selectVariant(0, 1);
    const auto rows = summaryWeaponRows(calc);
    ASSERT_EQ(rows.size(), 3u);
    // Four profiles give three rows, since a group shows its chosen variant only. That row loses
    // the arrow, while a variant without partners keeps it. Groups come first and plain weapons
    // last, whatever order they were added in.
    EXPECT_EQ(rows[0].name, "Launcher - krak");
    EXPECT_EQ(summaryCell(calc, rows[0].profile, "S"), "9");
    EXPECT_EQ(rows[1].name, "➤ Flamer - burn");
    EXPECT_EQ(rows[2].name, "Bolt rifle");
}

TEST_F(MathhammerSummaryTest, FiguresBeyondTheExactCalculationAreMarkedAsEstimates) {
    const Profile swarm = ranged("Swarm", "10", "3+", "4", "0", "1");
    setUp({swarm}, {{profileKey(swarm), 2000}});
    const std::vector<std::string> cells = summaryTargetCells(calc, calc.targetDefinitions()[0], 0);
    ASSERT_EQ(cells.size(), 8u);
    // Cell 5 is the average damage and cell 6 the average kills. 2000 weapons with 10 attacks make
    // 20000 attacks, far more than the five models can survive.
    EXPECT_EQ(cells[5].rfind("≈ ", 0), 0u) << cells[5];
    EXPECT_EQ(cells[6], "≈ 5.00") << "every model of the unit";
}

TEST_F(MathhammerSummaryTest, KeywordLineMarksOnlyNewAddedKeywords) {
    setUp({rifle}, {});
    // "heavy" matches the printed "Heavy" despite its case, so it is neither repeated nor starred.
    calc.addedKeywords[profileKey(rifle)] = {"heavy", "Lethal Hits"};
    EXPECT_EQ(exportKeywordsText(calc, rifle), "Assault, Heavy, Lethal Hits*");
}

}  // namespace
}  // namespace tallyhorn
