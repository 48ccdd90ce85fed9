/*
 * Checks the logic behind the roster panel without drawing anything. Leaders and their bodyguard
 * are gathered by RosterGrouping into attachment groups, a group's members are built into one
 * combined selection, and RosterPanelModel then answers questions about that tile or a plain unit:
 * category, points, counters, kill decision, reference target and placement. The PanelFixture
 * tests share one small force layout, and the set of killed ids is passed in beside the list and
 * not stored on the units. The remaining tests need no force and cover profile tables, section
 * keys, mission and stratagem texts, and how much of the panel an edit has to redraw.
 */
#include "core/view/roster_panel_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/edit/edit_change.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/gamedata/game_data_ids.h"
#include "core/structure/detachment_reference.h"
#include "core/view/profile_grouping.h"
#include "view_fixtures.h"

namespace tallyhorn {
namespace {

using namespace testview;
using Kind = RosterPanelModel::KillDecision::Kind;

// Gives a unit exactly one category, flagged primary, with the same string as id and name, so
// tests can compare either. The points are stored as text, as a cost named "pts".
std::unique_ptr<Selection> unit(std::string id, std::string name, std::string category, int pts) {
    auto s = selection(id, name);
    Category c;
    c.primary = true;
    c.entryId = category;
    c.name = category;
    s->categories = std::vector<Category>{c};
    s->costs = std::vector<Cost>{Cost{"pts", "t", std::to_string(pts)}};
    return s;
}

// B (bodyguard), L1 and L2 attached to B, two squads "Squad", one unattached tank.
struct PanelFixture : ::testing::Test {
    ArmyList list{"list", "Test", "wh40k-10e"};
    // Points into the force held by the list, so it is valid only after SetUp and as long as the
    // list lives.
    Force* force = nullptr;
    // Holds cached profiles and knows the members of the combined tiles it built, so a tile has to
    // be queried with the same grouping that made it.
    RosterGrouping grouping;
    // Empty at the start of each test. Tests assign it and pass it on, which changes what the
    // model shows without touching the units.
    KilledUnitIds killed;

    // The two leaders are deliberately not neighbours: s1 stands between them, so a group has to
    // be gathered through the attached id and not by position. Each attached id is set before the
    // unit is moved into the force, since the local pointer is empty afterwards.
    void SetUp() override {
        list.id = "list";
        force = &list.addForce(std::make_shared<Force>("f", "Force", "cat", "Cat", "1"));
        force->addSelection(unit("b", "Bladeguard", "Infantry", 80));
        auto l1 = unit("l1", "Captain", "Character", 70);
        l1->attached = "b";
        force->addSelection(std::move(l1));
        force->addSelection(unit("s1", "Squad", "Battleline", 90));
        auto l2 = unit("l2", "Apothecary", "Character", 50);
        l2->attached = "b";
        force->addSelection(std::move(l2));
        force->addSelection(unit("s2", "Squad", "Battleline", 90));
        force->addSelection(unit("t", "Tank", "Vehicle", 200));
    }
    // The result is dereferenced at once, so the id must be in the list. Tests that need to change
    // the unit cast the const away, which the language allows because the units themselves are not
    // const.
    const Selection& byId(const std::string& id) { return *RosterPanelModel::findSelectionInArmyList(list, id); }
};

TEST_F(PanelFixture, GroupsCombinesAndPlacesAttachedUnitsFirst) {
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].members.size(), 3u);
    auto combined = grouping.buildCombinedSelection(groups[0].members);
    EXPECT_EQ(combined->name, "Bladeguard + Captain + Apothecary");
    EXPECT_EQ(combined->id, "b");
    // The combined selection takes the bodyguard's id, yet the grouping can still lead from it
    // back to all three real units.
    EXPECT_EQ(grouping.membersOf(*combined).size(), 3u);

    std::vector<CategoryEntry> candidates;
    // "Configuration" has no unit in the force and so must never appear in the results.
    for (const char* n : {"Configuration", "Character", "Battleline", "Infantry", "Vehicle"}) {
        CategoryEntry c;
        c.id = n;
        c.name = n;
        candidates.push_back(c);
    }
    // Captures by reference, so a later assignment to killed changes the next result.
    auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& c : RosterPanelModel::categoriesFor(*force, list, candidates, killed)) out.push_back(c.name);
        return out;
    };
    // Character and Infantry disappear because their only units sit in the combined tile, which is
    // listed under Attached Units ahead of the rest.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Attached Units", "Battleline", "Vehicle"}));
    // Declared before the entry lists below, so it is destroyed after them.
    std::vector<CombinedSelection> keep;
    // The category is worth the whole group: 80 + 70 + 50 = 200.
    EXPECT_EQ(RosterPanelModel::categoryPoints(RosterPanelModel::attachedUnitsCategory(), *force, list, killed, grouping,
                                               CostNames::ofList(list)),
              200);

    // Killing two of three leaves no combined tile; the alive member goes back to its category.
    killed = {"b", "l1"};
    // The order is that of the candidates. Infantry is back as well, although its only unit is
    // killed.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Character", "Battleline", "Infantry", "Vehicle"}));
    const auto killedEntries = RosterPanelModel::killedEntries(*force, killed, grouping, keep);
    // While l2 is alive the two killed members stay separate entries, worth 80 + 70 = 150. Only a
    // fully killed group is shown as one combined entry.
    EXPECT_EQ(killedEntries.size(), 2u);
    EXPECT_EQ(RosterPanelModel::killedPoints(killedEntries, CostNames::ofList(list)), 150);

    killed = {"b", "l1", "l2"};
    const auto all = RosterPanelModel::killedEntries(*force, killed, grouping, keep);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->name, "Bladeguard + Captain + Apothecary");
    EXPECT_EQ(RosterPanelModel::killedPoints(all, CostNames::ofList(list)), 200);
}

