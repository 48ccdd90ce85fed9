/*
 * Checks the reader that turns an exported army list, in English, German, French or Spanish, into
 * an ImportRecipe. sniff() tells whether a text is of this kind; parse() splits it into lines,
 * reflows run-together ones, reads the header up to the first section or unit, and then collects
 * units with their bullets, attachments and warnings. The helpers for splitting, reflowing, "+"
 * headers, points and dispositions are also tested alone. Text that cannot form a list throws
 * FormatError, while a single odd line becomes a warning.
 */
#include "core/textimport/gw11e_text_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> names(const ImportRecipe& r) {
    std::vector<std::string> out;
    for (const auto& u : r.units) out.push_back(u.name);
    return out;
}

std::vector<std::string> warnings(const ImportRecipe& r) {
    std::vector<std::string> out;
    for (const auto& w : r.warnings) out.push_back(toString(w));
    return out;
}

// Holds a nickname in quotes, an item line without a bullet, two bullets run into one line, a
// sentence-like bullet, and a unit after the export footer.
constexpr const char* kEnglish = R"(My List (2000 Points)
Space Marines
Gladius Task Force (2 Detachment Points)
Strike Force (2000 Points)
Take and Hold

CHARACTERS

Captain “Brother Vael” (80 Points)
• Warlord
• 1x Bolt pistol
1x Master-crafted power weapon
• Enhancements: Artificer Armour

BATTLELINE

Intercessor Squad (80 Points)
• 1x Intercessor Sergeant 1x Bolt pistol 1x Bolt rifle • 4x Intercessor 4x Bolt rifle
• 5 Intercessors with bolt rifle, bolt pistol and astartes chainsword
• Keywords: Infantry, Battleline

Exported with App Version: v1.2.3 (4)
Ignored Unit (999 Points)
)";

TEST(Gw11eTextParser, ReadsAnEnglishExport) {
    ASSERT_TRUE(Gw11eTextParser::sniff(kEnglish));
    const auto r = Gw11eTextParser::parse(kEnglish);
    EXPECT_EQ(r.listName, "My List");
    EXPECT_EQ(r.claimedPoints, 2000);
    EXPECT_EQ(r.factionNames, Lines{"Space Marines"});
    // The bracket is cut from the detachment line and its number goes to claimedDetachmentPoints.
    EXPECT_EQ(r.detachmentLine, "Gladius Task Force");
    EXPECT_EQ(r.claimedDetachmentPoints, 2);
    EXPECT_EQ(r.battleSize, "Strike Force");
    EXPECT_EQ(r.disposition, "Take and Hold");
    // The nickname is dropped from "Captain", and the unit below the "Exported with" line is not
    // read.
    ASSERT_EQ(names(r), (Lines{"Captain", "Intercessor Squad"}));
    const auto& captain = r.units[0];
    EXPECT_TRUE(captain.isWarlord);
    EXPECT_EQ(captain.enhancement, "Artificer Armour");
    // The power weapon line has no bullet of its own, so it joins the group of the bolt pistol
    // above it. Warlord and enhancement are fields of the unit and form no group.
    ASSERT_EQ(captain.itemGroups.size(), 1u);
    EXPECT_EQ(toString(captain.itemGroups[0]), "1x Bolt pistol, 1x Master-crafted power weapon");
    const auto& squad = r.units[1];
    // The first line gives two groups, one per bullet. The "5 Intercessors with" line gives two
    // more: the models, then their weapons. The keywords line adds none.
    ASSERT_EQ(squad.itemGroups.size(), 4u);
    EXPECT_EQ(toString(squad.itemGroups[0]), "1x Intercessor Sergeant, 1x Bolt pistol, 1x Bolt rifle");
    EXPECT_EQ(toString(squad.itemGroups[1]), "4x Intercessor, 4x Bolt rifle");
    EXPECT_EQ(toString(squad.itemGroups[2]), "5x Intercessors");
    // Each weapon after "with" takes the count of the models, and the last two are split at "and"
    // as well as at the comma.
    EXPECT_EQ(toString(squad.itemGroups[3]), "5x bolt rifle, 5x bolt pistol, 5x astartes chainsword");
    EXPECT_EQ(squad.keywords, (Lines{"Infantry", "Battleline"}));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(r.warnings.empty()) << warnings(r).front();
}

