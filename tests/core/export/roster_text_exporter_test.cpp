// The text layouts of a roster: the frame (title, category groups, attached groups, notes and
// counters), the "simple", "short", "detailed" and "wtc" bodies, and the generic text of other
// game systems, on small lists made here and on rosters of the real game data.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "../building/building_world.h"
#include "core/building/update_passes.h"
#include "core/export/generic_roster_text.h"
#include "core/export/roster_text_exporter.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/building/association_slots.h"
#include "core/structure/display_categories.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Builds a selection whose points are the price of one: three lances at "5" come to 15. Empty
// points leave it without any cost line, while "0" gives it a line of zero.
std::unique_ptr<Selection> sel(std::string id, std::string name, std::string type, std::int64_t number = 1,
                               std::string points = {}) {
    auto s = std::make_unique<Selection>(std::move(id), name, "e-" + name, number);
    s->type = std::move(type);
    if (!points.empty()) s->costs = std::vector<Cost>{Cost{"pts", "51b2-306e-1021-d207", points}};
    return s;
}

// Both ids are derived from the name, so two selections given the same category name share the
// same category. The primary flag matters most to these tests, because a unit is listed under its
// primary category.
Category cat(std::string name, bool primary = false) {
    Category c;
    c.name = name;
    c.entryId = "c-" + name;
    c.id = "c-" + name;
    c.primary = primary;
    return c;
}

// Takes the names from the program's own table, in table order, so the headings expected below
// follow that table and not a second list kept here.
std::vector<std::string> fixedCategories() {
    std::vector<std::string> names;
    for (const auto& c : kSystemCategories) names.emplace_back(c.name);
    return names;
}

// The export's association preparation over the host's catalogue; without a host the list goes
// as it is.
RosterTextExporter exporterWith(RulesHost* host, std::string player = {}, std::string team = {}) {
    // The exporter reaches everything outside the list through these callbacks. rulesStateOf stays
    // unset here; the tests of generic games fill it in themselves.
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) { return fixedCategories(); };
    // The host is held as a bare pointer, so it must outlive the returned exporter. The real-data
    // tests keep their world in the same scope for that reason.
    p.exportPreparer = [host](const ArmyList& l) { return host ? AssociationService(*host).prepareForExport(l) : l; };
    // The names are captured by value because the parameters are gone once this function returns.
    p.playerNameProvider = [player] { return player; };
    p.teamNameProvider = [team] { return team; };
    return RosterTextExporter(std::move(p));
}

// A small 10th-edition list: a detachment, a character with an enhancement, two alike squads.
std::shared_ptr<ArmyList> smallList(std::string systemId = "wh40k-10e") {
    // The figures the tests below rely on: the Captain is 80 + 10 = 90, each squad 80 + 5 = 85,
    // together 90 + 2 x 85 = 260. Nothing here sets list->points, so the 260 in the titles is what
    // the costs add up to.
    auto list = std::make_shared<ArmyList>("l1", "Test List", systemId);
    list->catalogue = "Imperium - Space Marines";
    Force& force = list->addForce(std::make_shared<Force>("f1", "Army Roster", "cat", list->catalogue, "1"));
    auto config = sel("cfg", "Detachment", "upgrade");
    config->categories = std::vector<Category>{cat("Configuration", true)};
    config->addChild(sel("gladius", "Gladius Task Force", "upgrade"));
    force.addSelection(std::move(config));

    auto captain = sel("cap", "Captain", "model", 1, "80");
    captain->categories = std::vector<Category>{cat("Character", true), cat("Infantry")};
    captain->addChild(sel("cap-w", "Master-crafted power weapon", "upgrade"));
    captain->addChild(sel("cap-e", "Artificer Armour", "upgrade", 1, "10"));
    captain->addChild(sel("cap-wl", "Warlord", "upgrade"));
    // back() is the Warlord pick just added, so this line has to stay directly after that
    // addChild. The category goes on the pick, not on the Captain.
    captain->selections->back()->categories = std::vector<Category>{cat("Warlord")};
    force.addSelection(std::move(captain));

    // The squads differ in their ids alone, which lets the "simple" and "short" layouts merge them
    // into one line.
    for (const char* id : {"sq1", "sq2"}) {
        auto squad = sel(id, "Intercessor Squad", "unit", 1, "80");
        squad->categories = std::vector<Category>{cat("Battleline", true), cat("Infantry")};
        // The squad's price sits on the unit, so the models have no cost line. Four of these and
        // the sergeant make the 5 in "2x5 Intercessor Squad".
        auto models = sel(std::string(id) + "-m", "Intercessor", "model", 4);
        // The number on a child is already the total for its parent: four rifles for four models
        // are written as "4x Bolt rifle", not sixteen.
        models->addChild(sel(std::string(id) + "-b", "Bolt rifle", "upgrade", 4));
        squad->addChild(std::move(models));
        auto sergeant = sel(std::string(id) + "-s", "Intercessor Sergeant", "model", 1);
        sergeant->addChild(sel(std::string(id) + "-g", "Astartes grenade launcher", "upgrade", 1, "5"));
        squad->addChild(std::move(sergeant));
        squad->addChild(sel(std::string(id) + "-x", "", "upgrade", 3));  // nameless: never written
        // Has a name, but hangs below a nameless selection. It appears in none of the expected
        // texts, so leaving out a nameless selection leaves out its whole subtree.
        squad->selections->back()->addChild(sel(std::string(id) + "-y", "Hidden below", "upgrade", 1, "0"));
        force.addSelection(std::move(squad));
    }
    return list;
}