// The number of living members decides a tap on a living unit: two or more open the menu, the last
// one is killed at once. A tap on a killed unit revives the whole group if none of it lives,
// otherwise just that unit.
TEST_F(PanelFixture, KillTapDecisions) {
    // "ids" are the units the decision applies to. For a menu these are the living members only,
    // in group order.
    struct Case { const char* what; KilledUnitIds killed; std::string tapped; Kind kind; std::vector<std::string> ids; };
    const std::vector<Case> cases{
        {"combined tile opens the menu", {}, "b", Kind::menu, {"b", "l1", "l2"}},
        {"remaining two still open it", {"b"}, "l1", Kind::menu, {"l1", "l2"}},
        {"last alive member is killed directly", {"b", "l1"}, "l2", Kind::kill, {"l2"}},
        {"group fully killed revives all", {"b", "l1", "l2"}, "b", Kind::reviveGroup, {"b", "l1", "l2"}},
        {"a single killed member revives alone", {"l1"}, "l1", Kind::revive, {"l1"}},
        {"plain unit", {}, "t", Kind::kill, {"t"}},
    };
    for (const auto& c : cases) {
        const auto d = RosterPanelModel::decideKillTap(&list, c.killed, byId(c.tapped));
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_EQ(d.ids, c.ids) << c.what;
    }
}

TEST_F(PanelFixture, CombinedCounterChangesItsOwnMember) {
    // Two squads of one datasheet both carry W; a lieutenant is attached to the second. The
    // combined tile's "W (Squad)" row is the second squad's, never the first one of that name.
    auto lieutenant = unit("lt", "Lieutenant", "Character", 65);
    lieutenant->attached = "s2";
    lieutenant->setCounter("W", 1);
    force->addSelection(std::move(lieutenant));
    // s1 comes first in the roster and carries 7, so a lookup by name alone would return 7 where 2
    // is expected.
    auto& s1 = const_cast<Selection&>(byId("s1"));
    auto& s2 = const_cast<Selection&>(byId("s2"));
    s1.setCounter("W", 7);
    s2.setCounter("W", 2);
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 2u);
    // Group 0 is the Bladeguard group from the fixture; the Squad with its lieutenant comes after
    // it.
    auto combined = grouping.buildCombinedSelection(groups[1].members);
    ASSERT_EQ(combined->name, "Squad + Lieutenant");
    ASSERT_TRUE(combined->counters);
    EXPECT_EQ(*combined->counters->find("W (Squad)"), 2);
    EXPECT_EQ(RosterPanelModel::counterValue(list, *combined, "W (Squad)", &grouping), 2);
    auto [target, name] = RosterPanelModel::counterTarget(list, *combined, "W (Squad)", &grouping);
    // Compares addresses and not contents, since a change must land on the unit in the list and
    // not on the combined tile built from it.
    EXPECT_EQ(target, &s2);
    EXPECT_EQ(name, "W");
    EXPECT_EQ(RosterPanelModel::counterTarget(list, *combined, "W (Lieutenant)", &grouping).first, &byId("lt"));
    // A suffix that matches no member reads as 0.
    EXPECT_EQ(RosterPanelModel::counterValue(list, *combined, "W (Nobody)", &grouping), 0);
    // A plain unit changes its own counter.
    auto [plain, plainName] = RosterPanelModel::counterTarget(list, s1, "W", &grouping);
    EXPECT_EQ(plain, &s1);
    EXPECT_EQ(plainName, "W");
}

TEST_F(PanelFixture, GroupedProfilesCachedUntilTheSelectionChanges) {
    auto& t = const_cast<Selection&>(byId("t"));
    t.profiles = std::vector<Profile>{weapon("Cannon", "48\"")};
    grouping.groupedProfilesFor(t);
    grouping.groupedProfilesFor(t);
    // Two requests, one computation: the second was answered from the cache.
    EXPECT_EQ(grouping.computedCount(), 1);
    (*t.profiles)[0].characteristics[0].value = "36\"";   // the engine changes a value in place
    // The unit is still the same object with the same id, so neither is enough to recognise a
    // stale entry; the changed value has to be noticed too.
    EXPECT_EQ(grouping.groupedProfilesFor(t).weapons[0].characteristics[0].value, "36\"");
    EXPECT_EQ(grouping.computedCount(), 2);
    grouping.sweep();
    grouping.sweep();   // not asked for since the previous sweep: dropped
    grouping.groupedProfilesFor(t);
    // The count rises to 3 although the unit did not change, which shows that the entry was really
    // dropped.
    EXPECT_EQ(grouping.computedCount(), 3);
}

