/*
 * Compiles packs with wargear slots and custom weapons and checks the shape each slot takes in the
 * JSON. A lone weapon option becomes an entry link on the unit, several options become a group,
 * and weapon packages and upgrades become selection entries of their own. Further tests cover how
 * weapon references are resolved, how weapon profiles are named and tied to keyword rules, and how
 * a weapon's limit follows unit size. Most slot tests go through packWithSlots, whose ids "hero"
 * and "m" reappear in the expected keys.
 */
#include "core/homebrew/compile/homebrew_compiler.h"

#include "compiler_fixture.h"
#include "core/homebrew/compile/homebrew_ids.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::CompilerFixture;
using test::fixturePack;
using test::officialRef;
using test::packRef;

// In the slot keys the parts after the kind are model type id, slot id and option index, so
// "linkmin:m:s:0" belongs to the first option of slot "s" on model type "m".
std::string homebrewCompilerWargearIdOf(const std::string& key) { return HomebrewIds::make("pack-1", key); }

HbWeapon homebrewCompilerWargearWeapon(const std::string& id, const std::string& name) {
    HbWeapon w;
    w.id = id;
    w.name = name;
    return w;
}

// A single-model unit "Hero" carrying the weapons, its one model type having the slots.
HomebrewPack packWithSlots(std::vector<HbWargearSlot> slots, std::vector<HbWeapon> weapons = {
                                                                 homebrewCompilerWargearWeapon("pistol", "Bolt pistol"),
                                                                 homebrewCompilerWargearWeapon("sword", "Chainsword")}) {
    auto pack = fixturePack();
    HbUnit unit;
    unit.id = "hero";
    unit.name = "Hero";
    unit.weapons = std::move(weapons);
    HbModelType model;
    // The name is left unset, since the keys need only the id. A unit with one model type carries
    // its wargear itself, which is why the tests look for links and groups directly on the hero
    // entry.
    model.id = "m";
    model.wargear = std::move(slots);
    unit.models = {model};
    pack.units = {unit};
    return pack;
}

HbWargearSlot slot(const std::string& id, bool optional, std::vector<HbWeaponOption> options) {
    HbWargearSlot s;
    s.id = id;
    s.optional = optional;
    s.options = std::move(options);
    return s;
}

HbWeaponOption option(std::vector<HbWeaponRef> refs) {
    HbWeaponOption o;
    o.weapons = std::move(refs);
    return o;
}

// Yields an empty list both for a missing "constraints" key and for an empty array. Where the
// difference matters, a test asks contains() instead.
std::vector<std::string> constraintIds(const HbJson& node) {
    std::vector<std::string> ids;
    for (const HbJson& c : node.value("constraints", HbJson::array())) ids.push_back(c["id"]);
    return ids;
}

// As the fallback is static, the reference outlives the call; an entry that was found is read
// while the caller's result is still alive.
const HbJson& heroEntry(const HomebrewCompileResult& result) {
    static const HbJson none;
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::unit("pack-1", "hero"));
    return entry ? *entry : none;
}

TEST(HomebrewCompilerWargearTest, LoneOptionsAreRequiredUnlessTheSlotIsOptional) {
    CompilerFixture f;
    struct Case {
        bool optional;
        std::int64_t maxPerUnit;
        std::vector<std::string> ids;
    };
    // A required slot puts a minimum and a maximum on the link. An optional one has just a
    // maximum, and its key "optmax:m:s" names the slot without an option index. A maxPerUnit above
    // 0 adds the cap last and leaves the other limits as they were, so 0 means no cap.
    const Case cases[] = {
        {false, 0, {homebrewCompilerWargearIdOf("linkmin:m:s:0"), homebrewCompilerWargearIdOf("linkmax:m:s:0")}},
        {true, 0, {homebrewCompilerWargearIdOf("optmax:m:s")}},
        {true, 2, {homebrewCompilerWargearIdOf("optmax:m:s"), homebrewCompilerWargearIdOf("optioncap:m:s:0")}},
        {false, 2, {homebrewCompilerWargearIdOf("linkmin:m:s:0"), homebrewCompilerWargearIdOf("linkmax:m:s:0"), homebrewCompilerWargearIdOf("optioncap:m:s:0")}},
    };
    for (const Case& c : cases) {
        auto o = option({packRef("pistol")});
        o.maxPerUnit = c.maxPerUnit;
        o.pts = 5;
        const auto result = f.compile(packWithSlots({slot("s", c.optional, {o})}));
        const HbJson& entry = heroEntry(result);
        ASSERT_EQ(entry["entryLinks"].size(), 1u);
        const HbJson& link = entry["entryLinks"][0];
        EXPECT_EQ(link["id"], homebrewCompilerWargearIdOf("link:m:s:0"));
        EXPECT_EQ(link["targetId"], HomebrewIds::weapon("pack-1", "pistol"));
        // The price belongs to the option, so it sits on the link; the pistol itself was given no
        // points.
        EXPECT_EQ(link["costs"][0]["value"], 5);
        EXPECT_EQ(constraintIds(link), c.ids) << c.optional << " " << c.maxPerUnit;
        EXPECT_FALSE(entry.contains("selectionEntryGroups"));
    }
}

