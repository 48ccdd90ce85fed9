/*
 * Checks the JSON forms of homebrew weapons, weapon options and wargear slots: what is read from
 * older and newer documents, which keys are written back, and how profiles and weapons are summed
 * up as text. Most tests parse a small literal document with fromJson and compare the result, or
 * build a value, call toJson and read its keys or read it back. Reading is lenient about older
 * layouts, absent keys and stray list entries, but strict about the type of a value that is
 * present. The tests share no state, so they can run in any order.
 */
#include "core/homebrew/hb_wargear.h"
#include "core/util/format_error.h"

#include "pack_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::Json;
using test::keysOf;
using test::parse;

// An option's own weaponId and baseWeaponName become a single reference only when the list gives
// no weapon.
TEST(HbPackWargear, OlderSingleWeaponOptionsMoveIntoTheWeaponList) {
    struct Case {
        const char* option;
        std::vector<HbWeaponRef> weapons;
    };
    // With w2 already in the list, the outer w1 is dropped, not appended. An outer baseWeaponId is
    // not carried over, so "e-1" leaves only the name. A weapons value that is no array counts as
    // an empty list, a non-object entry such as 7 is skipped, and a null weaponId counts as
    // absent, which leaves no reference at all.
    const Case cases[] = {
        {R"({"weapons": [], "weaponId": "w1"})", {{"w1", std::nullopt, std::nullopt}}},
        {R"({"weapons": [{"weaponId": "w2"}], "weaponId": "w1"})", {{"w2", std::nullopt, std::nullopt}}},
        {R"({"baseWeaponName": "Bolt rifle", "baseWeaponId": "e-1"})", {{std::nullopt, "Bolt rifle", std::nullopt}}},
        {R"({"weapons": "none", "weaponId": "w1", "baseWeaponName": "Choppa"})", {{"w1", "Choppa", std::nullopt}}},
        {R"({"weapons": [7], "weaponId": null})", {}},
        {R"({})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(HbWeaponOption::fromJson(parse(c.option)).weapons, c.weapons);
    }

    // Writing uses only the list form, so an older document changes shape once saved. Comparing
    // the whole dump also pins the key order and shows that empty texts, an empty statMods and
    // zero pts are still written.
    const Json written = HbWeaponOption::fromJson(parse(R"({"weapons": [], "weaponId": "w1"})")).toJson();
    EXPECT_EQ(written.dump(),
              R"({"weapons":[{"weaponId":"w1"}],"upgradeName":"","upgradeText":"","statMods":[],"pts":0})");
}

TEST(HbPackWargear, OptionAndReferenceKeysWrittenOnlyWhenSet) {
    HbWeaponOption option;
    // The first reference has nothing set, yet it must keep its place in the list as an empty
    // object; dropping it would shift the reference after it.
    option.weapons = {HbWeaponRef{}, HbWeaponRef{std::nullopt, "Boltgun", "bg-1"}};
    option.pts = 0;
    // Zero means no cap here and leaves the key out, whereas zero pts is a real value and stays.
    option.maxPerUnit = 0;
    Json j = option.toJson();
    EXPECT_FALSE(j.contains("maxPerUnit"));
    EXPECT_EQ(j["pts"], 0);
    EXPECT_EQ(j["weapons"][0].dump(), "{}");
    EXPECT_EQ(keysOf(j["weapons"][1]), (std::vector<std::string>{"baseWeaponName", "baseWeaponId"}));

    option.maxPerUnit = 2;
    option.statMods = {HbStatMod{"W", "increment", "1"}};
    option.upgradeName = "Banner";
    j = option.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"weapons", "upgradeName", "upgradeText", "statMods", "pts",
                                                   "maxPerUnit"}));
    EXPECT_EQ(HbWeaponOption::fromJson(j), option);
}

