/*
 * Feeds whole list texts to the reader of two Tallyhorn layouts, the detailed one and the WTC one,
 * and compares the recipe that comes out. Each layout has a sniff function that says whether a
 * text looks like it and a parse function that fills the recipe, collects lines it cannot place as
 * warnings, and throws FormatError when there is no usable header or no unit. The calls are static
 * and share no state, so the tests can run in any order. The two long sample texts are constants;
 * a test that needs a variant edits its own copy.
 */
#include "core/textimport/th_text_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Lines = std::vector<std::string>;

// The list name itself contains " - ", so the header only comes out right if its parts are
// assigned from the end: detachment, disposition, faction, and what is left is the name. The body
// mixes in the edge cases: an empty price, a group left with one member, a line indented too deep,
// a stray line, and a "Notes:" heading that ends the units, so "Late Unit" is neither read nor
// warned about.
constexpr const char* kDetailed = "Alpha - Strike - Space Marines - Take and Hold - Gladius Task Force (2,000 Points)\n"
                                  "\n"
                                  "CHARACTERS:\n"
                                  "Captain (80 pts)\n"
                                  "  • Warlord\n"
                                  "  • E: Iron Resolve\n"
                                  "  • 2x Bolt pistol\n"
                                  "  • Power fist\n"
                                  "    • Relic shield\n"
                                  "Servitor ()\n"
                                  "  • Enhancement: Not here\n"
                                  "\n"
                                  "Attached Units:\n"
                                  "Group (160 pts)\n"
                                  "  Lieutenant (70 pts)\n"
                                  "  Intercessor Squad (90 pts)\n"
                                  "Group (90 pts)\n"
                                  "  Apothecary (50 pts)\n"
                                  "    Deep Member (10 pts)\n"
                                  "BATTLELINE:\n"
                                  "Scouts (70 pts)\n"
                                  "odd line\n"
                                  "Notes:\n"
                                  "Late Unit (10 pts)\n";

TEST(ThTextParser, DetailedLayout) {
    ASSERT_TRUE(ThTextParser::sniffDetailed(kDetailed));
    const auto r = ThTextParser::parseDetailed(kDetailed);
    EXPECT_EQ(r.listName, "Alpha - Strike");
    EXPECT_EQ(r.factionNames, Lines{"Space Marines"});
    EXPECT_EQ(r.disposition, "Take and Hold");
    EXPECT_EQ(r.detachmentLine, "Gladius Task Force");
    EXPECT_EQ(r.claimedPoints, 2000);
    // The header states no size; it follows from the points. 2000 gives Strike Force, while 900
    // and 1000 in the tests below give Incursion.
    EXPECT_EQ(r.battleSize, "Strike Force");
    std::vector<std::string> names;
    for (const auto& u : r.units) names.push_back(u.name);
    // This has to be an ASSERT: the checks below index the units directly and would read past the
    // end if one were missing.
    ASSERT_EQ(names, (Lines{"Captain", "Servitor", "Lieutenant", "Intercessor Squad", "Apothecary", "Scouts"}));
    const auto& captain = r.units[0];
    EXPECT_TRUE(captain.isWarlord);
    EXPECT_EQ(captain.enhancement, "Iron Resolve");
    // The Warlord and "E:" lines set fields and make no item group. Each other bullet at the first
    // level opens a group, and a deeper bullet joins the group above it, so the relic shield lands
    // beside the power fist. A bullet without a count means 1.
    ASSERT_EQ(captain.itemGroups.size(), 2u);
    EXPECT_EQ(toString(captain.itemGroups[0]), "2x Bolt pistol");
    EXPECT_EQ(toString(captain.itemGroups[1]), "1x Power fist, 1x Relic shield");
    // An empty price is what the layout writes for 0 points.
    EXPECT_EQ(r.units[1].points, 0);
    // In this layout an enhancement is marked "E:", so the long form is kept as an ordinary item.
    // The WTC layout has it the other way round.
    EXPECT_EQ(toString(r.units[1].itemGroups.at(0)), "1x Enhancement: Not here");
    // Groups are numbered from 1 in the order of the text. In the group of two, the first member
    // becomes the leader and the second the bodyguard.
    EXPECT_EQ(r.units[2].attachGroup, 1);
    EXPECT_EQ(r.units[2].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[3].attachGroup, 1);
    EXPECT_EQ(r.units[3].attachRole, AttachRole::bodyguard);
    EXPECT_EQ(r.units[4].attachGroup, 2);
    // The deeper line was not taken as a member, so the Apothecary is alone in group 2 and gets no
    // role.
    EXPECT_FALSE(r.units[4].attachRole);
    // The "BATTLELINE:" heading closes the attached units; without that, Scouts would be counted
    // into group 2.
    EXPECT_FALSE(r.units[5].attachGroup);
    std::vector<std::string> w;
    for (const auto& x : r.warnings) w.push_back(toString(x));
    EXPECT_EQ(w, (Lines{"Unrecognized line: \"Deep Member (10 pts)\"", "Unrecognized line: \"odd line\""}));
}