// Windows line breaks, a dot in the thousands, no blank lines, and "Kontingentspunkt" in the
// singular. The title claims 1.000 points while the size line says 2000.
constexpr const char* kGerman = "Meine Liste (1.000 Punkte)\r\n"
                                "Space Marines\r\n"
                                "Gladius-Einsatzkontingent (1 Kontingentspunkt)\r\n"
                                "Einsatzverband (2000 Punkte)\r\n"
                                "Lösche den Feind aus\r\n"
                                "CHARAKTERMODELLE\r\n"
                                "Captain (80 Punkte)\r\n"
                                "• Kriegsherr\r\n"
                                "• Angeschlossen als: Anführer\r\n"
                                "Angeschlossene Einheit 1\r\n"
                                "Infernus-Trupp (90 Punkte)\r\n";

// The detachment and the battle size both begin with "Force de Frappe"; what the brackets hold
// tells them apart. The points have a blank in the thousands, and the disposition has a label in
// front and a full stop behind.
constexpr const char* kFrench =
    "Ma Liste (2 000 Points)\n"
    "Space Marines\n"
    "Force de Frappe Gladius (2 Points de Détachement)\n"
    "Force de Frappe (2000 Points)\n"
    "Dispositions des Forces : Prendre et tenir.\n"
    "PERSONNAGES\n"
    "Capitaine (80 Points)\n"
    "• Seigneur de guerre\n"
    "• Attachée en tant que : Meneur\n";

// Has no disposition line, so the field must stay unset instead of taking the next header line.
constexpr const char* kSpanish = "Mi Lista (1000 puntos)\n"
                                 "Ligas de los Votann\n"
                                 "Hueste de Kin (1 Puntos de Destacamento)\n"
                                 "Incursión (1000 puntos)\n"
                                 "PERSONAJES\n"
                                 "Kâhl (75 puntos)\n"
                                 "• Señor de la guerra\n"
                                 "• Mejoras: Runa de Piedra\n"
                                 "• Adjunta como: Escolta\n";

// Battle size and disposition are expected under their English names, whatever the language of the
// text; list, detachment and unit names stay as written.
struct LanguageCase {
    const char* name;
    const char* text;
    const char* listName;
    int points;
    const char* detachment;
    int detachmentPoints;
    const char* battleSize;
    const char* disposition;  // "" for none
    const char* unit;
    AttachRole role;
};

class Gw11eLanguages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Gw11eLanguages, ReadsTheHeaderAndTheWarlord) {
    const auto& c = GetParam();
    ASSERT_TRUE(Gw11eTextParser::sniff(c.text));
    const auto r = Gw11eTextParser::parse(c.text);
    EXPECT_EQ(r.listName, c.listName);
    EXPECT_EQ(r.claimedPoints, c.points);
    EXPECT_EQ(r.detachmentLine, c.detachment);
    EXPECT_EQ(r.claimedDetachmentPoints, c.detachmentPoints);
    // In the German text the size line decides: "Einsatzverband" gives Strike Force although the
    // title claims 1000 points.
    EXPECT_EQ(r.battleSize, c.battleSize);
    // An empty expected text means that the field must have no value at all.
    if (*c.disposition) EXPECT_EQ(r.disposition, c.disposition);
    else EXPECT_FALSE(r.disposition);
    ASSERT_FALSE(r.units.empty());
    EXPECT_EQ(r.units[0].name, c.unit);
    EXPECT_TRUE(r.units[0].isWarlord);
    EXPECT_EQ(r.units[0].attachRole, c.role);
}