TEST_F(PanelFixture, PlaceholderForAMissingHost) {
    auto lone = unit("x", "Chaplain", "Character", 60);
    lone->attached = "gone";
    force->addSelection(std::move(lone));
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].members[0]->name, "Unknown Unit");
    auto combined = grouping.buildCombinedSelection(groups[1].members);
    EXPECT_EQ(combined->name, "Unknown Unit + Chaplain");
}

TEST_F(PanelFixture, ReferenceTargetIsTheBodyguardOrTheCombinedTilesFirstMember) {
    auto lone = unit("x", "Chaplain", "Character", 60);
    lone->attached = "gone";
    force->addSelection(std::move(lone));
    // A combined tile of the living members, as the panel shows it.
    auto combinedOf = [&](const std::string& id) -> CombinedSelection {
        for (auto& c : RosterPanelModel::findAttachedUnits(*force, killed, grouping))
            if (c->id == id) return c;
        return nullptr;
    };
    struct Case { const char* what; KilledUnitIds killed; std::string tile; bool combined; std::string target; };
    // Two cases look alike but differ. With b and l2 killed, the Captain stands alone on a plain
    // tile and still opens the killed Bladeguard. With only b killed, both leaders share a
    // combined tile, and that opens its first member, the Captain.
    const std::vector<Case> cases{
        {"combined tile opens its bodyguard", {}, "b", true, "Bladeguard"},
        {"a leader alone opens its bodyguard", {"b", "l2"}, "l1", false, "Bladeguard"},
        {"bodyguard killed: the leaders' tile opens its first leader", {"b"}, "l1", true, "Captain"},
        {"an unattached unit opens its own", {}, "t", false, "Tank"},
        {"a missing bodyguard leaves the leader its own target", {}, "x", false, "Chaplain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before combinedOf runs, because the lambda reads the fixture's killed set.
        killed = c.killed;
        // Owns the combined tile. It is declared outside the branch so that the raw tile pointer
        // stays valid until the target has been looked up.
        CombinedSelection keep;
        const Selection* tile = &byId(c.tile);
        if (c.combined) {
            keep = combinedOf(c.tile);
            ASSERT_NE(keep, nullptr);
            tile = keep.get();
        }
        const Selection* target = RosterPanelModel::referenceTarget(*tile, *force, killed, grouping);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->name, c.target);
    }
}

