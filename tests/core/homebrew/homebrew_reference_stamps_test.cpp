/*
 * Tests the hash stamps that show whether official rules still match what a homebrew pack
 * recorded, and the conversion of pack texts into reference records. Texts are normalised, sorted
 * into lines and hashed, and isStale() compares such a stamp with the one stored in the pack. Pack
 * records get ids starting with "hb:" and are matched to official ones by normalised name. The
 * last test reads a pack through HomebrewPackReference, which answers from the shared record.
 */
#include "core/homebrew/homebrew_reference_stamps.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Stamps = HomebrewReferenceStamps;

// Folds id, name and description into one line per rule, so a single comparison checks content and
// order together.
std::vector<std::string> namesOf(const std::vector<ArmyRule>& rules) {
    std::vector<std::string> out;
    for (const ArmyRule& r : rules) out.push_back(r.id + "|" + r.name + "|" + r.description);
    return out;
}

// Leaves the other fields at their defaults, so the tests using these records depend on the name
// alone.
Stratagem officialStratagem(const std::string& name) {
    Stratagem s;
    s.name = name;
    return s;
}

TEST(HomebrewReferenceStamps, HashIsSixtyFourBitFnv1a) {
    // FNV-1a starts from its offset basis and folds in byte after byte, so an empty list yields
    // the bare basis, cbf29ce484222325. Another algorithm would no longer agree with stamps
    // already stored in packs.
    EXPECT_EQ(Stamps::hash({"abc"}), "e71fa2190541574b");
    EXPECT_EQ(Stamps::hash({}), "cbf29ce484222325");
    EXPECT_EQ(Stamps::hash({"a", "bc"}), Stamps::hash({"a\nbc"})) << "lines are joined by line feeds";
    // The line feed keeps boundaries in the hash: "a\nbc" and "ab\nc" differ, while plain joining
    // would give "abc" for both. One empty line is "", two are "\n".
    EXPECT_NE(Stamps::hash({"a", "bc"}), Stamps::hash({"ab", "c"}));
    EXPECT_NE(Stamps::hash({""}), Stamps::hash({"", ""}));
}

TEST(HomebrewReferenceStamps, NormalisationKeepsOnlyLettersAndDigits) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Tags must go before the letters are filtered, or "<b>Steady</b>" would leave "bsteadyb".
    // Whatever stands between "<" and ">" counts as a tag, so "a < b and c > d" becomes "ad".
    // Accented letters are dropped, not folded.
    const Case cases[] = {
        {"Steady Advance", "steadyadvance"},
        {"steady-advance!", "steadyadvance"},
        {"<b>Steady</b>Advance", "steadyadvance"},
        {"Hit on a 5+ (not 4+)", "hitona5not4"},
        {"Caf\u00e9 \u00c9lan", "caflan"},
        {"a < b and c > d", "ad"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Stamps::normalized(c.text), c.normalized) << c.text;
}

TEST(HomebrewReferenceStamps, ArmyStampIgnoresOrderCaseSpacingAndMarkup) {
    const std::vector<ArmyRule> rules = {{"1", "Waaagh!", "Once per battle, <b>charge</b>."},
                                         {"2", "Get Stuck In", "Melee weapons gain Sustained Hits 1."}};
    const std::string stamp = Stamps::army(rules);
    EXPECT_EQ(stamp.size(), 16u);

    // Differs from the first list in ids, order, case, blanks, tags, a hyphen and end punctuation.
    // None of these may reach the hash, while 1 becoming 2 must.
    const std::vector<ArmyRule> same = {{"x", "GET STUCK IN", "melee  weapons gain sustained-hits 1"},
                                        {"y", "waaagh", "Once per battle <i>charge</i>"}};
    EXPECT_EQ(Stamps::army(same), stamp);

    std::vector<ArmyRule> changed = rules;
    changed[1].description = "Melee weapons gain Sustained Hits 2.";
    EXPECT_NE(Stamps::army(changed), stamp);
    std::vector<ArmyRule> duplicated = rules;
    duplicated.push_back(rules[0]);
    EXPECT_NE(Stamps::army(duplicated), stamp) << "a duplicated rule still counts";
    EXPECT_EQ(Stamps::army({}), Stamps::hash({}));
}

