/*
 * Pins how detachments and the records belonging to them are read from and written to JSON.
 * Literal texts cover the defaults, the fallback from the list of dispositions to the older single
 * key, and the types that make a read throw FormatError. Records built in code cover the other
 * direction: which keys a minimal record writes, and whether a filled detachment survives toJson,
 * text and fromJson unchanged. Key lists are compared in order, so adding or moving a written key
 * means updating them.
 */
#include "core/homebrew/hb_detachment.h"
#include "core/util/format_error.h"

#include "pack_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::Json;
using test::keysOf;
using test::parse;

TEST(HbPackDetachments, DispositionsFromTheOlderSingleKey) {
    struct Case {
        const char* detachment;
        std::vector<std::string> dispositions;
    };
    // A dispositions key that is present and not null wins, even when it is an empty array or, as
    // with "Spearhead", no array at all, which reads as an empty list. The single key counts when
    // dispositions is absent or null, and an empty text there gives no entries instead of one
    // empty entry.
    const Case cases[] = {
        {R"({"disposition": "Vanguard"})", {"Vanguard"}},
        {R"({"disposition": ""})", {}},
        {R"({})", {}},
        {R"({"dispositions": null, "disposition": "Vanguard"})", {"Vanguard"}},
        {R"({"dispositions": [], "disposition": "Vanguard"})", {}},
        {R"({"dispositions": "Spearhead", "disposition": "Vanguard"})", {}},
        {R"({"dispositions": ["Spearhead", "Vanguard"], "disposition": "Other"})", {"Spearhead", "Vanguard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detachment);
        EXPECT_EQ(HbDetachment::fromJson(parse(c.detachment)).dispositions, c.dispositions);
    }

    HbDetachment d;
    d.dispositions = {"Spearhead", "Vanguard"};
    Json j = d.toJson();
    // Both forms are written, the single key carrying the first entry of the list, here
    // "Spearhead" out of two.
    EXPECT_EQ(j["disposition"], "Spearhead");
    EXPECT_EQ(j["dispositions"], Json::parse(R"(["Spearhead", "Vanguard"])"));
    d.dispositions.clear();
    // With no dispositions left the single key is still written, as empty text, so its presence
    // does not depend on the list.
    EXPECT_EQ(d.toJson()["disposition"], "");
    EXPECT_EQ(d.disposition(), "");
}

TEST(HbPackDetachments, AbsentNumbersTakeTheirDefaults) {
    EXPECT_EQ(HbDetachment::fromJson(parse("{}")).detachmentPoints, 3);
    EXPECT_EQ(HbStratagem::fromJson(parse("{}")).cpCost, 1);
    EXPECT_EQ(HbEnhancement::fromJson(parse("{}")).pts, 0);
    const HbArmyRuleChange change = HbArmyRuleChange::fromJson(parse("{}"));
    EXPECT_EQ(change.action, "modify");
    EXPECT_EQ(change.name, "");
    EXPECT_EQ(HbArmyRuleChange::fromJson(parse(R"({"action": null})")).action, "modify");
}

TEST(HbPackDetachments, MinimalRecordsWriteOnlyTheirFixedKeys) {
    // The empty lists split into two groups: dispositions, enhancements, weaponBuffs and
    // keywordGrants are written as they are, whereas stratagems, uniqueKeywords, keywords and
    // hiddenWhenKeywords are left out.
    EXPECT_EQ(keysOf(HbDetachment{}.toJson()),
              (std::vector<std::string>{"id", "name", "ruleName", "ruleText", "replacesName", "disposition",
                                        "dispositions", "detachmentPoints", "enhancements", "weaponBuffs",
                                        "keywordGrants"}));
    // isUpgrade is written even when false, but anyKeywords, excludedKeywords and onePerArmy are
    // omitted at their defaults.
    EXPECT_EQ(keysOf(HbEnhancement{}.toJson()),
              (std::vector<std::string>{"id", "name", "pts", "description", "statMods", "weaponBuffs",
                                        "extraLeaderTargets", "requiredKeywords", "isUpgrade"}));
    EXPECT_EQ(HbEnhancement{}.toJson()["isUpgrade"], false);
    EXPECT_EQ(keysOf(HbStratagem{}.toJson()), (std::vector<std::string>{"id", "name", "category", "cpCost", "when",
                                                                        "target", "effect", "restrictions"}));
    EXPECT_EQ(keysOf(HbRule{}.toJson()), (std::vector<std::string>{"id", "name", "description"}));
    EXPECT_EQ(keysOf(HbArmyRuleChange{}.toJson()), (std::vector<std::string>{"name", "action", "description"}));
    EXPECT_EQ(keysOf(HbKeywordGrant{}.toJson()), (std::vector<std::string>{"unitName", "keyword"}));
}

TEST(HbPackDetachments, FullDetachmentRoundTrips) {
    HbDetachment d;
    d.name = "Green Tide";
    d.ruleName = "Get Stuck In";
    d.ruleText = "Charge!";
    // The initializer does not name id, so the stratagem keeps the one its own default supplies,
    // and the round trip below must carry that id along.
    d.stratagems = {HbStratagem{.name = "Orks Is Never Beaten", .category = "Battle Tactic", .cpCost = 2,
                                .when = "Fight phase", .target = "One unit", .effect = "Fight on death",
                                .restrictions = "Once per battle"}};
    d.replacesName = "War Horde";
    d.dispositions = {"Horde"};
    d.detachmentPoints = 2;
    HbEnhancement upgrade;
    upgrade.name = "Glyph";
    upgrade.pts = 15;
    upgrade.statMods = {HbStatMod{"OC", "increment", "1"}};
    upgrade.weaponBuffs = {HbWeaponBuff{false, "Assault", {}, {}}};
    upgrade.extraLeaderTargets = {"Gretchin"};
    upgrade.requiredKeywords = {"Infantry"};
    upgrade.isUpgrade = true;
    upgrade.anyKeywords = {"Boyz", "Nobz"};
    upgrade.excludedKeywords = {"Vehicle"};
    upgrade.onePerArmy = true;
    // One enhancement has its optional fields set and the other leaves them at their defaults, so
    // the same round trip covers keys that are written and keys that are omitted.
    d.enhancements = {upgrade, HbEnhancement{.name = "Plain"}};
    d.weaponBuffs = {HbWeaponBuff{}};
    d.keywordGrants = {HbKeywordGrant{"Boyz", "Battleline"}};
    d.uniqueKeywords = {"Clan"};
    d.keywords = {"Goff"};
    d.hiddenWhenKeywords = {"Bad Moons"};

    const Json j = d.toJson();
    // The order comes from toJson and not from the assignments above: stratagems was set before
    // replacesName but is written after detachmentPoints.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "ruleName", "ruleText", "replacesName",
                                                   "disposition", "dispositions", "detachmentPoints", "stratagems",
                                                   "enhancements", "weaponBuffs", "keywordGrants", "uniqueKeywords",
                                                   "keywords", "hiddenWhenKeywords"}));
    EXPECT_EQ(keysOf(j["enhancements"][0]).back(), "onePerArmy");
    // Going through dump and parse makes the data pass through real JSON text instead of handing
    // over the value in memory.
    const HbDetachment back = HbDetachment::fromJson(Json::parse(j.dump()));
    EXPECT_EQ(back, d);
    // Comparing the written forms also covers the ids, since id is among the keys.
    EXPECT_EQ(back.toJson(), j);
}