TEST_F(PanelFixture, APlacementChangesExactlyWhenTheRowWouldStandElsewhere) {
    // A change that keeps the placement is drawn in the row's own place; one that changes it
    // makes a rebuild. Points, counters and notes never move a row.
    struct Case { const char* what; std::function<void(Selection&)> change; bool moves; };
    // The primary category case changes only the entry id and leaves the name "Vehicle", so the
    // placement must depend on the id.
    const std::vector<Case> cases{
        {"points", [](Selection& s) { s.costs = std::vector<Cost>{Cost{"pts", "t", "999"}}; }, false},
        {"a counter", [](Selection& s) { s.setCounter("Kills", 2); }, false},
        {"notes", [](Selection& s) { s.notes = "Painted"; }, false},
        {"a category that is not primary", [](Selection& s) {
             Category c;
             c.entryId = "Smoke";
             c.name = "Smoke";
             s.categories->push_back(c);
         }, false},
        {"renamed", [](Selection& s) { s.name = "Tank Commander"; }, true},
        {"deployed", [](Selection& s) { s.deployed = true; }, true},
        {"attached", [](Selection& s) { s.attached = "b"; }, true},
        {"another primary category", [](Selection& s) { (*s.categories)[0].entryId = "Character"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh force for each case, so one change cannot leak into the next or into the
        // fixture.
        Force lone("g", "Force", "cat", "Cat", "1");
        Selection& tank = lone.addSelection(unit("t", "Tank", "Vehicle", 200));
        const std::string before = RosterPanelModel::placement(tank, {&tank});
        c.change(tank);
        // The text of a placement is not checked, only whether it differs from the one taken
        // before the change.
        EXPECT_EQ(RosterPanelModel::placement(tank, {&tank}) != before, c.moves);
    }
    // On a combined tile each member counts: a leader moved to another bodyguard moves the row.
    const auto members = RosterGrouping::attachmentGroups(*force)[0].members;
    auto combined = grouping.buildCombinedSelection(members);
    const std::string before = RosterPanelModel::placement(*combined, members);
    // The combined tile is not rebuilt between the two calls, so the difference has to come from
    // the members passed beside it.
    const_cast<Selection&>(byId("l2")).attached = "s1";
    EXPECT_NE(RosterPanelModel::placement(*combined, members), before);
}

// The living members are returned if there are at least two, even when the unit asked for is
// itself killed. Otherwise the unit stands alone, and an id found nowhere gives an empty list.
TEST_F(PanelFixture, ARowShowsItsAliveGroupOrTheUnitAlone) {
    struct Case { const char* what; KilledUnitIds killed; std::string unit; std::vector<std::string> members; };
    const std::vector<Case> cases{
        {"a bodyguard brings its leaders", {}, "b", {"b", "l1", "l2"}},
        {"a leader brings its group", {}, "l2", {"b", "l1", "l2"}},
        {"the killed bodyguard leaves the leaders", {"b"}, "l1", {"l1", "l2"}},
        {"one alive member stands alone", {"b", "l2"}, "l1", {"l1"}},
        {"so does a killed one of a broken group", {"b", "l1"}, "l1", {"l1"}},
        {"a killed member's row would show the alive group", {"b"}, "b", {"l1", "l2"}},
        {"an unattached unit", {}, "t", {"t"}},
        {"a unit of no force", {}, "gone", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const Selection* m : RosterPanelModel::currentMembers(*force, c.unit, c.killed)) got.push_back(m->id);
        EXPECT_EQ(got, c.members) << c.what;
    }
}

TEST_F(PanelFixture, WithoutGameDataThePrimaryCategoriesShowInRosterOrderOnce) {
    Category secondary;
    secondary.entryId = "Smoke";
    secondary.name = "Smoke";
    // Put on the first unit of the roster, so "Smoke" would show up early in the result if
    // secondary categories were taken.
    const_cast<Selection&>(byId("b")).categories->push_back(secondary);
    std::vector<std::string> got;
    for (const auto& c : RosterPanelModel::primaryCategories(list)) got.push_back(c.id + "/" + c.name);
    // Each category stands where it is first met: Infantry from b, Character from l1, Battleline
    // from s1, Vehicle from t. The second leader and the second squad add nothing.
    EXPECT_EQ(got, (std::vector<std::string>{"Infantry/Infantry", "Character/Character", "Battleline/Battleline",
                                             "Vehicle/Vehicle"}));
}

TEST_F(PanelFixture, ACombinedTilesCounterRowsNameTheirMemberAndTarget) {
    auto lieutenant = unit("lt", "Lieutenant", "Character", 65);
    lieutenant->attached = "s2";
    lieutenant->setCounter("W", 1);
    force->addSelection(std::move(lieutenant));
    const_cast<Selection&>(byId("s1")).setCounter("W", 7);
    const_cast<Selection&>(byId("s2")).setCounter("W", 2);
    auto combined = grouping.buildCombinedSelection(RosterGrouping::attachmentGroups(*force)[1].members);
    // Flattens a row for comparison, with the target joined as unit id and counter name, such as
    // "s2:W".
    struct Row { std::string label; std::int64_t value; std::optional<std::string> from; std::string target; };
    auto rowsOf = [&](const Selection& tile) {
        std::vector<Row> out;
        for (const auto& r : RosterPanelModel::counterRows(list, tile, &grouping))
            out.push_back({r.label, r.value, r.from, r.targetId + ":" + r.counterName});
        return out;
    };
    const auto combinedRows = rowsOf(*combined);
    ASSERT_EQ(combinedRows.size(), 2u);
    // The label stays a bare "W", and the owner comes separately in "from", unlike the combined
    // tile's counter name "W (Squad)".
    EXPECT_EQ(combinedRows[0].label, "W");
    EXPECT_EQ(combinedRows[0].from, "Squad");
    EXPECT_EQ(combinedRows[0].value, 2);
    // The target names the real unit, so a tap on this row changes s2 and leaves the 7 on s1
    // alone.
    EXPECT_EQ(combinedRows[0].target, "s2:W");
    EXPECT_EQ(combinedRows[1].from, "Lieutenant");
    EXPECT_EQ(combinedRows[1].target, "lt:W");
    const auto plainRows = rowsOf(byId("s1"));
    ASSERT_EQ(plainRows.size(), 1u);
    EXPECT_EQ(plainRows[0].label, "W");
    // A plain unit has no member to name, so "from" is unset and not an empty string.
    EXPECT_EQ(plainRows[0].from, std::nullopt);
    EXPECT_EQ(plainRows[0].value, 7);
    EXPECT_EQ(plainRows[0].target, "s1:W");
    EXPECT_TRUE(RosterPanelModel::counterRows(list, byId("t"), &grouping).empty());
}

// A grouped-profile count for the tables' labels.
GroupedProfiles countedAs(std::vector<std::pair<Profile, std::int64_t>> counted) {
    GroupedProfiles grouped;
    for (auto& [p, n] : counted) grouped.counts[profileKey(p)] = n;
    return grouped;
}

TEST(ProfileTable, UnitLabelsCountTheModelsOfALoneProfileOnlyOnAPlainTile) {
    using Kind = ProfileTableModel::Kind;
    const Profile marine = profile("Intercessor", "Unit", {{"M", "6\""}, {"T", "4"}});
    const Profile sergeant = profile("Sergeant", "Unit", {{"M", "6\""}, {"T", "5"}});
    // "count" is given to every input profile, "models" is the number of models passed for the
    // whole tile.
    struct Case { const char* what; std::string tileName; std::vector<Profile> input; std::int64_t count, models;
                  std::vector<std::string> labels; };
    // A count above 1 is shown for any row. With a count of 1, the model number steps in only for
    // a lone profile on a plain tile. The first and third cases differ in nothing but the tile's
    // name, so it is the name that tells a combined tile. The doubled profile gives one row but no
    // "(x5)", since two profiles were passed in.
    const std::vector<Case> cases{
        {"a lone profile counts the models", "Intercessors", {marine}, 1, 5, {"Intercessor (x5)"}},
        {"one model", "Intercessors", {marine}, 1, 1, {"Intercessor"}},
        {"a combined tile does not", "Intercessors + Captain", {marine}, 1, 5, {"Intercessor"}},
        {"two profiles do not", "Intercessors", {marine, sergeant}, 1, 5, {"Intercessor", "Sergeant"}},
        {"a profile shared by several counts them", "Intercessors", {marine, sergeant}, 4, 5,
         {"Intercessor (x4)", "Sergeant (x4)"}},
        {"the same profile twice is one row", "Intercessors", {marine, marine}, 1, 5, {"Intercessor"}},
    };
    for (const auto& c : cases) {
        Selection tile("u", c.tileName, "e", 1);
        std::vector<std::pair<Profile, std::int64_t>> counted;
        for (const auto& p : c.input) counted.emplace_back(p, c.count);
        const auto table = ProfileTableModel::of(Kind::unit, c.input, tile, countedAs(counted), c.models, true);
        std::vector<std::string> labels;
        for (const auto& row : table.rows) labels.push_back(row.label);
        EXPECT_EQ(labels, c.labels) << c.what;
    }
}

TEST(ProfileTable, WeaponRowsAlternateShadeAndDivideMeleeOnceWithTheirCellsUnderTheHeader) {
    Profile bolter = weapon("Bolt rifle", "24\"");
    // The last argument marks the value as modified, which the comparison below writes as a star:
    // "3+*".
    bolter.characteristics.emplace_back("BS", "", "3+", true);
    Profile pistol = weapon("Bolt pistol", "12\"", "Pistol");
    // A value of blanks only is treated as missing and comes out as "-".
    pistol.characteristics.emplace_back("BS", "", " ");
    Profile knife = weapon("Combat knife", "Melee");
    knife.characteristics.emplace_back("WS", "", "3+");
    Profile fist = weapon("Power fist", "Melee");
    const Selection tile("u", "Squad", "e", 1);
    const auto table = ProfileTableModel::of(ProfileTableModel::Kind::weapons, {bolter, pistol, knife, fist}, tile, {}, 1, true);
    // The first profile's columns head the table; a melee weapon shows its WS under BS.
    EXPECT_EQ(table.columns, (std::vector<std::string>{"Range", "A", "BS"}));
    struct Expected { bool shaded, divider; std::vector<std::string> cells; bool keywords; };
    // Shading starts unshaded and flips on every row, running on across the divider. The divider
    // stands only before the first melee row, so the fist has none. The fist has neither BS nor WS
    // and shows "-".
    const std::vector<Expected> expected{
        {false, false, {"Range=24\"", "A=1", "BS=3+*"}, false},
        {true, false, {"Range=12\"", "A=1", "BS=-"}, true},
        {false, true, {"Range=Melee", "A=1", "BS=3+"}, false},
        {true, false, {"Range=Melee", "A=1", "BS=-"}, false},
    };
    ASSERT_EQ(table.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(table.rows[i].label);
        EXPECT_EQ(table.rows[i].shaded, expected[i].shaded);
        EXPECT_EQ(table.rows[i].meleeDividerBefore, expected[i].divider);
        std::vector<std::string> cells;
        for (const auto& cell : table.rows[i].cells) cells.push_back(cell.column + "=" + cell.value + (cell.modified ? "*" : ""));
        EXPECT_EQ(cells, expected[i].cells);
        // A row refers to its profile by index into the table's own list, and keywordsOf gives
        // null when the profile has no keywords.
        EXPECT_EQ(ProfileTableModel::keywordsOf(table.profiles[table.rows[i].profile]) != nullptr, expected[i].keywords);
        EXPECT_FALSE(table.rows[i].typeHeading);
    }
    // Without the datasheet layout only the profiles are kept.
    const auto generic = ProfileTableModel::of(ProfileTableModel::Kind::weapons, {bolter, pistol}, tile, {}, 1, false);
    EXPECT_EQ(names(generic.profiles), (std::vector<std::string>{"Bolt rifle", "Bolt pistol"}));
    EXPECT_TRUE(generic.rows.empty());
}

// A heading appears where a type differs from the row before, except for Abilities. The Hatch
// follows another Transport and gets none, and the Shield gets none although the type changes
// back.
TEST(ProfileTable, OtherProfilesHeadEachNewTypeButAbilitiesAndShowOnlyTheirFilledValues) {
    const std::vector<Profile> other{
        profile("Oath", "Abilities", {{"Description", "Re-roll"}}),
        profile("Transport", "Transport", {{"Capacity", "12"}, {"Keywords", "-"}}),
        profile("Hatch", "Transport", {{"Capacity", " "}, {"Doors", "2"}}),
        profile("Shield", "Abilities", {{"Description", "4++"}}),
        profile("Wargear", "Wargear", {{"Description", "Grenades"}}),
    };
    const Selection tile("u", "Rhino", "e", 1);
    const auto table = ProfileTableModel::of(ProfileTableModel::Kind::other, other, tile, {}, 1, true);
    EXPECT_TRUE(table.columns.empty());
    const std::vector<std::optional<std::string>> headings{std::nullopt, "Transport", std::nullopt, std::nullopt, "Wargear"};
    // Blank and "-" values are left out, so the first Transport row shows only its Capacity and
    // the Hatch only its Doors.
    const std::vector<std::vector<std::string>> cells{{"Description"}, {"Capacity"}, {"Doors"}, {"Description"}, {"Description"}};
    ASSERT_EQ(table.rows.size(), headings.size());
    for (std::size_t i = 0; i < headings.size(); ++i) {
        EXPECT_EQ(table.rows[i].typeHeading, headings[i]) << i;
        EXPECT_FALSE(table.rows[i].shaded) << i;
        std::vector<std::string> columns;
        for (const auto& cell : table.rows[i].cells) columns.push_back(cell.column);
        EXPECT_EQ(columns, cells[i]) << i;
    }
}

// An empty BS falls through to the WS value. Column names match in any case and in their long
// form, surrounding blanks are trimmed, and a column the profile lacks gives "-".
TEST(ProfileTable, ColumnValuesFallBetweenSkillsAndCellsSplitAtTheMarks) {
    Profile melee = profile("Claws", "Melee Weapons", {{"WS", "2+"}, {"BS", ""}, {"S", " 5 "}});
    melee.characteristics[2].isModified = true;
    struct Case { std::string column, value; bool modified; };
    const std::vector<Case> cases{
        {"BS", "2+", false}, {"Ballistic Skill", "2+", false}, {"ws", "2+", false},
        {"S", "5", true}, {"AP", "-", false},
    };
    for (const auto& c : cases) {
        const auto cell = ProfileTableModel::columnValue(melee, c.column);
        EXPECT_EQ(cell.value, c.value) << c.column;
        EXPECT_EQ(cell.modified, c.modified) << c.column;
    }
    struct Split { std::string value; bool modified; std::vector<std::string> lines; };
    const std::string mark = "\xE2\x96\xA0";
    // Each mark starts a new line and is followed by exactly one space, whether or not the input
    // had one. A modified value gets its star on every line, not just the last. An empty value
    // still gives one empty line, so a cell is never without a line.
    const std::vector<Split> splits{
        {"24\"", false, {"24\""}},
        {"D6 " + mark + " 3", false, {"D6", mark + " 3"}},
        {"2 " + mark + "4" + mark + " 6", true, {"2*", mark + " 4*", mark + " 6*"}},
        {"", false, {""}},
    };
    for (const auto& s : splits) EXPECT_EQ(ProfileTableModel::valueLines(s.value, s.modified), s.lines) << s.value;
    // Only the first of the two Range columns gets the wider stretch of 10.
    EXPECT_EQ(ProfileTableModel::columnStretches({"Range", "A", "Range", "S"}), (std::vector<int>{10, 8, 8, 8}));
    EXPECT_EQ(ProfileTableModel::columnStretches({"M", "T"}), (std::vector<int>{8, 8}));
}

// Five profiles become three. A repeat keeps the place of the first one seen but takes the content
// of the last: Runner stays in front and gains its Description, and Spear comes out with the type
// Trait. So neither the type nor an added Description makes a profile a different one.
TEST(DruDatasheet, ProfilesComeUnitWeaponsOtherOncePerKeyTheLastSeenKept) {
    GroupedProfiles grouped;
    grouped.unit = {profile("Runner", "Unit", {{"Move", "5"}})};
    grouped.weapons = {profile("Spear", "Weapon", {{"Reach", "2"}}), profile("Runner", "Unit", {{"Move", "5"}, {"Description", "fast"}})};
    grouped.other = {profile("Spear", "Trait", {{"Reach", "2"}}), profile("Banner", "Trait", {{"Aura", "3"}})};
    std::vector<std::string> got;
    for (const auto& p : RosterPanelModel::druDatasheetProfiles(grouped)) got.push_back(p.name + "/" + p.typeName);
    EXPECT_EQ(got, (std::vector<std::string>{"Runner/Unit", "Spear/Trait", "Banner/Trait"}));
    EXPECT_EQ(RosterPanelModel::druDatasheetProfiles(grouped)[0].characteristics.size(), 2u);
}

TEST(RosterPanelTexts, UsageMarksReferenceIdsAndSectionKeys) {
    struct Marks { std::int64_t used, limit; bool mark, unmark; };
    // Marking needs used below the limit, unmarking needs used above 0. At 3 of 2 only unmarking
    // is left, so a count over the limit can still be lowered.
    for (const auto& m : std::vector<Marks>{{0, 1, true, false}, {1, 3, true, true}, {1, 1, false, true}, {3, 2, false, true}}) {
        InGameUsage::Counter counter;
        counter.kind = UsageKind::oneShotWeapon;
        counter.used = m.used;
        counter.limit = m.limit;
        const auto marks = RosterPanelModel::usageMarks(counter);
        EXPECT_EQ(marks.mark, m.mark) << m.used << "/" << m.limit;
        EXPECT_EQ(marks.unmark, m.unmark) << m.used << "/" << m.limit;
    }
    // Only the part after the last "::" counts, and an id without that separator is returned
    // whole.
    for (const auto& [entryId, reference] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "abc"}, {"link::abc", "abc"}, {"a::b::c", "c"}, {"", ""}}) {
        Selection unit("u", "Unit", entryId, 1);
        EXPECT_EQ(RosterPanelModel::referenceEntryId(unit), reference) << entryId;
    }
    // An empty detachment name drops out together with its underscore, so the key has no double
    // "_". The side at the end keeps the two players' sections apart.
    EXPECT_EQ(RosterPanelModel::detachmentRulesKey("", "player"), "detachment_rules_section_player");
    EXPECT_EQ(RosterPanelModel::detachmentRulesKey("Gladius", "opp"), "detachment_rules_section_Gladius_opp");
    EXPECT_EQ(RosterPanelModel::stratagemsKey(false, "", "player"), "stratagems_section_player");
    EXPECT_EQ(RosterPanelModel::stratagemsKey(false, "Gladius", "opp"), "stratagems_section_Gladius_opp");
    EXPECT_EQ(RosterPanelModel::stratagemsKey(true, "", "opp"), "generic_stratagems_section_opp");
}