TEST(ThTextParser, DetailedRecognitionAndErrors) {
    // The body would fit, but the header has no parts separated by " - ", which is what tells this
    // layout from others with a points total.
    EXPECT_FALSE(ThTextParser::sniffDetailed("My List (2000 Points)\nCHARACTERS:\nCaptain (80 pts)\n  • Warlord\n"));
    struct Case {
        const char* text;
        const char* message;
    };
    // The messages separate a first line without a points total ("Hello") from one that has a
    // total but only one part ("Solo").
    const Case cases[] = {
        {"  \n", "Empty input"},
        {"Hello\nCaptain (80 pts)", "Not a Tallyhorn detailed header: \"Hello\""},
        {"Solo (100 Points)\nCaptain (80 pts)", "Unrecognized Tallyhorn header"},
        {"A - B - C (100 Points)\nCHARACTERS:\n", "No units found in input"},
    };
    for (const auto& c : cases) {
        try {
            ThTextParser::parseDetailed(c.text);
            // Reached only if the parser did not throw; without it a text that is wrongly accepted
            // would pass the test unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // With two parts the header can give just the list name and the detachment, so the missing
    // faction is noted as a warning and the text is still read.
    const auto shortHeader = ThTextParser::parseDetailed("L - Gladius (900 Points)\nCaptain (80 pts)\n");
    EXPECT_EQ(shortHeader.detachmentLine, "Gladius");
    EXPECT_EQ(shortHeader.battleSize, "Incursion");
    ASSERT_EQ(shortHeader.warnings.size(), 1u);
    EXPECT_EQ(shortHeader.warnings[0].message, "Short header; faction inferred from body");
}

// A line may stand before the first row of plus signs, as "Player: Anna" does, without spoiling
// the header.
constexpr const char* kWtc = "Player: Anna\n"
                             "++++++++++++++++++++++++++++++++\n"
                             "List Name: Alpha\n"
                             "Factions Used: Space Marines, Ultramarines\n"
                             "Army Points: 1,000\n"
                             "Disposition: Take and Hold\n"
                             "Detachment(s): Gladius Task Force\n"
                             "++++++++++++++++++++++++++++++++\n"
                             "CHARACTERS:\n"
                             "Captain (80 pts)\n"
                             "  • Enhancement: Iron Resolve\n"
                             "  • E: not an enhancement here\n"
                             "ATTACHED UNITS:\n"
                             "Group (150 pts)\n"
                             "  Lieutenant (70 pts)\n"
                             "  Intercessor Squad (80 pts)\n";

TEST(ThTextParser, WtcLayout) {
    ASSERT_TRUE(ThTextParser::sniffWtc(kWtc));
    const auto r = ThTextParser::parseWtc(kWtc);
    EXPECT_EQ(r.listName, "Alpha");
    // The factions are split at the comma, with the space after it dropped.
    EXPECT_EQ(r.factionNames, (Lines{"Space Marines", "Ultramarines"}));
    EXPECT_EQ(r.claimedPoints, 1000);
    EXPECT_EQ(r.battleSize, "Incursion");
    EXPECT_EQ(r.disposition, "Take and Hold");
    EXPECT_EQ(r.detachmentLine, "Gladius Task Force");
    ASSERT_EQ(r.units.size(), 3u);
    EXPECT_EQ(r.units[0].enhancement, "Iron Resolve");
    // The reverse of the detailed layout: here "Enhancement:" is the marker, and "E:" stays an
    // item with its prefix.
    EXPECT_EQ(toString(r.units[0].itemGroups.at(0)), "1x E: not an enhancement here");
    EXPECT_EQ(r.units[1].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[2].attachRole, AttachRole::bodyguard);
}

// Our layouts write a character's priced wargear as an enhancement too ("E: " in the detailed
// layout, "Enhancement: " in the wtc one): every such line comes back, none replaces another.
TEST(ThTextParser, EveryLineWrittenAsAnEnhancementIsKept) {
    const std::string detailed = "Alpha - Strike - Imperial Knights - Freeblade Company (420 Points)\n\n"
                                 "CHARACTERS:\n"
                                 "Knight Crusader (420 pts)\n"
                                 "  \xE2\x80\xA2 E: Rapid-fire battlecannon and Questoris heavy stubber\n"
                                 "    \xE2\x80\xA2 Questoris heavy stubber\n"
                                 "  \xE2\x80\xA2 E: Hunter's Eye\n"
                                 "  \xE2\x80\xA2 E: Hunter's Eye\n";
    const std::string wtc = "++++++++++++++++++++++++++++++++\n"
                            "List Name: Alpha\n"
                            "Factions Used: Imperial Knights\n"
                            "Army Points: 420\n"
                            "Detachment(s): Freeblade Company\n"
                            "++++++++++++++++++++++++++++++++\n"
                            "CHARACTERS:\n"
                            "Knight Crusader (420 pts)\n"
                            "  \xE2\x80\xA2 Enhancement: Hunter's Eye\n"
                            "  \xE2\x80\xA2 Enhancement: Rapid-fire battlecannon and Questoris heavy stubber\n"
                            "    \xE2\x80\xA2 Questoris heavy stubber\n";
    struct Case {
        const char* what;
        ImportRecipe recipe;
        // The first enhancement in the text goes to the unit's enhancement field and further ones
        // to moreEnhancements. The two texts hold them in opposite order to show that the position
        // decides. The detailed text repeats "Hunter's Eye", and the second mention adds nothing.
        std::string first, second;
    };
    const Case cases[] = {
        {"detailed", ThTextParser::parseDetailed(detailed), "Rapid-fire battlecannon and Questoris heavy stubber", "Hunter's Eye"},
        {"wtc", ThTextParser::parseWtc(wtc), "Hunter's Eye", "Rapid-fire battlecannon and Questoris heavy stubber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.recipe.units.size(), 1u);
        EXPECT_EQ(c.recipe.units[0].enhancement, c.first);
        EXPECT_EQ(c.recipe.units[0].moreEnhancements, Lines{c.second});
    }
}

// The battle size the text states wins over the one its points suggest: a Strike Force list of
// 995 points stays a Strike Force.
TEST(ThTextParser, StatedBattleSizeWins) {
    const std::string detailed = "Alpha - Space Marines - Gladius Task Force (995 Points)\n"
                                 "Battle Size: Strike Force (2000 Point limit)\n"
                                 "\n"
                                 "CHARACTERS:\n"
                                 "Captain (80 pts)\n"
                                 "  \xE2\x80\xA2 Bolt pistol\n";
    ASSERT_TRUE(ThTextParser::sniffDetailed(detailed));
    const auto d = ThTextParser::parseDetailed(detailed);
    EXPECT_EQ(d.battleSize, "Strike Force (2000 Point limit)");
    EXPECT_EQ(d.units.size(), 1u);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front().message;

    std::string wtc = kWtc;
    // Replacing zero characters inserts the line before "Disposition:", inside the header block.
    // This changes the local copy, and kWtc stays as the other test needs it.
    wtc.replace(wtc.find("Disposition:"), 0, "Battle Size: Strike Force (2000 Point limit)\n");
    const auto w = ThTextParser::parseWtc(wtc);
    EXPECT_EQ(w.battleSize, "Strike Force (2000 Point limit)");
    EXPECT_EQ(w.claimedPoints, 1000);
}

TEST(ThTextParser, WtcRecognitionAndErrors) {
    // Both header fields are present, but the rows are nine plus signs long, where those of the
    // texts parsed below have ten.
    EXPECT_FALSE(ThTextParser::sniffWtc("+++++++++\nList Name: A\nDetachment(s): B\n+++++++++\n"));
    try {
        // Here the rows are long enough and the "Detachment(s):" line is missing, which is enough
        // to refuse the header.
        ThTextParser::parseWtc("++++++++++\nList Name: A\n++++++++++\nCaptain (80 pts)\n");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Not a Tallyhorn WTC header");
    }
    // Points that are not a plain number are left out instead of failing the parse, and with them
    // goes the battle size, which has nothing to be worked out from. The missing list name is no
    // error either.
    const auto r = ThTextParser::parseWtc(
        "++++++++++\nArmy Points: about 900\nDetachment(s): B\n++++++++++\nCaptain (80 pts)\n");
    EXPECT_FALSE(r.claimedPoints);
    EXPECT_FALSE(r.battleSize);
}

}  // namespace
}  // namespace tallyhorn
