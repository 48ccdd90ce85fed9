/*
 * Runs a game start from the match history through its sheets and dialogs and checks where it
 * stops or what it leaves behind. The path goes from the list sheet, past the check for an
 * installed game system and the loading of the list, to the question about the opponent and the
 * new game dialog, after which the tracker holds a game. The fixture puts the services the flow
 * uses into ServiceRegistry. A test answers the open sheet or dialog first and awaits the returned
 * Future afterwards, because that Future completes when the flow has ended.
 */
#include "ui/games/match_game_start.h"

#include <QtCore/QDir>

#include "app/gamedata/game_system_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "core/roster/army_list.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/game_start_support.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/bottom_sheet.h"
#include "core/roster/army_list_metadata.h"
#include "app/lists/list_store.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::pressIn;
using test::shownDialog;
using test::waitUntil;

// The registry owns the store and the tracker, while kv, tracker and app are borrowed pointers
// that a test must not delete. dataDir is a member, so it exists before SetUp runs and goes after
// TearDown.
class MatchGameStartTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        GameStartFlow::resetForTests();
        GameSystemService::invalidateDownloadedGameSystems();
        // The registry gets the shared pointer and kv keeps the plain one for the tracker and
        // OpponentListStore. The store must therefore stay registered for as long as either of
        // them is used.
        auto kvStore = std::shared_ptr<KeyValueStore>(KeyValueStore::memory());
        kv = kvStore.get();
        ServiceRegistry::shared().put<KeyValueStore>(kvStore);
        tracker = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv));
        ServiceRegistry::shared().put<MatchArchive>(std::make_shared<test::RecordingArchive>());
        app = &test::registerAppController(test::registerGameDataServices());
        screen = new QWidget(root_);
    }
    void TearDown() override {
        // The flow is reset while the shell's widgets still exist. The remembered set of
        // downloaded systems is dropped last, so the next test does not start with the systems
        // installed here.
        GameStartFlow::resetForTests();
        ShellFixture::TearDown();
        GameSystemService::invalidateDownloadedGameSystems();
    }
    static ArmyListMetadata meta(const std::string& id, const std::string& name, const std::string& system) {
        ArmyListMetadata m;
        m.id = id;
        m.name = name;
        // The id is the part before the first underscore: "wh40k-11e_main" gives "wh40k-11e".
        // Without an underscore find returns npos and substr keeps the whole name.
        m.gameSystemId = system.substr(0, system.find('_'));
        m.gameSystemName = system;
        return m;
    }
    void install(const QString& system) {
        // An empty directory is enough for these tests to have the system count as installed. The
        // remembered set is dropped after the directory is made, since an earlier answer would not
        // include it.
        QDir().mkpath(systemDirPath(system));
        GameSystemService::invalidateDownloadedGameSystems();
    }
    // A saved 11th-edition list "Alpha" that loads.
    void saveAlpha() {
        auto list = std::make_shared<ArmyList>("l1", "Alpha", "wh40k-11e");
        list->gameSystemName = "wh40k-11e_main";
        list->catalogue = "Xenos - Orks";
        list->addForce(std::make_shared<Force>("f", "Force", "c", "Xenos - Orks", "1"));
        test::awaitValue(app->saveArmyList(list));
        // The sheet offers what the metadata holds, while the loading needs the saved list, so
        // both carry the id "l1". Setting the metadata after the save leaves exactly this one
        // entry.
        app->listStore().armyListMetadata().set({meta("l1", "Alpha", "wh40k-11e_main")});
    }
    void storeOpponent() { test::waitFor(OpponentListStore(kv).saveFactionDetachment("Necrons", {"Awakened"}, "")); }
    // Installs the system, saves "Alpha" and an opponent, starts from the history and picks
    // "Alpha"; returns once the opponent is asked for (or the wait ran out).
    Future<void> startWithAlphaUntilTheOpponentIsAsked() {
        install(QStringLiteral("wh40k-11e_main"));
        saveAlpha();
        storeOpponent();
        Future<void> done = runGameStartFromMatchHistory(screen);
        // A fatal gtest assertion cannot stand in a function that returns a value, so a missing
        // sheet is passed over here. The callers assert afterwards that the opponent dialog is
        // there.
        if (ListSelectionSheetBody* body = sheetBody()) body->tap(QStringLiteral("l1"));
        waitUntil([] { return shownDialog(QStringLiteral("confirmOpponentDialog")) != nullptr; }, 5s);
        return done;
    }
    // The sheet opens asynchronously, so this polls for up to 5 seconds. The result is null when
    // no sheet body exists by then, which callers must check before tapping.
    ListSelectionSheetBody* sheetBody() {
        ListSelectionSheetBody* body = nullptr;
        waitUntil([&] { return (body = root_->findChild<ListSelectionSheetBody*>()) != nullptr && body->isVisible(); }, 5s);
        return body;
    }

    test::TemporaryDataDirectory dataDir;
    KeyValueStore* kv = nullptr;
    GameTrackingController* tracker = nullptr;
    AppController* app = nullptr;
    // Becomes null when a test deletes the screen. Otherwise the screen goes with its parent,
    // root_.
    QPointer<QWidget> screen;
};