TEST(HomebrewCompilerWargearTest, SeveralOptionsBecomeAGroupWithTheFirstAsDefault) {
    CompilerFixture f;
    for (bool optional : {false, true}) {
        const auto result =
            f.compile(packWithSlots({slot("s", optional, {option({packRef("pistol")}), option({packRef("sword")})})}));
        const HbJson& entry = heroEntry(result);
        ASSERT_EQ(entry["selectionEntryGroups"].size(), 1u);
        const HbJson& group = entry["selectionEntryGroups"][0];
        EXPECT_EQ(group["id"], homebrewCompilerWargearIdOf("slot:m:s"));
        EXPECT_EQ(group["name"], "Wargear");
        // The default names the link's id, not the weapon's, and is present for optional slots
        // too.
        EXPECT_EQ(group["defaultSelectionEntryId"], homebrewCompilerWargearIdOf("link:m:s:0"));
        // The choice as a whole is limited on the group. Making the slot optional removes the
        // minimum and keeps the maximum.
        std::vector<std::string> limits = {homebrewCompilerWargearIdOf("slotmin:m:s"), homebrewCompilerWargearIdOf("slotmax:m:s")};
        if (optional) limits.erase(limits.begin());
        EXPECT_EQ(constraintIds(group), limits);
        ASSERT_EQ(group["entryLinks"].size(), 2u);
        EXPECT_FALSE(group["entryLinks"][0].contains("constraints"));  // neither link is required alone
        EXPECT_FALSE(group.contains("selectionEntries"));
    }
}

TEST(HomebrewCompilerWargearTest, PackagesAndUpgradesCarryTheirWeaponsAsRequiredLinks) {
    CompilerFixture f;
    // The pistol is referenced twice on purpose. The name folds the repeats into "2x Bolt pistol",
    // but the links are not folded: three references give three links.
    auto package = option({packRef("pistol"), packRef("pistol"), packRef("sword")});
    HbWeaponOption upgrade;
    // The padding is trimmed for the entry and profile names, while the warning at the end of this
    // test quotes the name as it was entered, spaces included.
    upgrade.upgradeName = "  Banner  ";
    upgrade.upgradeText = "Waves proudly.";
    // "T" is a characteristic the fixture's game data knows and becomes a modifier; "Zeal" is not,
    // so that change is dropped with a warning and the upgrade survives.
    upgrade.statMods = {HbStatMod{.characteristic = "T", .type = "increment", .value = "1"},
                        HbStatMod{.characteristic = "Zeal", .type = "set", .value = "9"}};
    // Each slot has a lone option, yet neither becomes a plain link: both land in the unit's
    // selectionEntries, in slot order.
    const auto result = f.compile(packWithSlots({slot("a", false, {package}), slot("b", false, {upgrade})}));
    const HbJson& entries = heroEntry(result)["selectionEntries"];
    ASSERT_EQ(entries.size(), 2u);

    const HbJson& pkg = entries[0];
    EXPECT_EQ(pkg["id"], homebrewCompilerWargearIdOf("package:m:a:0"));
    EXPECT_EQ(pkg["name"], "2x Bolt pistol and Chainsword");
    EXPECT_EQ(constraintIds(pkg), (std::vector<std::string>{homebrewCompilerWargearIdOf("pkgmin:m:a:0"), homebrewCompilerWargearIdOf("pkgmax:m:a:0")}));
    ASSERT_EQ(pkg["entryLinks"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The reference's position is added to the key. Without it the two pistol links would get
        // the same ids for their constraints.
        const std::string key = "m:a:0:" + std::to_string(i);
        const std::vector<std::string> expected = {homebrewCompilerWargearIdOf("linkmin:" + key), homebrewCompilerWargearIdOf("linkmax:" + key)};
        EXPECT_EQ(constraintIds(pkg["entryLinks"][i]), expected);
    }

    const HbJson& upg = entries[1];
    EXPECT_EQ(upg["id"], homebrewCompilerWargearIdOf("upgrade:m:b:0"));
    EXPECT_EQ(upg["name"], "Banner");
    EXPECT_FALSE(upg.contains("entryLinks"));
    EXPECT_EQ(upg["profiles"][0]["name"], "Banner");
    EXPECT_EQ(upg["profiles"][0]["typeName"], "Abilities");
    EXPECT_EQ(upg["profiles"][0]["characteristics"][0]["$text"], "Waves proudly.");
    // The value stays the text "1" from the pack rather than a number, and the characteristic is
    // named by its type id "c-t". The affects path aims the change at the Unit profile.
    EXPECT_EQ(upg["modifiers"], HbJson::parse(R"([{"type": "increment", "value": "1", "field": "c-t",
        "scope": "model", "affects": "self.entries.profiles.Unit"}])"));
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Unknown characteristic \"Zeal\" on   Banner  ; skipped."}));
}

