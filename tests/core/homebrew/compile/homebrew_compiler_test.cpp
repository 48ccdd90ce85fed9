/*
 * Checks the frame of a compiled catalogue: its header, names, categories, rule links, costs and
 * error reporting. Each test adjusts the minimal fixture pack, compiles it and reads the resulting
 * JSON along with the collected warnings and errors. Expected ids are recomputed from the pack id
 * and a key, which pins the key scheme. Whole arrays and key lists are compared where the order of
 * the output matters.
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

TEST(HomebrewCompilerTest, PackWithOnlyANameCompilesIntoABareHeader) {
    CompilerFixture f;
    const auto result = f.compile(fixturePack());
    EXPECT_TRUE(result.ok()) << (result.errors.empty() ? "" : result.errors.front());
    EXPECT_EQ(result.catalogueName, "Base - Raiders [Homebrew]");
    const HbJson& h = result.catalogue["catalogue"];
    EXPECT_EQ(keysOf(h), (std::vector<std::string>{"id", "name", "revision", "battleScribeVersion", "library",
                                                   "gameSystemId", "gameSystemRevision", "type", "xmlns",
                                                   "authorName", "comment", "catalogueLinks", "entryLinks",
                                                   "sharedSelectionEntries"}));
    EXPECT_EQ(h["id"], HomebrewIds::catalogue("pack-1"));
    EXPECT_EQ(h["revision"], 1);
    EXPECT_EQ(h["gameSystemId"], "sys-1");
    EXPECT_EQ(h["gameSystemRevision"], "7");
    // The comment holds the pack id and revision in a fixed form, so its separators and labels
    // count as part of the output.
    EXPECT_EQ(h["comment"], "homebrew-pack:pack-1;revision:1");
    ASSERT_EQ(h["catalogueLinks"].size(), 2u);
    EXPECT_EQ(h["catalogueLinks"][0], (HbJson{{"id", HomebrewIds::make("pack-1", "baselink")}, {"name", "Base"},
                                             {"targetId", "base-1"}, {"type", "catalogue"},
                                             {"importRootEntries", true}}));
    EXPECT_EQ(h["catalogueLinks"][1]["targetId"], "lib-1");  // the base catalogue's own links follow
    // These two keys are written even when empty, unlike "rules" and "categoryEntries", which the
    // key list above shows to be absent.
    EXPECT_TRUE(h["entryLinks"].empty());
    EXPECT_TRUE(h["sharedSelectionEntries"].empty());
    // The category map holds the game data's categories when the pack creates none.
    EXPECT_EQ(result.categoryIds.size(), f.context().categoryIds.size());
}

TEST(HomebrewCompilerTest, AuthorNameFollowsTheAuthorAsStored) {
    CompilerFixture f;
    // Only a truly empty author drops the colon. Two spaces are kept as stored, so three follow
    // the colon: the separator and the two from the author.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Tallyhorn Homebrew"}, {"  ", "Tallyhorn Homebrew:   "}, {"Ann", "Tallyhorn Homebrew: Ann"}};
    for (const auto& [author, expected] : cases) {
        auto pack = fixturePack();
        pack.author = author;
        EXPECT_EQ(f.compile(pack).catalogue["catalogue"]["authorName"], expected) << "'" << author << "'";
    }
}

TEST(HomebrewCompilerTest, FrameChecksReportErrorsAndStillBuildTheDocument) {
    HbJson system = test::fixtureGameSystem();
    // Replaces the whole list with one other cost type, which leaves the system without "pts".
    system["gameSystem"]["costTypes"] = {{{"id", "cp"}, {"name", "Command"}}};
    auto& types = system["gameSystem"]["profileTypes"];
    types.erase(types.begin());  // no "Unit"
    // The fixture takes the altered system when it is built, so the changes have to be made before
    // this line.
    CompilerFixture f(system);
    auto pack = fixturePack();
    pack.name = "   ";
    pack.armyRules.push_back(HbRule{.id = "r1", .name = " ", .description = "x"});
    HbUnit nameless;
    nameless.name = "";
    HbUnit crowd;
    crowd.name = "Crowd";
    // Allows up to 5 models but lists no model type, which is what the unit's error reports.
    crowd.maxModels = 5;
    pack.units = {nameless, crowd};
    HbDetachment detachment;
    detachment.name = "";
    pack.detachments = {detachment};
    const auto result = f.compile(pack);
    EXPECT_FALSE(result.ok());
    // One failed check does not stop the next. Errors come in the order pack, game system, army
    // rules, units, detachments, and a nameless item is reported without an id.
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "Pack name is required.", "Game system has no \"pts\" cost type.",
                                 "Game system has no \"Unit\" profile type.", "An army rule has no name.",
                                 "A unit has no name.", "Unit \"Crowd\" needs at least one model type.",
                                 "A detachment has no name."}));
    EXPECT_TRUE(result.catalogue["catalogue"].contains("sharedSelectionEntries"));
    EXPECT_EQ(result.catalogueName, "Base - [Homebrew]");  // trimmed as a whole
}

TEST(HomebrewCompilerTest, MarkedNamesAndArmyRules) {
    CompilerFixture f;
    auto pack = fixturePack();
    // Adds " [HB]" to the names of rules and units. The ids below are still built from the plain
    // local ids, so marking does not change them.
    pack.markEntryNames = true;
    pack.armyRules.push_back(HbRule{.id = "oath", .name = "Oath of War", .description = "Swear."});
    HbUnit unit;
    unit.id = "u1";
    unit.name = "Raider";
    pack.units.push_back(unit);
    const auto result = f.compile(pack);
    const HbJson& h = result.catalogue["catalogue"];
    EXPECT_EQ(h["name"], "Base - Raiders [Homebrew]");  // the catalogue itself is never marked
    EXPECT_EQ(h["rules"], HbJson::parse(R"([{"id": ")" + HomebrewIds::rule("pack-1", "oath") +
                                        R"(", "name": "Oath of War [HB]", "description": "Swear.", "hidden": false}])"));
    ASSERT_EQ(h["entryLinks"].size(), 1u);
    EXPECT_EQ(h["entryLinks"][0]["name"], "Raider [HB]");
    // The root link has an id of its own, made from the "unitlink:" key, and points at the unit's
    // shared entry, whose id is made separately.
    EXPECT_EQ(h["entryLinks"][0]["id"], HomebrewIds::make("pack-1", "unitlink:u1"));
    EXPECT_EQ(h["entryLinks"][0]["targetId"], HomebrewIds::unit("pack-1", "u1"));
}

TEST(HomebrewCompilerTest, KeywordCategoriesAreCreatedOnceAndOnlyForNewNames) {
    CompilerFixture f;
    auto pack = fixturePack();
    // Battleline is already in the game data, the two spellings of Raider Clan become one after
    // trimming, and the blank ones are dropped. Five keywords thus give one new category.
    pack.keywords = {"Battleline", " Raider Clan ", "Raider Clan", "", "  "};
    const auto result = f.compile(pack);
    const HbJson& categories = result.catalogue["catalogue"]["categoryEntries"];
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0], (HbJson{{"id", HomebrewIds::category("pack-1", "Raider Clan")},
                                     {"name", "Raider Clan"}, {"hidden", false}}));
    EXPECT_EQ(*result.categoryIds.find("Raider Clan"), HomebrewIds::category("pack-1", "Raider Clan"));
    // A known keyword keeps the game data's id; a generated one would cut it off from the entries
    // that already use that category.
    EXPECT_EQ(*result.categoryIds.find("Battleline"), "cat-bl");
}

TEST(HomebrewCompilerTest, RuleLinksMatchGameDataRulesByNameAndPrefix) {
    CompilerFixture f;
    auto pack = fixturePack();
    // Removing the army rule also has to suppress the unit abilities that refer to it.
    pack.armyRuleChanges.push_back(HbArmyRuleChange{.name = "Deep Strike", .action = "remove", .description = ""});
    HbUnit unit;
    unit.id = "u1";
    unit.name = "Raider";
    // One ability for each outcome: a rule name followed by a value, an exact name, the removed
    // rule alone and with a value, and a name the game data does not know. Only the first two give
    // links.
    unit.coreAbilities = {"Deadly Demise D3", "Lethal Hits", "Deep Strike", "Deep Strike 6", "Flying Circus"};
    pack.units.push_back(unit);
    const auto result = f.compile(pack);
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::unit("pack-1", "u1"));
    ASSERT_NE(entry, nullptr);
    const HbJson& links = (*entry)["infoLinks"];
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]["name"], "Deadly Demise");
    EXPECT_EQ(links[0]["targetId"], "rule-dd");
    // The key uses the ability as written, with its "D3", so the same rule with another value
    // would have another key.
    EXPECT_EQ(links[0]["id"], HomebrewIds::make("pack-1", "infolink:unit:u1:Deadly Demise D3"));
    // The link is named after the matched rule, "Deadly Demise", and the rest of the text is put
    // back by appending "D3" to the name. An exact match leaves nothing over and so has no
    // modifiers.
    EXPECT_EQ(links[0]["modifiers"], HbJson::parse(R"([{"type": "append", "value": "D3", "field": "name"}])"));
    EXPECT_EQ(links[1]["name"], "Lethal Hits");
    EXPECT_FALSE(links[1].contains("modifiers"));
    // The removed rule gives no link and no warning; the unknown one is warned about.
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Rule \"Flying Circus\" not found in the game data; skipped."}));
}

TEST(HomebrewCompilerTest, CostsCarryEveryCostTypeInGameSystemOrder) {
    CompilerFixture f;
    auto pack = fixturePack();
    HbDetachment detachment;
    detachment.id = "d1";
    detachment.name = "Host";
    detachment.detachmentPoints = 2;
    pack.detachments.push_back(detachment);
    const auto result = f.compile(pack);
    const HbJson* entry = test::sharedEntry(result, HomebrewIds::detachment("pack-1", "d1"));
    ASSERT_NE(entry, nullptr);
    // Cost types the detachment does not use are still written, with 0. This keeps positions
    // stable for code that picks a cost by index.
    EXPECT_EQ((*entry)["costs"], HbJson::parse(R"([{"name": "pts", "typeId": "pts-id", "value": 0},
        {"name": "Detachment Points", "typeId": "dp-id", "value": 2},
        {"name": "Enhancements", "typeId": "enh-id", "value": 0}])"));
}

TEST(HomebrewCompilerTest, TwoCompilesGiveTheSameDocument) {
    CompilerFixture f;
    auto pack = fixturePack();
    HbUnit unit;
    unit.id = "u1";
    unit.name = "Raider";
    // A keyword new to the game data brings a generated category into the comparison.
    unit.keywords = {"Raider Clan"};
    pack.units.push_back(unit);
    // Both compiles share one fixture, so anything the first left behind in it would show up in
    // the second. Generated ids must come out the same each time, and so must the order of the
    // output.
    EXPECT_EQ(f.compile(pack).catalogue.dump(), f.compile(pack).catalogue.dump());
}

}  // namespace
}  // namespace tallyhorn