// Each case changes one thing about the small list and states the full title that results, so a
// shifted blank or dash shows up as well as a wrong name.
TEST(RosterTextExporter, TitleParts) {
    struct Case {
        const char* what;
        std::function<void(ArmyList&)> change;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"detachment and points", [](ArmyList&) {}, "Test List - Space Marines - Gladius Task Force (260 Points)"},
        {"no detachment: two blanks before the bracket",
         [](ArmyList& l) { l.forces().front()->selections.front()->selections->clear(); },
         "Test List - Space Marines -  (260 Points)"},
        {"homebrew catalogue", [](ArmyList& l) { l.catalogue = "Imperium - Space Marines [Homebrew]"; },
         "Test List [HB] - Space Marines [Homebrew] - Gladius Task Force (260 Points)"},
        {"catalogue without a dash", [](ArmyList& l) { l.catalogue = " Orks "; }, "Test List - Orks - Gladius Task Force (260 Points)"},
        {"a 10th-edition disposition is not written", [](ArmyList& l) { l.disposition = "Vanguard"; },
         "Test List - Space Marines - Gladius Task Force (260 Points)"},
    };
    // Every case starts from a fresh list, so one case's change cannot leak into the next.
    for (const auto& c : cases) {
        auto list = smallList();
        c.change(*list);
        EXPECT_EQ(RosterTextExporter::buildRosterHeaderTitle(*list, false), c.title) << c.what;
    }
    // The same change that left the 10th-edition title alone puts the disposition between faction
    // and detachment here, so the edition, read from the system id, decides.
    auto eleventh = smallList("wh40k-11e");
    eleventh->disposition = "Vanguard";
    EXPECT_EQ(RosterTextExporter::buildRosterHeaderTitle(*eleventh, false),
              "Test List - Space Marines - Vanguard - Gladius Task Force (260 Points)");
}

