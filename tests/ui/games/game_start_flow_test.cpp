/*
 * Runs the flow that starts a game from a list and an opponent, and answers its dialogs as a user
 * would. run() returns a future; the test then waits for each dialog by object name, presses a
 * button in it and finally awaits the future, which gives true for a started or resumed game and
 * false for a cancelled one. Results are read from the tracking controller and from an archive
 * that records finished games. The flow's guide, layout source and layout picker are static
 * settings, so they are reset around each test.
 */
#include "ui/games/game_start_flow.h"

#include <QtWidgets/QLineEdit>

#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "core/roster/army_list.h"
#include "ui/games/game_start_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::pressIn;
using test::shownDialog;
using test::waitUntil;

class GameStartFlowTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        GameStartFlow::resetForTests();
        kv = KeyValueStore::memory();
        // put() hands back the registered object, and the raw pointer is good as long as the
        // registry holds it. The controller works on `kv`, which has to stay alive as long.
        controller = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
        auto recording = std::make_shared<test::RecordingArchive>();
        archive = recording.get();
        ServiceRegistry::shared().put<MatchArchive>(recording);
        list = std::make_shared<ArmyList>("list-a", "Alpha", "wh40k-11e");
        list->catalogue = "Xenos - Hive Fleet";
        opponents = std::make_unique<OpponentListStore>(kv.get());
    }
    void TearDown() override {
        GameStartFlow::resetForTests();
        ShellFixture::TearDown();
    }

    Future<bool> run(bool navigate = false) { return GameStartFlow::run(root_, list, *opponents, navigate); }
    // Waits for the "New game" dialog and presses one of its buttons.
    bool answerNewGame(const QString& button, const std::function<void(QDialog*)>& fill = {}) {
        if (!waitUntil([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }, 10s)) return false;
        QDialog* d = shownDialog(QStringLiteral("newGameDialog"));
        // `fill` runs while the dialog is still open, just before the button is pressed. An ASSERT
        // inside it leaves only `fill`, so the button is pressed all the same.
        if (fill) fill(d);
        return pressIn(d, button);
    }
    // Both the list and the opponent differ from what run() passes, so the flow has to ask before
    // it replaces this game.
    void startOtherGame() {
        GameSetup other;
        other.listId = "list-z";
        other.opponentKey = "fac:Orks::Waaagh::";
        other.name = "Zeta vs Orks";
        controller->startGame(other);
    }

    test::TemporaryDataDirectory dataDir;
    QString pickerTitle;
    std::unique_ptr<KeyValueStore> kv;
    GameTrackingController* controller = nullptr;
    test::RecordingArchive* archive = nullptr;
    std::shared_ptr<ArmyList> list;
    std::unique_ptr<OpponentListStore> opponents;
};

TEST_F(GameStartFlowTest, AMatchingGameResumesWithoutADialog) {
    GameSetup same;
    same.listId = "list-a";
    // The key comes from the same store that run() is given, so list and opponent both match and
    // the running game is taken as it is. The future gives true although nothing new was started.
    same.opponentKey = opponents->computeKey();
    same.name = "Alpha vs Opponent";
    controller->startGame(same);
    const auto before = controller->activeGame().value();
    const Future<bool> done = run();
    EXPECT_TRUE(test::awaitValue(done, 5s));
    EXPECT_EQ(controller->activeGame().value(), before);  // nothing changed
    EXPECT_EQ(shownDialog(QStringLiteral("newGameDialog")), nullptr);
    EXPECT_EQ(shownDialog(QStringLiteral("replaceGameDialog")), nullptr);
}

TEST_F(GameStartFlowTest, EndAndStartNewRecordsTheOldGameFirstEvenWhenTheNewStartIsCancelled) {
    startOtherGame();
    const Future<bool> done = run();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("replaceGameDialog")) != nullptr; }, 5s));
    // Showing the question alone must not record anything.
    EXPECT_TRUE(archive->games.empty());
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("replaceGameDialog")), QStringLiteral("End & start new")));
    // The old game is recorded and ended before the match setup is even shown.
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }, 5s));
    ASSERT_EQ(archive->games.size(), 1u);
    EXPECT_EQ(archive->games[0].name, "Zeta vs Orks");
    EXPECT_FALSE(controller->hasActiveGame());
    // Cancelling the setup gives false, yet it does not bring the old game back: that one stays
    // recorded, once.
    ASSERT_TRUE(answerNewGame(QStringLiteral("Cancel")));
    EXPECT_FALSE(test::awaitValue(done, 5s));
    EXPECT_EQ(archive->games.size(), 1u);
    EXPECT_FALSE(controller->hasActiveGame());
}

