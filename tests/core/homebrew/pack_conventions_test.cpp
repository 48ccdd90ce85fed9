/*
 * Pins the reading and writing conventions of the small homebrew records: id generation, defaults
 * for absent or null keys, output key order, keyword matching and the FormatError thrown for a
 * wrong scalar type. The JSON tests feed a literal text through a record's fromJson, then compare
 * its fields, the keys from toJson, or a second read of the written form. The tests share no
 * state, so they can run in any order.
 */
#include "core/homebrew/hb_id.h"
#include "core/homebrew/hb_small_records.h"
#include "core/homebrew/hb_unit.h"
#include "core/util/format_error.h"

#include "pack_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace tallyhorn {
namespace {

using test::Json;
using test::keysOf;
using test::parse;

TEST(HbPackConventions, NewIdsAreTwelveLowerHexDigitsAndDiffer) {
    std::set<std::string> ids;
    // The ids go into a set, so one repeat would leave fewer than 200 entries and fail the size
    // check after the loop.
    for (int i = 0; i < 200; ++i) {
        const std::string id = hbNewId();
        ASSERT_EQ(id.size(), 12u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_NE(HbAbility{}.id, HbAbility{}.id) << "each constructed record draws its own id";
}

TEST(HbPackConventions, WeaponBuffDefaultsAndWrittenKeys) {
    const HbWeaponBuff empty = HbWeaponBuff::fromJson(parse("{}"));
    EXPECT_TRUE(empty.melee);
    EXPECT_EQ(empty.keyword, "");
    EXPECT_TRUE(empty.unitNames.empty());
    // melee and keyword are written even at their defaults, while the two empty unit lists leave
    // no key behind.
    EXPECT_EQ(keysOf(empty.toJson()), (std::vector<std::string>{"melee", "keyword"}));

    const HbWeaponBuff nulls = HbWeaponBuff::fromJson(parse(R"({"melee": null, "keyword": null, "unitNames": null})"));
    EXPECT_EQ(nulls, HbWeaponBuff{}) << "null is read as an absent key";

    // The input puts unitKeywords first and melee third, yet the written keys must come out in the
    // record's own order, without the unknown one.
    const Json full = parse(R"({"unitKeywords": ["Infantry"], "keyword": "Lethal Hits", "melee": false,
                                "unitNames": ["Boyz", "Nobz"], "unknown": 1})");
    const HbWeaponBuff buff = HbWeaponBuff::fromJson(full);
    EXPECT_FALSE(buff.melee);
    EXPECT_EQ(buff.unitNames, (std::vector<std::string>{"Boyz", "Nobz"}));
    const Json written = buff.toJson();
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"melee", "keyword", "unitNames", "unitKeywords"}));
    EXPECT_EQ(HbWeaponBuff::fromJson(written), buff);
}

TEST(HbPackConventions, StatModDefaultsAndRoundTrip) {
    const HbStatMod empty = HbStatMod::fromJson(parse("{}"));
    EXPECT_EQ(empty.characteristic, "T");
    EXPECT_EQ(empty.type, "increment");
    EXPECT_EQ(empty.value, "1");
    EXPECT_EQ(empty, HbStatMod{});
    const HbStatMod save{"Sv", "set", "2+"};
    // Comparing the dumped text pins the key order as well as the values, because ordered_json
    // keeps insertion order.
    EXPECT_EQ(save.toJson().dump(), R"({"characteristic":"Sv","type":"set","value":"2+"})");
    EXPECT_EQ(HbStatMod::fromJson(save.toJson()), save);
}

TEST(HbPackConventions, MatchesKeywordsTrimsAndIgnoresCase) {
    struct Case {
        std::vector<std::string> unitKeywords;
        std::vector<std::string> given;
        bool matches;
    };
    // One shared keyword is enough for a match, after trimming and case folding. Whole keywords
    // are compared, so "Infantry" does not match "Infantry Squad", and an empty list on either
    // side gives false.
    const Case cases[] = {
        {{" Infantry "}, {"INFANTRY"}, true},
        {{"Infantry"}, {"  infantry\t"}, true},
        {{"Fly", "Vehicle"}, {"Infantry", "vehicle"}, true},
        {{"Fly"}, {"Infantry"}, false},
        {{}, {"INFANTRY"}, false},
        {{"Infantry"}, {}, false},
        {{"Infantry"}, {"Infantry Squad"}, false},
    };
    for (const Case& c : cases) {
        HbWeaponBuff buff;
        buff.unitKeywords = c.unitKeywords;
        SCOPED_TRACE(::testing::PrintToString(c.unitKeywords) + " / " + ::testing::PrintToString(c.given));
        EXPECT_EQ(buff.matchesKeywords(c.given), c.matches);
    }
}

TEST(HbPackConventions, ListReadersSkipWrongShapes) {
    // A record list keeps only its objects; a text list that is not an array is empty.
    const HbUnit unit = HbUnit::fromJson(parse(R"({"abilities": [3, "text", {"name": "Waaagh"}, null],
                                                  "keywords": {"a": "b"}, "coreAbilities": "Deep Strike",
                                                  "conditionalRules": {"rule": "x"}})"));
    // An assertion that stops the test is needed here, since the next line indexes abilities[0].
    // Of the four entries, just the object survives.
    ASSERT_EQ(unit.abilities.size(), 1u);
    EXPECT_EQ(unit.abilities[0].name, "Waaagh");
    EXPECT_TRUE(unit.keywords.empty());
    EXPECT_TRUE(unit.coreAbilities.empty());
    EXPECT_TRUE(unit.conditionalRules.empty());
}

TEST(HbPackConventions, WrongScalarTypesFailTheRead) {
    // Unlike a list of the wrong shape, a scalar of the wrong type is not skipped. The number 1 is
    // no substitute for true, and the single 3 in unitNames fails the read of the whole buff.
    const char* weaponBuffs[] = {
        R"({"melee": "yes"})", R"({"melee": 1})", R"({"keyword": 5})", R"({"unitNames": ["Boyz", 3]})",
    };
    for (const char* text : weaponBuffs) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HbWeaponBuff::fromJson(parse(text)), FormatError);
    }
    const char* statMods[] = {R"({"value": 2})", R"({"characteristic": true})", R"({"type": ["set"]})"};
    for (const char* text : statMods) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HbStatMod::fromJson(parse(text)), FormatError);
    }
}

}  // namespace
}  // namespace tallyhorn
