// The art side file: links, accents, portraits with loadouts, ability slugs, stat keys and the
// index that joins the file with the system's key tables.
#include "core/drumvale/art/dru_art.h"

#include "support/drumvale/art_fixture.h"
#include "support/drumvale/force_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

namespace fixture = test::drumvale;
using Json = nlohmann::ordered_json;

// Prefix of the picture links in the fixture, so that an expected value needs only the path.
const std::string base = "https://art.test";

// Parses the fixture anew on each call, so no test can affect the art another one sees.
DruArt fixtureArt() { return DruArt::fromJson(Json::parse(fixture::artJson(base))); }

DruForceKeys fixtureKeys() { return DruForceKeys::fromJson(Json::parse(fixture::kIdsJson), Json::parse(fixture::kGameJson)); }

// The index needs both halves: the keys lead from entry ids and display names to art keys, and the
// art holds the links under those keys.
DruArtIndex fixtureIndex() { return DruArtIndex(fixtureArt(), fixtureKeys()); }

TEST(DruArtTest, OnlyAnObjectMakesArt) {
    // These texts are valid JSON but not objects. They must give empty art whose getters still
    // answer, not an exception.
    for (const char* text : {"[1, 2]", "\"art\"", "null", "3"}) {
        const DruArt art = DruArt::fromJson(Json::parse(text));
        EXPECT_TRUE(art.isEmpty()) << text;
        EXPECT_EQ(art.logo(), std::nullopt);
    }
    EXPECT_FALSE(fixtureArt().isEmpty());
    EXPECT_EQ(DruArt::none().statIcons(), std::vector<std::string>{});
}