TEST(RosterPanelTexts, EachSideShowsItsOwnPrimaryMissionWhenBothDispositionsAreKnown) {
    PrimaryMissionData data;
    data.dispositions = {{"d1", "Take and Hold"}, {"d2", "Purge the Foe"}};
    // Each matchup reads as own disposition, opposing disposition, mission. The pair is
    // directional: d1 against d2 gives m1, and the same pair seen from the other side gives m2.
    data.matchups = {{"d1", "d2", "m1"}, {"d2", "d1", "m2"}};
    data.missionsById = {{"m1", PrimaryMission{"m1", "Burden of Trust", {}, {}, {}}},
                         {"m2", PrimaryMission{"m2", "Scorched Earth", {}, {}, {}}}};
    using Disp = std::optional<std::string>;
    // "shown" joins the mission name and the label with a bar; an empty string means that no
    // mission is shown.
    struct Case { const char* what; Disp mine, theirs; bool opponent; std::string shown; };
    const std::vector<Case> cases{
        {"the player's own", "Take and Hold", "Purge the Foe", false, "Burden of Trust|Your Primary Mission (Take and Hold)"},
        {"the opponent's own", "Take and Hold", "Purge the Foe", true,
         "Scorched Earth|Opponent's Primary Mission (Purge the Foe)"},
        {"no opponent disposition", "Take and Hold", std::nullopt, false, ""},
        {"an empty one", "", "Purge the Foe", false, ""},
        {"an unknown one", "Take and Hold", "Hold the Line", false, ""},
        {"a pair without a matchup", "Take and Hold", "Take and Hold", false, ""},
    };
    // For the opponent the two dispositions swap roles, so "Purge the Foe" against "Take and Hold"
    // finds "Scorched Earth", labelled with the opponent's disposition.
    for (const auto& c : cases) {
        const auto shown = RosterPanelModel::shownPrimaryMission(data, c.mine, c.theirs, c.opponent);
        EXPECT_EQ(shown ? shown->mission.name + "|" + shown->label : std::string(), c.shown) << c.what;
    }
    EXPECT_FALSE(RosterPanelModel::shownPrimaryMission({}, "Take and Hold", "Purge the Foe", false));
}

