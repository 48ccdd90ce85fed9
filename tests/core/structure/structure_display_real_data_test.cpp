// Keyword display, display categories and detachments on real units, checked against the
// datasheets a player reads:
// - 10th edition Captain (Space Marines): keywords Infantry, Character, Grenades, Imperium,
//   Tacticus, Captain; faction keyword Adeptus Astartes. Intercessor Squad: Infantry,
//   Battleline, Grenades, Imperium, Tacticus, Intercessor Squad; Adeptus Astartes.
// - 10th edition Skarbrand (Chaos Daemons): Monster, Character, Epic Hero, Chaos, Daemon,
//   Khorne, Skarbrand; Legiones Daemonica. The data also gives it the hidden constraint
//   category "Khorne non-Battleline", which is no keyword.
// - 11th edition Necron Warriors: Infantry, Battleline, Necron Warriors; faction Necrons; the
//   Overlord: Infantry, Character, Noble, Overlord; Necrons.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "../building/building_world.h"
#include "core/building/child_selection_builder.h"
#include "core/building/update_passes.h"
#include "core/reference/tables_detachment_reference.h"
#include "core/roster/child_selection_ops.h"
#include "core/structure/detachments.h"
#include "core/structure/display_categories.h"
#include "core/structure/keyword_display.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

using Strings = std::vector<std::string>;

// Checks keyword display, category order and detachment data on lists built from real game data. A
// World builds one list from one catalogue file; adding a unit also runs the update passes, and
// the display functions then read the resulting selections. Attaching a leader afterwards changes
// how keywords are split into shared and per-unit ones. The detachment tests supply their own
// reference provider through a scoped hook, which has to be in place before the reference data is
// loaded. Results are sorted before comparison where their order is not part of the check.
Strings sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// One list with one force, ready for units. The member quiet is declared first so that its empty
// sink is in place while building is constructed; force is a borrowed pointer into list.
struct World {
    ScopedLogSink quiet{[](LogLevel, std::string_view) {}, LogLevel::error};
    BuildingWorld building;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;

    World(const RealGameData& data, const std::string& file) : building(data, data.byFileName(file)) {
        std::tie(list, force) = building.freshList();
    }
    // Adds a top-level unit and runs the update passes over the whole list. Selections are held by
    // pointer, so adding further units does not move one returned earlier.
    Selection& add(const std::string& unitName) {
        const SelectionEntry* entry = building.rootEntry(unitName);
        EXPECT_NE(entry, nullptr) << unitName;
        Selection& unit = addSelectionFromEntry(building.state, *force, *entry);
        runUpdatePasses(building.state.rules(), *list);
        return unit;
    }
    Selection* top(const std::string& name) {
        for (auto& s : force->selections)
            if (s->name == name) return s.get();
        return nullptr;
    }
};

// Attaches the leader to the bodyguard as the attach dialog does.
void attach(Selection& leader, const Selection& bodyguard) { leader.attached = bodyguard.id; }

// Describes the Captain alone and then with the squad he leads. In the group, a keyword that both
// units have goes to the common list and the remainder to a group per unit.
TEST(StructureRealKeywords, CaptainLeadingIntercessorsOf10thEdition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    World w(realGameData(dir), "Imperium - Space Marines.cat");
    Selection& captain = w.add("Captain");
    Selection& squad = w.add("Intercessor Squad");

    const auto alone = KeywordDisplay::group({&captain});
    EXPECT_EQ(sorted(alone.keywords), sorted({"Infantry", "Character", "Grenades", "Imperium", "Tacticus", "Captain",
                                              "Faction: Adeptus Astartes"}));
    EXPECT_TRUE(alone.groups.empty()) << "a single-model character has no model group";
    EXPECT_EQ(KeywordDisplay::group({&captain}, true).keywords, alone.keywords)
        << "its weapons' categories (Melee Weapon, Bolt Weapon...) are markers, not keywords";

    attach(captain, squad);
    // Infantry, Grenades, Imperium, Tacticus and the faction are in both units' sets of seven, so
    // five are shared and two are left for each. The groups follow the order of the argument,
    // squad first.
    const auto led = KeywordDisplay::group({&squad, &captain});
    EXPECT_EQ(sorted(led.keywords),
              sorted({"Infantry", "Grenades", "Imperium", "Tacticus", "Faction: Adeptus Astartes"}));
    ASSERT_EQ(led.groups.size(), 2u);
    EXPECT_EQ(led.groups[0].label, "Intercessor Squad");
    EXPECT_EQ(sorted(led.groups[0].keywords), sorted({"Battleline", "Intercessor Squad"}));
    EXPECT_EQ(led.groups[1].label, "Captain");
    EXPECT_EQ(sorted(led.groups[1].keywords), sorted({"Character", "Captain"}));

    // The bolt pistol's keywords as its profile line shows them.
    const Characteristic* pistolKeywords = nullptr;
    // Weapons sit two levels below the unit, under its models. The pointer refers into the squad's
    // own profile, so it is usable while the list lives; if several models carry the pistol, the
    // last one found is used.
    for (const auto& model : squad.children())
        for (const auto& weapon : model->children())
            if (weapon->name == "Bolt pistol" && weapon->profiles)
                for (const auto& c : weapon->profiles->front().characteristics)
                    if (c.name == "Keywords") pistolKeywords = &c;
    ASSERT_NE(pistolKeywords, nullptr);
    EXPECT_EQ(KeywordDisplay::markValue(*pistolKeywords), "Pistol");
    const auto pistol = KeywordDisplay::describe("Pistol", w.building.gameSystem->sharedRules);
    ASSERT_TRUE(pistol.has_value()) << "the game's shared rules explain the Pistol keyword";
    EXPECT_NE(pistol->find("Engagement Range"), std::string::npos) << *pistol;
}