TEST(HomebrewReferenceStamps, DetachmentStampSeparatesRulesFromStratagems) {
    // Zeal is given before Anger to show that lines are sorted. A rule becomes "name=description",
    // a stratagem only its name.
    const std::vector<DetachmentRule> rules = {{"r2", "Zeal", "Reroll."}, {"r1", "Anger", "Fight."}};
    const std::vector<Stratagem> stratagems = {officialStratagem("Smash"), officialStratagem("Armour of Contempt")};
    // The "|" line stays even when one side is empty. Normalised text holds only letters and
    // digits, so it cannot be mistaken for the separator.
    EXPECT_EQ(Stamps::detachment(rules, {}), Stamps::hash({"anger=fight", "zeal=reroll", "|"}));
    EXPECT_EQ(Stamps::detachment({}, stratagems), Stamps::hash({"|", "armourofcontempt", "smash"}));
    EXPECT_EQ(Stamps::detachment({}, {}), Stamps::hash({"|"}));
    EXPECT_EQ(Stamps::detachment(rules, stratagems),
              Stamps::hash({"anger=fight", "zeal=reroll", "|", "armourofcontempt", "smash"}));
}

TEST(HomebrewReferenceStamps, PackTextsStandOnlyWhileAheadAndStampsAgree) {
    HomebrewPack pack;
    pack.referenceStamps.set("army", "00000000000000aa");
    struct Case {
        bool ahead;
        const char* key;
        const char* stamp;
        bool force;
        bool stale;
    };
    // True means that the pack is marked as ahead and the reference still carries the stamp the
    // pack recorded. With force a differing stamp no longer matters, but a pack that is not ahead
    // still gives false. Unforced, a key without a stored stamp gives false too.
    const Case cases[] = {
        {false, "army", "00000000000000aa", false, false},
        {false, "army", "00000000000000aa", true, false},
        {true, "army", "00000000000000aa", false, true},
        {true, "army", "00000000000000bb", false, false},
        {true, "army", "00000000000000bb", true, true},
        {true, "detachment:x", "00000000000000aa", false, false},
    };
    for (const Case& c : cases) {
        pack.aheadOfReference = c.ahead;
        EXPECT_EQ(Stamps::isStale(pack, c.key, c.stamp, c.force), c.stale)
            << c.ahead << " " << c.key << " " << c.stamp << " " << c.force;
    }
}

TEST(HomebrewReferenceStamps, PackArmyRulesRemoveReplaceAndAdd) {
    HomebrewPack pack;
    // Names are matched after normalisation, so "Steady Advance" removes "STEADY ADVANCE", and the
    // later of two changes to one rule wins. The nameless change and the unknown kind "rename"
    // leave no trace in the result.
    pack.armyRuleChanges = {HbArmyRuleChange{"Steady Advance", "remove", ""},
                            HbArmyRuleChange{"Oath of Moment", "modify", "First text."},
                            HbArmyRuleChange{"oath of moment!", "modify", "Later text."},
                            HbArmyRuleChange{"", "modify", "Nameless."},
                            HbArmyRuleChange{"Combat Doctrines", "rename", "Ignored."}};
    pack.armyRules = {HbRule{"r1", "Martial Mastery", "Pick one."}, HbRule{"r2", "", "Unnamed."},
                      HbRule{"r3", "Combat Doctrines", "Own version."}};
    const std::vector<ArmyRule> official = {{"o1", "STEADY ADVANCE", "Old."},
                                            {"o2", "Oath of Moment", "Official text."},
                                            {"o3", "Combat doctrines", "Official doctrines."},
                                            {"o4", "Bolter Drill", "Unchanged."}};
    // Surviving official rules come first with their own ids and order, then the pack's. The
    // official o3 gives way to the pack's r3 of the same normalised name, and r2 is left out for
    // want of a name.
    EXPECT_EQ(namesOf(Stamps::packArmyRules(pack, official)),
              (std::vector<std::string>{"o2|Oath of Moment|Later text.", "o4|Bolter Drill|Unchanged.",
                                        "hb:r1|Martial Mastery|Pick one.", "hb:r3|Combat Doctrines|Own version."}));
    EXPECT_EQ(namesOf(Stamps::packArmyRules(HomebrewPack{}, official)), namesOf(official));
}