// The layouts that are read back carry the chosen battle size, so an import keeps it.
TEST(RosterTextExporter, DetailedAndWtcStateTheBattleSize) {
    auto list = smallList("wh40k-11e");
    // The battle size has the same shape as the detachment: a top-level Configuration selection
    // whose child is the choice. It has no cost, so the title still says 260.
    auto size = sel("bs", "Battle Size", "upgrade");
    size->categories = std::vector<Category>{cat("Configuration", true)};
    size->addChild(sel("sf", "Strike Force (2000 Point limit)", "upgrade"));
    list->forces().front()->addSelection(std::move(size));
    const RosterTextExporter exporter = exporterWith(nullptr);
    const std::string detailed = exporter.generateTextExport(*list, "detailed");
    // Cuts the text at its first blank line. The battle size must stand directly under the title,
    // inside that first block, and not somewhere in the body.
    EXPECT_EQ(detailed.substr(0, detailed.find("\n\n")),
              "Test List - Space Marines - Gladius Task Force (260 Points)\nBattle Size: Strike Force (2000 Point limit)");
    const std::string wtc = exporter.generateTextExport(*list, "wtc", {.skipWebLink = true});
    EXPECT_NE(wtc.find("\nArmy Points: 260\nBattle Size: Strike Force (2000 Point limit)\n"), std::string::npos) << wtc;
    // Without a Battle Size selection the label is missing altogether, rather than written with
    // nothing behind it.
    EXPECT_EQ(exporter.generateTextExport(*smallList("wh40k-11e"), "wtc").find("Battle Size"), std::string::npos);
}

// Pins the complete text of each layout for one list, down to the blank lines, so a change in the
// shared frame fails all four comparisons and a change in one body fails its own.
TEST(RosterTextExporter, SmallListInAllFourLayouts) {
    auto list = smallList();
    list->notes = NoteMap{{"Plan", "Hold the middle"}};
    list->counters = CounterMap{{"CP", 3}};
    // The player name is padded to show that it is trimmed to "Ann". The team name is nothing but
    // a blank and must produce no line in the "wtc" header.
    const RosterTextExporter exporter = exporterWith(nullptr, "  Ann  ", " ");
    const std::string title = "Test List - Space Marines - Gladius Task Force (260 Points)\n\n";
    // Notes come before counters, and all four layouts end with this same block.
    const std::string tail = "\nNotes:\n\nPlan:\nHold the middle\n\nCounters:\nCP: 3\n";
    // The merged line gives two squads of five models, and 170 is the price of both: 2 x 85. Of
    // the wargear, the picks that cost points are named, along with the Warlord.
    EXPECT_EQ(exporter.generateTextExport(*list, "simple"),
              title + "Captain with Artificer Armour - Warlord (90 pts)\n"
                      "2x5 Intercessor Squad with Astartes grenade launcher (170 pts)\n" + tail);
    // "E:" marks an enhancement. In the merged line the 4x counts the models of one squad, while
    // the 170 points are for both squads.
    EXPECT_EQ(exporter.generateTextExport(*list, "short"),
              title + "Captain: Master-crafted power weapon, E: Artificer Armour, Warlord (90 pts)\n\n"
                      "2x Intercessor Squad: Intercessor Sergeant, Astartes grenade launcher, 4x Intercessor (170 pts)\n\n" +
                  tail);
    // Used twice in each of the two longer layouts, because "detailed" and "wtc" write alike units
    // one by one instead of merging them.
    const std::string squad = "Intercessor Squad (85 pts)\n  • 4x Intercessor\n    • 4x Bolt rifle\n"
                              "  • Intercessor Sergeant\n    • Astartes grenade launcher\n\n";
    EXPECT_EQ(exporter.generateTextExport(*list, "detailed"),
              title + "\nCharacter:\nCaptain (90 pts)\n  • Master-crafted power weapon\n  • E: Artificer Armour\n"
                      "  • Warlord\n\n\nBattleline:\n" + squad + squad + tail);
    const std::string plus(63, '+');
    // The enhancement appears twice here: in the header with its bearer, and under the Captain as
    // a last line marked "Enhancement:" instead of "E:". The frame of plus signs closes before the
    // first heading.
    EXPECT_EQ(exporter.generateTextExport(*list, "wtc", {.listLink = "https://example.test/l/1"}),
              plus + "\nPlayer Name: Ann\nList Name: Test List\nFactions Used: \nArmy Points: 260\n"
                     "Army Enhancements (list on which model): Artificer Armour (on Captain)\n"
                     "Detachment(s): Gladius Task Force\nInteractive List Link: https://example.test/l/1\n" + plus +
                  "\n\nCHARACTERS:\nCaptain (90 pts)\n  • Master-crafted power weapon\n  • Warlord\n"
                  "  • Enhancement: Artificer Armour\n\n\nBATTLELINE:\n" + squad + squad + tail);
    // Without a link, or when told to skip it, nothing marks its absence.
    for (const TextExportOptions& options : {TextExportOptions{}, TextExportOptions{.skipWebLink = true, .listLink = "x"}})
        EXPECT_EQ(exporter.generateTextExport(*list, "wtc", options).find("Interactive"), std::string::npos);
}

