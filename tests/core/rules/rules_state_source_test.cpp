// A rules state whose working state another object keeps: the loaded data, the list and its
// selected unit are read there at each use, the update passes' notices reach it, and the engine
// made after the release was set frees replaced lists through it.

#include <gtest/gtest.h>

#include "core/util/background_release.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

struct KeptElsewhere : RulesStateSource {
    const GameSystem* system = nullptr;
    const Catalogue* loaded = nullptr;
    const std::vector<Catalogue>* libs = nullptr;
    ArmyList* list = nullptr;
    Selection* selected = nullptr;
    std::vector<const ArmyList*> listNotices;
    int selectionNotices = 0;

    const GameSystem* gameSystem() const override { return system; }
    const Catalogue* catalogue() const override { return loaded; }
    const std::vector<Catalogue>* libraries() const override { return libs; }
    ArmyList* armyList() const override { return list; }
    Selection* selectedSelection() const override { return selected; }
    void armyListChanged(ArmyList& changed) override { listNotices.push_back(&changed); }
    void selectedSelectionChanged() override { ++selectionNotices; }
};

TEST(RulesStateSource, ReadsTheSourceAtEachUseAndPassesTheNoticesOn) {
    KeptElsewhere source;
    RulesState state(source);
    // What is set on the state itself is not what the engine sees: the source keeps the state.
    // Only the unit roster building publishes answers, until the build is finished.
    auto ownCatalogue = std::make_shared<Catalogue>();
    auto ownList = std::make_shared<ArmyList>("own", "Own", "wh40k-10e");
    Selection ownSelected;
    state.setGameData(std::make_shared<GameSystem>(), ownCatalogue);
    state.setArmyList(ownList);
    state.setSelectedSelection(&ownSelected);
    EXPECT_EQ(state.catalogue(), nullptr);
    EXPECT_EQ(state.gameSystem(), nullptr);
    EXPECT_EQ(state.armyList(), nullptr);
    EXPECT_EQ(state.selectedSelection(), &ownSelected) << "the unit being built";
    state.finishSelectionBuild();
    EXPECT_EQ(state.selectedSelection(), nullptr);

    GameSystem system;
    Catalogue catalogue;
    std::vector<Catalogue> libraries(1);
    ArmyList list("l", "List", "wh40k-10e");
    Selection selected;
    source.system = &system;
    source.loaded = &catalogue;
    source.libs = &libraries;
    source.list = &list;
    source.selected = &selected;
    EXPECT_EQ(state.gameSystem(), &system);
    EXPECT_EQ(state.catalogue(), &catalogue);
    EXPECT_EQ(state.libraries(), &libraries);
    EXPECT_EQ(state.armyList(), &list);
    EXPECT_EQ(state.selectedSelection(), &selected);

    state.notifyArmyListChanged(list);
    state.notifySelectedSelectionChanged();
    EXPECT_EQ(source.listNotices, std::vector<const ArmyList*>{&list});
    EXPECT_EQ(source.selectionNotices, 1);

    // A plain state has nobody to tell.
    RulesState plain;
    plain.notifyArmyListChanged(list);
    plain.notifySelectedSelectionChanged();
    EXPECT_EQ(source.listNotices.size(), 1u);
}

TEST(RulesStateSource, AnEngineMadeAfterTheReleaseWasSetHandsReplacedListsToIt) {
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("u1", "Unit", "unit")});
    catalogue->entryLinks = SharedList<EntryLink>({link("l1", "u1")});
    GameSystem system;
    KeptElsewhere source;
    source.system = &system;
    source.loaded = catalogue.get();
    RulesState state(source);
    auto release = std::make_shared<BackgroundRelease>();
    state.setRetiredListRelease(release);
    EXPECT_EQ(state.existingEngine(), nullptr) << "setting the release makes no engine";

    state.rules().index().populateSharedSelectionEntries(true);
    auto next = std::make_shared<Catalogue>(*catalogue);
    next->sharedSelectionEntries = SharedList<SelectionEntry>({entry("u2", "Other", "unit")});
    next->entryLinks = SharedList<EntryLink>({link("l2", "u2")});
    source.loaded = next.get();
    state.rules().index().invalidatePopulation();
    state.rules().index().populateSharedSelectionEntries();
    release->waitIdle();
    EXPECT_EQ(release->handedOver(), 2u) << "the first indexing and the rebuild";
    EXPECT_EQ(state.rules().index().entryIndex().count("u1"), 0u);
    EXPECT_EQ(state.rules().index().entryIndex().count("u2"), 1u);
}

// A state of its own answers with no selected unit once another list is set: the unit it had
// belonged to the list replaced, which may be gone (a sweep of fresh lists read a freed unit).
TEST(RulesStateSource, AnotherListDropsTheSelectedUnitOfTheOneReplaced) {
    RulesState plain;
    auto first = std::make_shared<ArmyList>("a", "A", "gs");
    Force& force = first->addForce(std::make_shared<Force>("f", "Force", "fe", "Cat", "1"));
    Selection& unit = force.addSelection(std::make_unique<Selection>("u", "Unit", "e", 1));
    plain.setArmyList(first);
    plain.setSelectedSelection(&unit);
    plain.setArmyList(first);
    EXPECT_EQ(plain.selectedSelection(), &unit) << "the same list keeps its selected unit";
    plain.setArmyList(std::make_shared<ArmyList>("b", "B", "gs"));
    EXPECT_EQ(plain.selectedSelection(), nullptr);
}

}  // namespace
}  // namespace tallyhorn::test
