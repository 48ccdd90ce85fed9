// A player goes back, opens a page again at once and goes back from it: the guard that ignores
// a double press of back (one press bouncing) does not swallow the back of the new page.
#include "ui/road/road_steps.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

namespace tallyhorn::test {
namespace {

class BackAfterPushRoadTest : public RoadSteps {
protected:
    // Runs the event loop, without waiting for a frame, until the condition holds (two seconds
    // at most).
    static bool soon(const std::function<bool()>& condition) {
        for (int turns = 0; turns < 2000 && !condition(); ++turns) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return condition();
    }
};

TEST_F(BackAfterPushRoadTest, TheBackOfAPageOpenedRightAfterABackIsNotIgnored) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Settings"));
    const QString link = QStringLiteral("link:/homebrew");
    // A wide window shows one section at a time: the link's, chosen from the settings' rail.
    QWidget* tile = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("settingsRailTile")))
            if (static_cast<QAbstractButton*>(w)->text() == QLatin1String("Homebrew Data")) tile = w;
        return tile != nullptr || p().visible<QWidget>(link) != nullptr;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    if (tile) {
        ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
    }
    clickNamed(link);
    ASSERT_NE(waitFor(QStringLiteral("hbBack")), nullptr);

    struct Step {
        const char* what;
        QString target;
        bool packsShownAfter;
    };
    const Step steps[] = {
        {"back", QStringLiteral("hbBack"), false},
        {"the page opened again", link, true},
        {"back from it", QStringLiteral("hbBack"), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QWidget* target = nullptr;
        ASSERT_TRUE(soon([&] { return (target = p().visible<QWidget>(step.target)) != nullptr && ShippedProgram::visiblePoint(target); }))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().clickNow(target));
        EXPECT_TRUE(soon([&] { return (p().visible<QWidget>(QStringLiteral("hbBack")) != nullptr) == step.packsShownAfter; }))
            << ShippedProgram::describe().toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn::test