TEST(HbPackWargear, ReferencesAndUpgradesByTheirTexts) {
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_TRUE((HbWeaponRef{"w1", std::nullopt, std::nullopt}.isPackWeapon()));
    EXPECT_FALSE((HbWeaponRef{"", "Boltgun", std::nullopt}.isPackWeapon())) << "an empty id is an official weapon";
    EXPECT_FALSE(HbWeaponRef{}.isPackWeapon());

    struct Case {
        const char* upgradeName;
        bool isUpgrade;
    };
    // Only a name with something other than whitespace makes an upgrade; the blanks around
    // "Banner" do no harm.
    for (const Case c : {Case{"", false}, Case{"   \t", false}, Case{" Banner ", true}}) {
        HbWeaponOption option;
        option.upgradeName = c.upgradeName;
        EXPECT_EQ(option.isUpgrade(), c.isUpgrade) << '"' << c.upgradeName << '"';
    }
}

TEST(HbPackWargear, WeaponProfilesFromEveryDocumentForm) {
    // The older single-profile form: the weapon object is its own profile.
    const HbWeapon older = HbWeapon::fromJson(parse(R"({"id": "w1", "name": "Big choppa", "melee": true,
        "attacks": "3", "skill": "3+", "strength": "7", "ap": "-1", "damage": "2"})"));
    // This has to be an ASSERT, since the lines below index the first profile and would read past
    // an empty vector.
    ASSERT_EQ(older.profiles.size(), 1u);
    EXPECT_EQ(older.profiles[0].name, "Big choppa");
    EXPECT_TRUE(older.profiles[0].melee);
    EXPECT_EQ(older.profiles[0].strength, "7");
    EXPECT_EQ(older.profiles[0].range, "") << "absent profile keys read empty, not the construction defaults";

    const HbWeapon nullAttacks = HbWeapon::fromJson(parse(R"({"name": "Odd", "attacks": null})"));
    ASSERT_EQ(nullAttacks.profiles.size(), 1u);
    EXPECT_EQ(nullAttacks.profiles[0].attacks, "") << "the key alone marks the older form";

    // With neither a usable profile nor an attacks key, the weapon gets one default-constructed
    // profile, so here the range is 24" and not empty as in the older form.
    const HbWeapon none = HbWeapon::fromJson(parse(R"({"name": "Plain", "profiles": []})"));
    ASSERT_EQ(none.profiles.size(), 1u);
    EXPECT_EQ(none.profiles[0], HbWeaponProfile{});
    EXPECT_EQ(none.profiles[0].range, "24\"");
    EXPECT_EQ(none.profiles[0].summary(), "24\" \u00b7 A1 BS4+ S4 AP0 D1");

    // A profiles list with an entry wins over the outer attacks: "9" is ignored and Frag's own
    // attacks stay empty. The stray 5 is skipped without failing the document.
    const HbWeapon both = HbWeapon::fromJson(parse(R"({"profiles": [{"name": "Frag"}, 5], "attacks": "9"})"));
    ASSERT_EQ(both.profiles.size(), 1u);
    EXPECT_EQ(both.profiles[0].name, "Frag");
    EXPECT_EQ(both.profiles[0].attacks, "");
}

// The perModels value qualifies maxPerUnit and is written only beside a positive cap. With 0/5 or
// -1/5 both keys are left out, so the 5 is lost and reads back as 0; with 2/0 the cap is written
// alone.
TEST(HbPackWargear, WeaponCapsWrittenOnlyWhenTheyApply) {
    struct Case {
        std::int64_t maxPerUnit, perModels;
        std::vector<std::string> keys;
        std::int64_t perModelsReadBack;
    };
    const Case cases[] = {
        {0, 5, {"id", "name", "selectOne", "profiles"}, 0},
        {2, 0, {"id", "name", "selectOne", "maxPerUnit", "profiles"}, 0},
        {2, 5, {"id", "name", "selectOne", "maxPerUnit", "perModels", "profiles"}, 5},
        {-1, 5, {"id", "name", "selectOne", "profiles"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxPerUnit) + "/" + std::to_string(c.perModels));
        HbWeapon weapon;
        weapon.maxPerUnit = c.maxPerUnit;
        weapon.perModels = c.perModels;
        const Json j = weapon.toJson();
        EXPECT_EQ(keysOf(j), c.keys);
        EXPECT_EQ(HbWeapon::fromJson(j).perModels, c.perModelsReadBack);
        EXPECT_EQ(HbWeapon::fromJson(j).id, weapon.id);
    }
}