TEST(StratagemCards, TurnColoursAndPhaseChips) {
    using Turn = StratagemText::Turn;
    // The key is matched in any case but has to be one word: "opponentsturn" is recognised, "your
    // turn" with a space is not.
    for (const auto& [key, turn] : std::vector<std::pair<std::string, Turn>>{
             {"YourTurn", Turn::yours}, {"opponentsturn", Turn::opponents}, {"EitherPlayer", Turn::either},
             {"", Turn::unmarked}, {"your turn", Turn::unmarked}}) {
        Stratagem s;
        s.key = key;
        EXPECT_EQ(StratagemText::turnOf(s), turn) << key;
    }
    auto withPhases = [](std::vector<std::string> phases) {
        Stratagem s;
        s.phases = std::move(phases);
        return s;
    };
    using Chips = std::vector<std::string>;
    struct Case { const char* what; std::vector<Stratagem> stratagems; Chips chips; };
    // Chips are offered only if there are at least two to choose from. "Any phase" is not counted,
    // which leaves just Fight in the second case and so no filter. In the third, Command comes
    // first although the Fight card was given first.
    const std::vector<Case> cases{
        {"one phase offers no filter", {withPhases({"Shooting phase"}), withPhases({"Shooting phase"})}, {}},
        {"any phase is no chip", {withPhases({"Any phase"}), withPhases({"Fight phase"})}, {}},
        {"phases in turn order", {withPhases({"Fight phase"}), withPhases({"Command phase", "Movement phase"})},
         {"command=Command", "movement=Movement", "fight=Fight"}},
    };
    for (const auto& c : cases) {
        Chips got;
        // Joins the filter key and the visible label, so "Command phase" is checked as
        // "command=Command".
        for (const auto& [key, label] : StratagemText::phaseChips(c.stratagems)) got.push_back(key + "=" + label);
        EXPECT_EQ(got, c.chips) << c.what;
    }
}