TEST_F(GameStartFlowTest, CancellingTheReplaceDialogKeepsTheOldGame) {
    startOtherGame();
    const Future<bool> done = run();
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("replaceGameDialog")) != nullptr; }, 5s));
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("replaceGameDialog")), QStringLiteral("Cancel")));
    EXPECT_FALSE(test::awaitValue(done, 5s));
    EXPECT_TRUE(archive->games.empty());
    ASSERT_TRUE(controller->game());
    EXPECT_EQ(controller->game()->name, "Zeta vs Orks");
}

TEST_F(GameStartFlowTest, ABlankNameGivesTheSuggestedNameAndTheFieldStopsAtEightyCharacters) {
    const Future<bool> done = run();
    ASSERT_TRUE(answerNewGame(QStringLiteral("Start"), [](QDialog* d) {
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("matchNameField"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->window()->focusWidget(), field);  // focus starts in the name field
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Alpha vs Opponent"));
        field->clear();
        // insert() keeps to the field's maximum length, so 100 characters leave 80. The text is
        // then replaced by three blanks, which count as no name and give the suggestion shown as
        // placeholder.
        field->insert(QString(100, QLatin1Char('x')));  // as a paste would
        EXPECT_EQ(field->text().size(), 80);
        field->setText(QStringLiteral("   "));
    }));
    ASSERT_TRUE(test::awaitValue(done, 5s));
    ASSERT_TRUE(controller->game());
    EXPECT_EQ(controller->game()->name, "Alpha vs Opponent");
    EXPECT_EQ(controller->game()->listId, "list-a");
    EXPECT_EQ(controller->game()->opponentKey, opponents->computeKey());
}

// The form fits inside the main window, scrolling when the window is short.
TEST_F(GameStartFlowTest, TheNewGameDialogStaysInsideTheMainWindow) {
    for (int height : {720, 520}) {
        SCOPED_TRACE(height);
        resizeWindow(1280, height);
        test::processEvents(20);
        const Future<bool> done = run();
        ASSERT_TRUE(answerNewGame(QStringLiteral("Cancel"), [&](QDialog* d) {
            test::processEvents(20);
            ASSERT_TRUE(d->parentWidget());
            const QRect window = d->parentWidget()->window()->geometry();
            // A dialog is a window, so its geometry is in screen coordinates like that of the main
            // window, and the edges can be compared directly.
            const QRect dialog = d->geometry();
            EXPECT_GE(dialog.top(), window.top()) << "dialog " << dialog.top() << " window " << window.top();
            EXPECT_LE(dialog.bottom(), window.bottom()) << "dialog " << dialog.top() << "+" << dialog.height() << " max " << d->maximumHeight()
                                                        << " window " << window.top() << "+" << window.height();
            auto* start = d->findChild<QWidget*>(QStringLiteral("dialogButton:Start"));
            ASSERT_TRUE(start);
            EXPECT_TRUE(start->isVisible());
            if (height == 720) test::saveShot(d, QStringLiteral("new_game_dialog_1280x720"));
        }));
        ASSERT_TRUE(test::awaitValue(done, 5s) == false);
        // The closed dialog is really deleted before the window is resized for the next height.
        test::settleDeletes();
    }
}

TEST_F(GameStartFlowTest, AnOpponentFromAnotherAccountNamesTheMatchAndTagsIt) {
    auto theirs = std::make_shared<ArmyList>("list-o", "Their Horde", "wh40k-11e");
    theirs->catalogue = "Xenos - Orks";
    // The save is waited for, since run() reads the opponent from this store. The name "bjorn"
    // then turns up in the suggested match name, as the tag and as the opponent's user name, while
    // the label is the list's own name.
    test::waitFor(opponents->save(theirs, "uid-7", "bjorn"));
    const Future<bool> done = run();
    ASSERT_TRUE(answerNewGame(QStringLiteral("Start"), [](QDialog* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("matchNameField"))->text(), QStringLiteral("Alpha vs bjorn"));
    }));
    ASSERT_TRUE(test::awaitValue(done, 5s));
    const GameScoreState* game = controller->game();
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Alpha vs bjorn");
    EXPECT_EQ(game->tags, (std::vector<std::string>{"bjorn"}));
    EXPECT_EQ(game->opponent.label, "Their Horde");
    EXPECT_EQ(game->opponentUsername.value_or(""), "bjorn");
}