TEST(StructureRealKeywords, SkarbrandHidesItsConstraintCategory) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    World w(realGameData(dir), "Chaos - Chaos Daemons.cat");
    Selection& skarbrand = w.add("Skarbrand");
    bool carriesConstraint = false;
    // value_or returns a temporary vector, which the range-for keeps alive until the loop ends. A
    // unit without categories gives an empty loop and fails the assertion below.
    for (const auto& c : skarbrand.categories.value_or(std::vector<Category>{}))
        carriesConstraint = carriesConstraint || c.name == "Khorne non-Battleline";
    // Without this check the keyword comparison would also pass if the data stopped assigning the
    // category, and would then no longer test any hiding.
    ASSERT_TRUE(carriesConstraint) << "the data gives the unit the constraint category";
    EXPECT_EQ(sorted(KeywordDisplay::group({&skarbrand}).keywords),
              sorted({"Monster", "Character", "Epic Hero", "Chaos", "Daemon", "Khorne", "Skarbrand",
                      "Faction: Legiones Daemonica"}));
}

TEST(StructureRealKeywords, NecronWarriorsAndOverlordOf11thEdition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    World w(realGameData(dir), "Necrons.json");
    Selection& warriors = w.add("Necron Warriors");
    Selection& overlord = w.add("Overlord");
    const auto alone = KeywordDisplay::group({&warriors});
    EXPECT_EQ(sorted(alone.keywords), sorted({"Infantry", "Battleline", "Necron Warriors", "Faction: Necrons"}));
    EXPECT_TRUE(alone.groups.empty()) << "the warriors add nothing of their own";

    attach(overlord, warriors);
    const auto led = KeywordDisplay::group({&warriors, &overlord});
    // Compared unsorted, so the order counts: the faction comes before Infantry. Of the warriors'
    // four keywords these two are shared, and Battleline and Necron Warriors remain for their
    // group.
    EXPECT_EQ(led.keywords, (Strings{"Faction: Necrons", "Infantry"}));
    ASSERT_EQ(led.groups.size(), 2u);
    EXPECT_EQ(led.groups[0].label, "Necron Warriors");
    EXPECT_EQ(led.groups[0].keywords, (Strings{"Battleline", "Necron Warriors"}));
    EXPECT_EQ(led.groups[1].label, "Overlord");
    EXPECT_EQ(sorted(led.groups[1].keywords), sorted({"Character", "Noble", "Overlord"}));
}