// The simple combination keeps model counts apart; upgrade-only groups still end with a blank
// line in "short"; a unit without a primary category is written nowhere.
TEST(RosterTextExporter, CombiningAndSkippedGroups) {
    auto list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    list->catalogue = "Orks";
    Force& force = list->addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
    // Adds one mob with the given number of models. The "0" matters: it gives the unit a cost line
    // of zero, which is then shown as "0 pts" in the merging layouts.
    auto boyz = [&](const std::string& id, std::int64_t models) {
        auto u = sel(id, "Boyz", "unit", 1, "0");
        u->categories = std::vector<Category>{cat("Infantry", true)};
        u->addChild(sel(id + "m", "Boy", "model", models));
        force.addSelection(std::move(u));
    };
    // Two mobs of ten and one of five separate the two ways of merging: "simple" gives "2x10" and
    // "5", while "short" goes by the unit and gives "3x".
    boyz("a", 10);
    boyz("b", 10);
    boyz("c", 5);
    // Has no category at all. It is missing from all the bodies, yet its 20 points count towards
    // the title: 20 + 5 for the Relic = 25.
    auto lone = sel("lone", "Stray", "unit", 1, "20");
    force.addSelection(std::move(lone));
    // A top-level upgrade is no unit, so the Relic itself is not listed. What remains of its group
    // is the "Monster:" heading in "detailed" and the extra line break in "short".
    auto upgrade = sel("u", "Relic", "upgrade", 1, "5");
    upgrade->categories = std::vector<Category>{cat("Monster", true)};
    force.addSelection(std::move(upgrade));
    const RosterTextExporter exporter = exporterWith(nullptr);
    EXPECT_EQ(exporter.generateTextExport(*list, "simple"),
              "L - Orks -  (25 Points)\n\n2x10 Boyz (0 pts)\n5 Boyz (0 pts)\n");
    EXPECT_EQ(exporter.generateTextExport(*list, "short"), "L - Orks -  (25 Points)\n\n3x Boyz: (0 pts)\n\n\n");
    EXPECT_EQ(exporter.generateTextExport(*list, "detailed"),
              "L - Orks -  (25 Points)\n\n\nInfantry:\nBoyz ()\n  • 10x Boy\n\nBoyz ()\n  • 10x Boy\n\nBoyz ()\n  • 5x Boy\n\n\nMonster:\n");
}

