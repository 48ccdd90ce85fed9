/*
 * Checks that a saved army list is brought in line with a newer revision of the homebrew pack it
 * was built on. A repair test builds a RepairWorld, whose catalogue is at revision "2" while its
 * force is stamped "1", describes the pack's current offer with install(), and adds selections
 * with addUnit() and child() as an older revision left them. One call to repairIfPackChanged then
 * edits the list in place, and the test compares the report's counters with the resulting tree.
 * The helpers for group paths, fixed counts, rescaling and the notice text are also called
 * directly, without a world.
 */
#include "core/homebrew/homebrew_list_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;
using Repair = HomebrewListRepair;
using Strings = std::vector<std::string>;

// A catalogue counts as homebrew only when its name ends in the mark, and the list must name the
// same catalogue as the loaded one. The world takes both names from here so that they agree by
// default.
const std::string kPackCatalogue = "Orks - Raiders [Homebrew]";

// Without an id the constraint is named after its type and value, so limit("max", 5) gets "max5".
// Modifiers in these tests point at a constraint by that id. Two limits of equal type and value in
// one entry would share an id unless one is passed in.
Constraint limit(std::string type, std::int64_t value, std::string id = "") {
    if (id.empty()) id = type + std::to_string(value);
    return Constraint(std::move(type), value, "selections", "parent", false, std::move(id));
}

SelectionEntry limitedEntry(std::string id, std::string name, std::vector<Constraint> constraints,
                            std::string type = "upgrade") {
    SelectionEntry e = entry(std::move(id), std::move(name), std::move(type));
    e.constraints = SharedList<Constraint>(std::move(constraints));
    return e;
}

SelectionEntryGroup limitedGroup(std::string id, std::vector<SelectionEntry> entries,
                                 std::vector<Constraint> constraints = {}) {
    SelectionEntryGroup g = group(std::move(id));
    g.selectionEntries = SharedList<SelectionEntry>(std::move(entries));
    if (!constraints.empty()) g.constraints = SharedList<Constraint>(std::move(constraints));
    return g;
}

// A loaded compiled catalogue at revision "2" and a list on it whose force was built at "1".
struct RepairWorld : RulesWorld {
    Force* force = nullptr;

    // Every addUnit() call goes to this one force, which has to exist before the first of them.
    RepairWorld() {
        catalogue->name = kPackCatalogue;
        catalogue->revision = "2";
        list->catalogue = kPackCatalogue;
        force = &addForce();
    }
    // Replaces the pack's whole offer and then loads it, so a test passes all of its units in a
    // single call. The entries are complete by then: later changes to a test's local
    // SelectionEntry would not be part of what was installed.
    void install(std::vector<SelectionEntry> units) {
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(std::move(units));
        load();
    }
    Selection& addUnit(std::string entryId, std::string name = "Boyz", std::int64_t number = 1) {
        // The number of selections already in the force keeps ids apart when one entry is added
        // repeatedly: the first "u" becomes "sel-u0", the next "sel-u1".
        auto unit = sel("sel-" + entryId + std::to_string(force->selections.size()), entryId, number, "unit");
        unit->name = std::move(name);
        return force->addSelection(std::move(unit));
    }
};

Selection& child(Selection& parent, const std::string& entryId, std::string group = "", std::int64_t number = 1,
                 std::string type = "upgrade") {
    // Both the id and the entry id extend the parent's, so a weapon "w4" under a model "m" of unit
    // "u" has entry id "u::m::w4". The nesting of the calls must therefore mirror the nesting of
    // the entries in the catalogue, or the option counts as no longer offered.
    auto s = sel(parent.id + "/" + entryId, parent.entryId + "::" + entryId, number, std::move(type));
    s->entryGroupId = std::move(group);
    return addChild(parent, std::move(s));
}

// "entry id@group x number" of each child, in order.
Strings shape(const Selection& node) {
    Strings out;
    for (const auto& c : node.children())
        out.push_back(c->entryId + "@" + c->entryGroupId + " x" + std::to_string(c->number));
    return out;
}