TEST(HbPackDetachments, WrongTypesFailTheRead) {
    // Text is not converted to a number or a bool, so "3" for detachmentPoints throws. The nested
    // rows show that one bad value inside a stratagem, enhancement, grant or buff fails the read
    // of the whole detachment.
    const char* detachments[] = {
        R"({"detachmentPoints": "3"})",
        R"({"name": 5})",
        R"({"disposition": 1})",
        R"({"dispositions": ["Horde", 2]})",
        R"({"stratagems": [{"cpCost": "1"}]})",
        R"({"enhancements": [{"pts": "10"}]})",
        R"({"enhancements": [{"isUpgrade": 1}]})",
        R"({"enhancements": [{"onePerArmy": "true"}]})",
        R"({"keywordGrants": [{"keyword": true}]})",
        R"({"weaponBuffs": [{"melee": "false"}]})",
    };
    for (const char* text : detachments) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HbDetachment::fromJson(parse(text)), FormatError);
    }
    // A null action falls back to "modify", but 0 is a value of the wrong type and throws.
    EXPECT_THROW(HbArmyRuleChange::fromJson(parse(R"({"action": 0})")), FormatError);
    EXPECT_THROW(HbRule::fromJson(parse(R"({"description": {}})")), FormatError);
}

}  // namespace
}  // namespace tallyhorn
