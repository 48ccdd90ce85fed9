// A list found through the home search, opened, edited, renamed from its tile and the search
// cleared: every tile shows the list as the store holds it now, not as it was when the search was
// typed.
#include "ui/road/road_steps.h"

#include "app/lists/list_store.h"

namespace tallyhorn::test {
namespace {

class HomeSearchRoadTest : public RoadSteps {
protected:
    std::optional<ArmyListMetadata> stored(const std::string& listId) {
        for (const ArmyListMetadata& m : p().controller().listStore().armyListMetadata().value())
            if (m.id == listId) return m;
        return std::nullopt;
    }
};

TEST_F(HomeSearchRoadTest, ClearingTheSearchShowsTheRenamedListWithItsNewPoints) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Hive Search"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    clickNamed(QStringLiteral("editRosterBack"));
    createList(QStringLiteral("Other Brood"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("editRosterBack"));

    // The search narrows the tiles to the one list.
    auto* search = waitFor<QLineEdit>(QStringLiteral("allListsSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
    p().type(QStringLiteral("Hive"));
    ASSERT_TRUE(p().settle([&] { return homeNames().size() == 1 && homeTile(listId); }, kRoadWait))
        << ShippedProgram::describe(p().visible<HomeScreen>()).toStdString();

    // Opened from the narrowed tiles and edited: its points grow.
    openFromHome(listId);
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("editRosterBack"));

    // Renamed from its tile's menu while the search still holds.
    renameFromTile(listId, QStringLiteral("Hive Renamed"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p().settle([&] { return stored(listId) && stored(listId)->name == "Hive Renamed"; }, kRoadWait));

    // The search cleared with the keyboard: both lists, the renamed one as stored.
    search = waitFor<QLineEdit>(QStringLiteral("allListsSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().key(Qt::Key_Backspace);
    ASSERT_TRUE(p().settle([&] { return homeNames().size() == 2 && homeTile(listId); }, kRoadWait))
        << ShippedProgram::describe(p().visible<HomeScreen>()).toStdString();
    const ArmyListMetadata now = *stored(listId);
    ArmyListTile* tile = homeTile(listId);
    EXPECT_EQ(tile->nameText().toStdString(), "Hive Renamed");
    EXPECT_EQ(tile->list().name, "Hive Renamed");
    EXPECT_EQ(tile->list().points, now.points);
    EXPECT_EQ(tile->pointsText().toStdString(), std::to_string(now.points) + " pts");
}

}  // namespace
}  // namespace tallyhorn::test