// The function at the end names each run after its language; gtest accepts just letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Table, Gw11eLanguages,
    ::testing::Values(LanguageCase{"German", kGerman, "Meine Liste", 1000, "Gladius-Einsatzkontingent", 1,
                                   "Strike Force", "Purge the Foe", "Captain", AttachRole::leader},
                      LanguageCase{"French", kFrench, "Ma Liste", 2000, "Force de Frappe Gladius", 2, "Strike Force",
                                   "Take and Hold", "Capitaine", AttachRole::leader},
                      LanguageCase{"Spanish", kSpanish, "Mi Lista", 1000, "Hueste de Kin", 1, "Incursion", "",
                                   "Kâhl", AttachRole::bodyguard}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gw11eTextParser, GermanAttachedUnitHeaderOpensAPendingGroup) {
    const auto r = Gw11eTextParser::parse(kGerman);
    ASSERT_EQ(r.units.size(), 2u);
    // The group header binds the units after it. The Captain stands before it and stays without a
    // group, although a bullet gives him a role.
    EXPECT_FALSE(r.units[0].attachGroup);
    EXPECT_EQ(r.units[1].attachGroup, 1);
    EXPECT_EQ(r.factionNames, Lines{"Space Marines"});
}

TEST(Gw11eTextParser, SpanishEnhancementAndFaction) {
    const auto r = Gw11eTextParser::parse(kSpanish);
    EXPECT_EQ(r.units[0].enhancement, "Runa de Piedra");
    EXPECT_EQ(r.factionNames, Lines{"Ligas de los Votann"});
}

TEST(Gw11eTextParser, LineSplittingIgnoresBreakStylesAndByteOrderMarks) {
    const Lines expected = {"A", "", "B", "C"};
    // "\r\n" is one break and the lone "\r" after it another, which leaves one empty line between
    // A and B.
    EXPECT_EQ(Gw11eTextParser::splitLines("A\r\n\rB\nC"), expected);
    // Byte order marks vanish at the start and inside the text. The literal is split because "A"
    // is a hex digit and would lengthen the escape.
    EXPECT_EQ(Gw11eTextParser::splitLines("\xEF\xBB\xBF" "A\n\nB\xEF\xBB\xBF\nC"), expected);
    // "+" and "&" header lines and links are left out here; harvestPlusHeader() reads the header
    // fields from the text itself.
    EXPECT_EQ(Gw11eTextParser::splitLines("+ FACTION: X\nhttp://x\nA\n&more"), Lines{"A"});
    // A line of nothing but bullets leaves no line, not an empty one.
    EXPECT_EQ(Gw11eTextParser::splitLines("\xE2\x80\xA2 \xE2\x80\xA2"), Lines{});
}