TEST(HomebrewCompilerWargearTest, WeaponReferencesResolveToPackOrOfficialEntries) {
    CompilerFixture f;
    const std::vector<HbWeaponOption> options = {
        option({packRef("gone")}),                                                      // deleted: no node
        option({officialRef("Bolt rifle")}),                 // by name
        option({officialRef("", "off-bolter")}),             // by stored id
        option({officialRef("Bolt rifle", "stale")}),        // stale id, then name
        option({officialRef("Laser")}),                      // nowhere
    };
    const auto result = f.compile(packWithSlots({slot("s", false, options)}));
    const HbJson& links = heroEntry(result)["selectionEntryGroups"][0]["entryLinks"];
    // Five options go in and three come out: the deleted pack weapon and the unknown official one
    // each leave a warning and no link.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0]["targetId"], "off-bolter");
    EXPECT_EQ(links[1]["targetId"], "off-bolter");
    // The link repeats the name stored in the reference, here empty, even though the id leads to
    // an entry that was found.
    EXPECT_EQ(links[1]["name"], "");
    EXPECT_EQ(links[2]["targetId"], "off-bolter");
    EXPECT_EQ(links[0]["id"], homebrewCompilerWargearIdOf("link:m:s:1"));  // option keys keep the option's own index
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"A loadout references a deleted weapon; skipped.",
                                                         "Base weapon \"Laser\" not found in the game data; skipped."}));
}

TEST(HomebrewCompilerWargearTest, WeaponProfilesAreNamedTypedAndLinkedToKeywordRules) {
    CompilerFixture f;
    HbWeapon launcher = homebrewCompilerWargearWeapon("gl", "Grenade launcher");
    // Turns on the U+27A4 marker in front of profile names, so that the four profiles below can
    // show when it is added and when it is not.
    launcher.selectOne = true;
    HbWeaponProfile frag;
    frag.name = "Frag";
    frag.keywords = "Sustained Hits 1, Lethal Hits, Blast";
    HbWeaponProfile same;
    // Already begins with the weapon's name, in different case, so it is kept as typed: no second
    // prefix and no marker.
    same.name = "grenade launcher - krak";
    same.keywords = "Lethal Hits, Anti-Infantry 4+, Blast";
    HbWeaponProfile marked;
    // Already starts with the marker and must not get another, nor the weapon's name.
    marked.name = "\xe2\x9e\xa4 Other";
    // An unnamed profile takes the plain weapon name. It is also the melee one, which switches the
    // profile type, the range text and the skill characteristic from "BS" to "WS".
    HbWeaponProfile unnamed;
    unnamed.melee = true;
    unnamed.skill = "3+";
    launcher.profiles = {frag, same, marked, unnamed};
    // No slot refers to the launcher, so this also shows that a unit's weapon is compiled as a
    // shared entry whether or not it is used.
    const auto result = f.compile(packWithSlots({}, {launcher}));
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::weapon("pack-1", "gl"));
    ASSERT_NE(entry, nullptr);
    const HbJson& profiles = (*entry)["profiles"];
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles[0]["name"], "\xe2\x9e\xa4 Grenade launcher - Frag");
    EXPECT_EQ(profiles[1]["name"], "grenade launcher - krak");
    EXPECT_EQ(profiles[2]["name"], "\xe2\x9e\xa4 Other");
    EXPECT_EQ(profiles[3]["name"], "Grenade launcher");
    EXPECT_EQ(profiles[0]["typeName"], "Ranged Weapons");
    // The skill was never set on this profile, so "4+" is the default.
    EXPECT_EQ(profiles[0]["characteristics"][2], (HbJson{{"name", "BS"}, {"typeId", "r-bs"}, {"$text", "4+"}}));
    EXPECT_EQ(profiles[3]["typeName"], "Melee Weapons");
    EXPECT_EQ(profiles[3]["characteristics"][0]["$text"], "Melee");
    EXPECT_EQ(profiles[3]["characteristics"][2], (HbJson{{"name", "WS"}, {"typeId", "m-ws"}, {"$text", "3+"}}));

    std::vector<std::string> linked;
    for (const HbJson& link : (*entry)["infoLinks"]) linked.push_back(link["name"]);
    // Links follow first appearance and are not repeated: the first profile brings "Sustained
    // Hits" and "Lethal Hits", the second adds just "Anti", found through "Anti-Infantry 4+".
    // Values such as the 1 in "Sustained Hits 1" are not part of the rule name.
    EXPECT_EQ(linked, (std::vector<std::string>{"Sustained Hits", "Lethal Hits", "Anti"}));
    // "Blast" is warned about once although two profiles carry it.
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "Weapon keyword \"Blast\" has no rule in the game data; tapping it will show no description."}));
}