// Crusade: undeployed units leave the title points and the sections unless asked for; "wtc"
// writes every unit and the whole total; crusade points break the enhancement owner pattern.
TEST(RosterTextExporter, CrusadeDeployedPoints) {
    auto list = std::make_shared<ArmyList>("l", "Crusade", "wh40k-10e");
    list->catalogue = "Imperium - Space Marines";
    Force& force = list->addForce(std::make_shared<Force>("f", "Crusade Force", "c", list->catalogue, "1"));
    auto order = sel("oob", "Order of Battle", "upgrade");
    order->categories = std::vector<Category>{cat("Configuration", true)};
    force.addSelection(std::move(order));
    auto hero = sel("h", "Lieutenant", "model", 1, "65");
    hero->categories = std::vector<Category>{cat("Character", true)};
    // The arrow on costs needs a value to be there, and sel sets one only when points are given.
    // Without the "65" above, this line would have nothing to append to.
    hero->costs->push_back(Cost{"Crusade Points", "crusade", "2"});
    hero->addChild(sel("h-e", "Bolter Discipline Relic", "upgrade", 1, "15"));
    // The Lieutenant alone is marked as deployed. The Scout Squad below leaves the flag unset,
    // which counts as staying in reserve.
    hero->deployed = true;
    force.addSelection(std::move(hero));
    auto reserve = sel("r", "Scout Squad", "unit", 1, "70");
    reserve->categories = std::vector<Category>{cat("Infantry", true)};
    force.addSelection(std::move(reserve));
    // Checked first because the expectations below depend on it: if the list were not taken for a
    // Crusade force, they would fail without showing why.
    ASSERT_TRUE(CostService::isCrusadeForce(*list));
    const RosterTextExporter exporter = exporterWith(nullptr);
    // The title counts the deployed unit with its relic: 65 + 15 = 80. With the undeployed squad
    // included it becomes 80 + 70 = 150.
    EXPECT_EQ(exporter.generateTextExport(*list, "short"),
              "Crusade - Space Marines -  (80 Points)\n\nLieutenant: E: Bolter Discipline Relic (80 pts)\n\n");
    EXPECT_EQ(exporter.generateTextExport(*list, "short", {.includeUndeployed = true}),
              "Crusade - Space Marines -  (150 Points)\n\nLieutenant: E: Bolter Discipline Relic (80 pts)\n\n"
              "Scout Squad: (70 pts)\n\n");
    // No option is passed, yet the header must say 150 and the Scout Squad must be listed, since
    // "wtc" does not look at deployment.
    const std::string wtc = exporter.generateTextExport(*list, "wtc");
    EXPECT_NE(wtc.find("Army Points: 150\n"), std::string::npos);
    // The Lieutenant's line carries a second cost, "(80 pts, 2 CrPts)", so the bearer of the relic
    // is not recognised and is written as "Unknown".
    EXPECT_NE(wtc.find("Army Enhancements (list on which model): Bolter Discipline Relic (on Unknown)\n"), std::string::npos);
    EXPECT_NE(wtc.find("\nLieutenant (80 pts, 2 CrPts)\n"), std::string::npos) << wtc;
    EXPECT_NE(wtc.find("\nOTHER DATASHEETS:\nScout Squad (70 pts)\n"), std::string::npos);
}

// Real rosters: units of the real catalogues with their real wargear, costs and categories, put
// together as a player would (detachment, enhancement, attached leader, notes and counters).
class RealRosterText : public ::testing::Test {
protected:
    // The new id is built from the character's id, so call this once per character; a second call
    // would add another child with the same id.
    static void addEnhancement(Selection& character, const std::string& name, const std::string& points) {
        auto e = sel(character.id + "-enh", name, "upgrade", 1, points);
        character.addChild(std::move(e));
    }
    // The ids are fixed, so one call per list. The tests call it before adding units, which leaves
    // the units at the end of the force, where they are counted from the back.
    static void addDetachment(Force& force, const std::string& name) {
        auto config = sel("cfg-det", "Detachment", "upgrade");
        config->categories = std::vector<Category>{cat("Configuration", true)};
        config->addChild(sel("cfg-det-1", name, "upgrade"));
        force.addSelection(std::move(config));
    }
    // Compares with the golden text in tests/support/export_golden; TALLYHORN_UPDATE_GOLDEN
    // rewrites it (to be read over before committing).
    static void expectGolden(const std::string& name, const std::string& text) {
        const std::string path = std::string(TALLYHORN_TEST_FIXTURES) + "/export_golden/" + name + ".txt";
        // Setting the variable to any value is enough, even an empty one. In that mode nothing is
        // compared, so a passing run shows merely that the texts were produced.
        if (std::getenv("TALLYHORN_UPDATE_GOLDEN")) {
            // Binary mode, here and when reading, keeps Windows from translating line ends, so the
            // comparison is byte for byte.
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        // A failed ASSERT returns from this helper alone, so the test that called it goes on to
        // its next layout.
        ASSERT_TRUE(in) << "missing golden " << path;
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, golden) << name;
    }
};