TEST(DruArtTest, LinksMustBeHttpsWithAHost) {
    // The scheme is matched without regard to case, and a port or user part is allowed as long as
    // a host follows. A space in the host, a non-text value or an object wrapping a link is
    // refused.
    struct {
        Json value;
        bool link;
    } cases[] = {
        {"https://cdn.example/a.png", true},
        {"HTTPS://cdn.example/a.png", true},
        {"https://cdn.example:8443/a.png", true},
        {"https://user@cdn.example/a", true},
        {"http://cdn.example/a.png", false},
        {"/relative/a.png", false},
        {"https:///a.png", false},
        {"https://", false},
        {"https://:443/a.png", false},
        {"ftp://cdn.example/a.png", false},
        {"https://cdn example/a.png", false},
        {7, false},
        {Json::object({{"url", "https://cdn.example/a.png"}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(DruArt::isLink(c.value), c.link) << c.value.dump();
}

TEST(DruArtTest, AccentsNeedSixHexDigitsAfterAHash) {
    // The accent is pasted in as raw JSON, so a caller includes the quotes to get a text and
    // leaves them out to get a number or null.
    const auto art = [](const std::string& accent) {
        return DruArt::fromJson(Json::parse(R"({"factions": {"f": {"colours": {"accent": )" + accent + "}}}}"));
    };
    // The result is a 32-bit colour with full opacity in the top byte: 5fd4e0 becomes FF5FD4E0.
    // Upper and lower case digits are both read.
    EXPECT_EQ(art("\"#5fd4e0\"").accent("f"), 0xFF5FD4E0u);
    EXPECT_EQ(art("\"#A0B1C2\"").accent("f"), 0xFFA0B1C2u);
    for (const char* bad : {"\"#5fd4e0ff\"", "\"5fd4e0\"", "\"#5fd\"", "\"#5fd4eg\"", "6280160", "null"})
        EXPECT_EQ(art(bad).accent("f"), std::nullopt) << bad;
    EXPECT_EQ(art("\"#5fd4e0\"").accent("other"), std::nullopt);
    // Here colours is itself a text, so there is no object to look up the accent in.
    EXPECT_EQ(DruArt::fromJson(Json::parse(R"({"factions": {"f": {"colours": "#5fd4e0"}}})")).accent("f"), std::nullopt);
}

TEST(DruArtTest, RecordsCountOnlyWhenEverySectionIsAnObject) {
    const DruArt art = fixtureArt();
    EXPECT_EQ(art.factionIcon("iron"), base + "/factions/iron.png");
    EXPECT_EQ(art.factionIcon("wild"), std::nullopt);  // plain http
    EXPECT_EQ(art.portrait("beast"), std::nullopt);    // record is a text
    EXPECT_EQ(art.upgradeIcon("banner"), base + "/upgrades/banner.png");
    EXPECT_EQ(art.upgradeIcon("horn"), std::nullopt);  // relative path
    EXPECT_EQ(art.wargearIcon(), base + "/wargear.png");
    EXPECT_EQ(art.logo(), base + "/logo.png");
    EXPECT_EQ(art.attackIcon(true), base + "/attacks/melee.png");
    EXPECT_EQ(art.attackIcon(false), base + "/attacks/ranged.png");

    // Each section has the wrong shape around a link that would be valid by itself: an array for
    // factions, a list for a portrait, a text for wargear and attacks, an object for the logo.
    const DruArt broken = DruArt::fromJson(Json::parse(
        R"({"factions": [{"icon": "https://a.test/x.png"}], "units": {"u": {"portrait": ["https://a.test/p.png"]}},
            "wargear": "https://a.test/w.png", "attacks": {"melee": "https://a.test/m.png"}, "logo": {"url": "https://a.test/l.png"}})"));
    // "0" would be the index into the factions array; an array must not be read as a record with
    // numbered keys.
    EXPECT_EQ(broken.factionIcon("0"), std::nullopt);
    EXPECT_EQ(broken.portrait("u"), std::nullopt);
    EXPECT_EQ(broken.wargearIcon(), std::nullopt);
    EXPECT_EQ(broken.attackIcon(true), std::nullopt);
    EXPECT_EQ(broken.logo(), std::nullopt);
}

TEST(DruArtTest, LoadoutPortraitsFallBackToTheUnitsInTheSameSize) {
    const DruArt art = fixtureArt();
    EXPECT_EQ(art.portrait(std::nullopt), std::nullopt);
    // The small picture is the default, and the third argument asks for the large one.
    EXPECT_EQ(art.portrait("captain"), base + "/units/captain-s.webp");
    EXPECT_EQ(art.portrait("captain", std::nullopt, true), base + "/units/captain-l.webp");
    EXPECT_EQ(art.portrait("captain", "axe"), base + "/loadouts/captain-axe-s.webp");
    // The loadout has only a small picture: a large request gets the unit's large one.
    EXPECT_EQ(art.portrait("captain", "axe", true), base + "/units/captain-l.webp");
    // The sword has no usable loadout picture, so the unit's portrait is the answer.
    EXPECT_EQ(art.portrait("captain", "sword"), base + "/units/captain-s.webp");
    EXPECT_EQ(art.portrait("spearmen", std::nullopt, true), std::nullopt);  // a number is no link
}

TEST(DruArtTest, AbilitySlugs) {
    // Apostrophes vanish without leaving a hyphen, while a run of other characters becomes a
    // single one and none remain at the ends. Letters outside ASCII are not turned into plain
    // ones: the é and the blank in "Café Noir" together become one hyphen. A name of apostrophes
    // alone gives an empty slug.
    struct {
        const char* name;
        const char* slug;
    } cases[] = {{"Warrior's Resolve", "warriors-resolve"}, {"  Shield Wall! ", "shield-wall"}, {"Über--Strike", "ber-strike"},
                 {"Fire & Fury 2", "fire-fury-2"},          {"'''", ""},                      {"A_B c", "a-b-c"},
                 {"Café Noir", "caf-noir"}};
    for (const auto& c : cases) EXPECT_EQ(DruArt::abilityKey(c.name), c.slug) << c.name;
}

TEST(DruArtTest, StatsAndAbilities) {
    const DruArt art = fixtureArt();
    // Case, outer blanks and trailing asterisks, with or without a blank before them, do not
    // matter to the lookup.
    for (const char* name : {"resonance", "Resonance", "  RESONANCE  ", "Resonance**", " resonance * "})
        EXPECT_EQ(art.statIcon(name), base + "/stats/resonance.png") << name;
    EXPECT_EQ(art.statIcon("***"), std::nullopt);
    EXPECT_EQ(art.statIcon("Aim"), std::nullopt);  // a number
    EXPECT_EQ(art.abilityFallbackIcon(), base + "/stats/resonance.png");
    // Only usable links are listed, so the entry for Aim is missing here.
    EXPECT_EQ(art.statIcons(), (std::vector<std::string>{base + "/stats/martial.png", base + "/stats/resonance.png",
                                                         base + "/stats/armor.png"}));

    EXPECT_EQ(art.standardAbilityIcon("Charge"), base + "/abilities/charge.png");
    EXPECT_EQ(art.standardAbilityIcon("charge"), std::nullopt);  // matched exactly
    // Without a faction there is no section to search, even though the ability exists in one.
    EXPECT_EQ(art.abilityIcon(std::nullopt, "Warrior's Resolve"), std::nullopt);
    EXPECT_EQ(art.abilityIcon("iron", "Warrior's Resolve"), base + "/abilities/iron-resolve.png");
    EXPECT_EQ(art.abilityIcon("iron", "Shield Wall"), std::nullopt);  // https without a host
    // File order: "wild" comes first.
    EXPECT_EQ(art.abilityIconInAnyFaction("warriors resolve"), base + "/abilities/wild-resolve.png");
    EXPECT_EQ(art.abilityIconInAnyFaction("Nothing"), std::nullopt);
}

TEST(DruArtIndexTest, PortraitsByEntryIdWithPickedLoadouts) {
    const DruArtIndex index = fixtureIndex();
    EXPECT_EQ(index.portraitByEntryId(std::nullopt), std::nullopt);
    EXPECT_EQ(index.portraitByEntryId("nobody"), std::nullopt);
    EXPECT_EQ(index.portraitByEntryId("captain"), base + "/units/captain-s.webp");
    // The picks are entry ids, not loadout names; the keys lead from "cap-axe" to the captain's
    // axe loadout.
    EXPECT_EQ(index.portraitByEntryId("captain", false, {"cap-axe"}), base + "/loadouts/captain-axe-s.webp");
    // "sp-line" is the loadout of another unit ("other/wall"); the second pick is this unit's.
    EXPECT_EQ(index.portraitByEntryId("spearmen", true, {"sp-line", "sp-wall"}), base + "/loadouts/spear-wall-l.webp");
    // The pick belongs to the captain, so it is skipped and the unit's own portrait is used.
    EXPECT_EQ(index.portraitByEntryId("spearmen", false, {"cap-axe"}), base + "/units/spearmen-s.jpg");
}

TEST(DruArtIndexTest, FactionsUpgradesAndAbilitiesByName) {
    const DruArtIndex index = fixtureIndex();
    EXPECT_EQ(index.factionIconByName("Iron Court"), base + "/factions/iron.png");
    // Faction names are compared exactly, unlike ability names, which go through the slug.
    EXPECT_EQ(index.factionIconByName("iron court"), std::nullopt);
    EXPECT_EQ(index.accentByName("Iron Court"), 0xFF5FD4E0u);
    EXPECT_EQ(index.accentByName("Wild Kin"), std::nullopt);
    EXPECT_EQ(index.upgradeIconByEntryId("up-banner"), base + "/upgrades/banner.png");
    EXPECT_EQ(index.upgradeIconByEntryId("up-horn"), std::nullopt);

    // The faction's own ability picture comes first, then the upgrade's icon, then the general
    // fallback.
    EXPECT_EQ(index.abilityIconByName("Iron Court", "Warrior's Resolve", std::nullopt), base + "/abilities/iron-resolve.png");
    // Unknown faction: the entry's upgrade icon, then the fallback.
    EXPECT_EQ(index.abilityIconByName("Nobody", "Warrior's Resolve", "up-banner"), base + "/upgrades/banner.png");
    // The horn's link is not usable, so this step counts as empty and the search goes on to the
    // fallback.
    EXPECT_EQ(index.abilityIconByName("Nobody", "Warrior's Resolve", "up-horn"), base + "/stats/resonance.png");
    EXPECT_EQ(index.abilityIconByName(std::nullopt, "Anything", std::nullopt), base + "/stats/resonance.png");
}

TEST(DruArtIndexTest, WithoutKeyTablesOnlyTheFallbackAnswers) {
    const DruArtIndex index(fixtureArt(), std::nullopt);
    EXPECT_EQ(index.keys(), nullptr);
    EXPECT_EQ(index.portraitByEntryId("captain"), std::nullopt);
    EXPECT_EQ(index.upgradeIconByEntryId("up-banner"), std::nullopt);
    EXPECT_EQ(index.factionIconByName("Iron Court"), std::nullopt);
    EXPECT_EQ(index.accentByName("Iron Court"), std::nullopt);
    // The faction and the upgrade would both have a picture, but neither can be found without the
    // keys. The fallback needs only the art.
    EXPECT_EQ(index.abilityIconByName("Iron Court", "Warrior's Resolve", "up-banner"), base + "/stats/resonance.png");
    // A default index has no art either, so even the fallback is absent and the result is empty.
    EXPECT_EQ(DruArtIndex().abilityIconByName("Iron Court", "x", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tallyhorn