// A melee profile shows "Melee" in place of its range and WS in place of BS, so the default 24"
// range left on this one never appears.
TEST(HbPackWargear, SummariesOfProfilesAndWeapons) {
    HbWeaponProfile melee;
    melee.melee = true;
    melee.attacks = "3";
    melee.skill = "3+";
    melee.strength = "5";
    melee.ap = "-1";
    melee.damage = "2";
    melee.keywords = "Lethal Hits";
    EXPECT_EQ(melee.summary(), "Melee \u00b7 A3 WS3+ S5 AP-1 D2 \u00b7 Lethal Hits");

    HbWeaponProfile ranged;
    // An empty range does not remove the separator after it, so the text begins with a space and
    // the dot.
    ranged.range = "";
    EXPECT_EQ(ranged.summary(), " \u00b7 A1 BS4+ S4 AP0 D1");
    ranged.keywords = " ";
    EXPECT_EQ(ranged.summary(), " \u00b7 A1 BS4+ S4 AP0 D1 \u00b7  ") << "blank keywords still give the suffix";

    HbWeapon weapon;
    // A weapon's summary joins those of its profiles with " | " in list order, and is empty once
    // there are none.
    weapon.profiles = {HbWeaponProfile{}, melee};
    EXPECT_EQ(weapon.summary(), HbWeaponProfile{}.summary() + " | " + melee.summary());
    weapon.profiles.clear();
    EXPECT_EQ(weapon.summary(), "");
}

TEST(HbPackWargear, SlotRoundTripKeepsIdsOrderAndOptions) {
    HbWargearSlot slot;
    slot.name = "Pistol";
    slot.optional = true;
    HbWeaponOption first;
    // The same weapon twice is deliberate: repeated references must survive the round trip and not
    // be merged.
    first.weapons = {HbWeaponRef{"w1", std::nullopt, std::nullopt}, HbWeaponRef{"w1", std::nullopt, std::nullopt}};
    HbWeaponOption second;
    second.upgradeName = "Shield";
    second.upgradeText = "4+ invulnerable save";
    second.statMods = {HbStatMod{"InSv", "set", "4+"}};
    second.pts = 10;
    slot.options = {first, second};

    const Json j = slot.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "optional", "options"}));
    // The first comparison covers the values, and the second shows that writing the slot again
    // gives the same document, so repeated saves do not drift.
    const HbWargearSlot back = HbWargearSlot::fromJson(j);
    EXPECT_EQ(back, slot);
    EXPECT_EQ(back.toJson(), j);

    // A slot read without an id gets one of 12 characters, and an absent optional reads as false.
    const HbWargearSlot fresh = HbWargearSlot::fromJson(parse(R"({"name": "Melee"})"));
    EXPECT_EQ(fresh.id.size(), 12u);
    EXPECT_FALSE(fresh.optional);
}

// A present value of the wrong type is refused with FormatError, not converted: the number 2 is no
// attacks text, "true" is no flag, and neither 1.5 nor "2" is a whole-number cap. The attacks
// check holds in both the profiles list and the older single-profile form.
TEST(HbPackWargear, CharacteristicsMustBeTexts) {
    const char* documents[] = {
        R"({"profiles": [{"attacks": 2}]})",
        R"({"attacks": 2})",
        R"({"profiles": [{"melee": "true"}]})",
        R"({"selectOne": 0})",
        R"({"maxPerUnit": 1.5})",
        R"({"maxPerUnit": "2"})",
        R"({"id": 12})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HbWeapon::fromJson(parse(text)), FormatError);
    }
    // Options, references and slots follow the same rule as weapons, including the older outer
    // weaponId, which is checked before it can move into the list.
    EXPECT_THROW(HbWeaponOption::fromJson(parse(R"({"pts": "5"})")), FormatError);
    EXPECT_THROW(HbWeaponOption::fromJson(parse(R"({"weaponId": 3})")), FormatError);
    EXPECT_THROW(HbWeaponRef::fromJson(parse(R"({"baseWeaponId": false})")), FormatError);
    EXPECT_THROW(HbWargearSlot::fromJson(parse(R"({"optional": "no"})")), FormatError);
}

}  // namespace
}  // namespace tallyhorn