TEST_F(RealRosterText, TenthEditionSpaceMarines) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    // The sink swallows log messages for as long as it lives, so it needs a name: an unnamed
    // temporary would be gone at the end of the statement.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Imperium - Space Marines.cat"));
    auto [list, force] = world.freshList();
    list->name = "Strike Force Alpha";
    list->gameSystemId = "wh40k-10e";  // the installed key, as the list store keeps it
    addDetachment(*force, "Gladius Task Force");
    for (const char* name : {"Captain", "Intercessor Squad", "Intercessor Squad", "Rhino"}) {
        // The lookup gives a pointer that is null for an unknown name, so the check has to come
        // before the entry is dereferenced.
        const SelectionEntry* entry = world.rootEntry(name);
        ASSERT_TRUE(entry) << name;
        addSelectionFromEntry(world.state, *force, *entry);
    }
    // Runs once all units are in, and before any of them is picked out by position or changed by
    // hand.
    runUpdatePasses(world.state.rules(), *list);
    // Counted from the back because the detachment, and whatever a fresh list brings along, stand
    // before the units. The last four are Captain, two squads and Rhino, so size - 4 is the
    // Captain.
    Selection& captain = *force->selections[force->selections.size() - 4];
    addEnhancement(captain, "Artificer Armour", "10");
    // Replaces all of the Rhino's costs after the update passes, so the export sees a unit of 0
    // points.
    force->selections.back()->costs = std::vector<Cost>{Cost{"pts", "51b2-306e-1021-d207", "0"}};  // a free unit
    list->notes = NoteMap{{"Deployment", "Rhino left flank"}};
    list->counters = CounterMap{{"Command Points", 6}};
    const RosterTextExporter exporter = exporterWith(&world.state, "Kim", "Blue");
    // One golden file for each layout, with the layout's name at the end, so a difference points
    // to the layout that changed.
    for (const char* layout : {"simple", "short", "detailed", "wtc"})
        expectGolden(std::string("10e_space_marines_") + layout, exporter.generateTextExport(*list, layout));
}

TEST_F(RealRosterText, EleventhEditionOrksWithAnAttachedLeader) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Orks.json"));
    auto [list, force] = world.freshList();
    list->name = "Waaagh";
    list->gameSystemId = "wh40k-11e";
    list->disposition = "Aggressive";
    // The tag on the catalogue is what puts "[HB]" behind the list name in the title; here it is
    // tried on a real catalogue name.
    list->catalogue = list->catalogue + " [Homebrew]";
    addDetachment(*force, "War Horde");
    for (const char* name : {"Warboss", "Boyz", "Boyz"}) {
        const SelectionEntry* entry = world.rootEntry(name);
        ASSERT_TRUE(entry) << name;
        addSelectionFromEntry(world.state, *force, *entry);
    }
    runUpdatePasses(world.state.rules(), *list);
    // The last three selections are Warboss, Boyz, Boyz: n - 3 is the leader and n - 2 the mob it
    // joins, which leaves the last mob without a leader.
    const std::size_t n = force->selections.size();
    Selection& boss = *force->selections[n - 3];
    // An attachment is the id of the joined unit, stored on the leader; the unit itself holds no
    // link back. The exporter's preparation step resolves it through the host.
    boss.attached = force->selections[n - 2]->id;
    addEnhancement(boss, "Follow Me Ladz", "25");
    list->notes = NoteMap{{"Plan", "Go"}};
    const RosterTextExporter exporter = exporterWith(&world.state);
    for (const char* layout : {"simple", "short", "detailed", "wtc"})
        expectGolden(std::string("11e_orks_") + layout, exporter.generateTextExport(*list, layout));
    // Ignoring attachments writes the leader under its own category, as a 10th-edition list would.
    const std::string ignoring = exporter.generateTextExport(*list, "short", {.ignoreAttachments = true});
    // " + " is what joins a leader and its unit in one line, so it must not occur. With the leader
    // on its own, the two mobs are alike again and merge into "2x Boyz".
    EXPECT_EQ(ignoring.find(" + "), std::string::npos);
    EXPECT_NE(ignoring.find("\n2x Boyz: "), std::string::npos) << ignoring;
}