TEST(HomebrewListRepair, LeavesListsOfOtherCataloguesAlone) {
    struct Case {
        const char* listCatalogue;
        const char* loadedName;
    };
    const Case cases[] = {
        {"Orks", "Orks"},                                              // not a homebrew catalogue
        {"Orks - Raiders [Homebrew]", "Orks - Reavers [Homebrew]"},   // another pack is loaded
        {"Orks - Raiders [Homebrew] ", "Orks - Raiders [Homebrew] "}, // the mark is not at the end
    };
    for (const Case& c : cases) {
        RepairWorld world;
        world.catalogue->name = c.loadedName;
        world.list->catalogue = c.listCatalogue;
        world.install({entry("u", "Boyz", "unit")});
        Selection& unit = world.addUnit("u");
        // The pack has no "gone", so a repair would remove it. That it survives shows the list was
        // not examined at all.
        child(unit, "gone");
        const auto report = Repair::repairIfPackChanged(world.state, *world.list);
        EXPECT_FALSE(report.restamped) << c.listCatalogue;
        EXPECT_FALSE(report.changed());
        EXPECT_EQ(world.force->catalogueRevision, "1");
        EXPECT_EQ(unit.children().size(), 1u);
    }
}

// The repair reads the pack of the host the list is open in; there is none without one.
template <typename List>
concept RepairedWithoutAHost = requires(List& list) { Repair::repairIfPackChanged(list); };

TEST(HomebrewListRepair, NeedsALoadedCatalogueAndAHost) {
    RepairWorld world;
    // Only the catalogue is taken away; the game system and libraries stay, so the missing pack
    // alone stops the repair.
    world.state.setGameData(world.gameSystem, nullptr, world.libraries);
    EXPECT_FALSE(Repair::repairIfPackChanged(world.state, *world.list).restamped);
    EXPECT_EQ(world.force->catalogueRevision, "1");

    // Checked at compile time: the concept is false because the call with just a list does not
    // compile. The expression has to sit in a template, since outside one an invalid call would be
    // an error instead of a false result.
    static_assert(!RepairedWithoutAHost<ArmyList>, "no host, no repair");
}

TEST(HomebrewListRepair, RepairsOnlyStaleForcesAndOnlyThePacksUnits) {
    RepairWorld world;
    world.install({entry("u", "Boyz", "unit")});
    // This force already carries the catalogue's revision "2", while the world's own force is at
    // "1". Both hold outdated children, so the stamp alone decides which one is repaired.
    Force& current = world.list->addForce(std::make_shared<Force>("current", "Force", "cat", kPackCatalogue, "2"));
    auto currentUnit = sel("cu", "u", 1, "unit");
    addChild(*currentUnit, sel("cu/gone", "u::gone"));
    Selection& untouched = current.addSelection(std::move(currentUnit));

    // An official unit (its entry is not the pack's), an upgrade at the top and a unit whose
    // entry cannot be resolved are all skipped.
    Selection& official = world.addUnit("library-unit", "Official");
    child(official, "gone");
    // Its entry id does resolve to the pack's unit; it is skipped because the selection's own type
    // is not "unit".
    auto upgrade = sel("up", "u", 1, "upgrade");
    addChild(*upgrade, sel("up/gone", "u::gone"));
    Selection& topUpgrade = world.force->addSelection(std::move(upgrade));

    const auto report = Repair::repairIfPackChanged(world.state, *world.list);
    EXPECT_TRUE(report.restamped);
    // Restamping and changing are separate results. A stale force gets the new revision even when
    // nothing in it needed repair, which keeps it from being examined again on the next opening.
    EXPECT_FALSE(report.changed());
    EXPECT_EQ(world.force->catalogueRevision, "2");
    EXPECT_EQ(untouched.children().size(), 1u) << "a force at the current revision is not touched";
    EXPECT_EQ(official.children().size(), 1u);
    EXPECT_EQ(topUpgrade.children().size(), 1u);
}

