// A player clicks the same add button several times in quick succession: each click is an edit
// of the open list, but the list's file is rendered once (or twice, when the burst straddles a
// save) for the burst, and the file holds the last of them.
#include "ui/road/road_steps.h"

#include "core/roster/army_list_parser.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include <algorithm>

namespace tallyhorn::test {
namespace {

class EditBurstRoadTest : public RoadSteps {
protected:
    // The top-level selections of the list's file.
    std::size_t unitsInFile(const std::string& id) {
        const auto path = p().controller().listStore().filePathOf(id);
        QFile file(path.value_or(QString()));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const ArmyList saved = ArmyListParser::parseArmyList(file.readAll().toStdString());
        return saved.forces().empty() ? 0 : saved.forces().front()->selections.size();
    }
};

TEST_F(EditBurstRoadTest, QuickClicksOfAnAddButtonMakeOneSaveTextAndTheFileHoldsTheLast) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Quick Clicks"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string id = openList()->id;
    ListStore& store = p().controller().listStore();
    ASSERT_TRUE(p().settle([&] { return store.pendingSaveCount(id) == 0; }, kRoadWait));
    const std::size_t inFileBefore = unitsInFile(id);
    ASSERT_EQ(inFileBefore, force().selections.size());

    auto* tile = waitFor(QStringLiteral("addUnitTile:Termagants"));
    ASSERT_NE(tile, nullptr);
    auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
    p().reveal(button);
    ASSERT_TRUE(p().settle());
    const int textsBefore = store.saveTextsMade();
    constexpr int kClicks = 6;
    // When each click landed: a click that lands after the save's wait began longer ago than the
    // wait starts a save of its own, as it should. A slow build (the sanitizers) spreads the burst
    // over several waits; a normal one lands it within one.
    QElapsedTimer clock;
    clock.start();
    int waits = 0;
    qint64 waitBegan = 0;
    for (int click = 0; click < kClicks; ++click) {
        const std::size_t before = force().selections.size();
        ASSERT_TRUE(p().clickNow(button)) << "the add button is covered or hidden after " << click << " clicks";
        // Only as long as the click takes to land, not a frame.
        for (int turns = 0; force().selections.size() == before && turns < 200; ++turns)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_EQ(force().selections.size(), before + 1) << "click " << click + 1;
        const qint64 landed = clock.elapsed();
        if (waits == 0 || landed - waitBegan >= ListStore::kEditSaveAfter.count()) {
            ++waits;
            waitBegan = landed;
        }
    }
    ASSERT_TRUE(p().settle([&] { return store.pendingSaveCount(id) == 0; }, kRoadWait));
    const int texts = store.saveTextsMade() - textsBefore;
    EXPECT_GE(texts, 1);
    EXPECT_LE(texts, std::max(2, waits)) << "each click of the burst rendered its own save (the clicks fell into " << waits
                                         << " waits)";
    EXPECT_EQ(unitsInFile(id), inFileBefore + kClicks) << "the file holds the last click";
}

}  // namespace
}  // namespace tallyhorn::test