// Keeps the order and any duplicates, so comparing names also checks the sequence and the number
// of entries.
Strings names(const std::vector<CategoryEntry>& entries) {
    Strings out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// The order the application controller builds for the open roster.
std::vector<CategoryEntry> controllerOrder(World& w) {
    // Works in two steps: the base order is made from the game profile, the force entries, the
    // list's forces and the shared data, and is then adapted to the list. The profile is chosen by
    // the list's own gameSystemId.
    const auto& shared = w.building.state.sharedData();
    const auto base = displayCategoriesForGame(GameProfiles::forSystemId(w.list->gameSystemId),
                                               w.building.gameSystem->forceEntries.toVector(), w.list->forces(),
                                               shared.selectionEntriesFromLinks.toVector(), shared.sharedCategoryEntries);
    return displayCategoriesForList(base, w.list.get());
}

// Compares the hard-coded ids and names of kSystemCategories with the data of each edition, so a
// renamed category or a changed id shows up here.
TEST(StructureRealCategories, FixedIdsAreTheGameDataCategories) {
    // 11th edition data replaced "Allied Units" by one "Allies:" category per allied faction.
    for (const char* repository : {"wh40k-10e", "wh40k-11e"}) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        const auto& data = realGameData(dir);
        for (const auto& fixed : kSystemCategories) {
            const CategoryEntry* found = nullptr;
            for (const auto& c : data.gameSystem->categoryEntries)
                if (c.id == fixed.id) found = &c;
            if (std::string(repository) == "wh40k-11e" && fixed.name == "Allied Units") {
                // The table keeps this entry for the older edition, so its id must not be found
                // here. If the data brought the category back, this branch would have to go.
                EXPECT_EQ(found, nullptr);
                continue;
            }
            ASSERT_NE(found, nullptr) << repository << " " << fixed.name;
            EXPECT_EQ(found->name, fixed.name) << repository;
        }
    }
}

TEST(StructureRealCategories, UnitsOfBothEditionsFallIntoTheFixedSections) {
    {
        TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
        World w(realGameData(dir), "Imperium - Space Marines.cat");
        w.add("Captain");
        w.add("Intercessor Squad");
        w.add("Predator Destructor");
        const auto order = controllerOrder(w);
        EXPECT_EQ(names(order), names(systemCategoryEntries())) << "10th edition data has no Allies: categories";
    }
    {
        TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
        World w(realGameData(dir), "Necrons.json");
        w.add("Necron Warriors");
        w.add("Doomsday Ark");
        const auto order = controllerOrder(w);
        // The fixed sections take indexes 0 to 14 and the nine allied factions 15 to 23. "Allied
        // Units" stays the last fixed section although this edition's data has no such category.
        ASSERT_EQ(order.size(), 15u + 9u);
        EXPECT_EQ(order[14].name, "Allied Units");
        EXPECT_EQ(order[15].name, "Allies: Imperial Agents");
        EXPECT_EQ(order.back().name, "Allies: Adeptus Titanicus");
        for (const auto& top : w.force->selections) {
            // A unit is shown under its primary category, so that id has to appear in the order;
            // other categories are passed over. The loop covers each top-level selection of the
            // force, including any that were there before the two units were added.
            for (const auto& c : top->categories.value_or(std::vector<Category>{})) {
                if (!c.primary) continue;
                EXPECT_TRUE(std::any_of(order.begin(), order.end(), [&](const CategoryEntry& e) { return e.id == c.entryId; }))
                    << top->name << " is shown under " << c.name;
            }
        }
    }
}

TEST(StructureRealCategories, OtherGamesTakeTheirOrderFromTheData) {
    // Gaslands: the "Team" force carries the categories Vehicle and Sponsor; every vehicle's
    // primary category is Vehicle again.
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    const auto& data = realGameData(dir);
    // The next line takes the first file it finds, which is a clear choice as long as there is
    // exactly one.
    ASSERT_EQ(data.fileOfId.size(), 1u);
    World w(data, data.fileOfId.begin()->second);
    EXPECT_EQ(names(controllerOrder(w)), (Strings{"Vehicle", "Sponsor"}));
}

// A reference whose only detachment is Ironstorm Spearhead.
class OneDetachmentReference : public EmptyDetachmentReferenceProvider {
public:
    Strings asked;
    std::vector<DetachmentRule> getDetachmentRules(const std::string& name) override {
        asked.push_back(name);
        if (name != "Ironstorm Spearhead") return {};
        return {{"r1", "Armoured Might", "Each time a Vehicle model makes an attack, re-roll a Hit roll of 1."}};
    }
    Strings getDispositionsForDetachmentName(const std::string& name) override {
        return name == "Ironstorm Spearhead" ? Strings{"Armoured Assault"} : Strings{};
    }
};

