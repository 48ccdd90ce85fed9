/*
 * Compiles small in-memory packs against the fixture game data and checks the JSON produced for
 * detachments, enhancements and upgrades, together with the warnings and errors gathered on the
 * way. The compile tests fill a pack, run it through the fixture and find the compiled nodes again
 * by recomputing their ids, so the pack id and local ids used here must agree with those in the
 * pack. Many checks reach modifiers, conditions and constraints by index, which makes the order
 * the compiler emits them in part of what is pinned. The last test needs no pack and calls two
 * static helpers of the compiler directly.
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
using test::keysOf;

// Ids are derived from the pack id and a key, so "pack-1" must equal the fixture pack's id. Keys
// such as "detmax:d1" pin the compiler's key scheme: changing a prefix there changes the id and
// fails the test.
std::string idOf(const std::string& key) { return HomebrewIds::make("pack-1", key); }

HbDetachment detachment(const std::string& id, const std::string& name) {
    HbDetachment d;
    d.id = id;
    d.name = name;
    return d;
}

// The upgrade flag decides whether the entry lands in the enhancement group or the upgrade group
// of its detachment.
HbEnhancement enhancement(const std::string& id, const std::string& name, bool upgrade = false) {
    HbEnhancement e;
    e.id = id;
    e.name = name;
    e.isUpgrade = upgrade;
    return e;
}

// Returns a pointer into the result's own JSON, so the result has to outlive it. Gives null when
// the catalogue has no shared groups or none with this id. The key is tested first because
// operator[] on a const JSON object requires the key to exist.
const HbJson* group(const HomebrewCompileResult& result, const std::string& id) {
    const HbJson& header = result.catalogue["catalogue"];
    if (!header.contains("sharedSelectionEntryGroups")) return nullptr;
    for (const HbJson& g : header["sharedSelectionEntryGroups"]) {
        if (g["id"] == id) return &g;
    }
    return nullptr;
}

TEST(HomebrewCompilerDetachmentsTest, DetachmentEntryCarriesRuleCategoriesLimitAndPoints) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto d = detachment("d1", "Host");
    d.ruleText = "Strike first.";
    // Three cases in one list: a category the game data knows, an unknown one that is skipped with
    // a warning, and an empty one that is dropped silently.
    d.dispositions = {"Vanguard", "Nowhere", ""};
    d.detachmentPoints = 2;
    // The padding has to be trimmed before the category is made, as the link is expected under
    // "Raider Clan".
    d.keywords = {" Raider Clan "};
    d.uniqueKeywords = {"Aura"};
    // The blank keyword is dropped and the buff with a target list gives no modifier here, so a
    // single append remains, on the Melee Weapons profiles.
    d.weaponBuffs = {test::buff(true, "Lethal Hits"), test::buff(false, "  "), test::buff(false, "Heavy", {"Raider"})};
    auto other = detachment("d2", "Second");
    other.uniqueKeywords = {"Aura"};
    other.detachmentPoints = 1;
    pack.detachments = {d, other};
    const auto result = f.compile(pack);
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::detachment("pack-1", "d1"));
    ASSERT_NE(entry, nullptr);
    // Compared as a vector, so the order of the keys counts as well as their presence.
    EXPECT_EQ(keysOf(*entry), (std::vector<std::string>{"id", "name", "type", "import", "hidden", "rules", "constraints",
                                                        "categoryLinks", "costs", "modifierGroups"}));
    EXPECT_EQ((*entry)["rules"][0]["name"], "Host");  // no rule name: named after the detachment
    EXPECT_EQ((*entry)["constraints"][0]["id"], idOf("detmax:d1"));
    std::vector<std::string> categories;
    for (const HbJson& link : (*entry)["categoryLinks"]) categories.push_back(link["name"]);
    // Links follow the order dispositions, detachment points, keywords, unique keywords. The 2
    // points become the name "2DP Detachment", and "Aura" gains the "Unique: " prefix.
    EXPECT_EQ(categories, (std::vector<std::string>{"Vanguard", "2DP Detachment", "Raider Clan", "Unique: Aura"}));
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Disposition \"Nowhere\" is not a known category; skipped."}));
    // Only the untargeted buff is force-wide.
    EXPECT_EQ((*entry)["modifierGroups"], HbJson::parse(R"([{"type": "and", "modifiers": [{"type": "append",
        "value": "Lethal Hits", "field": "m-kw", "join": ", ", "scope": "force",
        "affects": "self.entries.forces.recursive.profiles.Melee Weapons"}]}])"));

    // "Unique: Aura" is created once, with its one-per-force limit; 1DP has no category.
    int uniques = 0;
    for (const HbJson& c : result.catalogue["catalogue"]["categoryEntries"]) {
        if (c["name"] != "Unique: Aura") continue;
        ++uniques;
        EXPECT_EQ(c["constraints"][0]["id"], idOf("uniquemax:Unique: Aura"));
        EXPECT_EQ(c["constraints"][0]["scope"], "force");
    }
    EXPECT_EQ(uniques, 1);
    const HbJson* second = test::sharedEntry(result, HomebrewIds::detachment("pack-1", "d2"));
    // With neither a rule name nor a rule text the key is left out, not written as an empty array.
    EXPECT_FALSE(second->contains("rules"));
    // The one link is the unique keyword's. The points category that does not exist gave no
    // warning either, as the full warning list above shows.
    EXPECT_EQ((*second)["categoryLinks"].size(), 1u);
}

TEST(HomebrewCompilerDetachmentsTest, EnhancementAndUpgradeGroupsByKind) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto both = detachment("d1", "Both");
    both.enhancements = {enhancement("e1", "Relic"), enhancement("u1", "Banner", true), enhancement("e2", " ")};
    auto upgradesOnly = detachment("d2", "Upgrades");
    upgradesOnly.enhancements = {enhancement("u2", "Drill", true)};
    pack.detachments = {both, upgradesOnly};
    const auto result = f.compile(pack);
    std::vector<std::string> groups;
    for (const HbJson& g : result.catalogue["catalogue"]["sharedSelectionEntryGroups"]) groups.push_back(g["name"]);
    // A detachment's enhancement group comes before its upgrade group, and a kind without entries
    // gives no group: d1 yields two, d2 only its own name plus " Upgrades".
    EXPECT_EQ(groups, (std::vector<std::string>{"Both Enhancements", "Both Upgrades", "Upgrades Upgrades"}));

    const HbJson* enh = group(result, HomebrewIds::enhancementGroup("pack-1", "d1"));
    ASSERT_NE(enh, nullptr);
    EXPECT_EQ((*enh)["selectionEntries"].size(), 1u);  // the nameless one is left out
    EXPECT_EQ((*enh)["constraints"][0]["id"], idOf("enhgroupmax:d1"));
    // The group's first modifier tests the detachment's own entry id, which ties the group to that
    // detachment being chosen.
    const HbJson& hiddenUnchosen = (*enh)["modifiers"][0];
    EXPECT_EQ(hiddenUnchosen["conditions"][0]["type"], "lessThan");
    EXPECT_EQ(hiddenUnchosen["conditions"][0]["childId"], HomebrewIds::detachment("pack-1", "d1"));

    const HbJson& relic = (*enh)["selectionEntries"][0];
    // Costs follow the game system's cost types, so index 2 is the Enhancements counter after
    // points and detachment points. One relic counts as 1.
    EXPECT_EQ(relic["costs"][2], (HbJson{{"name", "Enhancements"}, {"typeId", "enh-id"}, {"value", 1}}));
    // Roster scope makes this one relic for the whole army, not one for each bearer.
    EXPECT_EQ(relic["constraints"], HbJson::array({HbJson{{"type", "max"}, {"value", 1}, {"field", "selections"},
                                                          {"scope", "roster"}, {"shared", true}, {"id", idOf("enhmax:e1")},
                                                          {"includeChildSelections", true}}}));
    // Hidden on other bearers once taken, and never offered to an Epic Hero.
    ASSERT_EQ(relic["modifiers"].size(), 2u);
    EXPECT_EQ(relic["modifiers"][0]["conditionGroups"][0]["conditions"][0]["scope"], "roster");
    EXPECT_EQ(relic["modifiers"][1]["conditions"][0]["childId"], "cat-epic");
    EXPECT_FALSE(relic.contains("modifierGroups"));

    const HbJson& banner = (*group(result, HomebrewIds::upgradeGroup("pack-1", "d1")))["selectionEntries"][0];
    // Unlike the relic, an upgrade may be taken more than once: its second constraint allows 3.
    EXPECT_EQ(banner["constraints"][1]["value"], 3);
    EXPECT_EQ(banner["constraints"][1]["id"], idOf("upgforce:u1"));
    // Both modifiers share one group and their order is pinned: first the divide on the
    // Enhancements cost, then the one guarded by a greaterThan condition.
    EXPECT_EQ(banner["modifierGroups"][0]["modifiers"][0]["type"], "divide");
    EXPECT_EQ(banner["modifierGroups"][0]["modifiers"][0]["field"], "enh-id");
    EXPECT_EQ(banner["modifierGroups"][0]["modifiers"][1]["conditions"][0]["type"], "greaterThan");
}

TEST(HomebrewCompilerDetachmentsTest, EnhancementKeywordFiltersHideOnBearers) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto d = detachment("d1", "Host");
    auto e = enhancement("e1", "Relic");
    e.requiredKeywords = {"Battleline", ""};
    e.anyKeywords = {"Psyker", "Pilot"};
    e.excludedKeywords = {"Vehicle"};
    e.statMods = {HbStatMod{.characteristic = "W", .type = "increment", .value = "1"}};
    e.extraLeaderTargets = {"Guardsman", "Stranger"};
    d.enhancements = {e};
    pack.detachments = {d};
    const auto result = f.compile(pack);
    const HbJson& relic = (*group(result, HomebrewIds::enhancementGroup("pack-1", "d1")))["selectionEntries"][0];
    const HbJson& m = relic["modifiers"];
    // Six in a fixed order: the two that a plain enhancement already has, then one each for the
    // required keyword, the any-of list, the excluded keyword and the stat change. The empty
    // required keyword adds none.
    ASSERT_EQ(m.size(), 6u);
    // A required keyword is compiled as its negation, since the modifier describes when to hide:
    // the parent is not an instance of Battleline.
    EXPECT_EQ(m[2]["conditions"][0], (HbJson{{"type", "notInstanceOf"}, {"value", 1}, {"field", "selections"},
                                             {"scope", "parent"}, {"childId", "cat-bl"}, {"shared", true},
                                             {"childName", "Battleline"}}));
    // The any-of rule fails only when the bearer has neither Psyker nor Pilot, hence "and". With
    // "or", a bearer holding just Pilot would be hidden too.
    const HbJson& anyOf = m[3]["conditionGroups"][0];
    EXPECT_EQ(anyOf["type"], "and");
    // This keyword's id is generated from the pack, whereas Battleline above keeps the id it has
    // in the game data.
    EXPECT_EQ(anyOf["conditions"][1]["childId"], HomebrewIds::category("pack-1", "Pilot"));
    // An excluded keyword needs the opposite test from a required one: having it is what hides the
    // entry.
    EXPECT_EQ(m[4]["conditions"][0]["type"], "instanceOf");
    EXPECT_EQ(m[4]["conditions"][0]["childId"], "cat-veh");
    // The characteristic is given by name, "W", and resolved to its id in the game data.
    EXPECT_EQ(m[5]["field"], "c-w");
    EXPECT_EQ(m[5]["scope"], "model-or-unit");
    // The extra leader target that is no known unit is warned about and left out.
    const HbJson& association = relic["associations"][0];
    EXPECT_EQ(association["id"], idOf("assoc:enhancement:e1"));
    EXPECT_EQ(association["conditionGroups"][0]["conditions"].size(), 1u);
    EXPECT_EQ(association["conditionGroups"][0]["conditions"][0]["childId"], "cat-guard");
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Leader target \"Stranger\" is not a known unit; skipped."}));
}

TEST(HomebrewCompilerDetachmentsTest, ExclusiveGroupsHideRivalsAndReportClashesOnce) {
    CompilerFixture f;
    auto pack = fixturePack();
    pack.exclusiveKeywordGroups = {{"Alpha", "Beta"}};
    auto alpha = detachment("da", "Alpha Host");
    alpha.keywords = {"Alpha"};
    alpha.enhancements = {enhancement("e1", "Relic")};
    auto clash = detachment("db", "Muddled");
    // Lower-case "alpha" still counts as the group's Alpha, and the error uses the group's
    // spelling.
    clash.keywords = {"alpha", "Beta"};
    clash.enhancements = {enhancement("e2", "Other")};
    auto self = detachment("dc", "Selfish");
    self.keywords = {"Gamma"};
    // Matches the detachment's own "Gamma" despite the padding and the case. The error prints it
    // trimmed but otherwise as typed.
    self.hiddenWhenKeywords = {" gamma "};
    pack.detachments = {alpha, clash, self};
    const auto result = f.compile(pack);

    const HbJson* entry = test::sharedEntry(result, HomebrewIds::detachment("pack-1", "da"));
    // Alpha has one rival in its group, so the "or" holds a single condition: hide once the force
    // has at least 1 selection in the Beta category.
    const HbJson hide = HbJson::parse(R"({"type": "set", "value": true, "field": "hidden", "conditionGroups": [
        {"type": "or", "conditions": [{"type": "atLeast", "value": 1, "field": "selections", "scope": "force",
         "childId": ")" + HomebrewIds::category("pack-1", "Beta") + R"(", "shared": true, "includeChildSelections": true,
         "includeChildForces": true, "childName": "Beta"}]}]})");
    EXPECT_EQ((*entry)["modifiers"][0], hide);
    // The enhancement group repeats the detachment's modifier. It sits at index 1 because the
    // check for the chosen detachment comes first.
    EXPECT_EQ((*group(result, HomebrewIds::enhancementGroup("pack-1", "da")))["modifiers"][1], hide);

    // A detachment that clashes with itself gets an error in place of the modifier, which would
    // otherwise hide it by its own keyword.
    EXPECT_FALSE(test::sharedEntry(result, HomebrewIds::detachment("pack-1", "db"))->contains("modifiers"));
    EXPECT_FALSE(test::sharedEntry(result, HomebrewIds::detachment("pack-1", "dc"))->contains("modifiers"));
    // "Muddled" carries both keywords and has an enhancement group as well, yet its clash is
    // listed once.
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "Detachment \"Muddled\" carries Alpha and Beta, which are mutually exclusive keywords.",
                                 "Detachment \"Selfish\" is hidden when the army has gamma, but carries that keyword itself."}));
}

TEST(HomebrewCompilerDetachmentsTest, WarlordWordingAndUpgradeQualification) {
    // Case and position in the text do not matter. "This model", "It" and "This unit" count as the
    // bearer speaking of itself; "Your unit" and a name such as "Bandit" do not.
    const std::pair<const char*, bool> wordings[] = {
        {"If this model is in your army, This Model Must Be Your Warlord.", true},
        {"It must be your warlord.", true},
        {"This unit must be your Warlord", true},
        {"Your unit must be your warlord.", false},
        {"Bandit must be your warlord.", false}};
    for (const auto& [text, expected] : wordings) {
        HbUnit unit;
        unit.abilities = {HbAbility{.id = "a", .name = "Rule", .description = text}};
        EXPECT_EQ(HomebrewCompiler::mustBeWarlord(unit), expected) << text;
    }
    // The flag alone is enough, with no ability text to support it.
    HbUnit flagged;
    flagged.mustBeWarlord = true;
    EXPECT_TRUE(HomebrewCompiler::mustBeWarlord(flagged));

    HbEnhancement e;
    // Without filters even a unit that has no keywords qualifies.
    EXPECT_TRUE(HomebrewCompiler::unitQualifiesForUpgrade(e, {}));
    e.requiredKeywords = {" infantry "};
    e.anyKeywords = {"Psyker", "Pilot"};
    e.excludedKeywords = {"Vehicle", ""};
    // The first unit has the required word and one any-of word, whatever their case. The second
    // lacks an any-of word, the third lacks Infantry, and the fourth is barred by "vehicle " once
    // trimmed. The empty excluded word bars nobody, or the first unit would fail.
    const std::pair<std::vector<std::string>, bool> units[] = {
        {{"INFANTRY", "pilot"}, true}, {{"Infantry"}, false}, {{"Psyker"}, false},
        {{"Infantry", "Psyker", "vehicle "}, false}};
    for (const auto& [keywords, expected] : units) {
        EXPECT_EQ(HomebrewCompiler::unitQualifiesForUpgrade(e, keywords), expected) << keywords.size();
    }
}

}  // namespace
}  // namespace tallyhorn