TEST(Gw11eTextParser, ReflowCases) {
    struct Case {
        const char* in;
        Lines out;
    };
    // A bullet at the start opens no new line, but one inside the line does. A priced unit loses a
    // bullet in front of it, unless a count such as "1x" marks it as an item. An unclosed quote
    // takes the rest of the line with it, points included, while a closed one removes just the
    // nickname.
    const Case cases[] = {
        {"• 2x Bolt pistol", {"• 2x Bolt pistol"}},
        {"Captain (80 Points) • 2x Bolt pistol", {"Captain (80 Points)", "• 2x Bolt pistol"}},
        {"• Captain (80 Points) • 1x Captain (80 Points)", {"Captain (80 Points)", "• 1x Captain (80 Points)"}},
        {"Gladius Task Force (2 Detachment Points) Space Marines Strike Force (2000 Points)",
         {"Gladius Task Force (2 Detachment Points)", "Space Marines", "Strike Force (2000 Points)"}},
        {"Gladius Task Force (2 Detachment Points)", {"Gladius Task Force (2 Detachment Points)"}},
        {"Captain “Vael (80 Points)", {"Captain"}},
        {"Captain \"Vael\" (80 Points)", {"Captain (80 Points)"}},
        {"Squad (80 Points)Attached Unit 1", {"Squad (80 Points)", "Attached Unit 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Gw11eTextParser::reflowLine(c.in), c.out) << c.in;
}

TEST(Gw11eTextParser, HarvestedHeader) {
    const auto h = Gw11eTextParser::harvestPlusHeader(
        "& orphan\n+ no colon\n+ EMPTY:\n+ Detachment Points: 2\n+ Total Points: 1995\n+ DETACHMENT: Gladius\n& Anvil");
    // Three fields remain: the "&" line with no field before it, the line without a colon and the
    // field without a value are dropped.
    EXPECT_EQ(h.size(), 3u);
    // Both points fields contain "POINT"; the excluded word keeps "Detachment Points: 2", which
    // comes first, from being taken for the total.
    EXPECT_EQ(Gw11eTextParser::harvestedField(h, "POINT", {"DETACHMENT"}), "1995");
    // The "&" line continues the field above it, here as a second detachment.
    EXPECT_EQ(Gw11eTextParser::harvestedDetachment(h), "Gladius, Anvil");
    EXPECT_FALSE(Gw11eTextParser::harvestedField(h, "EMPTY"));
}

TEST(Gw11eTextParser, SectionHeadersAndPoints) {
    // Accepted although it is not in capitals; "Captain", written the same way, is refused below.
    EXPECT_TRUE(Gw11eTextParser::isAllCapsSectionHeader("Epic Heroes"));
    EXPECT_TRUE(Gw11eTextParser::isAllCapsSectionHeader("LÍNEA DE BATALLA"));
    // Forty characters are the longest header; one more and the line is no longer taken for one.
    EXPECT_TRUE(Gw11eTextParser::isAllCapsSectionHeader(std::string(40, 'A')));
    EXPECT_FALSE(Gw11eTextParser::isAllCapsSectionHeader(std::string(41, 'A')));
    EXPECT_FALSE(Gw11eTextParser::isAllCapsSectionHeader("Captain"));
    // Dot, comma, blank and no-break space may all separate the thousands. The last literal is
    // split because the zeros are hex digits too.
    for (const char* p : {"2.000", "2,000", "2 000", "2\xC2\xA0" "000"}) EXPECT_EQ(Gw11eTextParser::parsePoints(p), 2000);
    // The label in front, the bracket and what follows it are cut before the name is looked up.
    EXPECT_EQ(Gw11eTextParser::cleanDispositionLabel("Force Disposition: Take and Hold (Primary), extra"),
              "Take and Hold");
    EXPECT_EQ(Gw11eTextParser::cleanDispositionLabel("Éliminez l’adversaire."), "Purge the Foe");
    EXPECT_EQ(Gw11eTextParser::cleanDispositionLabel("Dispositions des Forces : Atouts prioritaires"),
              "Priority Assets");
}

// Every disposition of the game comes through in each language the reader accepts.
TEST(Gw11eTextParser, DispositionNamesOfEveryLanguage) {
    // Some rows end in a full stop and some do not; "Reconnaissance" and "Disruption" must also
    // pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Purgar al enemigo", "Purge the Foe"},
        {"Tomar y mantener.", "Take and Hold"},
        {"Objetivos prioritarios", "Priority Assets"},
        {"Reconocimiento", "Reconnaissance"},
        {"Disrupci\xC3\xB3n", "Disruption"},
        {"Einnehmen und halten", "Take and Hold"},
        {"Vorrangige Ziele", "Priority Assets"},
        {"Aufkl\xC3\xA4rung", "Reconnaissance"},
        {"St\xC3\xB6rung", "Disruption"},
        {"Perturbation", "Disruption"},
        {"Reconnaissance", "Reconnaissance"},
        {"Disruption", "Disruption"},
    };
    for (const auto& [text, english] : cases) EXPECT_EQ(Gw11eTextParser::cleanDispositionLabel(text), english) << text;
}

TEST(Gw11eTextParser, PlusHeaderOnlyListWithoutTitle) {
    // There is no title line, so the list's facts have to come from the "+" fields.
    const char* text = "+ PLAYER NAME: Anna\n+ DETACHMENT: Gladius Task Force (2 Detachment Points) + Anvil Siege Force\n"
                       "+ TOTAL POINTS: 1,000\n+ FACTION: Imperium - Space Marines\n+ WARLORD: Captain\n"
                       "CHARACTERS\nCaptain (80 Points)\nLieutenant (70 Points)\n";
    ASSERT_TRUE(Gw11eTextParser::sniff(text));
    const auto r = Gw11eTextParser::parse(text);
    // With no title the player's name serves as the list name.
    EXPECT_EQ(r.listName, "Anna");
    // The "+" inside the field joins two detachments. The bracket of the first is removed here and
    // read as its points below.
    EXPECT_EQ(r.detachmentLine, "Gladius Task Force, Anvil Siege Force");
    EXPECT_EQ(r.claimedDetachmentPoints, 2);
    EXPECT_EQ(r.claimedPoints, 1000);
    // No line states a size; it follows from the 1000 points.
    EXPECT_EQ(r.battleSize, "Incursion");
    // The faction field is split at " - ", from general to specific.
    EXPECT_EQ(r.factionNames, (Lines{"Imperium", "Space Marines"}));
    // No unit has a warlord bullet; the header field picks the unit by its name.
    EXPECT_TRUE(r.units[0].isWarlord);
    EXPECT_FALSE(r.units[1].isWarlord);
}

TEST(Gw11eTextParser, FormatErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // In the second text "SPACE MARINES" is in capitals and so counts as a section header, which
    // puts the detachment line too late. The third has its header in order but no priced unit.
    const Case cases[] = {
        {"\n\n  \n", "Empty input"},
        {"My List (2000 Points)\nSPACE MARINES\nGladius (2 Detachment Points)\nCHARACTERS\nCaptain (80 Points)\n",
         "No detachment line found before the first section header"},
        {"My List (2000 Points)\nGladius (2 Detachment Points)\nCHARACTERS\n", "No units found in input"},
    };
    for (const auto& c : cases) {
        // Written with try and catch because the message is checked too; an exception of another
        // type would leave the test and fail it.
        try {
            Gw11eTextParser::parse(c.text);
            ADD_FAILURE() << "parsed: " << c.text;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Gw11eTextParser, AttachmentsAndWarnings) {
    const char* text = "L (2000 Points)\nGladius (2 Detachment Points)\nStrike Force (2000 Points)\n"
                       "CHARACTERS\n• Stray bullet\nCaptain (80 Points)\n• Attached as: Sidekick\n"
                       "• This sentence ends with a full stop.\nAttached to\nIntercessor Squad (80 Points)\n"
                       "Lieutenant (70 Points)\nAttached to:\nHellblaster Squad (110 Points)\n"
                       "ATTACHED UNITS\nAssault Squad (90 Points)\nAttached Unit 1\nA (10 Points)\nB (20 Points)\n"
                       "Attached Unit 2\nC (30 Points)\nwhat is this\nERRORS\n• ignored\n";
    const auto r = Gw11eTextParser::parse(text);
    ASSERT_EQ(names(r), (Lines{"Captain", "Intercessor Squad", "Lieutenant", "Hellblaster Squad", "Assault Squad",
                               "A", "B", "C"}));
    // An "Attached to" line ties the unit before it to the unit after it. Such pairs get made-up
    // negative numbers, -1 and then -2, which cannot clash with the positive numbers of "Attached
    // Unit N" headers.
    EXPECT_EQ(r.units[0].attachGroup, -1);
    EXPECT_EQ(r.units[1].attachGroup, -1);
    EXPECT_EQ(r.units[1].attachRole, AttachRole::bodyguard);
    EXPECT_EQ(r.units[0].attachRole, AttachRole::leader);  // unknown role, then "Attached to"
    EXPECT_EQ(r.units[2].attachGroup, -2);
    EXPECT_EQ(r.units[2].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[3].attachGroup, -2);
    // It stands under "ATTACHED UNITS" but before the first numbered header, so it gets no group,
    // just a warning.
    EXPECT_FALSE(r.units[4].attachGroup);
    // A numbered header holds until the next one: two units share group 1, and the third opens
    // group 2.
    EXPECT_EQ(r.units[5].attachGroup, 1);
    EXPECT_EQ(r.units[6].attachGroup, 1);
    EXPECT_EQ(r.units[7].attachGroup, 2);
    // The warnings come in the order of the text, and one tied to a unit starts with its name. The
    // bullet under "ERRORS" adds none.
    EXPECT_EQ(warnings(r),
              (Lines{"Bullet before any unit: \"• Stray bullet\"", "Captain: Unrecognized attach role: \"Sidekick\"",
                     "Captain: Unrecognized bullet: \"This sentence ends with a full stop.\"",
                     "Assault Squad: Unit inside Attached Units without an \"Attached Unit N\" header",
                     "Unrecognized line: \"what is this\""}));
}

// Lines a player edited by hand: a sum in a unit's brackets gives the unit the last number; a
// "leader of" line joins its unit to the unit it names, written after it or before it.
TEST(Gw11eTextParser, HandEditedUnitLinesKeepTheirPointsAndAttachments) {
    // The leader lines come with and without a bullet, with and without a colon, and in different
    // case. The Captain's and the Chaplain's name units further down, so they can be matched only
    // once those units are known.
    const char* text = "L (2000 Points)\nGladius (2 Detachment Points)\nStrike Force (2000 Points)\nCHARACTERS\n"
                       "Captain (80 Points)\nleader of : Bladeguard Veterans\n"
                       "Chaplain (75 Points)\n\xE2\x80\xA2 Leader of: Hellblaster Squad\n"
                       "OTHER DATASHEETS\nBladeguard Veterans (120 + 15 = 135 points)\n\xE2\x80\xA2 3x Bladeguard Veteran\n"
                       "Hellblaster Squad (100+10=110 Points)\nLieutenant (70 Points)\nLEADER OF Hellblaster Squad\n"
                       "Apothecary (50 Points)\nleader of: Nobody Here\n";
    const auto r = Gw11eTextParser::parse(text);
    ASSERT_EQ(names(r), (Lines{"Captain", "Chaplain", "Bladeguard Veterans", "Hellblaster Squad", "Lieutenant", "Apothecary"}));
    std::vector<int> points;
    for (const auto& u : r.units) points.push_back(u.points);
    // "120 + 15 = 135" gives 135 and "100+10=110" gives 110: the result of the sum is taken, not
    // its first number.
    EXPECT_EQ(points, (std::vector<int>{80, 75, 135, 110, 70, 50}));
    ASSERT_TRUE(r.units[0].attachGroup);
    EXPECT_EQ(r.units[2].attachGroup, r.units[0].attachGroup);
    EXPECT_EQ(r.units[0].attachRole, AttachRole::leader);
    EXPECT_EQ(r.units[2].attachRole, AttachRole::bodyguard);
    ASSERT_TRUE(r.units[1].attachGroup);
    // The two leaders name different units, so their groups must differ.
    EXPECT_NE(r.units[1].attachGroup, r.units[0].attachGroup);
    EXPECT_EQ(r.units[3].attachGroup, r.units[1].attachGroup);
    EXPECT_EQ(r.units[4].attachGroup, r.units[1].attachGroup) << "a second leader of the same unit";
    EXPECT_EQ(r.units[4].attachRole, AttachRole::leader);
    // No unit has the name given, so no group is made and the warning quotes that name.
    EXPECT_FALSE(r.units[5].attachGroup);
    EXPECT_EQ(warnings(r), (Lines{"Apothecary: Leader line names no unit of the list: \"Nobody Here\""}));
}

// Another builder's header states the battle size on a line of its own.
TEST(Gw11eTextParser, ABattleSizeLineOfAnotherBuilderIsTheBattleSize) {
    // The title claims just 65 points, so the size can come only from its own line, where the
    // bracket reads "2000 point limit". The detachment line has a label in front, and the unit
    // line is indented.
    const auto r = Gw11eTextParser::parse("Jakhals only [65 points]\nWorld Eaters\nBattle Size: Strike Force (2000 point limit)\n\n"
                                          "Detachments: Berzerker Warband (3/3 Detachment Points)\n\nOther\n\n"
                                          "  Jakhals (65 points)\n");
    EXPECT_EQ(r.battleSize, std::optional<std::string>("Strike Force"));
    EXPECT_EQ(r.factionNames, (Lines{"World Eaters"}));
    // The title has points in brackets like a unit, but is not read as one.
    EXPECT_EQ(names(r), (Lines{"Jakhals"}));
}

// A counted bullet that lists more after a comma holds items of their own: the count is the
// first item's.
TEST(Gw11eTextParser, CountedBulletWithACommaListsItsItems) {
    // An item after the comma without a count gets 1, not the 2 of the item before it. Without a
    // comma "and" is part of the name, unlike in a "5 models with" bullet, where it separates
    // weapons.
    struct Case {
        const char* bullet;
        const char* group;
    } cases[] = {
        {"2x Missile Drone, Weapon support system", "2x Missile Drone, 1x Weapon support system"},
        {"1x Heavy rail rifle, 2x Missile Drone", "1x Heavy rail rifle, 2x Missile Drone"},
        {"1x Power klaw and slugga", "1x Power klaw and slugga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bullet);
        const std::string text = std::string("Gunline (1000 Points)\nT'au Empire\nKauyon (2 Detachment Points)\n"
                                             "Incursion (1000 Points)\n\nOTHER DATASHEETS\n\nBroadside Battlesuits (80 Points)\n"
                                             "\xE2\x80\xA2 1x Broadside Shas'ui\n\xE2\x80\xA2 ") + c.bullet + "\n";
        const auto r = Gw11eTextParser::parse(text);
        ASSERT_EQ(r.units.size(), 1u);
        ASSERT_FALSE(r.units[0].itemGroups.empty());
        // The bullet under test is the last one of the text, so its group is the last as well.
        EXPECT_EQ(toString(r.units[0].itemGroups.back()), c.group);
        EXPECT_TRUE(r.warnings.empty()) << warnings(r).front();
    }
}

// Another list tool's text: the size in brackets in the title and no battle-size line. Every unit
// after the detachment line is a unit; a priced line the reader cannot place is a warning.
TEST(Gw11eTextParser, OtherToolsTextKeepsEveryUnit) {
    const char* text = "Hunters [2000 points]\n"
                       "T'au Empire\n"
                       "Kauyon (3/3 Detachment Points)\n"
                       "Commander in Coldstar Battlesuit (95 Points)\n"
                       "\xE2\x80\xA2 1x Battlesuit fists\n"
                       "Strike Team (70 Points)\n"
                       "\xE2\x80\xA2 10x Fire Warrior\n"
                       "\n"
                       "OTHER DATASHEETS\n"
                       "Broadside Battlesuits (80 Points)\n";
    ASSERT_TRUE(Gw11eTextParser::sniff(text));
    const auto r = Gw11eTextParser::parse(text);
    EXPECT_EQ(r.listName, "Hunters");
    EXPECT_EQ(r.claimedPoints, 2000);
    // Derived from the 2000 points in the title, as no line states a size.
    EXPECT_EQ(r.battleSize, "Strike Force");
    EXPECT_EQ(r.factionNames, Lines{"T'au Empire"});
    // Two units come before the first section header; they count because the detachment line has
    // already been read.
    EXPECT_EQ(names(r), (Lines{"Commander in Coldstar Battlesuit", "Strike Team", "Broadside Battlesuits"}));
    EXPECT_EQ(r.unreadUnitLines, 0);

    // Before any detachment line a second priced line has no place: it is said, and counted.
    const auto early = Gw11eTextParser::parse("Hunters (2000 Points)\nT'au Empire\nStray Unit (50 Points)\n"
                                              "Kauyon (2 Detachment Points)\nCHARACTERS\nCommander (95 Points)\n");
    EXPECT_EQ(warnings(early), Lines{"Line not read: \"Stray Unit (50 Points)\""});
    // The count lets a caller notice a lost unit without searching the warning texts.
    EXPECT_EQ(early.unreadUnitLines, 1);
    EXPECT_EQ(names(early), Lines{"Commander"});
}

// Quotes on a unit's line mark its nickname; a title in quotes is the list's name, also below a
// link line, and its points are the list's.
TEST(Gw11eTextParser, TitleInQuotesIsTheListsName) {
    // The same body follows each title. Its unit has a nickname in straight quotes, so one parse
    // has to drop quoted text in a unit line and keep it in the title.
    const std::string body = "T'au Empire\nKauyon (2 Detachment Points)\nStrike Force (2000 Points)\n\nCHARACTERS\n\n"
                             "Cadre Fireblade \"Vael\" (50 Points)\n\xE2\x80\xA2 1x Fireblade pulse rifle\n";
    struct Case {
        const char* what;
        std::string above, title;
    };
    // Each title claims "2.000" points, which must be read as 2000 also when a link or a blank
    // line stands above it.
    const Case cases[] = {
        {"straight quotes", "", "\"Patient Hunters\" (2.000 Points)\n"},
        {"typographic quotes", "", "\xE2\x80\x9CPatient Hunters\xE2\x80\x9D (2.000 Points)\n"},
        {"below a link", "https://example.org/lists/abc\n", "\"Patient Hunters\" (2.000 Points)\n"},
        {"below a blank line and a link", "\nwww.example.org/lists/abc\n", "\"Patient Hunters\" (2.000 Points)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = c.above + c.title + body;
        ASSERT_TRUE(Gw11eTextParser::sniff(text));
        const ImportRecipe r = Gw11eTextParser::parse(text);
        EXPECT_EQ(r.listName, "Patient Hunters");
        EXPECT_EQ(r.claimedPoints, 2000);
        EXPECT_EQ(names(r), Lines{"Cadre Fireblade"});
        EXPECT_EQ(r.detachmentLine, "Kauyon");
    }
    // A quoted word inside the title stays.
    EXPECT_EQ(Gw11eTextParser::parse("The \"Patient\" Hunters (2000 Points)\n" + body).listName, "The \"Patient\" Hunters");
}

TEST(Gw11eTextParser, EnhancementFromPricedBulletOnlyWhenTheHeaderNamesIt) {
    // The bullet has a price, which is not enough to tell an enhancement from wargear, so without
    // help from the header it stays an item.
    const char* base = "L (2000 Points)\nGladius (2 Detachment Points)\nCHARACTERS\nCaptain (80 Points)\n"
                       "• Hero's Mantle (+15 pts)\n";
    const auto plain = Gw11eTextParser::parse(base);
    EXPECT_FALSE(plain.units[0].enhancement);
    EXPECT_EQ(toString(plain.units[0].itemGroups.at(0)), "1x Hero's Mantle");
    // The header has a typographic apostrophe and names the unit in brackets, the bullet has a
    // straight one; they still match.
    const auto named = Gw11eTextParser::parse(std::string("+ ENHANCEMENT: Hero’s Mantle (Captain)\n") + base);
    // The bullet's own spelling is kept, and the item leaves the groups so that it is not listed
    // twice.
    EXPECT_EQ(named.units[0].enhancement, "Hero's Mantle");
    EXPECT_TRUE(named.units[0].itemGroups.empty());
}

}  // namespace
}  // namespace tallyhorn
