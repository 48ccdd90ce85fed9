// Roster building reads the game data, and publishes the unit it builds, through the host its
// caller hands it: two lists open side by side, each with a rules state of its own, build apart.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/rules/rules_state.h"

namespace tallyhorn::test {
namespace {

Constraint selectionsLimit(std::string type, std::int64_t value, std::string scope, std::string id) {
    return Constraint(std::move(type), value, "selections", std::move(scope), false, std::move(id));
}

// One open list in a state that is installed nowhere: its game system, a catalogue whose shared
// "kit" entry the squad's link targets and whose root entry a new force of another game must
// take, and the list with its force.
struct OpenList {
    RulesState state;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;

    OpenList(const std::string& systemName, const std::string& kitName) {
        auto gameSystem = std::make_shared<GameSystem>();
        gameSystem->id = "gs-" + kitName;
        gameSystem->name = systemName;
        auto catalogue = std::make_shared<Catalogue>();
        catalogue->id = "cat";
        catalogue->name = "Catalogue";
        SelectionEntry kit = entry("kit", kitName);
        kit.constraints = SharedList<Constraint>({selectionsLimit("min", 1, "parent", "kmin")});
        SelectionEntry leader = entry("lead", "Leader of " + kitName, "unit");
        leader.constraints = SharedList<Constraint>({selectionsLimit("min", 1, "force", "lmin")});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({kit, leader});
        catalogue->entryLinks = SharedList<EntryLink>({link("ll", "lead")});
        state.setGameData(gameSystem, catalogue, std::make_shared<std::vector<Catalogue>>());
        list = std::make_shared<ArmyList>("list-" + kitName, "List", gameSystem->id);
        state.setArmyList(list);
        state.rules().index().populateSharedSelectionEntries(true);
        ForceEntry forceEntry;
        forceEntry.id = "fe";
        forceEntry.name = "Army";
        force = &addForceFromEntry(state, *list, forceEntry, "Catalogue");
    }
};

// The squad both lists add: the kit through a link (required), and a knife of which the
// Warhammer 40,000 defaults take two and other games none.
SelectionEntry squadEntry() {
    SelectionEntry squad = entry("U", "Squad", "unit");
    SelectionEntry knife = entry("knife", "Knife");
    knife.constraints = SharedList<Constraint>({selectionsLimit("max", 2, "parent", "kmax")});
    squad.selectionEntries = SharedList<SelectionEntry>({knife});
    squad.entryLinks = SharedList<EntryLink>({link("lk", "kit")});
    return squad;
}

std::vector<std::string> namesOf(const Force& force) {
    std::vector<std::string> out;
    for (const auto& s : force.selections) out.push_back(s->name);
    return out;
}

std::vector<std::string> childrenOf(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) out.push_back(c->name + " x" + std::to_string(c->number));
    return out;
}

TEST(RosterBuildingHosts, ListsOpenSideBySideEachBuildFromTheirOwnState) {
    // Everything built below comes from the state it is handed.
    OpenList marines("Warhammer 40,000 10th Edition", "Bolt pistol");
    OpenList gangers("Other Game", "Laser pistol");

    // A new force of the other game takes that game's compulsory root entry; the 40k one none.
    EXPECT_TRUE(marines.force->selections.empty());
    EXPECT_EQ(namesOf(*gangers.force), (std::vector<std::string>{"Leader of Laser pistol"}));

    const SelectionEntry squad = squadEntry();
    Selection& first = addSelectionFromEntry(marines.state, *marines.force, squad);
    Selection& theirs = addSelectionFromEntry(gangers.state, *gangers.force, squad);
    Selection& second = addSelectionFromEntry(marines.state, *marines.force, squad);

    const std::vector<std::string> marineKit{"Knife x2", "Bolt pistol x1"};
    EXPECT_EQ(childrenOf(first), marineKit);
    EXPECT_EQ(childrenOf(second), marineKit) << "the other list's build left this state as it was";
    EXPECT_EQ(childrenOf(theirs), (std::vector<std::string>{"Laser pistol x1"}));

    // Each build published its unit in its own state only.
    EXPECT_EQ(marines.state.selectedSelection(), &second);
    EXPECT_EQ(gangers.state.selectedSelection(), &theirs);
    EXPECT_EQ(namesOf(*marines.force), (std::vector<std::string>{"Squad", "Squad"}));
    EXPECT_EQ(namesOf(*gangers.force), (std::vector<std::string>{"Leader of Laser pistol", "Squad"}));
}

}  // namespace
}  // namespace tallyhorn::test
