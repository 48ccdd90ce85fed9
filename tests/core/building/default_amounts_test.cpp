// What a new unit starts with, outside Warhammer 40,000, where the data writes it on the choice
// itself: an entry or link with a default amount is taken that many times (per model of its
// parent, or as its list gives each model: "1,0,0"), even with no default named by its group and
// when it reaches the group through a link to a shared list (Horus Heresy's Rhino: its Pintle
// Mounted bolter). The same weapon taken by
// default in two groups (two weapon mounts) is two choices, each within its own group's limits.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../rules/rules_fixture.h"
#include "default_checks.h"
#include "building_world.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/roster/entry_path.h"
#include "core/rules/constraints_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

enum class Where { entryInGroup, linkInGroup, linkBelowSharedGroupLink };

struct AmountCase {
    const char* name;
    Where where;
    const char* amount;
    std::int64_t models;    // of the model holding the group
    std::int64_t expected;  // bolters the new unit holds
};

TEST(DefaultAmounts, AnEntryWithADefaultAmountIsTakenByANewUnit) {
    const AmountCase cases[] = {
        {"an entry in the group", Where::entryInGroup, "1", 1, 1},
        {"a link in the group, two", Where::linkInGroup, "2", 1, 2},
        {"a link in the group, per model", Where::linkInGroup, "1", 3, 3},
        {"a link below the link to a shared list", Where::linkBelowSharedGroupLink, "1", 1, 1},
        {"an amount of none", Where::linkInGroup, "0", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesWorld w;
        w.gameSystem->name = "Other Game";
        w.list->gameSystemId = "gs";
        SelectionEntry bolter = entry("B", "Bolter");
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({bolter, entry("CB", "Combi-bolter")});
        SelectionEntryGroup mount = group("M", "Pintle");
        mount.constraints = SharedList<Constraint>({limit("min", 1, "mMin"), limit("max", 1, "mMax")});
        if (c.where == Where::entryInGroup) {
            bolter.defaultAmount = c.amount;
            mount.selectionEntries = SharedList<SelectionEntry>({bolter, entry("CB2", "Combi-bolter")});
            mount.constraints = SharedList<Constraint>({limit("min", 1, "mMin")});
        } else {
            EntryLink toBolter = link("lB", "B");
            toBolter.defaultAmount = c.amount;
            if (c.where == Where::linkInGroup) {
                mount.entryLinks = SharedList<EntryLink>({toBolter, link("lCB", "CB")});
                mount.constraints = SharedList<Constraint>({limit("min", 1, "mMin")});
            } else {
                SelectionEntryGroup shared = group("PW", "Pintle Weapons");
                shared.entryLinks = SharedList<EntryLink>({link("lCB", "CB")});
                w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({shared});
                EntryLink toShared = link("lPW", "PW", "selectionEntryGroup");
                toShared.entryLinks = SharedList<EntryLink>({toBolter});
                mount.entryLinks = SharedList<EntryLink>({toShared});
            }
        }
        SelectionEntry model = entry("T", "Tank", "model");
        model.constraints = SharedList<Constraint>({limit("min", c.models, "tMin"), limit("max", c.models, "tMax")});
        model.selectionEntryGroups = SharedList<SelectionEntryGroup>({mount});
        SelectionEntry unit = entry("U", "Tank Squadron", "unit");
        unit.selectionEntries = SharedList<SelectionEntry>({model});
        w.load();
        Force& force = w.addForce();
        Selection& added = addSelectionFromEntry(w.state, force, unit);
        runUpdatePasses(w.engine(), *w.list);
        EXPECT_EQ(heldOf(added, "Bolter"), c.expected);
        if (c.expected == c.models) {
            EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
        }
    }
}

// Two mounts, each with its own bolter at one by default and at most one per mount: the first
// reaches it through its link to a shared weapon list, the second links it itself.
TEST(DefaultAmounts, TheSameWeaponTakenInTwoGroupsIsTwoChoices) {
    RulesWorld w;
    w.gameSystem->name = "Other Game";
    w.list->gameSystemId = "gs";
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("B", "Bolter"), entry("CB", "Combi-bolter")});
    SelectionEntryGroup shared = group("PW", "Pintle Weapons");
    shared.entryLinks = SharedList<EntryLink>({link("lCB", "CB")});
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({shared});
    SelectionEntry model = entry("T", "Rhino", "model");
    model.constraints = SharedList<Constraint>({limit("min", 1, "tMin"), limit("max", 1, "tMax")});
    std::vector<SelectionEntryGroup> mounts;
    for (const std::string n : {"1", "2"}) {
        SelectionEntryGroup mount = group("M" + n, "Pintle #" + n);
        EntryLink toBolter = link("lB" + n, "B");
        toBolter.defaultAmount = "1";
        toBolter.constraints = SharedList<Constraint>({Constraint("max", 1, "selections", "parent", false, "bMax" + n)});
        if (n == "1") {
            EntryLink toShared = link("lPW", "PW", "selectionEntryGroup");
            toShared.entryLinks = SharedList<EntryLink>({toBolter});
            mount.entryLinks = SharedList<EntryLink>({toShared});
        } else {
            mount.entryLinks = SharedList<EntryLink>({toBolter, link("lCB" + n, "CB")});
        }
        mount.constraints = SharedList<Constraint>({limit("min", 1, "mMin" + n), limit("max", 1, "mMax" + n)});
        mounts.push_back(mount);
    }
    model.selectionEntryGroups = SharedList<SelectionEntryGroup>(mounts);
    SelectionEntry unit = entry("U", "Rhino", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({model});
    w.load();
    Force& force = w.addForce();
    Selection& added = addSelectionFromEntry(w.state, force, unit);
    runUpdatePasses(w.engine(), *w.list);
    std::multiset<std::string> bolters;  // "group: number", one line a selection
    ASSERT_EQ(added.children().size(), 1u);
    for (const auto& c : added.children().front()->children())
        if (c->name == "Bolter") bolters.insert(std::string(EntryPath::firstNonEmptyOf(c->entryGroupId)) + ": " + std::to_string(c->number));
    EXPECT_EQ(bolters, (std::multiset<std::string>{"M1: 1", "M2: 1"}));
    EXPECT_EQ(messagesOf(w), std::vector<std::string>{});
}

