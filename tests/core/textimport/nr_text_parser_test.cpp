/*
 * Exercises the reader for New Recruit's tournament text, from recognising the header to units,
 * gear, attachments, warnings and errors. Most tests parse one shared sample and look at a
 * different part of the result, with units addressed by their position in the text. References
 * such as "Char1" or "Leading ..." tie header lines and units together, so several expectations
 * depend on lines far apart in the sample.
 */
#include "core/textimport/nr_text_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Lines = std::vector<std::string>;

// Adding, removing or moving a unit here shifts the indices used below: 0 and 1 are the Captains,
// 2 the Librarian, 3 and 4 the Intercessor squads, 5 the Lieutenant, 6 the Hellblasters and 7 the
// Apothecary.
constexpr const char* kTournament = R"(+++++++++++++++++++++++++++++++++++++++++++++++
+ FACTION KEYWORD: Imperium - Adeptus Astartes
+ DETACHMENT: Gladius Task Force (Ultramarines), Anvil Siege Force
+ TOTAL ARMY POINTS: 1,995pts
+ WARLORD: Char1: Captain
+ ENHANCEMENT: Artificer Armour (on Char1: Captain)
& Adept of the Codex (on Char3: Librarian)
& Fire Discipline (on Char9: Nobody)
+ FORCE DISPOSITION: Take and Hold
+++++++++++++++++++++++++++++++++++++++++++++++

Char1: 1x Captain (80 pts): Warlord, Bolt pistol, 2x Bolt pistol
Leading Intercessor Squad [2]
Char2: 1x Captain (95 pts): Relic blade
Enhancement: Bolter Discipline (+15 pts)
Char3: 1x Librarian (65 pts)
Supporting Intercessor Squad
1 of 2
5x Intercessor Squad (80 pts)
• 1x Intercessor Sergeant: Bolt pistol, Bolt rifle
• 4x Intercessor: 4 with Bolt rifle
10x Intercessor Squad (160 pts)
4 with Bolt rifle, Astartes grenade launcher
+++++++++++++++++++++++++++++++++++++++++++++++
Attached Unit 1
Char4: 1x Lieutenant (70 pts)
5x Hellblaster Squad (110 pts)
1x Apothecary (50 pts)
Leading Tactical Squad
something odd
Created with newrecruit.eu
)";

TEST(NrTextParser, SniffNeedsBothHeaderLines) {
    EXPECT_TRUE(NrTextParser::sniff(kTournament));
    EXPECT_FALSE(NrTextParser::sniff("+ FACTION KEYWORD: Imperium\n1x Captain (80 pts)"));
    // The header words are case-sensitive.
    EXPECT_FALSE(NrTextParser::sniff("+ faction keyword: x\n+ DETACHMENT: y"));
}

TEST(NrTextParser, ReadsTheHeader) {
    const auto r = NrTextParser::parse(kTournament);
    // The faction line is split at " - ", from the broad name to the narrow one.
    EXPECT_EQ(r.factionNames, (Lines{"Imperium", "Adeptus Astartes"}));
    // The remark in brackets after a detachment is dropped, while the comma between two
    // detachments stays.
    EXPECT_EQ(r.detachmentLine, "Gladius Task Force, Anvil Siege Force");
    EXPECT_EQ(r.claimedPoints, 1995);
    // The text names no battle size; it follows from the 1,995 points.
    EXPECT_EQ(r.battleSize, "Strike Force");
    EXPECT_EQ(r.disposition, "Take and Hold");
    EXPECT_TRUE(r.listName.empty());
    EXPECT_FALSE(r.claimedDetachmentPoints);
}

TEST(NrTextParser, ReadsUnitsGearAndReferences) {
    const auto r = NrTextParser::parse(kTournament);
    ASSERT_EQ(r.units.size(), 8u);
    const auto& captain = r.units[0];
    EXPECT_TRUE(captain.isWarlord);
    ASSERT_EQ(captain.itemGroups.size(), 1u);
    // "Warlord" sets the flag and is not kept as gear, and the two mentions of the pistol merge: 1
    // + 2 = 3.
    EXPECT_EQ(toString(captain.itemGroups[0]), "3x Bolt pistol");
    EXPECT_EQ(captain.enhancement, "Artificer Armour");
    // The body line wins over a header assignment; the second Captain is found by its reference.
    EXPECT_EQ(r.units[1].enhancement, "Bolter Discipline");
    // Both units are called Captain, so the header's "Char1" has to decide, not the name.
    EXPECT_FALSE(r.units[1].isWarlord);
    // A header line that starts with "&" carries on the list of enhancements.
    EXPECT_EQ(r.units[2].enhancement, "Adept of the Codex");

    const auto& squad = r.units[3];
    // Each bulleted line gives two groups, the models and then their gear, so two lines make four.
    ASSERT_EQ(squad.itemGroups.size(), 4u);
    EXPECT_EQ(toString(squad.itemGroups[0]), "1x Intercessor Sergeant");
    EXPECT_EQ(toString(squad.itemGroups[1]), "1x Bolt pistol, 1x Bolt rifle");
    EXPECT_EQ(toString(squad.itemGroups[2]), "4x Intercessor");
    EXPECT_EQ(squad.itemGroups[3].modelCount, 4);
    EXPECT_EQ(toString(squad.itemGroups[3]), "4x Bolt rifle");

    const auto& big = r.units[4];
    // Without bullets the unit line itself supplies the model group, and the run below it adds the
    // gear.
    ASSERT_EQ(big.itemGroups.size(), 2u);
    EXPECT_EQ(toString(big.itemGroups[0]), "10x Intercessor Squad");
    EXPECT_EQ(big.itemGroups[1].modelCount, 4);
    EXPECT_EQ(toString(big.itemGroups[1]), "4x Bolt rifle, 4x Astartes grenade launcher");
}

