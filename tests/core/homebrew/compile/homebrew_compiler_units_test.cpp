/*
 * Compiles small packs holding one hand-built unit and checks the JSON entry that comes out: its
 * links, costs, limits, modifiers and size groups. Each test starts from the fixture pack, fills
 * in only the unit fields it is about, compiles through CompilerFixture and looks the unit up by
 * id. Expected ids are rebuilt from the pack id "pack-1" and a key, so the checks depend on the
 * fixture pack keeping that id and on the compiler keeping its key strings. Many checks read by
 * index, so the order in which the compiler writes links, profiles and modifiers is part of what
 * is tested.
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

// Builds an expected id from a raw key such as "maxarmy:hero". A changed key prefix in the
// compiler changes the hash and fails the comparison, even if the constraint itself is still
// correct.
std::string homebrewCompilerUnitsIdOf(const std::string& key) { return HomebrewIds::make("pack-1", key); }

// Sets id and name only. The other fields keep their defaults, so whatever a test adds afterwards
// is what its expectations rest on.
HbModelType model(const std::string& id, const std::string& name) {
    HbModelType m;
    m.id = id;
    m.name = name;
    return m;
}

HbUnit homebrewCompilerUnitsUnit(const std::string& id, const std::string& name) {
    HbUnit u;
    u.id = id;
    u.name = name;
    return u;
}

// The fallback is a function static so that the returned reference stays valid after the call.
// Callers hold the compile result in a local for as long as they read the entry.
const HbJson& compiledUnit(const HomebrewCompileResult& result, const std::string& unitId) {
    static const HbJson none;
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::unit("pack-1", unitId));
    return entry ? *entry : none;
}

// Returns the names in array order, and an empty list if the key is absent. The primary text is
// written only when a link is flagged, so the caller's initial value survives if none is. On the
// null fallback entry value() throws, so a unit that was not compiled fails the test instead of
// looking like one without links.
std::vector<std::string> linkNames(const HbJson& entry, const char* key, std::string* primary = nullptr) {
    std::vector<std::string> names;
    for (const HbJson& link : entry.value(key, HbJson::array())) {
        names.push_back(link["name"]);
        if (primary && link.value("primary", false)) *primary = link["name"];
    }
    return names;
}

TEST(HomebrewCompilerUnitsTest, SingleModelUnitCarriesProfileAndWargearItself) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto hero = homebrewCompilerUnitsUnit("hero", "Hero");
    // "Made Up" has no match in the fixture's game data and must end as a warning, not a link.
    // "Character" is also given as a keyword below, yet only one link for it is expected.
    hero.categories = {"Infantry", "Character", "Made Up"};
    // The padding around "Raider Clan" checks trimming: the link name below has none.
    hero.keywords = {"Character", " Raider Clan "};
    hero.basePoints = 85;
    hero.leaderTargets = {"Guardsman"};
    hero.transportCapacity = "6 models";
    hero.abilities = {HbAbility{.id = "a1", .name = "Boss", .description = "This model must be your Warlord."}};
    auto only = model("m", "");
    only.pts = 40;      // a single-model unit's model type adds nothing
    // This keyword must not turn up in the category links, which are compared as a complete list.
    only.keywords = {"Ignored"};
    only.stats.set("T", "5");
    HbWargearSlot slot;
    slot.id = "s";
    HbWeaponOption option;
    // Referenced by name alone; the compiler has to find the official entry, whose id is checked
    // below as "off-bolter".
    option.weapons = {test::officialRef("Bolt rifle")};
    slot.options = {option};
    only.wargear = {slot};
    hero.models = {only};
    pack.units = {hero};
    const auto result = f.compile(pack);
    const HbJson& entry = compiledUnit(result, "hero");
    EXPECT_EQ(entry["type"], "model");
    // The whole key list is compared, so an additional or missing key fails as well. An empty
    // "modifiers" array, for instance, would break this.
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"id", "name", "type", "import", "hidden", "categoryLinks", "costs",
                                                       "constraints", "profiles", "infoLinks", "entryLinks",
                                                       "associations"}));
    std::string primary;
    // "Leader" is in neither list above, but the hero has a leader target. The last two links are
    // the faction and the unit's own name, which the test never sets as categories.
    EXPECT_EQ(linkNames(entry, "categoryLinks", &primary),
              (std::vector<std::string>{"Infantry", "Character", "Leader", "Raider Clan", "Faction: Test", "Hero"}));
    EXPECT_EQ(primary, "Character");
    // The price is the unit's 85 and not 125, which would include the model type's 40.
    EXPECT_EQ(entry["costs"][0]["value"], 85);
    EXPECT_EQ(entry["constraints"][0]["id"], homebrewCompilerUnitsIdOf("maxarmy:hero"));
    EXPECT_EQ(entry["profiles"][0]["typeName"], "Unit");
    // The toughness was set on the model type, so this shows that a lone model type's stats reach
    // the profile on the unit itself.
    EXPECT_EQ(entry["profiles"][0]["characteristics"][1]["$text"], "5");
    EXPECT_EQ(entry["profiles"][2]["name"], "Leader");
    // The bytes are the UTF-8 form of U+25A0, the bullet before each target. The target
    // "Guardsman" is expected in upper case.
    EXPECT_EQ(entry["profiles"][2]["characteristics"][0]["$text"],
              "This model can be attached to the following units:\n\xe2\x96\xa0 GUARDSMAN");
    EXPECT_EQ(entry["profiles"][3]["typeName"], "Transport");
    EXPECT_EQ(linkNames(entry, "infoLinks"), (std::vector<std::string>{"Leader"}));
    // Warlord required by the ability's words; the Enhancements link for a non-epic character.
    ASSERT_EQ(entry["entryLinks"].size(), 3u);
    EXPECT_EQ(entry["entryLinks"][0]["targetId"], "sys-warlord");
    EXPECT_EQ(entry["entryLinks"][0]["constraints"][0]["id"], homebrewCompilerUnitsIdOf("warlordmin:hero"));
    EXPECT_EQ(entry["entryLinks"][1]["targetId"], "grp-enh");
    EXPECT_EQ(entry["entryLinks"][2]["targetId"], "off-bolter");  // the wargear, appended to the links
    // A slot with a single option becomes a plain link, so no group may be written for it.
    EXPECT_FALSE(entry.contains("selectionEntryGroups"));
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Category \"Made Up\" is not in the game data; skipped on Hero."}));
}

// Position in the unit's own category list does not decide the primary category; a fixed ranking
// in the compiler does.
TEST(HomebrewCompilerUnitsTest, PrimaryCategoryFollowsThePreferenceOrder) {
    CompilerFixture f;
    struct Case {
        std::vector<std::string> categories;
        bool epic;
        std::string primary;
    };
    // "Vehicle" comes first but loses to "Battleline", and the faction category wins over
    // "Leader". The epic flag brings in "Epic Hero" although only "Infantry" is listed. With no
    // categories no link is marked primary, so the text stays empty.
    const std::vector<Case> cases = {
        {{"Vehicle", "Battleline"}, false, "Battleline"},
        {{"Faction: Test", "Leader"}, false, "Faction: Test"},
        {{"Infantry"}, true, "Epic Hero"},
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        auto pack = fixturePack();
        auto u = homebrewCompilerUnitsUnit("u", "Thing");
        u.categories = c.categories;
        u.epicHero = c.epic;
        pack.units = {u};
        // Declared inside the loop because linkNames leaves it alone when no link is primary; a
        // shared variable would carry the previous case's name into the last one.
        std::string primary;
        const auto result = f.compile(pack);
        linkNames(compiledUnit(result, "u"), "categoryLinks", &primary);
        EXPECT_EQ(primary, c.primary);
    }
}

TEST(HomebrewCompilerUnitsTest, EpicHeroIsOnePerRosterWithoutEnhancements) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto hero = homebrewCompilerUnitsUnit("eh", "Lord");
    hero.categories = {"Character"};
    hero.epicHero = true;
    // Has to lose against the epic rule: the only limit expected below has the value 1, not 3.
    hero.maxPerArmy = 3;
    auto d = std::vector<HbDetachment>(1);
    d[0].id = "d1";
    d[0].name = "Host";
    HbEnhancement banner;
    banner.id = "u1";
    banner.name = "Banner";
    // Gives the detachment something to offer, so that the single entry link checked below proves
    // the epic hero gets no link for it.
    banner.isUpgrade = true;
    d[0].enhancements = {banner};
    d[0].keywordGrants = {HbKeywordGrant{.unitName = "Lord", .keyword = "Battleline"}};
    pack.detachments = d;
    pack.units = {hero};
    const auto result = f.compile(pack);
    const HbJson& entry = compiledUnit(result, "eh");
    // Comparing the complete array also rules out a second limit. The id comes from the key
    // "epic:eh", not from the "maxarmy:" key that an ordinary unit's limit uses.
    EXPECT_EQ(entry["constraints"], HbJson::array({HbJson{{"type", "max"}, {"value", 1}, {"field", "selections"},
                                                          {"scope", "roster"}, {"shared", true}, {"id", homebrewCompilerUnitsIdOf("epic:eh")},
                                                          {"includeChildSelections", true}, {"includeChildForces", true}}}));
    ASSERT_EQ(entry["entryLinks"].size(), 1u);  // the Warlord only
    ASSERT_EQ(entry["modifiers"].size(), 1u);   // the grant, no doubling
    // The grant still changes the primary category of an epic hero; only the change to the limit
    // is left out.
    EXPECT_EQ(entry["modifiers"][0]["type"], "set-primary");
    EXPECT_EQ(entry["modifiers"][0]["value"], "cat-bl");
}

TEST(HomebrewCompilerUnitsTest, BattlelineGrantDoublesThePerArmyLimitWhileTheDetachmentIsChosen) {
    CompilerFixture f;
    auto pack = fixturePack();
    HbDetachment d;
    d.id = "d1";
    d.name = "Host";
    // The padded keyword must still count as Battleline. The second grant names another unit and
    // must add nothing to this one, which the modifier count below would reveal.
    d.keywordGrants = {HbKeywordGrant{.unitName = "Squad", .keyword = " Battleline "},
                       HbKeywordGrant{.unitName = "Other", .keyword = "Battleline"}};
    pack.detachments = {d};
    auto squad = homebrewCompilerUnitsUnit("sq", "Squad");
    squad.models = {model("t", "Trooper")};
    squad.minModels = 5;
    squad.maxModels = 10;
    pack.units = {squad};
    const auto result = f.compile(pack);
    const HbJson& modifiers = compiledUnit(result, "sq")["modifiers"];
    ASSERT_EQ(modifiers.size(), 2u);
    // The multiply is aimed at the id of the per-army limit, so both must be built from the same
    // key "maxarmy:sq"; otherwise the modifier would point at no constraint. Its condition names
    // the detachment, which ties the doubling to that choice.
    EXPECT_EQ(modifiers[1]["type"], "multiply");
    EXPECT_EQ(modifiers[1]["field"], homebrewCompilerUnitsIdOf("maxarmy:sq"));
    EXPECT_EQ(modifiers[1]["conditions"][0]["childId"], HomebrewIds::detachment("pack-1", "d1"));
}

TEST(HomebrewCompilerUnitsTest, ModelGroupTiersAndDuplicateTax) {
    CompilerFixture f;
    // Pairs of the copy from which the tax applies and the number expected in the condition. That
    // number is one less than the copy, kept within 1 to 99: copy 4 gives 3, copies 0 and 1 are
    // raised to 1, and copy 200 would give 199 but is cut to 99.
    const std::pair<std::int64_t, std::int64_t> taxes[] = {{0, 1}, {1, 1}, {2, 1}, {4, 3}, {200, 99}};
    for (const auto& [fromCopy, expected] : taxes) {
        auto pack = fixturePack();
        auto squad = homebrewCompilerUnitsUnit("sq", "Squad");
        auto sarge = model("s", "Sergeant");
        sarge.max = 1;
        auto trooper = model("t", "Trooper");
        trooper.isDefault = true;
        trooper.max = 1;
        // One trooper per five models, so the limit moves at multiples of five. In a squad of 5 to
        // 15 the steps are 10 and 15; the size of 5 is covered by the starting limit.
        trooper.perModels = 5;
        squad.models = {sarge, trooper};
        squad.minModels = 5;
        squad.maxModels = 15;
        squad.pointsTiers = {HbPointsTier{.minModels = 5, .pts = 90}, HbPointsTier{.minModels = 10, .pts = 170}};
        squad.duplicateTaxPts = 10;
        squad.duplicateTaxFromCopy = fromCopy;
        pack.units = {squad};
        const auto result = f.compile(pack);
        const HbJson& entry = compiledUnit(result, "sq");
        EXPECT_EQ(entry["type"], "unit");
        const HbJson& modifiers = entry["modifiers"];
        ASSERT_EQ(modifiers.size(), 2u);
        EXPECT_EQ(modifiers[0]["value"], 170);  // the tier at the minimum size has no effect
        // The condition holds 9 for a tier that starts at 10 models, one below the tier's minimum.
        EXPECT_EQ(modifiers[0]["conditions"][0]["value"], 9);
        EXPECT_EQ(modifiers[0]["conditions"][0]["scope"], HomebrewIds::unit("pack-1", "sq"));
        EXPECT_EQ(modifiers[1]["conditionGroups"][0]["localConditionGroups"][0]["value"], expected) << fromCopy;

        const HbJson& group = entry["selectionEntryGroups"][0];
        EXPECT_EQ(group["name"], "5-15 Squad");
        // The trooper is the default through its isDefault flag, although the sergeant comes first
        // in the list.
        EXPECT_EQ(group["defaultSelectionEntryId"], HomebrewIds::model("pack-1", "t"));
        // The entries follow the order of squad.models: index 0 is the sergeant, index 1 the
        // trooper. The sergeant has a fixed maximum and no perModels, so it gets no modifiers.
        const HbJson& troopers = group["selectionEntries"][1];
        std::vector<int> steps;
        for (const HbJson& m : troopers["modifiers"]) steps.push_back(m["conditions"][0]["value"]);
        EXPECT_EQ(steps, (std::vector<int>{10, 15}));
        EXPECT_FALSE(group["selectionEntries"][0].contains("modifiers"));
    }
}

// A surcharge outside the unit's own army and a discount in it compare the list's main catalogue;
// the pack's base catalogue is compared as the compiled pack, which stands in for it.
TEST(HomebrewCompilerUnitsTest, PointsChangesCompareTheListsMainCatalogue) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto agent = homebrewCompilerUnitsUnit("ag", "Agent");
    agent.basePoints = 110;
    // Only the first two changes can compile. The third changes nothing, and the fourth has a
    // blank catalogue id, a single space, which has to count as absent.
    agent.pointsChanges = {HbPointsChange{.pts = 10, .catalogueId = "agents", .otherMainCatalogue = true},
                           HbPointsChange{.pts = -5, .catalogueId = "base-1", .otherMainCatalogue = false},
                           HbPointsChange{.pts = 0, .catalogueId = "agents", .otherMainCatalogue = true},
                           HbPointsChange{.pts = 5, .catalogueId = " ", .otherMainCatalogue = true}};
    pack.units = {agent};
    const auto result = f.compile(pack);
    const HbJson& entry = compiledUnit(result, "ag");
    const HbJson& modifiers = entry["modifiers"];
    ASSERT_EQ(modifiers.size(), 2u) << "a change of 0 points or without a catalogue compiles to nothing";
    // The sign moves into the modifier type: -5 becomes a decrement of 5. The flag
    // otherMainCatalogue picks the comparison, "notInstanceOf" when set and "instanceOf" when not.
    const std::tuple<const char*, int, const char*, std::string> expected[] = {
        {"increment", 10, "notInstanceOf", "agents"},
        {"decrement", 5, "instanceOf", HomebrewIds::catalogue("pack-1")}};
    for (std::size_t i = 0; i < 2; ++i) {
        // Inside this loop the name test is the expected condition type and hides the namespace
        // test.
        const auto& [type, value, test, catalogue] = expected[i];
        EXPECT_EQ(modifiers[i]["type"], type) << i;
        EXPECT_EQ(modifiers[i]["value"], value) << i;
        EXPECT_EQ(modifiers[i]["field"], entry["costs"][0]["typeId"]) << i;
        const HbJson& condition = modifiers[i]["conditions"][0];
        EXPECT_EQ(condition["type"], test) << i;
        EXPECT_EQ(condition["scope"], "primary-catalogue") << i;
        EXPECT_EQ(condition["childId"], catalogue) << i;
    }
}

TEST(HomebrewCompilerUnitsTest, SizeOptionsNameThemselvesAndKeepModelIdsApart) {
    CompilerFixture f;
    auto pack = fixturePack();
    auto squad = homebrewCompilerUnitsUnit("sq", "Squad");
    auto trooper = model("t", "Trooper");
    trooper.keywords = {"Grenades"};
    trooper.pts = 10;
    auto sarge = model("s", "Sergeant");
    squad.models = {trooper, sarge};
    // Has no name, so one is made from the counts. The lower end is 5 + 1 = 6. The sergeant's max
    // of 0 stands for its min of 1, so the upper end is 10 + 1 = 11, giving "6-11 Squad".
    const HbSizeOption small{.id = "o1", .name = "",
                             .counts = {HbSizeCount{.modelName = "Trooper", .min = 5, .max = 10, .pts = 0},
                                        HbSizeCount{.modelName = "Sergeant", .min = 1, .max = 0, .pts = 0}},
                             .pts = 0};
    // "Ghost" matches no model type. Only that count is dropped, with a warning; the option and
    // its troopers still compile.
    const HbSizeOption large{.id = "o2", .name = "Big",
                             .counts = {HbSizeCount{.modelName = "Trooper", .min = 10, .max = 0, .pts = 12},
                                        HbSizeCount{.modelName = "Ghost", .min = 1, .max = 0, .pts = 0}},
                             .pts = 15};
    squad.sizeOptions = {small, large};
    pack.units = {squad};
    const auto result = f.compile(pack);
    const HbJson& group = compiledUnit(result, "sq")["selectionEntryGroups"][0];
    EXPECT_EQ(group["name"], "Unit Composition");
    EXPECT_EQ(group["defaultSelectionEntryId"], homebrewCompilerUnitsIdOf("sizeopt:o1"));
    const HbJson& first = group["selectionEntries"][0];
    const HbJson& second = group["selectionEntries"][1];
    EXPECT_EQ(first["name"], "6-11 Squad");
    EXPECT_EQ(first["selectionEntries"].size(), 2u);
    EXPECT_EQ(second["costs"][0]["value"], 15);
    const HbJson& a = first["selectionEntries"][0];
    const HbJson& b = second["selectionEntries"][0];
    // The same model type occurs in both options, so the option id is added to the model key to
    // keep the two entries apart. Their profile and category link describe the same thing in both
    // places and share one id.
    EXPECT_EQ(a["id"], HomebrewIds::model("pack-1", "t:o1"));
    EXPECT_EQ(b["id"], HomebrewIds::model("pack-1", "t:o2"));
    EXPECT_EQ(a["profiles"][0]["id"], b["profiles"][0]["id"]);
    EXPECT_EQ(a["categoryLinks"][0]["id"], b["categoryLinks"][0]["id"]);
    // A count with 0 points falls back to the model type's own 10, while the 12 given in the large
    // option replaces it.
    EXPECT_EQ(a["costs"][0]["value"], 10);
    EXPECT_EQ(b["costs"][0]["value"], 12);
    EXPECT_FALSE(a.contains("modifiers"));
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{"Size option \"Big\" references unknown model type \"Ghost\"; skipped."}));
}

}  // namespace
}  // namespace tallyhorn