// Replaces the default detachment step by step: read the offered entries, clear the group, add the
// new entry, run the passes. The reference data is then loaded for the name that the list reports.
TEST(StructureRealDetachments, ChoosingASpaceMarineDetachment) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    World w(realGameData(dir), "Imperium - Space Marines.cat");
    auto& engine = w.building.state.rules();
    Selection* host = w.top("Detachment");
    ASSERT_NE(host, nullptr) << "a new list holds the detachment choice";
    ASSERT_EQ(host->children().size(), 1u);
    // A copy, since the child that holds the id is cleared below while groupId is still needed.
    const std::string groupId = host->children().front()->entryGroupId;
    EXPECT_EQ(detachment_utils::selectedDetachmentNames(*w.list), Strings{"Gladius Task Force"})
        << "the default detachment";

    // The choices the unit editor offers: the visible entries of the host's group.
    const SelectionEntryGroup& choices = engine.index().getSelectionEntryGroupFromId(groupId);
    Strings offered;
    const SelectionEntry* ironstorm = nullptr;
    for (const auto& e : choices.selectionEntries) {
        // Hidden is judged with the host as context, so the answer depends on the list. This is
        // what drops the chapter-specific detachments checked below.
        if (engine.conditions().isEntryHidden(e, host)) continue;
        offered.push_back(e.name);
        // Points into the group's entries, which choices refers to without copying. It stays null
        // if the entry is hidden or absent, and the assertion below then stops the test.
        if (e.name == "Ironstorm Spearhead") ironstorm = &e;
    }
    for (const char* name : {"Gladius Task Force", "Ironstorm Spearhead", "Firestorm Assault Force", "Stormlance Task Force",
                             "Vanguard Spearhead", "Anvil Siege Force", "1st Company Task Force"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    for (const char* name : {"Unforgiven Task Force", "Saga of the Great Wolf", "The Angelic Host"})
        EXPECT_EQ(std::find(offered.begin(), offered.end(), name), offered.end()) << name << " belongs to one chapter";
    ASSERT_NE(ironstorm, nullptr);

    // The old detachment goes first, so that the group ends up with one choice and the list
    // reports one name.
    ChildSelectionOps::clearSelections(*host, groupId);
    AddSelectionOptions options;
    options.selectionEntryGroupId = groupId;
    addSelectionToSelection(w.building.state, *host, *ironstorm, options);
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(detachment_utils::selectedDetachmentNames(*w.list), Strings{"Ironstorm Spearhead"});

    auto reference = std::make_shared<OneDetachmentReference>();
    EXPECT_EQ(detachment_utils::resolveListDisposition(*w.list, *reference), "Armoured Assault");
    // resolveListDisposition takes the provider as an argument, while loadDetachmentReferenceData
    // has no such parameter and gets it through this hook. The hook must therefore live until the
    // data is loaded.
    ScopedReferenceProviderHook hook([reference] { return reference; });
    const auto data = detachment_utils::loadDetachmentReferenceData(detachment_utils::selectedDetachmentNames(*w.list),
                                                                    w.list->catalogue);
    ASSERT_EQ(data.bundles.size(), 1u);
    EXPECT_EQ(data.bundles[0].name, "Ironstorm Spearhead");
    ASSERT_EQ(data.allRules().size(), 1u);
    EXPECT_EQ(data.allRules()[0].name, "Armoured Might");
}

// The reference tables answer a real list's detachment: the rules and stratagems of the
// default Space Marine detachment come from the reference fixture, in its order.
TEST(StructureRealDetachments, ReferenceTablesAnswerARealListsDetachment) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    World w(realGameData(dir), "Imperium - Space Marines.cat");
    // The rules and stratagems expected below belong to this detachment, so a different default
    // must stop the test here.
    ASSERT_EQ(detachment_utils::selectedDetachmentNames(*w.list), Strings{"Gladius Task Force"});
    const auto tablesPath = std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / "tables.json";
    const auto tables = std::make_shared<const ReferenceTables>(ReferenceTables::parse(readFile(tablesPath)));
    // The provider asks for its tables through a function; the lambda holds a shared pointer to
    // them, so they live as long as the provider keeps it.
    auto reference = std::make_shared<TablesDetachmentReference>([tables] { return tables; });
    ScopedReferenceProviderHook hook([reference] { return reference; });

    const auto data = detachment_utils::loadDetachmentReferenceData(detachment_utils::selectedDetachmentNames(*w.list),
                                                                    w.list->catalogue);
    ASSERT_EQ(data.bundles.size(), 1u);
    EXPECT_EQ(data.bundles[0].name, "Gladius Task Force");
    Strings rules, stratagems;
    for (const auto& r : data.allRules()) rules.push_back(r.name);
    for (const auto& s : data.allStratagems()) stratagems.push_back(s.name);
    EXPECT_EQ(rules, (Strings{"Combat Doctrines", "Restrictions", "Details"}));
    ASSERT_EQ(stratagems.size(), 2u);
    EXPECT_EQ(stratagems[0], "Armour of Contempt");
    EXPECT_EQ(data.allStratagems()[0].cpCost, 1);
}

}  // namespace
}  // namespace tallyhorn::test