// A game without a profile of its own is named in the text as its game system names it, not as
// its folder does ("Age Of Sigmar 4th").
TEST_F(RealRosterText, AGenericGameIsNamedAsItsGameSystemNamesIt) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "age-of-sigmar-4th");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Gloomspite Gitz.cat"));
    auto [list, force] = world.freshList();
    list->name = "Moonclan";
    list->gameSystemId = "age-of-sigmar-4th";
    // Sets the rules state and no other provider, so this also shows that the generic text can do
    // without categories, group names and the export preparation.
    RosterTextExporter::Providers p;
    p.rulesStateOf = [&world](const ArmyList&) -> RulesHost* { return &world.state; };
    const std::string text = RosterTextExporter(p).generateTextExport(*list, "simple");
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the first two lines are compared. If there is no second line end, substr takes the whole
    // text.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1)), "Moonclan\nAge of Sigmar 4.0") << text;
}

// A real Gaslands team: the generic text whatever layout is asked for.
TEST_F(RealRosterText, GaslandsGenericText) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Gaslands.cat"));
    auto [list, force] = world.freshList();
    list->name = "Road Warriors";
    list->gameSystemId = "gaslands";
    for (const char* name : {"Sponsor", "Car", "Buggy", "Car"}) {
        const SelectionEntry* entry = world.rootEntry(name);
        // Gathers the names of all linked entries for the failure message, so that a renamed entry
        // in the game data can be found from the test output.
        std::string names;
        for (const auto& e : world.state.sharedData().selectionEntriesFromLinks) names += e.name + "; ";
        ASSERT_TRUE(entry) << name << " not among " << names;
        addSelectionFromEntry(world.state, *force, *entry);
    }
    runUpdatePasses(world.state.rules(), *list);
    // A pick from a real option group of the game data.
    Selection& car = *force->selections[force->selections.size() - 3];
    const SelectionEntryGroup* options = nullptr;
    // The loop runs to its end, but the test on options keeps the first group that has entries of
    // its own. The pointer refers into the world's shared data and is valid as long as the world
    // is.
    for (const auto& g : world.state.sharedData().sharedSelectionEntryGroups)
        if (!options && !g.selectionEntries.empty()) options = &g;
    ASSERT_TRUE(options);
    const SelectionEntry& pickEntry = options->selectionEntries[0];
    // Made by hand in the shape of a real pick: the entry id is the car's path with the pick's id
    // added, and the number is 2, so the price in the text is doubled.
    auto pick = std::make_unique<Selection>("pick", pickEntry.name, car.entryId + "::" + pickEntry.id, 2);
    // Only the last part of this path is a group the provider below can name; "outer" has no name
    // there.
    pick->entryGroupId = "outer::" + options->id;
    pick->costs = pickEntry.costs.toVector();
    car.addChild(std::move(pick));
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) { return std::vector<std::string>{"Vehicle"}; };
    p.optionGroupNames = [options](const Selection&) {
        return std::vector<std::pair<std::string, std::string>>{{options->id, options->name}};
    };
    p.rulesStateOf = [&world](const ArmyList&) -> RulesHost* { return &world.state; };
    const RosterTextExporter exporter(p);
    const std::string text = exporter.generateTextExport(*list, "wtc");
    expectGolden("gaslands_generic", text);
    // Asking for another layout must give the same text, as this game has a single form. Unlike
    // the four layouts above, it does not end in a line break.
    EXPECT_EQ(exporter.generateTextExport(*list, "simple"), text);
    EXPECT_NE(text.back(), '\n');
}