TEST(HomebrewReferenceStamps, DetachmentRulesAndStratagemsAsReferenceRecords) {
    HbDetachment d;
    d.id = "d1";
    d.name = "Green Tide";
    d.ruleName = "  ";
    d.ruleText = " Charge! ";
    d.stratagems = {HbStratagem{"s1", "Hold the Line", "Battle Tactic", 2, "Your opponent's Shooting phase.",
                                "One unit", "Cover", "Once"},
                    HbStratagem{"s2", "   ", "", 1, "", "", "", ""},
                    HbStratagem{"s3", " Smash ", "", 0, "Any phase.", "", "", ""}};

    const auto rules = Stamps::packDetachmentRules(d);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].id, "hb:d1");
    EXPECT_EQ(rules[0].name, "Green Tide") << "a blank rule name takes the detachment's";
    EXPECT_EQ(rules[0].description, " Charge! ");
    d.ruleName = "Waaagh Energy";
    EXPECT_EQ(Stamps::packDetachmentRules(d)[0].name, "Waaagh Energy");
    HbDetachment blank = d;
    blank.ruleText = "   ";
    EXPECT_TRUE(Stamps::packDetachmentRules(blank).empty());

    const auto stratagems = Stamps::packStratagems(d);
    ASSERT_EQ(stratagems.size(), 2u);
    EXPECT_EQ(stratagems[0].id, "hb:d1:s1");
    EXPECT_EQ(stratagems[0].cpCost, 2);
    EXPECT_EQ(stratagems[0].whenRules, "Your opponent's Shooting phase.");
    EXPECT_EQ(stratagems[0].targetRules, "One unit");
    EXPECT_EQ(stratagems[0].effectRules, "Cover");
    EXPECT_EQ(stratagems[0].restrictionRules, "Once");
    EXPECT_EQ(stratagems[0].key, "opponentsTurn");
    EXPECT_EQ(stratagems[1].name, " Smash ") << "names keep their blanks";
    EXPECT_EQ(stratagems[1].key, "eitherPlayer");

    // Normalised names make "Hold the line!" cover s1; s2 is dropped as blank, which leaves s3.
    const auto only = Stamps::packOnlyStratagems(d, {officialStratagem("Hold the line!")});
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].id, "hb:d1:s3");
}

TEST(HomebrewReferenceStamps, TurnKeysFromWhenTexts) {
    struct Case {
        const char* when;
        const char* key;
    };
    // "Your opponent's" must not also count as "your", or the second row would give eitherPlayer.
    // Straight, curly and missing apostrophes all work. Texts naming both players or neither give
    // eitherPlayer, and so does "any", even beside "Your".
    const Case cases[] = {
        {"Your Shooting phase.", "yourTurn"},
        {"Your opponent's Shooting phase.", "opponentsTurn"},
        {"Your opponent\u2019s Charge phase.", "opponentsTurn"},
        {"Your opponents turn", "opponentsTurn"},
        {"Your Shooting phase or your opponent's Shooting phase.", "eitherPlayer"},
        {"Any phase.", "eitherPlayer"},
        {"End of the battle round.", "eitherPlayer"},
        {"Your Command phase, in any turn.", "eitherPlayer"},
        {"Start of your turn.", "yourTurn"},
        {"", "eitherPlayer"},
    };
    for (const Case& c : cases) EXPECT_EQ(Stamps::turnKeyFor(c.when), c.key) << c.when;
}

TEST(HomebrewReferenceStamps, PackReferenceAnswersFromThePack) {
    auto pack = std::make_shared<HomebrewPack>();
    pack->baseCatalogueName = "Orks";
    pack->name = "Raiders";
    pack->aheadOfReference = true;
    pack->referenceStamps.set("army", "0123456789abcdef");
    HbDetachment first;
    first.name = "Speed Mob";
    first.ruleText = "Go fast.";
    first.stratagems = {HbStratagem{.name = "Full Throttle"}};
    // Copied before its text changes, so the two detachments share name and stratagem and only the
    // rule text tells which one a lookup returned.
    HbDetachment second = first;
    second.ruleText = "Second of the name.";
    pack->detachments = {first, second};
    const HomebrewPackReference reference(pack);

    EXPECT_TRUE(reference.aheadOfReference());
    EXPECT_EQ(reference.catalogueName(), "Orks - Raiders");
    EXPECT_EQ(reference.referenceStamp("army"), std::optional<std::string>("0123456789abcdef"));
    EXPECT_EQ(reference.referenceStamp("detachment:speed mob"), std::nullopt);
    EXPECT_EQ(reference.detachmentNames(), (std::vector<std::string>{"Speed Mob", "Speed Mob"}));
    // Lookups by detachment name are exact in case and stop at the first match, whereas the
    // stratagem comparison further down works on normalised names.
    ASSERT_EQ(reference.detachmentRules("Speed Mob").size(), 1u);
    EXPECT_EQ(reference.detachmentRules("Speed Mob")[0].description, "Go fast.") << "the first of the name";
    EXPECT_TRUE(reference.detachmentRules("speed mob").empty());
    EXPECT_EQ(reference.detachmentStratagems("Speed Mob").size(), 1u);
    EXPECT_TRUE(reference.packOnlyStratagems("Speed Mob", {officialStratagem("FULL THROTTLE")}).empty());

    pack->aheadOfReference = false;
    EXPECT_FALSE(reference.aheadOfReference()) << "the view follows the shared record";
}

}  // namespace
}  // namespace tallyhorn