TEST_F(MatchGameStartTest, ATrackedGameResumesTheTrackingPageUnlessItIsOnTop) {
    GameSetup setup;
    setup.listId = "l9";
    setup.name = "Zeta vs Orks";
    tracker->startGame(setup);
    // Taken after the tracked game has begun, so the difference counts just the pages that the two
    // calls push: one for the first, none for the second.
    const int depth = tab(3)->depth();
    test::awaitValue(runGameStartFromMatchHistory(screen), 5s);
    EXPECT_EQ(tab(3)->topRouteName(), "/game-tracking");
    EXPECT_EQ(tab(3)->depth(), depth + 1);
    test::awaitValue(runGameStartFromMatchHistory(screen), 5s);
    EXPECT_EQ(tab(3)->depth(), depth + 1) << "pressed twice, the page opens once";
    EXPECT_EQ(root_->findChild<ListSelectionSheetBody*>(), nullptr) << "no list is asked for";
}

TEST_F(MatchGameStartTest, OnlyEleventhEditionListsAreOfferedWithTheSheetsTexts) {
    // Neither entry qualifies: the first is of the 10th edition, and the second is of the right
    // edition but has no id to load it by.
    app->listStore().armyListMetadata().set({meta("l10", "Tenth", "wh40k-10e_main"), meta("", "No id", "wh40k-11e_main")});
    const Future<void> done = runGameStartFromMatchHistory(screen);
    ListSelectionSheetBody* body = sheetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->shownIds().isEmpty());
    EXPECT_EQ(body->message(), QStringLiteral("No 11th edition lists yet. Create one in the Horn tab first."));
    // Closing the sheet without a choice also ends the flow. The await below relies on that.
    EXPECT_TRUE(root_->closeTopModal());
    test::awaitValue(done, 5s);

    app->listStore().armyListMetadata().set({meta("l10", "Tenth", "wh40k-10e_main"), meta("l11", "Eleventh", "wh40k-11e_main")});
    const Future<void> again = runGameStartFromMatchHistory(screen);
    body = sheetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->shownIds(), QStringList{"l11"});
    EXPECT_NE(body->findChild<QWidget*>(QStringLiteral("startGamePlayIcon")), nullptr);
    EXPECT_TRUE(root_->closeTopModal());
    test::awaitValue(again, 5s);
    EXPECT_EQ(tab(1)->depth(), 1);
}

