/*
 * Drives the static NavigationService calls against a running shell and checks what the tab
 * navigators end up holding. A request goes to the navigator of the selected tab, whose route
 * table builds the page or refuses it; an empty optional means that no page was opened. Navigator
 * numbers start at 1 while controller indexes start at 0, so setIndex(1) goes with tab(2). A tab's
 * stack starts at depth 1 with its first page, so depth 2 means one pushed route.
 */
#include "ui/support/ui_test_support.h"

#include "app/gamedata/data_update_gate.h"
#include "app/util/clock.h"

#include <QtWidgets/QDialog>

#include <stdexcept>

namespace tallyhorn::test {
namespace {

class NavigationServiceTest : public ShellFixture {};

TEST_F(NavigationServiceTest, RoutesOpenInsideTheSelectedTab) {
    controller()->setIndex(1);
    processEvents();
    auto opened = NavigationService::toNamed(QStringLiteral("/reference-unit"), QStringLiteral("Intercessors"), std::nullopt, false, false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(tab(2)->topRouteName(), "/reference-unit");
    // The Play tab's table has no such route: the push fails and the error reaches the caller.
    controller()->setIndex(2);
    EXPECT_THROW(NavigationService::toNamed(QStringLiteral("/reference-unit"), QStringLiteral("Intercessors")), std::invalid_argument);
    // The refused push must leave the stack as it was, with just the first page.
    EXPECT_EQ(tab(3)->depth(), 1);
}

TEST_F(NavigationServiceTest, RouteTablesRefuseWhatTheyDoNotList) {
    struct Case {
        int navigator;
        const char* route;
        QVariant arguments;
        bool opens;
    };
    // The same route can be listed for one navigator and refused for another: /settings opens on 1
    // and 4 but not on 2 and 3. Rows with a listed route and false show that missing, empty or
    // incomplete arguments are refused too.
    const Case cases[] = {
        {2, "/settings", {}, false},
        {3, "/settings", {}, false},
        {1, "/settings", {}, true},
        {4, "/settings", {}, true},
        {1, "/reference-detachment", QStringLiteral("Foo"), true},
        {1, "/reference-detachment", QStringLiteral(""), false},
        {1, "/reference-detachment", QVariantMap{{"factionName", "Orks"}}, false},
        {2, "/reference-unit", {}, false},
        {2, "/reference-unit", QVariantMap{{"initialQuery", "x"}}, false},
        {4, "/post-detail", {}, true},
        {4, "/public-profile-view", QVariantMap{{"userId", ""}}, false},
        {4, "/create-roster", {}, false},
        {3, "/game-tracking", {}, true},
    };
    for (const Case& c : cases) {
        QWidget* page = RouteTables::tableFor(c.navigator)({QString::fromLatin1(c.route), c.arguments});
        EXPECT_EQ(page != nullptr, c.opens) << c.navigator << " " << c.route;
        // The table is called without a navigator, so the test has to free the page itself; for
        // refused rows this deletes null, which does nothing.
        delete page;
    }
}

TEST_F(NavigationServiceTest, HomeInsideTheShellPopsTheTabAndSelectsHorn) {
    controller()->setIndex(2);
    tab(3)->pushNamed(QStringLiteral("/game-tracking")).detach();
    auto result = NavigationService::toNamed(QStringLiteral("/"));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(tab(3)->depth(), 1);
    EXPECT_EQ(controller()->currentIndex.value(), 0);
    EXPECT_EQ(root_->rootNavigator()->depth(), 1) << "no second shell";
}

TEST_F(NavigationServiceTest, PreventDuplicatesSkipsTheRouteOnTop) {
    NavigationService::toNamed(QStringLiteral("/about"));
    // The fourth argument turns the duplicate check on. Depth stays at 2 here, while the same
    // request without it below stacks a second /about and gives 3.
    EXPECT_FALSE(NavigationService::toNamed(QStringLiteral("/about"), {}, std::nullopt, true).has_value());
    EXPECT_EQ(tab(1)->depth(), 2);
    NavigationService::toNamed(QStringLiteral("/about"));
    EXPECT_EQ(tab(1)->depth(), 3);
}

TEST_F(NavigationServiceTest, BackNeverPopsTheFirstPageAndTwoCallsPopOne) {
    LogCapture log;
    NavigationService::back();
    EXPECT_TRUE(log.contains("At initial route of nested navigator 1 - cannot pop further."));
    NavigationService::toNamed(QStringLiteral("/about"));
    NavigationService::toNamed(QStringLiteral("/create-roster"));
    // Pushed on the navigator directly to keep the future that receives the page's result. The
    // stack is now 4 deep: the first page and three routes.
    auto result = tab(1)->pushNamed(QStringLiteral("/hobby-stages"));
    NavigationService::back(QStringLiteral("done"));
    // Comes while the first back is still in progress, so it is dropped: depth goes from 4 to 3,
    // not 2, and "done" stays the result.
    NavigationService::back();
    processEvents();
    EXPECT_EQ(tab(1)->depth(), 3);
    ASSERT_TRUE(result.isReady());
    EXPECT_EQ(result.result().toString(), "done");
    // Waits until the in-progress state has ended; only then does the next back pop again, from 3
    // to 2.
    processEvents(150);
    EXPECT_FALSE(NavigationService::isBackInProgress());
    NavigationService::back();
    processEvents();
    EXPECT_EQ(tab(1)->depth(), 2);
}

TEST_F(NavigationServiceTest, OpenSettingsSelectsTheTabWhenWideAndPushesWhenNarrow) {
    NavigationService::openSettings();
    processEvents();
    EXPECT_EQ(controller()->currentIndex.value(), 4);
    EXPECT_EQ(tab(1)->depth(), 1);
    // Back to the first tab, so that the narrow request is pushed on tab(1), where the check
    // looks.
    controller()->setIndex(0);
    resizeWindow(700);
    NavigationService::openSettings();
    EXPECT_EQ(tab(1)->topRouteName(), "/settings");
}

TEST_F(NavigationServiceTest, SafeForDataApplyOnlyOnAnUncoveredHomeScreen) {
    EXPECT_TRUE(NavigationService::isSafeForDataApply());
    NavigationService::toNamed(QStringLiteral("/about"));
    EXPECT_FALSE(NavigationService::isSafeForDataApply());
    tab(1)->pop();
    bool syncing = true;
    // The hook reads syncing by reference, so changing the variable below changes its answer. The
    // /about page was popped first, which leaves the sync as the only thing that blocks.
    NavigationService::setListSyncRunningHook([&] { return syncing; });
    EXPECT_FALSE(NavigationService::isSafeForDataApply());
    syncing = false;
    auto* dialog = new QDialog(root_);
    root_->addModal(dialog, false);
    dialog->show();
    EXPECT_FALSE(NavigationService::isSafeForDataApply());
    NavigationService::closeDialog();
    EXPECT_TRUE(NavigationService::isSafeForDataApply());
    // The Reference, Play and Profile tabs are not examined.
    tab(2)->pushNamed(QStringLiteral("/reference-missions")).detach();
    EXPECT_TRUE(NavigationService::isSafeForDataApply());
}

TEST_F(NavigationServiceTest, NavigationIsHeldWhileAnUpdateIsAppliedThenOpensOnTheTabOfTheRequest) {
    auto& gate = ServiceRegistry::shared().put(std::make_shared<DataUpdateGate>(Clock::system()));
    Promise<void> finishUpdate;
    Promise<void> applying;
    std::function<Future<int>(GateContext)> work = [&](GateContext ctx) -> Future<int> {
        // A named local of the outer coroutine, so the closure stays alive in its frame while the
        // phase is suspended on finishUpdate.
        std::function<Future<int>()> phase = [&]() -> Future<int> {
            applying.setValue();
            co_await finishUpdate.future();
            co_return 1;
        };
        co_return co_await gate.applyPhase<int>(ctx, phase);
    };
    auto sweep = gate.runBackground<int>(work, [] { return true; });
    // Bounded wait for the phase to signal that it has begun; if it never does, the assertion
    // below fails instead of the test hanging.
    for (int i = 0; i < 300 && !applying.isDone(); ++i) processEvents(10);
    ASSERT_TRUE(gate.isApplying());

    auto first = NavigationService::toNamed(QStringLiteral("/view-roster"), QStringLiteral("list A"));
    auto second = NavigationService::toNamed(QStringLiteral("/view-roster"), QStringLiteral("list B"));
    ASSERT_TRUE(first && second);
    // The second request completes at once because one for /view-roster is already held, so the
    // page that opens later carries "list A".
    EXPECT_TRUE(second->isReady()) << "one held navigation per route name";
    controller()->setIndex(3);  // the user moves on; the held page still opens on the Horn tab
    processEvents(400);
    EXPECT_TRUE(root_->isDialogOpen()) << "the progress dialog shows after 300 ms";
    EXPECT_EQ(tab(1)->depth(), 1);
    finishUpdate.setValue();
    processEvents(50);
    EXPECT_FALSE(root_->isDialogOpen());
    EXPECT_EQ(tab(1)->topRouteName(), "/view-roster");
    EXPECT_EQ(tab(1)->settingsOf(tab(1)->topPage()).arguments.toString(), "list A");
    EXPECT_EQ(tab(4)->depth(), 1);
    // Lets the sweep finish while the promises its coroutines refer to are still in scope.
    for (int i = 0; i < 100 && !sweep.isReady(); ++i) processEvents(10);
}

}  // namespace
}  // namespace tallyhorn::test