TEST(HomebrewCompilerWargearTest, KeywordsMatchRulesAtWordBoundaries) {
    // The rule must be the start of the keyword, ignoring case, and end where a word ends. A
    // space, a hyphen or a colon after it is accepted; the "w" in "Heavyweight" is not. "Hea"
    // fails because the keyword is shorter than the rule.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Sustained Hits 2", "Sustained Hits", true}, {"Anti-Infantry 4+", "Anti", true},
        {"Heavy", "heavy", true}, {"Heavyweight", "Heavy", false}, {"Rapid Fire:2", "Rapid Fire", true},
        {"Hea", "Heavy", false}};
    for (const auto& [keyword, rule, expected] : cases) {
        EXPECT_EQ(HomebrewCompiler::keywordMatchesRule(keyword, rule), expected) << keyword << " / " << rule;
    }
}

TEST(HomebrewCompilerWargearTest, WeaponCapGrowsWithTheLargestUnitCarryingIt) {
    CompilerFixture f;
    HbWeapon flamer = homebrewCompilerWargearWeapon("fl", "Flamer");
    flamer.maxPerUnit = 1;
    flamer.perModels = 5;
    auto pack = fixturePack();
    HbModelType trooper;
    trooper.id = "t";
    // Both units carry a weapon with the same id, so there is one shared entry and one cap for two
    // unit sizes. The steps have to reach the larger unit's 20 models.
    for (std::int64_t size : {5, 20}) {
        HbUnit unit;
        unit.id = "u" + std::to_string(size);
        unit.name = "Squad " + std::to_string(size);
        unit.maxModels = size;
        unit.models = {trooper};
        unit.weapons = {flamer};
        pack.units.push_back(unit);
    }
    auto result = f.compile(pack);
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::weapon("pack-1", "fl"));
    ASSERT_NE(entry, nullptr);
    const std::string cap = homebrewCompilerWargearIdOf("weaponcap:fl");
    EXPECT_EQ((*entry)["constraints"][0]["id"], cap);
    std::vector<int> steps;
    for (const HbJson& m : (*entry)["modifiers"]) {
        EXPECT_EQ(m["field"], cap);
        steps.push_back(m["conditions"][0]["value"]);
    }
    // One flamer per five models starts at 1, and each further five models adds a step, up to and
    // including 20.
    EXPECT_EQ(steps, (std::vector<int>{10, 15, 20}));

    pack.units.pop_back();  // only the 5-model unit: no step fits, the list stays
    result = f.compile(pack);
    // The entry must be looked up again: assigning the new result replaces the JSON that the old
    // pointer referred to.
    entry = test::sharedEntry(result, HomebrewIds::weapon("pack-1", "fl"));
    EXPECT_EQ((*entry)["modifiers"], HbJson::array());
}

}  // namespace
}  // namespace tallyhorn