// The installed name is "wh40k-11e_main". The second case differs from it just in the capital M,
// so a lookup that leaves upper and lower case to the file system would wrongly accept it on some
// platforms.
TEST_F(MatchGameStartTest, AListWhoseGameSystemIsNotInstalledUnderItsExactNameStops) {
    install(QStringLiteral("wh40k-11e_main"));
    struct Case {
        std::string system;
        QString message;
    };
    const Case cases[] = {
        {"wh40k-11e_beta", "Download \"wh40k-11e_beta\" before starting a game with this list."},
        {"wh40k-11e_Main", "Download \"wh40k-11e_Main\" before starting a game with this list."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        // Both cases end with the same snackbar title, so one left from the first case could make
        // the second pass.
        test::clearSnackbars();
        app->listStore().armyListMetadata().set({meta("l1", "Alpha", c.system)});
        const Future<void> done = runGameStartFromMatchHistory(screen);
        ListSelectionSheetBody* body = sheetBody();
        ASSERT_NE(body, nullptr);
        body->tap(QStringLiteral("l1"));
        test::awaitValue(done, 5s);
        EXPECT_EQ(test::snackbarTitle(), QStringLiteral("Game System Required"));
        EXPECT_EQ(test::snackbarText(), c.message);
        EXPECT_EQ(shownDialog(QStringLiteral("confirmOpponentDialog")), nullptr);
        EXPECT_EQ(shownDialog(QStringLiteral("setOpponentDialog")), nullptr);
    }
}

TEST_F(MatchGameStartTest, AListThatFailsToLoadIsLoggedAndReported) {
    // The system is installed so that the flow gets past that check. Nothing is saved under the id
    // "gone", so the loading is the step that fails.
    install(QStringLiteral("wh40k-11e_main"));
    ArmyListMetadata m = meta("gone", "Alpha", "wh40k-11e_main");
    app->listStore().armyListMetadata().set({m});
    test::LogCapture log;
    const Future<void> done = runGameStartFromMatchHistory(screen);
    ListSelectionSheetBody* body = sheetBody();
    ASSERT_NE(body, nullptr);
    body->tap(QStringLiteral("gone"));
    test::awaitValue(done, 5s);
    EXPECT_TRUE(log.contains("Start game: failed to load list gone: "));
    EXPECT_EQ(test::snackbarTitle(), QStringLiteral("Error"));
    EXPECT_EQ(test::snackbarText(), QStringLiteral("Could not load \"Alpha\"."));
    EXPECT_EQ(shownDialog(QStringLiteral("confirmOpponentDialog")), nullptr);
}

TEST_F(MatchGameStartTest, DecliningTheOpponentLeavesTheListTabAlone) {
    const Future<void> done = startWithAlphaUntilTheOpponentIsAsked();
    ASSERT_NE(shownDialog(QStringLiteral("confirmOpponentDialog")), nullptr);
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("confirmOpponentDialog")), QStringLiteral("Cancel")));
    test::awaitValue(done, 5s);
    // Depth 1 is the tab's root page alone: the list's page must not be pushed before the opponent
    // is settled.
    EXPECT_EQ(tab(1)->depth(), 1);
    EXPECT_EQ(shownDialog(QStringLiteral("newGameDialog")), nullptr);
    EXPECT_FALSE(tracker->hasActiveGame());
}

TEST_F(MatchGameStartTest, ConfirmingShowsTheListLockedAndStartsTheFlowWithIt) {
    const Future<void> done = startWithAlphaUntilTheOpponentIsAsked();
    ASSERT_NE(shownDialog(QStringLiteral("confirmOpponentDialog")), nullptr);
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("confirmOpponentDialog")), QStringLiteral("Use Opponent")));
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }, 10s));
    EXPECT_EQ(tab(1)->topRouteName(), "/view-roster");
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Start")));
    test::awaitValue(done, 10s);
    // The list id comes from the tapped row and the faction from the opponent stored beforehand,
    // so this covers the whole way from the choice to the tracked game.
    ASSERT_TRUE(tracker->hasActiveGame());
    EXPECT_EQ(tracker->game()->listId, "l1");
    EXPECT_EQ(tracker->game()->opponent.faction, std::optional<std::string>("Necrons"));
}

TEST_F(MatchGameStartTest, TheFlowDoesNotStartOnceTheHistoryScreenIsGone) {
    const Future<void> done = startWithAlphaUntilTheOpponentIsAsked();
    ASSERT_NE(shownDialog(QStringLiteral("confirmOpponentDialog")), nullptr);
    // The screen is the context the flow was started with, and it goes while the question is still
    // open. The flow must notice this after the answer and still complete its Future.
    delete screen.data();
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("confirmOpponentDialog")), QStringLiteral("Use Opponent")));
    test::awaitValue(done, 5s);
    EXPECT_EQ(shownDialog(QStringLiteral("newGameDialog")), nullptr);
    EXPECT_FALSE(tracker->hasActiveGame());
}

}  // namespace
}  // namespace tallyhorn