TEST(HomebrewListRepair, MovesChildrenToTheirNewGroupAndDropsThoseWithoutPlace) {
    RepairWorld world;
    SelectionEntry unit = entry("u", "Boyz", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>(
        {limitedGroup("g1", {entry("kept", "Kept")}),
         limitedGroup("g2", {entry("other", "Other"), entry("opt", "Option"), entry("full", "Full")},
                      {limit("max", 2)})});
    world.install({unit});

    Selection& boyz = world.addUnit("u");
    child(boyz, "kept", "g1");
    child(boyz, "other", "g2");                    // already in g2: matched, takes one place
    Selection& moved = child(boyz, "opt", "g1", 1);  // moved to g2: fits (1 + 1 <= 2)
    child(moved, "inner");                          // its own choices are not carried over
    child(boyz, "full", "g1", 1);                   // moved to g2 too, but g2 is full by then
    child(boyz, "gone");                            // no longer offered at all

    const auto report = Repair::repairIfPackChanged(world.state, *world.list);
    // The places in g2 are given out in child order: "other" holds one, "opt" makes it 1 + 1 = 2,
    // and "full" would make it 2 + 1 = 3 with a maximum of 2.
    EXPECT_EQ(report.moved, 1);
    // Counts "full" and "gone". The "inner" choice lost with the moved option is not counted as a
    // removal.
    EXPECT_EQ(report.removed, 2);
    EXPECT_EQ(report.unitNames, Strings{"Boyz"});
    // A moved option is appended at the end of the children instead of keeping its old position.
    EXPECT_EQ(shape(boyz), (Strings{"u::kept@g1 x1", "u::other@g2 x1", "u::opt@g2 x1"}));
    const Selection& replacement = *boyz.children()[2];
    EXPECT_NE(replacement.id, "sel-u0/opt") << "a new selection, not the old one";
    EXPECT_TRUE(replacement.children().empty());
}

TEST(HomebrewListRepair, GroupPathsMatchFromTheEnd) {
    struct Case {
        const char* stored;
        const char* candidate;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "g", false},          // stored outside groups: no group candidate matches
        {"g", "", false},          // stored in a group: a direct candidate does not match
        {"outer::g", "g", true},   // the parent's own path in front
        {"g", "outer::g", false},
        {"a::b", "a::b", true},
        {"b::a", "a::b", false},
        {"::g::", "g", true},      // empty parts do not count
        {"::", "", true},
        {"xg", "g", false},
    };
    // The candidate's parts must equal the last parts of the stored path. "outer::g" therefore
    // matches "g" but not the other way round, and parts are compared whole, so "xg" does not end
    // in "g". An empty candidate matches only a stored path without parts.
    for (const Case& c : cases)
        EXPECT_EQ(Repair::sameGroup(c.stored, c.candidate), c.same) << c.stored << " / " << c.candidate;
    EXPECT_EQ(Repair::segments("::a::::b::"), (Strings{"a", "b"}));
    EXPECT_TRUE(Repair::segments("").empty());
}

