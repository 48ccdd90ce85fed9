// A rules state whose working state another object keeps: the loaded data, the list and its
// selected unit are read there at each use, the update passes work on what it holds then, and
// the engine made after the release was set frees replaced lists through it.

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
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

    const GameSystem* gameSystem() const override { return system; }
    const Catalogue* catalogue() const override { return loaded; }
    const std::vector<Catalogue>* libraries() const override { return libs; }
    ArmyList* armyList() const override { return list; }
    Selection* selectedSelection() const override { return selected; }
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

}

// The passes run through the state price the list the source holds, over the data it holds,
// however the source changed them since the state was made.
TEST(RulesStateSource, ThePassesWorkOnWhatTheSourceHoldsAtTheRun) {
    KeptElsewhere source;
    RulesState state(source);
    GameSystem system;
    auto priced = [](const std::string& points) {
        auto catalogue = std::make_shared<Catalogue>();
        SelectionEntry unit = entry("U", "Unit", "unit");
        unit.costs = SharedList<Cost>({pts(points)});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
        catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
        return catalogue;
    };
    const auto cheap = priced("10");
    const auto dear = priced("40");
    for (const auto& [catalogue, points] : {std::pair{cheap, 10}, std::pair{dear, 40}}) {
        ArmyList list("l", "List", "wh40k-10e");
        auto& force = list.addForce(std::make_shared<Force>("f", "F", "c", "C", "1"));
        force.addSelection(sel("u1", "LU::U", 1, "unit"));
        source.system = &system;
        source.loaded = catalogue.get();
        source.list = &list;
        EXPECT_EQ(runUpdatePasses(state.rules(), list, nullptr, {.recalculate = true}), points) << "the passes read other data";
        EXPECT_EQ(state.armyList(), &list);
    }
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
