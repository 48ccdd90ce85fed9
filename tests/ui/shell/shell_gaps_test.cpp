/*
 * Checks places where the shell depends on services around it: staged join codes, navigation held
 * by the update gate, and the game system picked for the Play tab. LiveJoinHandoff, PlayTabRoot
 * and the service registry are reached statically, so their state is shared between tests and the
 * order of setup matters. Tests that need game data call startController before anything that uses
 * the controller or the gate.
 */
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/shell/app_controller.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "ui/base/live_join_handoff.h"
#include "ui/base/play_tab_root.h"
#include "ui/base/route_arguments.h"

namespace tallyhorn::test {
namespace {

class ShellGapsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Another test's registrations may have left the Play tab a selection of their own.
        PlayTabRoot::resetForTests();
    }
    // The shell is torn down before the Play tab's static state is reset, and the data directory
    // goes last, so it still exists while the shell closes.
    void TearDown() override {
        ShellFixture::TearDown();
        PlayTabRoot::resetForTests();
        data_.reset();
    }
    // The directory is made before the services are registered, and the gate is looked up only
    // after that registration.
    AppController& startController() {
        data_ = std::make_unique<TemporaryDataDirectory>();
        GitHubService& github = registerGameDataServices();
        return registerAppController(github, ServiceRegistry::shared().find<DataUpdateGate>());
    }
    // Stays null in tests that don't call startController; the reset in TearDown is then a no-op.
    std::unique_ptr<TemporaryDataDirectory> data_;
};

TEST_F(ShellGapsTest, AJoinCodeStagedWhileTheShellIsShownStartsTheJoinOnce) {
    RxValueCell<std::optional<QString>> pending;
    std::vector<std::pair<QString, bool>> joins;
    // The callback only records the code and the confirm flag, so the test can count joins without
    // a real game. Both locals are captured by address or reference and must outlive the staging
    // below.
    LiveJoinHandoff::install(&pending, [&](const QString& code, std::shared_ptr<ArmyList>, bool confirm) { joins.emplace_back(code, confirm); });
    // The shell watches the code from its start: rebuild the root with the service present.
    window_.reset();
    processEvents();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    root_ = new AppRoot(window_.get());
    layout->addWidget(root_);
    window_->show();
    processEvents();

    LiveJoinHandoff::stage(QStringLiteral("ABCD"));
    processEvents();
    // Stops the test when no join was recorded, since joins[0] would then be out of range.
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0], (std::pair<QString, bool>{"ABCD", true}));
    EXPECT_FALSE(pending.value().has_value()) << "the code is taken";
}

TEST_F(ShellGapsTest, ACodeWithoutALiveGameServiceIsNotTakenUp) {
    LiveJoinHandoff::stage(QStringLiteral("ABCD"));
    processEvents();
    // No cell was installed in this test, so there is nowhere to keep the code and the lookup
    // gives a null pointer.
    EXPECT_EQ(LiveJoinHandoff::pendingJoinCode(), nullptr);
}

TEST_F(ShellGapsTest, AHeldEditorNavigationMakesItsListCurrentFirst) {
    AppController& controller = startController();
    DataUpdateGate* gate = ServiceRegistry::shared().find<DataUpdateGate>();
    auto list = std::make_shared<ArmyList>("id-1", "Held", "wh40k-10e");
    Promise<bool> release;
    // The phase returns a future that completes only with release, which keeps the gate applying
    // for as long as the test needs.
    std::function<Future<bool>(GateContext)> work = [&](GateContext context) {
        return gate->applyPhase<bool>(context, [&] { return release.future(); });
    };
    auto sweep = gate->runBackground<bool>(work, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return gate->isApplying(); }));
    NavigationService::offAndToNamed(armyListArgument(list));
    processEvents();
    // The request is still held, so the list must not have reached the rules state yet.
    EXPECT_EQ(controller.pipeline().rulesState().armyList(), nullptr);
    release.setValue(true);
    ASSERT_TRUE(waitUntil([&] { return tab(1)->topRouteName() == QLatin1String("/edit-roster"); }));
    // Compares pointers: the rules state must hold this very list, not an equal copy.
    EXPECT_EQ(controller.pipeline().rulesState().armyList(), list.get());
    EXPECT_TRUE(NavigationService::canUseFallbackForRoute("/edit-roster"));
    EXPECT_FALSE(NavigationService::canUseFallbackForRoute("/mathhammer"));
}

TEST_F(ShellGapsTest, ThePlayTabShowsTheMatchHistoryOfThePickedGame) {
    AppController& controller = startController();
    controller.gameData().activeGameSystemId.set(QStringLiteral("wh40k-11e"));
    // A second root beside the shell's own; it follows the changed game system without being
    // rebuilt, as the two checks around the change show.
    PlayTabRoot root;
    EXPECT_FALSE(root.showsDruMatchHistory());
    controller.gameData().activeGameSystemId.set(QStringLiteral("drumvale"));
    EXPECT_TRUE(root.showsDruMatchHistory());
    EXPECT_NE(tab(3)->findChild<PlayTabRoot*>(), nullptr) << "the Play tab's first page";
}

}  // namespace
}  // namespace tallyhorn::test