TEST(HomebrewListRepair, KnowsFixedCountsAndOwnMinimums) {
    // Aims at the id that limit("max", 5) generates. The same limits without this modifier are the
    // first case, so the lost fixed count comes from the modifier alone.
    Modifier onMax = modifier("increment", "max5", "1");
    struct Case {
        const char* what;
        std::vector<Constraint> constraints;
        std::vector<Modifier> modifiers;
        // The count when minimum and maximum agree, are above zero and no modifier targets them;
        // otherwise empty.
        std::optional<std::int64_t> fixed;
        // Not the same minimum as the one behind the fixed count: with minimums 1 and 3 and a
        // maximum of 3, the fixed count is 3 while this stays 1. It also survives a modifier on
        // the maximum.
        std::optional<std::int64_t> ownMin;
    };
    const Case cases[] = {
        {"equal min and max", {limit("min", 5), limit("max", 5)}, {}, 5, 5},
        {"the last of each counts", {limit("min", 1), limit("max", 3), limit("min", 3, "m3")}, {}, 3, 1},
        {"different values", {limit("min", 1), limit("max", 5)}, {}, std::nullopt, 1},
        {"zero is not a count", {limit("min", 0), limit("max", 0)}, {}, std::nullopt, std::nullopt},
        {"only a maximum", {limit("max", 5)}, {}, std::nullopt, std::nullopt},
        {"a modifier can change it", {limit("min", 5), limit("max", 5)}, {onMax}, std::nullopt, 5},
        {"other scopes do not count",
         {Constraint("min", 2, "selections", "roster", false, "r"), Constraint("max", 2, "selections", "roster", false, "s")},
         {},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SelectionEntry e = limitedEntry("m", "Model", c.constraints, "model");
        if (!c.modifiers.empty()) e.modifiers = SharedList<Modifier>(c.modifiers);
        EXPECT_EQ(Repair::fixedCount(e), c.fixed) << c.what;
        EXPECT_EQ(Repair::ownMin(e), c.ownMin) << c.what;
    }
    // A grouped modifier can change the count as well.
    SelectionEntry grouped = limitedEntry("m", "Model", {limit("min", 5), limit("max", 5)}, "model");
    ModifierGroup g;
    // Targets the generated id "min5", this time from inside a group while the entry's direct
    // modifiers stay empty.
    g.modifiers = SharedList<Modifier>({modifier("set", "min5", "2")});
    grouped.modifierGroups = SharedList<ModifierGroup>({g});
    EXPECT_FALSE(Repair::fixedCount(grouped));
}

TEST(HomebrewListRepair, SetsModelsToTheirFixedCountAndRescalesTheirWargear) {
    RepairWorld world;
    // Equal limits fix the model count at 5, so the 4 models stored below have to become 5.
    SelectionEntry model = limitedEntry("m", "Boy", {limit("min", 5), limit("max", 5)}, "model");
    model.selectionEntries = SharedList<SelectionEntry>({entry("w4"), entry("w8"), entry("w6")});
    SelectionEntry unit = entry("u", "Boyz", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({model});
    world.install({unit});

    Selection& boyz = world.addUnit("u");
    Selection& boys = child(boyz, "m", "", 4, "model");
    child(boys, "w4", "", 4);
    child(boys, "w8", "", 8);
    child(boys, "w6", "", 6);
    Selection& none = world.addUnit("u", "Empty mob");
    child(none, "m", "", 0, "model");  // no models: left alone

    const auto report = Repair::repairIfPackChanged(world.state, *world.list);
    // Only the model selection counts as recounted; the wargear scaled along with it does not add
    // to the number.
    EXPECT_EQ(report.recounted, 1);
    EXPECT_EQ(report.unitNames, Strings{"Boyz"});
    EXPECT_EQ(boys.number, 5);
    // Wargear scales by 5/4 only if its number is a multiple of the old count: 4 becomes 5 and 8
    // becomes 10, but 6 would give 7.5 and stays as it is.
    EXPECT_EQ(shape(boys), (Strings{"u::m::w4@ x5", "u::m::w8@ x10", "u::m::w6@ x6"}));
    EXPECT_EQ(none.children()[0]->number, 0);
}

TEST(HomebrewListRepair, RescaleVisitsTheWholeTree) {
    Selection root("r", "Root", "r", 1);
    Selection& a = addChild(root, sel("a", "a", 3));  // not a multiple: kept, its children still visited
    addChild(a, sel("b", "b", 4));
    addChild(root, sel("c", "c", 0));
    // Rescales from 2 to 5: b goes from 4 to 4 / 2 * 5 = 10 although its parent's 3 is not
    // divisible by 2, and c stays at 0.
    Repair::rescale(root, 2, 5);
    EXPECT_EQ(a.number, 3);
    EXPECT_EQ(a.children()[0]->number, 10);
    EXPECT_EQ(root.children()[1]->number, 0);
}

TEST(HomebrewListRepair, FillsMinimumsOfVisibleOptionsAndTopLevelGroups) {
    RepairWorld world;
    SelectionEntry hidden = limitedEntry("hid", "Hidden", {limit("min", 1)});
    hidden.hidden = true;
    // Has a minimum too, but sits inside another group. Only groups directly on the unit are
    // filled, so "z" must not appear.
    SelectionEntryGroup nested = limitedGroup("n", {entry("z", "Nested")}, {limit("min", 1)});
    // A single-choice group is filled through its minimum by its first option, not by the
    // option that has a minimum of its own.
    SelectionEntryGroup single =
        limitedGroup("g", {entry("y", "First"), limitedEntry("x", "Own min", {limit("min", 1)})},
                     {limit("min", 1), limit("max", 1)});
    single.selectionEntryGroups = SharedList<SelectionEntryGroup>({nested});
    // Its minimum is already met by the stored "q", so the first option "p" is not added on top.
    SelectionEntryGroup chosen = limitedGroup("g3", {entry("p", "P"), entry("q", "Q")}, {limit("min", 1)});
    SelectionEntry unit = entry("u", "Boyz", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({limitedEntry("req", "Required", {limit("min", 1)}), hidden});
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({single, chosen});
    world.install({unit});

    // Two units in one selection: what the repair adds takes the number 2 as well.
    Selection& boyz = world.addUnit("u", "Boyz", 2);
    child(boyz, "q", "g3", 2);

    const auto report = Repair::repairIfPackChanged(world.state, *world.list);
    // Counts selections, not their numbers: "req" and "y" are two additions although each is x2.
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.removed + report.moved + report.recounted, 0);
    // Additions follow the existing children, the unit's direct entries before those from its
    // groups.
    EXPECT_EQ(shape(boyz), (Strings{"u::q@g3 x2", "u::req@ x2", "u::y@g x2"}));

    // Repaired once, the list is at the pack's revision: opening it again changes nothing.
    const auto again = Repair::repairIfPackChanged(world.state, *world.list);
    EXPECT_FALSE(again.restamped);
    EXPECT_EQ(shape(boyz).size(), 3u);
}

TEST(HomebrewListRepair, RecordsEveryUnitChangedAnywhereInItsTree) {
    RepairWorld world;
    SelectionEntry unit = entry("u", "Boyz", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({entry("c", "Child")});
    world.install({unit});

    for (const char* name : {"Boyz", "Boyz", "Calm"}) {
        Selection& u = world.addUnit("u", name);
        Selection& c = child(u, "c");
        if (std::string(name) != "Calm") child(c, "gone");  // a grandchild the pack dropped
    }
    const auto report = Repair::repairIfPackChanged(world.state, *world.list);
    // One "gone" in each of the two changed mobs. They sit two levels below the force, yet the
    // name recorded is the unit's, not that of the child that lost something.
    EXPECT_EQ(report.removed, 2);
    EXPECT_EQ(report.unitNames, (Strings{"Boyz", "Boyz"})) << "one name per changed unit";
    EXPECT_TRUE(report.restamped);
}

TEST(HomebrewListRepair, NoticeNamesThreeDistinctUnitsAndCountsTheRest) {
    struct Case {
        Strings names;
        const char* text;
    };
    const Case cases[] = {
        {{"Boyz"}, "Adjusted to match the new pack version: Boyz. Please check their wargear."},
        {{"Boyz", "Boyz", "Nobz", "Gretchin"},
         "Adjusted to match the new pack version: Boyz, Nobz, Gretchin. Please check their wargear."},
        {{"A", "B", "A", "C", "D", "E"},
         "Adjusted to match the new pack version: A, B, C and 2 more. Please check their wargear."},
    };
    for (const Case& c : cases) {
        HomebrewListRepairReport report;
        report.unitNames = c.names;
        // Repeats are dropped before counting and first appearances set the order. A, B, A, C, D,
        // E has five distinct names, so three are named and 5 - 3 = 2 are left over; with exactly
        // three, no remainder is mentioned.
        EXPECT_EQ(report.noticeText(), c.text);
    }
}

}  // namespace
}  // namespace tallyhorn