// An amount per copy of the parent ("1,0,0,0": the first copy takes one, the others none), as
// Age of Sigmar writes a unit's command models: a model entry of `models` copies, counted
// together, takes the amounts of its first copies.
TEST(DefaultAmounts, AnAmountPerCopyOfTheParentGivesEachCopyItsOwn) {
    struct Case {
        std::int64_t models;
        const char* amount;
        std::int64_t expected;
    };
    const Case cases[] = {
        {10, "1,0,0,0", 1}, {10, "0,1,0,0", 1}, {1, "0,1,0,0", 0}, {3, "1,2", 3}, {2, "0,0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.models) + " models, " + c.amount);
        RulesWorld w;
        w.gameSystem->name = "Other Game";
        w.list->gameSystemId = "gs";
        w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("C", "Champion"), entry("M", "Musician")});
        SelectionEntryGroup command = group("CM", "Command Models");
        command.constraints = SharedList<Constraint>({limit("max", 1, "cmMax")});
        EntryLink toChampion = link("lC", "C");
        toChampion.defaultAmount = c.amount;
        command.entryLinks = SharedList<EntryLink>({toChampion, link("lM", "M")});
        SelectionEntry model = entry("T", "Corsair", "model");
        model.constraints = SharedList<Constraint>({limit("min", c.models, "tMin"), limit("max", c.models, "tMax")});
        model.selectionEntryGroups = SharedList<SelectionEntryGroup>({command});
        SelectionEntry unit = entry("U", "Black Ark Corsairs", "unit");
        unit.selectionEntries = SharedList<SelectionEntry>({model});
        w.load();
        Force& force = w.addForce();
        Selection& added = addSelectionFromEntry(w.state, force, unit);
        runUpdatePasses(w.engine(), *w.list);
        EXPECT_EQ(heldOf(added, "Corsair"), c.models);
        EXPECT_EQ(heldOf(added, "Champion"), c.expected);
        EXPECT_EQ(heldOf(added, "Musician"), 0);
    }
}

// Every Legion's new Rhino holds its two Pintle Mounted bolters and starts without a broken rule.
TEST(DefaultAmountsRealData, ALegionRhinoStartsWithItsPintleBoltersAndValid) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "horus-heresy-3rd-edition");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (const char* file : {"Blood Angels.cat", "Iron Warriors.cat"}) {
        SCOPED_TRACE(file);
        auto catalogue = data.byFileName(file);
        ASSERT_TRUE(catalogue);
        BuildingWorld world(data, catalogue);
        int rhinos = 0;
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList& list, Force&, Selection& unit) {
            if (root.name != "Rhino") return;
            ++rhinos;
            EXPECT_EQ(heldOf(unit, "Pintle Mounted Bolter") + heldOf(unit, "Pintle Mounted bolter") + heldOf(unit, "Bolter"), 2);
            std::vector<std::string> messages;
            for (const auto& v : world.state.rules().counts().forceCountMemo.run(
                     [&] { return ConstraintsService(world.state.rules().controller()).validateArmyList(list); }))
                if (v.selectionId == unit.id) messages.push_back(v.message);
            EXPECT_EQ(messages, std::vector<std::string>{});
        });
        EXPECT_GE(rhinos, 1);
    }
}

}  // namespace
}  // namespace tallyhorn::test