// A companion-game list: its own words for faction and subfaction, and the force options that
// are no unit.
TEST(GenericRosterText, CompanionGameList) {
    ArmyList list("d1", "Border Patrol", "drumvale");
    list.catalogue = "Ashen Court";
    list.costLimits = {CostLimit{"pts", "pts", "500"}};
    Force& force = list.addForce(std::make_shared<Force>("f", "Warband", "c", "Ashen Court", "1"));
    // Typed as a unit, but not to be listed as one: its child supplies the "Subfaction" line, and
    // it must not turn up under OTHER.
    auto options = sel("fo", "Force Options", "unit");
    options->addChild(sel("fo-1", "Ember Vow", "upgrade"));
    force.addSelection(std::move(options));
    // The price is multiplied before it is rounded: 2 x 7.5 + 3 x 5 + 7.4 = 37.4, written as 37.
    // Rounding 7.5 to 8 first would give 38. With the Wanderer's 12 the total is 49.4, written as
    // 49.
    auto knight = sel("k", "Ash Knight", "unit", 2, "7.5");
    knight->categories = std::vector<Category>{cat("Heroes", true)};
    auto lance = sel("k-l", "Lance", "upgrade", 3, "5");
    // Both parts of this path have a name in the groups below, but the line shows the last,
    // innermost one: "Weapons", not "Gear". The Banner has no group and so gets no label.
    lance->entryGroupId = "g-outer::g-weapons";
    knight->addChild(std::move(lance));
    auto banner = sel("k-b", "Banner", "upgrade", 1, "7.4");
    // A pick worth 0 is written without a price bracket and indented one step further than its
    // parent.
    banner->addChild(sel("k-b-1", "Tassel", "upgrade", 1, "0"));
    knight->addChild(std::move(banner));
    force.addSelection(std::move(knight));
    auto stray = sel("s", "Wanderer", "model", 1, "12");
    force.addSelection(std::move(stray));
    const auto groups = [](const Selection&) {
        return std::vector<std::pair<std::string, std::string>>{{"g-outer", "Gear"}, {"g-weapons", "Weapons"}};
    };
    // "Heroes" is given twice on purpose: the section is written once for each mention, while the
    // total still counts the knights once. With no rules host, the game's name is made from the
    // system id, "drumvale" becoming "Drumvale".
    EXPECT_EQ(GenericRosterText::build(list, nullptr, {"Heroes", "Heroes"}, groups),
              "Border Patrol\nDrumvale\nFaction: Ashen Court\nSubfaction: Ember Vow\nTotal: 49 / 500 pts\n"
              "\nHEROES\n2x Ash Knight (37 pts)\n  Weapons: 3x Lance (15 pts)\n  Banner (7 pts)\n    Tassel\n"
              "\nHEROES\n2x Ash Knight (37 pts)\n  Weapons: 3x Lance (15 pts)\n  Banner (7 pts)\n    Tassel\n"
              "\nOTHER\nWanderer (12 pts)");
    EXPECT_EQ(GenericRosterText::ownPoints(*list.forces().front()->selections[1], CostNames::of(nullptr)), 16);  // 7.5 -> 8, times 2
}

// A group whose name ends in its own colon, as many game systems write their option groups, is
// written with one colon before the pick.
TEST(GenericRosterText, AGroupNameEndingInAColonKeepsOneColon) {
    // The two rows differ in whether the group name brings its own colon; the expected line has
    // exactly one either way.
    for (const auto& [groupName, line] : std::vector<std::pair<std::string, std::string>>{
             {"May exchange bolt pistol for:", "  May exchange bolt pistol for: Bolt pistol"},
             {"Weapons", "  Weapons: Bolt pistol"},
         }) {
        ArmyList list("h1", "Legion", "horus-heresy-3rd-edition");
        Force& force = list.addForce(std::make_shared<Force>("f", "Crusade", "c", "Iron Hands", "1"));
        auto sergeant = sel("s", "Sergeant", "unit");
        auto pistol = sel("s-p", "Bolt pistol", "upgrade");
        pistol->entryGroupId = "s::g-pistol";
        sergeant->addChild(std::move(pistol));
        force.addSelection(std::move(sergeant));
        // groupName is captured by reference, which holds because build is called within the same
        // round of the loop.
        const auto groups = [&](const Selection&) { return std::vector<std::pair<std::string, std::string>>{{"g-pistol", groupName}}; };
        const std::string text = GenericRosterText::build(list, nullptr, {}, groups);
        // The leading line break ties the match to the start of a line, so the indent of two
        // blanks is checked too.
        EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
        // Catches a doubled colon after the group name as well as an id path such as "s::g-pistol"
        // written out in place of the name.
        EXPECT_EQ(text.find("::"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tallyhorn::test