// In a run "N with ..." a counted token is what each of the N models carries: New Recruit's own
// official-style text of the same unit says "4x Burst cannon" for "2 with ..., 2x Burst cannon".
TEST(NrTextParser, CountedTokensInARunArePerModel) {
    struct Case {
        const char* line;
        const char* gear;
    } cases[] = {
        {"\xE2\x80\xA2 2x Crisis Shas'ui: 2 with Battlesuit fists, 2x Burst cannon", "2x Battlesuit fists, 4x Burst cannon"},
        {"3 with Battlesuit fists, 2x Missile pod, 1x Shield generator", "3x Battlesuit fists, 6x Missile pod, 3x Shield generator"},
        {"\xE2\x80\xA2 2x Crisis Shas'ui: Battlesuit fists, 2x Burst cannon", "2x Battlesuit fists, 2x Burst cannon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Both header lines are needed, or parse throws before it reaches the unit.
        const std::string text = std::string("+ FACTION KEYWORD: Xenos - T'au Empire\n+ DETACHMENT: Kauyon\n"
                                             "3x Crisis Suits (360 pts)\n") + c.line + "\n";
        const auto r = NrTextParser::parse(text);
        ASSERT_EQ(r.units.size(), 1u);
        ASSERT_FALSE(r.units[0].itemGroups.empty());
        // The gear is the last group with or without a bullet. In the third case there is no "N
        // with", so the uncounted fists go to both models while "2x Burst cannon" is already the
        // total.
        EXPECT_EQ(toString(r.units[0].itemGroups.back()), c.gear);
    }
}

// Groups built from "Leading" and "Supporting" references count down from -1, and a numbered
// "Attached Unit" block keeps its own positive number, so the two kinds cannot collide.
TEST(NrTextParser, FormsAttachedGroups) {
    const auto r = NrTextParser::parse(kTournament);
    // "Leading Intercessor Squad [2]": the second squad of that name is the bodyguard.
    EXPECT_EQ(r.units[0].attachGroup, -1);
    EXPECT_EQ(r.units[0].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[4].attachGroup, -1);
    EXPECT_EQ(r.units[4].attachRole, AttachRole::bodyguard);
    // "Supporting Intercessor Squad": the first one, a new own group.
    EXPECT_EQ(r.units[2].attachGroup, -2);
    EXPECT_EQ(r.units[2].attachRole, AttachRole::support);
    EXPECT_EQ(r.units[3].attachGroup, -2);
    // The "Attached Unit 1" block: a leader, the first unit without a reference as bodyguard.
    EXPECT_EQ(r.units[5].attachGroup, 1);
    EXPECT_EQ(r.units[5].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[6].attachGroup, 1);
    EXPECT_EQ(r.units[6].attachRole, AttachRole::bodyguard);
    // The Apothecary's reference names a squad that is not in the list, so it joins no group, not
    // even the block it stands in.
    EXPECT_FALSE(r.units[7].attachGroup);
}

TEST(NrTextParser, Warnings) {
    const auto r = NrTextParser::parse(kTournament);
    std::vector<std::string> w;
    for (const auto& x : r.warnings) w.push_back(toString(x));
    // The order matters: the odd line comes first although the enhancement stands earlier in the
    // text, because references are settled after the lines are read. "1 of 2" and the closing
    // credit raise no warning.
    EXPECT_EQ(w, (Lines{"Unrecognized line: \"something odd\"",
                        "Enhancement target \"Char9: Nobody\" not found among units",
                        "Apothecary: Attachment partner \"Tactical Squad\" not found among units"}));
}

TEST(NrTextParser, FormatErrorsAndWarlordByName) {
    try {
        NrTextParser::parse("+ DETACHMENT: x\n1x Captain (80 pts)");
        // Reached only when parse does not throw.
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Not a New Recruit tournament header");
    }
    try {
        // A bulleted line with no unit above it does not count as a unit.
        NrTextParser::parse("+ FACTION KEYWORD: x\n+ DETACHMENT: y\n• 1x Stray");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "No units found in input");
    }
    const auto r = NrTextParser::parse(
        "+ FACTION KEYWORD: X\n+ DETACHMENT: Y\n+ WARLORD: Captain - Chapter Master\n+ TOTAL ARMY POINTS: 1,000pts\n"
        "1x Captain (80 pts)\n1x Captain (90 pts)\n");
    // Without a "Char" reference the warlord is found by the name before " - ", and the first of
    // two equal names takes the flag.
    EXPECT_TRUE(r.units[0].isWarlord);
    EXPECT_FALSE(r.units[1].isWarlord);
    EXPECT_EQ(r.battleSize, "Incursion");
}

}  // namespace
}  // namespace tallyhorn