// Either player's cards come first, then the player's own, then the opponent's, then those with
// another key. The name decides only within one turn, so "Z" leads the list and "A2" passes "b".
TEST(StratagemOrder, TurnPriorityThenNameIgnoringCase) {
    std::vector<Stratagem> list(5);
    const std::vector<std::pair<std::string, std::string>> data{
        {"b", "yourturn"}, {"a", "OpponentsTurn"}, {"Z", "eitherplayer"}, {"c", "other"}, {"A2", "yourturn"}};
    for (std::size_t i = 0; i < data.size(); ++i) {
        list[i].name = data[i].first;
        list[i].key = data[i].second;
    }
    StratagemText::sortForDisplay(list);
    std::vector<std::string> got;
    for (const auto& s : list) got.push_back(s.name);
    EXPECT_EQ(got, (std::vector<std::string>{"Z", "A2", "b", "a", "c"}));
}

TEST(StratagemUseSheet, Texts) {
    // The first number is the cost, the second what the side has left, and the flag tells whether
    // that side is the opponent.
    EXPECT_EQ(StratagemText::useSheetCostLine(2, 3, true), "2 CP   (opponent has 3 CP)");
    EXPECT_EQ(StratagemText::useSheetCostLine(2, 1, false), "2 CP   (you have 1 CP)");
    EXPECT_TRUE(StratagemText::notEnoughCp(2, 1));
    EXPECT_EQ(StratagemText::confirmLabel(2, 1), "Log anyway");
    // Having exactly the cost is enough, so 1 of 1 gives the normal label.
    EXPECT_EQ(StratagemText::confirmLabel(1, 1), "Confirm");
    // A cost of 0 leaves out the part about spent CP.
    EXPECT_EQ(StratagemText::usedSnackbarText("Grenade", 0), "Grenade logged");
    EXPECT_EQ(StratagemText::usedSnackbarText("Grenade", 2), "Grenade logged, 2 CP spent");
    EXPECT_EQ(StratagemText::secondaryEffectLabel(1), "Secondary Effect (+1 CP): ");
}