// The guide's steps are numbered after the layout step when one was offered, whether or not a
// layout was chosen in it.
TEST_F(GameStartFlowTest, GuideStepsFollowTheLayoutStep) {
    auto& github = test::registerGameDataServices();
    AppController& app = test::registerAppController(github);
    app.preferences().boolRx(Prefs::showGameSetupGuide).set(true);
    std::vector<std::string> titles;
    // Nine titles run from "4. Step 4" to "12. Step 12", and the guide shows seven, Step 5 to Step
    // 11. Their old numbers are replaced by the flow's own count: Step 5 becomes 2 after a layout
    // step and 1 without one.
    for (int n = 4; n <= 12; ++n) titles.push_back(std::to_string(n) + ". Step " + std::to_string(n));
    GameStartFlow::setGuideProvider([titles] { return std::make_shared<test::MissionSequenceProvider>(titles); });
    LayoutImage layout;
    layout.baseImage = "hammer_anvil_layout_b.png";
    layout.letter = "B";
    GameStartFlow::setLayoutSource([layout](auto, auto) { return Future<std::vector<LayoutImage>>::ready({layout}); });

    struct Case {
        const char* name;
        bool picker;
        // What the picker answers; unset means that its sheet was closed. With `picker` false the
        // step is left out altogether.
        std::optional<std::string> chosen;
        const char* firstHeading;
    };
    const Case cases[] = {
        {"layout chosen", true, "hammer_anvil_layout_b.png", "2. Step 5"},
        {"layout sheet closed", true, std::nullopt, "2. Step 5"},
        {"no layout step", false, std::nullopt, "1. Step 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The game of the previous case has the same list and opponent, so run() would resume it
        // without a dialog if it were still active.
        if (controller->hasActiveGame()) test::waitFor(controller->endGame());
        // This picker notes its title, calls onChosen(true) only for a choice and answers at once.
        // `chosen` is captured by value, so it does not depend on the loop variable.
        if (c.picker)
            GameStartFlow::setLayoutPicker([this, chosen = c.chosen](QWidget*, std::vector<LayoutImage>, QString title,
                                                                     std::function<void(bool)> onChosen) -> Future<std::optional<std::string>> {
                pickerTitle = title;
                if (chosen) onChosen(true);
                return Future<std::optional<std::string>>::ready(std::optional<std::string>(chosen));
            });
        else
            GameStartFlow::setLayoutPicker({});
        const Future<bool> done = run();
        ASSERT_TRUE(waitUntil([] { return shownDialog<QWidget>(QStringLiteral("gameSetupGuide")) != nullptr; }, 10s));
        QWidget* guide = shownDialog<QWidget>(QStringLiteral("gameSetupGuide"));
        QStringList headings;
        for (QLabel* l : guide->findChildren<QLabel*>(QStringLiteral("guideStepHeading"))) headings << l->text();
        // The count is asserted before front() and back(), which need a list that is not empty.
        ASSERT_EQ(headings.size(), 7);
        EXPECT_EQ(headings.front(), QString::fromUtf8(c.firstHeading));
        EXPECT_TRUE(headings.back().endsWith(QStringLiteral(". Step 11")));
        if (c.picker) { EXPECT_EQ(pickerTitle, QStringLiteral("1. Determine Deployment")); }
        ASSERT_TRUE(pressIn(guide, QStringLiteral("Continue")));
        ASSERT_TRUE(answerNewGame(QStringLiteral("Start")));
        ASSERT_TRUE(test::awaitValue(done, 5s));
        ASSERT_TRUE(controller->game());
        // The two cases without a choice leave this field unset.
        EXPECT_EQ(controller->game()->layoutBaseImage, c.chosen);
        test::settleDeletes();
    }
}

}  // namespace
}  // namespace tallyhorn