// What a change of the shown list reaches: nothing for what no tile shows, everything for another
// list or a replaced one, else the named units (those named only for a changed value with them),
// the list's cards and the point badges, with the categories compared first when the forces may
// show others.
TEST(RosterPanelChangeReach, EachChangeReachesWhatItsTilesShow) {
    using Kind = RosterPanelModel::ChangeReach::Kind;
    // Units without a matching entry in kinds count as edited, so most cases need to list only
    // their ids.
    const auto units = [](std::vector<std::string> ids, std::vector<unsigned> kinds = {}) {
        EditChange c;
        for (std::size_t i = 0; i < ids.size(); ++i) c.addUnit(ids[i], i < kinds.size() ? kinds[i] : EditChange::unitEdited);
        return c;
    };
    // Adds a unit that is named only because a value shown for it changed, kept apart from the
    // units edited directly. The change is taken by value and returned, which lets the helpers be
    // nested.
    const auto view = [](EditChange c, const std::string& id, unsigned kind) {
        c.addViewUnit(id, kind);
        return c;
    };
    const auto with = [](EditChange c, unsigned kinds) {
        c.kinds |= kinds;
        return c;
    };
    // The three flags default to false, so a case names only those it expects to be set.
    // "underEdit" is false in the cases about a list other than the one shown.
    struct Case {
        const char* what;
        EditChange change;
        bool underEdit;
        Kind kind;
        std::vector<std::string> units;
        bool categoriesMayMove = false, listCards = false, categoryPoints = false;
    };
    // Flags for violations or the selected unit reach nothing, even for another list. Anything
    // else from another list, or a replaced list, gives a rebuild, whatever units were named. In a
    // redraw the edited units come before those named for a changed value, so b edited and a
    // changed gives b, a.
    const std::vector<Case> cases = {
        {"nothing changed", EditChange{}, true, Kind::nothing, {}},
        {"the violations alone", with({}, EditChange::violationsChanged), true, Kind::nothing, {}},
        {"another unit selected", with({}, EditChange::selectedChanged), false, Kind::nothing, {}},
        {"a unit named for its violations alone", view({}, "a", EditChange::unitValidationChanged), true, Kind::nothing, {}},
        {"another list, its violations alone", with({}, EditChange::violationsChanged), false, Kind::nothing, {}},
        {"a unit named for a changed value", view({}, "a", EditChange::unitProfilesChanged), true, Kind::redraw, {"a"}},
        {"units edited, in their order", units({"b", "a"}), true, Kind::redraw, {"b", "a"}},
        {"a unit edited, another's value changed", view(units({"b"}), "a", EditChange::unitProfilesChanged | EditChange::unitValidationChanged),
         true, Kind::redraw, {"b", "a"}},
        {"points moved", with(units({"a"}), EditChange::pointsChanged), true, Kind::redraw, {"a"}, false, false, true},
        {"the list's details", with({}, EditChange::listDetailsChanged), true, Kind::redraw, {}, false, true},
        {"the structure", with(units({"a"}, {EditChange::unitAdded}), EditChange::structureChanged | EditChange::pointsChanged), true,
         Kind::redraw, {"a"}, true, false, true},
        {"the list replaced", with(units({"a"}), EditChange::listReplaced), true, Kind::rebuild, {}},
        {"a unit of another list", units({"a"}), false, Kind::rebuild, {}},
        {"another list's points", with({}, EditChange::pointsChanged), false, Kind::rebuild, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RosterPanelModel::ChangeReach reach = RosterPanelModel::changeReach(c.change, c.underEdit);
        EXPECT_EQ(reach.kind, c.kind);
        // The units and flags are compared only for a redraw; the other two kinds are fully
        // described by the kind itself.
        if (reach.kind != Kind::redraw) continue;
        EXPECT_EQ(reach.units, c.units);
        EXPECT_EQ(reach.categoriesMayMove, c.categoriesMayMove);
        EXPECT_EQ(reach.listCards, c.listCards);
        EXPECT_EQ(reach.categoryPoints, c.categoryPoints);
    }
}

}  // namespace
}  // namespace tallyhorn
