/*
 * Drives the game tracking screen and its panel through real widgets: a game is put into the
 * controller, the screen or panel is shown, controls are found by object name and clicked, and the
 * result is read back from the controller, the labels or the recording archive. Mission tables
 * come from small fixtures through ready futures. The usual path is startGame(), an optional copy
 * of game() edited and handed to adoptGame(), then openScreen(). The shown(), sheet() and dialog()
 * lookups run pending events first, because an edit can replace widgets; a widget pointer is good
 * only until its section is rebuilt.
 */
#include "ui/games/game_tracking_screen.h"

#include "app/games/game_tracking_controller.h"
#include "app/settings/key_value_store.h"
#include "core/games/game_tracking_rules.h"
#include "ui/games/game_start_support.h"
#include "ui/games/game_tracking_panel.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/scoreboard_grid.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/base/navigator.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::processEvents;

// A small mission table: two dispositions with a mission each way, and five secondaries (one
// only for the fixed approach).
PrimaryMissionData primaryFixture() {
    // The matchups are directional: d1 against d2 gives pm1 and d2 against d1 gives pm2. With the
    // dispositions set in startGame(), Assault against Hold, the player gets Storm the Lines.
    PrimaryMissionData data;
    data.dispositions = {{"d1", "Assault"}, {"d2", "Hold"}};
    data.matchups = {{"d1", "d2", "pm1"}, {"d2", "d1", "pm2"}};
    auto mission = [](std::string id, std::string name) {
        PrimaryMission m;
        m.id = id;
        m.name = std::move(name);
        MissionObjective hold;
        hold.name = "Hold objectives";
        hold.whenText = "End of your turn";
        hold.scorings = {{"Control one objective", 5, false}, {"Control two objectives", 10, true}};
        MissionObjective end;
        end.name = "Final stand";
        // The empty set names no round, and the flag below adds the end of the battle, so this
        // objective belongs only to the end-of-battle part. Its 10 equals the two-objective
        // scoring above, which is why a test has to say which of two such rows it means.
        end.scorableRounds = std::set<int>{};
        end.scorableAtEndOfBattle = true;
        end.scorings = {{"Hold the centre", 10, false}};
        m.objectives = {hold, end};
        return m;
    };
    data.missionsById = {{"pm1", mission("pm1", "Storm the Lines")}, {"pm2", mission("pm2", "Stand Fast")}};
    return data;
}

// `fixedOnly` goes to two places that have to agree: the mission's own flag and the word in its
// scoring, "fixed" or "standard". An unset `cap` leaves the scoring without a limit of its own.
SecondaryMission secondary(std::string id, std::string name, std::int64_t points, std::optional<std::int64_t> cap, bool fixedOnly = false) {
    SecondaryMission m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.isFixedSecondary = fixedOnly;
    SecondaryObjective o;
    o.name = "Objective";
    o.scorings = {{fixedOnly ? "fixed" : "standard", "Do the thing", points, cap, false}};
    m.objectives = {o};
    return m;
}

SecondaryMissionData secondaryFixture() {
    SecondaryMissionData data;
    // Only f is for the fixed approach. Only a has a cap, 4 points a time up to 8, so it is the
    // one that shows a card's own limit at work; b scores 5 with no limit of its own.
    data.missions = {secondary("f", "Fortify", 4, std::nullopt, true), secondary("a", "Assassinate", 4, 8), secondary("b", "Behind Lines", 5, std::nullopt),
                     secondary("c", "Cleanse", 3, std::nullopt), secondary("d", "Deploy Teleport", 2, std::nullopt)};
    return data;
}

// Holds what the tests share: a controller on an in-memory store, the recording archive, and
// helpers that find widgets by object name. The registry holds the controller and the archive,
// while `controller` and `archive` are plain pointers to them and must not be deleted.
class GameTrackingScreenTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        GameTrackingPanel::resetForTests();
        // Ready futures replace the mission loads, so the tables are there as soon as the screen
        // asks for them. A test that needs other tables calls this again before it opens the
        // screen.
        GameTrackingScreen::setMissionLoads([] { return Future<PrimaryMissionData>::ready(primaryFixture()); },
                                            [] { return Future<SecondaryMissionData>::ready(secondaryFixture()); });
        kv = KeyValueStore::memory();
        controller = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
        // A draw takes the candidate at index 0, so the tests that draw cards give the same hand
        // on every run.
        controller->drawPicker = [](std::size_t) { return std::size_t{0}; };
        auto recording = std::make_shared<test::RecordingArchive>();
        archive = recording.get();
        ServiceRegistry::shared().put<MatchArchive>(recording);
    }
    void TearDown() override {
        GameTrackingScreen::setMissionLoads({}, {});
        ShellFixture::TearDown();
    }
    void startGame() {
        // The dispositions are given by name, not by the ids d1 and d2, and match the names in
        // primaryFixture(). The game is in deployment after this; tests of the battle adopt an
        // edited copy with inDeployment false.
        GameSetup setup;
        setup.listId = "list-a";
        setup.opponentKey = "fac:Orks::Waaagh::Hold";
        setup.name = "Ann vs Bob";
        setup.player.label = "Ann";
        setup.player.disposition = "Assault";
        setup.opponent.label = "Bob";
        setup.opponent.disposition = "Hold";
        controller->startGame(setup);
    }
    // Pushes a new screen on the root navigator and runs events so that it is built before the
    // caller searches it. The page may go away with its route, so a test that expects this keeps a
    // QPointer.
    GameTrackingScreen* openScreen() {
        auto* screen = new GameTrackingScreen;
        (void)root_->rootNavigator()->push(screen, RouteSettings{QStringLiteral("/game-tracking"), {}});
        processEvents(20);
        return screen;
    }
    template <class T = QWidget>
    T* shown(const QString& name, QWidget* scope = nullptr) {
        // Pending events run before the search, so a rebuild that is waiting has replaced its
        // widgets by the time one is picked. A null `scope` means the whole root: in a nested call
        // such as shown(name, shown(outer)), an outer widget that is not there widens the search
        // to the root. Hidden widgets are passed over, and null means no visible match.
        processEvents();
        for (T* w : (scope ? scope : static_cast<QWidget*>(root_))->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Finds the scope and the button in it after the same run of events.
    bool clickIn(const QString& scopeName, const QString& name) {
        QWidget* scope = shown(scopeName);
        return scope && click(name, scope);
    }
    // The scope was just found: events are not run again before searching it, since a rebuild
    // they set off could replace it.
    bool click(const QString& name, QWidget* scope = nullptr) {
        if (!scope) processEvents();
        QAbstractButton* b = nullptr;
        for (QAbstractButton* w : (scope ? scope : static_cast<QWidget*>(root_))->findChildren<QAbstractButton*>(name))
            if (w->isVisible()) b = b ? b : w;
        // The loop has kept the first visible match. A missing button and a disabled one both give
        // false, so a caller that asserts the result also asserts that the control was usable.
        if (!b || !b->isEnabled()) return false;
        b->click();
        processEvents();
        return true;
    }
    GameSheet* sheet(const QString& title) {
        processEvents();
        // By name: the sheet has no meta-object of its own, so a typed search would match any widget.
        for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("gameSheet")))
            if (w->isVisible() && w->findChild<QLabel*>(QStringLiteral("gameSheetTitle"))->text() == title) return static_cast<GameSheet*>(w);
        return nullptr;
    }
    QString subtitleOf(GameSheet* s) {
        auto* l = s->findChild<QLabel*>(QStringLiteral("gameSheetSubtitle"));
        return l ? l->text() : QString();
    }
    // Message dialogs are looked for among all widgets of the application, not just under the
    // root, and the first visible one is taken. A caller therefore needs the dialog it means to be
    // the only one open.
    MessageDialog* dialog() {
        processEvents();
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<MessageDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    // Taps the scoring rows of an open sheet whose badge reads `points`.
    // `last`: the last such row (the end-of-battle rows come after the round's).
    void tapRow(GameSheet* s, const QString& points, int times = 1, bool last = false) {
        // `points` must be the whole badge text, so "4 VP (max 8)" and "4 VP" are different rows.
        // The order is reversed for `last`, which makes the first match the last row on the sheet.
        QList<QWidget*> rows = s->findChildren<QWidget*>(QStringLiteral("scoreOptionRow"));
        if (last) std::reverse(rows.begin(), rows.end());
        for (QWidget* row : rows)
            if (row->property("points").toString() == points && row->isVisible()) {
                for (int i = 0; i < times; ++i) {
                    // The release alone is enough for a row to count a tap, and sendEvent()
                    // delivers it before it returns, so all `times` taps are done when the loop
                    // ends. A row that is not found is a test failure, not a silent skip.
                    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(2, 2), row->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                                      Qt::NoModifier);
                    QApplication::sendEvent(row, &press);
                }
                return;
            }
        ADD_FAILURE() << "no row " << points.toStdString();
    }
    // Gives the value of the first editor with that name, or -1 when the sheet has none. Round 5
    // has a separate end-of-battle editor, which has to be asked for by name.
    std::int64_t editorValue(GameSheet* s, const QString& name = QStringLiteral("bigValueEditor")) {
        for (QWidget* e : s->findChildren<QWidget*>(name))
            return static_cast<BigValueEditor*>(e)->value();
        return -1;
    }
    // Needs an active game, as the pointer is dereferenced without a check. The reference is into
    // state that the controller holds, so a value to compare with later is copied first, as
    // `before` and `cpBefore` are.
    const GameScoreState& game() const { return *controller->game(); }

    test::TemporaryDataDirectory dataDir;
    std::unique_ptr<KeyValueStore> kv;
    GameTrackingController* controller = nullptr;
    test::RecordingArchive* archive = nullptr;
};

// Offline the secondary missions cannot be had: the game still starts, without secondaries,
// and the screen says so.
TEST_F(GameTrackingScreenTest, WithoutSecondaryMissionDataTheGameStartsWithoutSecondaries) {
    GameTrackingScreen::setMissionLoads([] { return Future<PrimaryMissionData>::ready(primaryFixture()); },
                                        [] { return Future<SecondaryMissionData>::ready(SecondaryMissionData{}); });
    startGame();
    openScreen();
    ASSERT_NE(shown(QStringLiteral("deploymentView")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("secondaryHint"))->text(), "Secondary mission data unavailable.");
    EXPECT_NE(shown<QLabel>(QStringLiteral("secondaryWithoutHint")), nullptr);
    EXPECT_NE(shown(QStringLiteral("secondaryRetry")), nullptr);
    test::saveShot(window_.get(), QStringLiteral("game_start_without_secondaries"));
    // The secondaries are absent from the list of open choices: without data there is nothing to
    // choose, and they must not block the start. Answering the two remaining questions removes the
    // label.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("stillToChoose"))->text(), "Still to choose: who deployed first, who has the first turn.");
    ASSERT_TRUE(click(QStringLiteral("deployedFirst:You")));
    ASSERT_TRUE(click(QStringLiteral("firstTurn:Opponent")));
    EXPECT_EQ(shown(QStringLiteral("stillToChoose")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("startGame")));
    MessageDialog* start = dialog();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->messageLabel()->text().contains("Secondaries: <b>None (mission data unavailable)</b>"))
        << start->messageLabel()->text().toStdString();
    ASSERT_TRUE(start->press(QStringLiteral("Start Game")));
    processEvents(20);
    EXPECT_FALSE(game().inDeployment);
    EXPECT_NE(shown(QStringLiteral("battleView")), nullptr);
}

TEST_F(GameTrackingScreenTest, AGameIsPlayedToTheEndAndConcededThroughTheScreen) {
    startGame();
    openScreen();

    // Deployment.
    ASSERT_NE(shown(QStringLiteral("deploymentView")), nullptr);
    ASSERT_NE(shown<QLabel>(QStringLiteral("stillToChoose")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("stillToChoose"))->text(),
              "Still to choose: your secondaries, your opponent's secondaries, who deployed first, who has the first turn.");
    // Four choices are open, and the start button is disabled while they are. They are then
    // answered in turn: fixed missions for the player, Tactical for the opponent, who deployed
    // first and who goes first.
    EXPECT_FALSE(shown<QPushButton>(QStringLiteral("startGame"))->isEnabled());
    ASSERT_TRUE(clickIn(QStringLiteral("approachToggle:player"), QStringLiteral("approach:Fixed")));
    EXPECT_EQ(game().player.approach, SecondaryApproach::fixed);
    ASSERT_TRUE(click(QStringLiteral("chooseFixed:player")));
    GameSheet* fixed = sheet(QStringLiteral("Fixed missions"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->findChildren<QCheckBox*>().size(), 1) << "only the fixed missions are offered";
    fixed->findChild<QCheckBox*>(QStringLiteral("fixedMission:f"))->click();
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Done"), fixed));
    ASSERT_EQ(game().player.hand().size(), 1u);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("fixedNames"))->text(), "Fortify");
    ASSERT_TRUE(clickIn(QStringLiteral("approachToggle:opponent"), QStringLiteral("approach:Tactical")));
    // Choosing Tactical settles the opponent's secondaries at once, since their cards are drawn
    // during the battle; the player's Fixed had to be followed by picking a mission.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("stillToChoose"))->text(), "Still to choose: who deployed first, who has the first turn.");
    ASSERT_TRUE(click(QStringLiteral("deployedFirst:Opponent")));
    ASSERT_TRUE(click(QStringLiteral("firstTurn:You")));
    EXPECT_EQ(game().playerDeployedFirst, false);
    EXPECT_EQ(game().playerWentFirst, true);
    EXPECT_EQ(shown(QStringLiteral("stillToChoose")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("startGame")));
    MessageDialog* start = dialog();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->windowTitle(), "Start game?");
    const QString summary = start->messageLabel()->text();
    EXPECT_TRUE(summary.contains("Your secondaries: <b>Fixed: Fortify</b>")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Deployed first: <b>Opponent</b>"));
    EXPECT_FALSE(summary.contains("Layout")) << "no layout chosen: no row";
    ASSERT_TRUE(start->press(QStringLiteral("Start Game")));
    processEvents(20);
    EXPECT_FALSE(game().inDeployment);
    ASSERT_NE(shown(QStringLiteral("battleView")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("whoseTurn"))->text(), "Your turn");

    // Round 1 on the opponent's tactical side: record draw stops at two.
    ASSERT_TRUE(clickIn(QStringLiteral("secondaries:opponent"), QStringLiteral("recordDraw")));
    GameSheet* record = sheet(QStringLiteral("Record draw"));
    ASSERT_NE(record, nullptr);
    record->findChild<QCheckBox*>(QStringLiteral("recordDraw:b"))->click();
    record->findChild<QCheckBox*>(QStringLiteral("recordDraw:a"))->click();
    // Two checked cards fill the draw, so the third box is disabled. The hand keeps the order of
    // the clicks, b before a, although a comes first in the table.
    EXPECT_FALSE(record->findChild<QCheckBox*>(QStringLiteral("recordDraw:c"))->isEnabled());
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Draw selected"), record));
    ASSERT_EQ(game().opponent.hand().size(), 2u);
    EXPECT_EQ(game().opponent.hand()[0].missionId, "b") << "in the order checked";

    // 5 on one card leaves room 10 in the round; the other card's own cap is 8.
    ASSERT_TRUE(clickIn(QStringLiteral("sec_true_b"), QStringLiteral("cardScore")));
    GameSheet* score = sheet(QStringLiteral("Score: Behind Lines"));
    ASSERT_NE(score, nullptr);
    tapRow(score, QStringLiteral("5 VP"));
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Score"), score));
    EXPECT_EQ(game().opponent.roundFor(1).secondary, 5);
    ASSERT_TRUE(clickIn(QStringLiteral("sec_true_a"), QStringLiteral("cardScore")));
    score = sheet(QStringLiteral("Score: Assassinate"));
    ASSERT_NE(score, nullptr);
    // The limit offered is the smaller of two: 15 for the round less the 5 already scored leaves
    // 10, and the card's cap is 8. Three taps of 4 would make 12, so the editor stops at 8, and
    // the round ends at 5 + 8 = 13.
    EXPECT_EQ(subtitleOf(score), "Up to 8 VP");
    tapRow(score, QStringLiteral("4 VP (max 8)"), 3);
    EXPECT_EQ(editorValue(score), 8) << "a tap never passes the cap";
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Score"), score));
    EXPECT_EQ(game().opponent.roundFor(1).secondary, 13);

    // Command points: the second extra point asks first.
    const std::int64_t cpBefore = game().player.cp();
    // Two points are asked for. The first goes through without a question, the second only after
    // Override, so the total is two above the start only if the dialog's answer is applied.
    ASSERT_TRUE(clickIn(QStringLiteral("cpStepper:player"), QStringLiteral("stepperIncrement")));
    ASSERT_TRUE(clickIn(QStringLiteral("cpStepper:player"), QStringLiteral("stepperIncrement")));
    MessageDialog* extra = dialog();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->windowTitle(), "Extra CP already gained");
    ASSERT_TRUE(extra->press(QStringLiteral("Override")));
    processEvents(20);
    EXPECT_EQ(game().player.cp(), cpBefore + 2);

    // A paid recycle of a freshly drawn card.
    ASSERT_TRUE(clickIn(QStringLiteral("cpStepper:opponent"), QStringLiteral("stepperIncrement")));
    // Taken after the extra point, which gives the opponent something to pay with, so the recycle
    // shows as exactly one less.
    const std::int64_t opponentCp = game().opponent.cp();
    ASSERT_TRUE(clickIn(QStringLiteral("secondaries:opponent"), QStringLiteral("drawCard")));
    ASSERT_EQ(game().opponent.hand().size(), 3u);
    // The name of the drawn card is built from the end of the hand, where a draw puts it. In these
    // object names `true` marks the opponent's side.
    const QString drawn = QStringLiteral("sec_true_") + QString::fromStdString(game().opponent.hand().back().missionId);
    ASSERT_TRUE(clickIn(drawn, QStringLiteral("cardRecycle")));
    GameSheet* recycle = sheet(QStringLiteral("Recycle card"));
    ASSERT_NE(recycle, nullptr);
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Recycle + spend 1 CP"), recycle));
    EXPECT_EQ(game().opponent.cp(), opponentCp - 1);
    EXPECT_EQ(game().opponent.hand().size(), 3u) << "a new card was drawn for the recycled one";

    // Five rounds through the primary sheet.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(game().currentRound, round);
        ASSERT_TRUE(clickIn(QStringLiteral("primary_you"), QStringLiteral("scorePrimary")));
        GameSheet* primary = sheet(QStringLiteral("Score Primary"));
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(subtitleOf(primary), QStringLiteral("Round %1 \u00B7 Storm the Lines").arg(round));
        tapRow(primary, QStringLiteral("5 VP"));
        if (round == 5) {
            ASSERT_NE(shown(QStringLiteral("primaryEndEditor"), primary), nullptr) << "round 5 has its end-of-battle part";
            // The joint room is read before anything is set, for it covers the round's primary and
            // the end-of-battle points together. With 10 put into the end part, the round's cap is
            // what remains, held between 0 and 15: a joint room of 20 would leave 10, and one of
            // 30 would leave 15 rather than 20.
            const std::int64_t joint = game().player.primaryRoomWithEndOfBattle(5);
            // `last` is true here because the two-objective scoring of the round is worth 10 as
            // well; the first match could fill the wrong editor.
            tapRow(primary, QStringLiteral("10 VP"), 1, true);
            EXPECT_EQ(editorValue(primary, QStringLiteral("primaryEndEditor")), 10);
            EXPECT_EQ(shown<QLabel>(QStringLiteral("valueCapLine"), shown(QStringLiteral("primaryRoundEditor"), primary))->text(),
                      QStringLiteral("Cap: %1").arg(std::clamp<std::int64_t>(joint - 10, 0, 15)))
                << "the joint room less the end-of-battle score";
        } else {
            EXPECT_EQ(shown(QStringLiteral("primaryEndEditor"), primary), nullptr);
        }
        ASSERT_TRUE(click(QStringLiteral("sheetDone:Set primary score"), primary));
        // This is 5 in round 5 too: the 10 of the end of the battle are kept in endOfBattlePrimary
        // and not added to the round.
        EXPECT_EQ(game().player.roundFor(round).primary, 5);
        if (round == 2) {
            // A discard that gains a point, in a round without an extra point yet.
            const std::int64_t before = game().opponent.cp();
            ASSERT_TRUE(clickIn(QStringLiteral("sec_true_a"), QStringLiteral("cardDiscard")));
            GameSheet* discard = sheet(QStringLiteral("Discard card"));
            ASSERT_NE(discard, nullptr);
            ASSERT_TRUE(click(QStringLiteral("sheetDone:Discard + gain 1 CP"), discard));
            EXPECT_EQ(game().opponent.cp(), before + 1);
            EXPECT_NE(shown(QStringLiteral("discardPile"), shown(QStringLiteral("secondaries:opponent"))), nullptr);
        }
        if (round < 5) {
            // A round has one turn for each player, so it takes two steps to reach the next round.
            // The fifth round stops short of this and gets its single remaining step after the
            // loop.
            ASSERT_TRUE(clickIn(QStringLiteral("turnStepper"), QStringLiteral("stepperIncrement")));
            ASSERT_TRUE(clickIn(QStringLiteral("turnStepper"), QStringLiteral("stepperIncrement")));
        }
    }
    EXPECT_EQ(game().player.endOfBattlePrimary, 10);
    ASSERT_TRUE(clickIn(QStringLiteral("turnStepper"), QStringLiteral("stepperIncrement")));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("stepperIncrement"), shown(QStringLiteral("turnStepper")))->isEnabled(), false)
        << "bottom of round 5 has no next step";

    // A log entry deleted with its refund.
    controller->recordStratagemUse(2, false, "Fire Overwatch", "ref-1");
    // Read after the stratagem has been paid, so the deletion must bring it back by the full 2.
    // The entry is the only one in the log, which lets the click find its delete button without a
    // scope.
    const std::int64_t cpAfterStratagem = game().player.cp();
    ASSERT_TRUE(click(QStringLiteral("battleLogDelete")));
    MessageDialog* del = dialog();
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->messageLabel()->text(), "Remove this entry and refund its 2 CP?");
    ASSERT_TRUE(del->press(QStringLiteral("Delete")));
    processEvents(20);
    EXPECT_TRUE(game().events.empty());
    EXPECT_EQ(game().player.cp(), cpAfterStratagem + 2);

    // The concession, through each of the sheet's messages.
    const std::int64_t annTotal = game().player.totalScore();
    ASSERT_TRUE(click(QStringLiteral("actionEndGame")));
    MessageDialog* end = dialog();
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(click(QStringLiteral("endGameChoice:3"), end));  // Bob concedes
    GameSheet* concession = sheet(QStringLiteral("Confirm concession"));
    ASSERT_NE(concession, nullptr);
    EXPECT_EQ(subtitleOf(concession), "Bob concedes, Ann wins");
    auto* mine = concession->findChild<QLineEdit*>(QStringLiteral("concessionPlayerScore"));
    auto* theirs = concession->findChild<QLineEdit*>(QStringLiteral("concessionOpponentScore"));
    auto* message = concession->findChild<QLabel*>(QStringLiteral("concessionMessage"));
    auto* confirm = concession->findChild<QPushButton*>(QStringLiteral("sheetDone:Confirm Ann wins"));
    ASSERT_TRUE(mine && theirs && message && confirm);
    EXPECT_EQ(mine->text(), QString::number(annTotal));
    struct Entry {
        const char* mine;
        const char* theirs;
        const char* message;
    };
    // Each row types both scores and expects a message, where none means that the sheet can be
    // confirmed. Twenty nines do not fit a 64-bit integer and count as no score; equal scores are
    // not enough for a win; the spaces around 41 are ignored.
    const Entry entries[] = {
        {"", "10", "Enter a final score for both players."},
        {"99999999999999999999", "10", "Enter a final score for both players."},
        {"-1", "10", "Scores cannot be negative."},
        {"10", "10", "Ann wins by concession, so their score must be higher."},
        {" 41 ", "10", ""},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.mine);
        mine->setText(QString::fromUtf8(e.mine));
        theirs->setText(QString::fromUtf8(e.theirs));
        EXPECT_EQ(message->text(), QString::fromUtf8(e.message));
        EXPECT_EQ(confirm->isEnabled(), *e.message == '\0');
    }
    // The last row left 41 and 10 in the fields, and these are what is recorded. The winner's 41
    // is an override and need not equal the points played.
    confirm->click();
    ASSERT_TRUE(test::waitUntil([&] { return !controller->hasActiveGame(); }, 5s));
    ASSERT_EQ(archive->games.size(), 1u);
    const GameScoreState& recorded = archive->games.front();
    EXPECT_EQ(recorded.concededBy, 1);
    EXPECT_EQ(recorded.player.finalScoreOverride, 41);
    EXPECT_EQ(recorded.opponent.finalScoreOverride, 10);
    EXPECT_NE(shown<QLabel>(QStringLiteral("noActiveGame")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("noActiveGame"))->text(), "No active game.");
}

// 48 secondary points show capped; an override shows plain sums and becomes the hero total.
TEST_F(GameTrackingScreenTest, SummaryAndGridShowTheCapUnlessOverridden) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.approachPending = g.opponent.approachPending = false;
    // The array is counted from 0, so this is round 1. 15 + 15 + 18 = 48 goes over the secondary
    // limit of 45; with no other points the capped total is 45 as well.
    g.player.rounds[0].secondary = 15;
    g.player.rounds[1].secondary = 15;
    g.player.rounds[2].secondary = 18;
    controller->adoptGame(g);
    openScreen();
    struct Case {
        std::optional<std::int64_t> override_;
        const char* secondary;
        bool note;
        const char* hero;
    };
    // Without an override the line reads 45* with a note on the cap. With the override of 30 the
    // plain sum 48 is shown without the note, and 30 is the total however the rounds add up.
    const Case cases[] = {{std::nullopt, "45*", true, "45"}, {30, "48", false, "30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary);
        GameScoreState now = game();
        now.player.finalScoreOverride = c.override_;
        controller->adoptGame(now);
        processEvents(10);
        QWidget* card = shown(QStringLiteral("summary:player"));
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(shown<QLabel>(QStringLiteral("summaryLine"), card)->text().endsWith(QStringLiteral("Secondary ") + c.secondary));
        EXPECT_EQ(shown(QStringLiteral("summaryCapNote"), card) != nullptr, c.note);
        EXPECT_EQ(shown<QLabel>(QStringLiteral("heroTotal"), card)->text(), c.hero);
        // A separate grid, built from the same state, has to show the same values as the screen's
        // summary card. It lives on the stack and goes away before the next case.
        ScoreboardGrid grid(game());
        EXPECT_EQ(grid.findChild<QLabel*>(QStringLiteral("totalSecondary:player"))->text(), c.secondary);
        EXPECT_EQ(grid.findChild<QLabel*>(QStringLiteral("scoreboardCapNote")) != nullptr, c.note);
        EXPECT_EQ(grid.findChild<QLabel*>(QStringLiteral("totalVp:player"))->text(), c.hero);
    }
    // Equal totals offer the draw.
    GameScoreState even = game();
    // Overrides decide the totals compared here: 7 against 7 is a draw although the player's
    // rounds hold 48.
    even.player.finalScoreOverride = 7;
    even.opponent.finalScoreOverride = 7;
    controller->adoptGame(even);
    ASSERT_TRUE(click(QStringLiteral("actionEndGame")));
    MessageDialog* end = dialog();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("endGameChoice:0"), end)->text(), "End game (draw)");
    end->press(QStringLiteral("Cancel"));
}

// The end dialog names the leader and the two sides in order; a cancelled final-score sheet
// changes nothing; confirming the winner records the scores as they stand.
TEST_F(GameTrackingScreenTest, TheEndDialogNamesTheWinnerAndRecordsTheScoresAsTheyStand) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.rounds[0].primary = 12;
    g.opponent.rounds[0].primary = 5;
    controller->adoptGame(g);
    openScreen();
    // A copy, not a reference, as it is compared after the sheet was cancelled and again after the
    // game has left the controller.
    const GameScoreState before = game();
    ASSERT_TRUE(click(QStringLiteral("actionEndGame")));
    MessageDialog* end = dialog();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->windowTitle(), "End game?");
    // Choice 0 follows the totals: Ann leads by 12 to 5, so it confirms Ann. The others do not
    // depend on the leader: 1 enters scores, 2 is the player conceding and 3 the opponent.
    const std::pair<const char*, const char*> buttons[] = {
        {"endGameChoice:0", "Confirm Ann wins"}, {"endGameChoice:1", "Enter final scores"}, {"endGameChoice:2", "Ann concedes"}, {"endGameChoice:3", "Bob concedes"}};
    for (const auto& [name, label] : buttons) {
        SCOPED_TRACE(name);
        auto* b = shown<QPushButton>(QString::fromLatin1(name), end);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(label));
    }
    ASSERT_TRUE(click(QStringLiteral("endGameChoice:1"), end));
    GameSheet* scores = sheet(QStringLiteral("Final scores"));
    ASSERT_NE(scores, nullptr);
    EXPECT_EQ(subtitleOf(scores), "Ann vs Bob");
    ASSERT_TRUE(click(QStringLiteral("sheetCancel"), scores));
    processEvents(20);
    ASSERT_TRUE(controller->hasActiveGame());
    EXPECT_EQ(game(), before) << "cancelling changes nothing";
    EXPECT_TRUE(archive->games.empty());

    ASSERT_TRUE(click(QStringLiteral("actionEndGame")));
    end = dialog();
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(click(QStringLiteral("endGameChoice:0"), end));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->hasActiveGame(); }, 5s));
    ASSERT_EQ(archive->games.size(), 1u);
    EXPECT_EQ(archive->games.front().player.totalScore(), before.player.totalScore());
    EXPECT_EQ(archive->games.front().opponent.totalScore(), before.opponent.totalScore());
    // Confirming the leader leaves both optional fields unset. They are for typed final scores and
    // for a concession; here the totals come from the rounds.
    EXPECT_FALSE(archive->games.front().player.finalScoreOverride.has_value());
    EXPECT_FALSE(archive->games.front().concededBy.has_value());
}

// A mirror match carries one name on both sides: every choice and the concession sheet say
// which side they mean.
TEST_F(GameTrackingScreenTest, AMirrorMatchTellsTheSidesApartAtTheEnd) {
    GameSetup setup;
    setup.listId = "list-a";
    setup.opponentKey = "list:list-b";
    setup.name = "Alpha vs Alpha";
    setup.player.label = "Alpha";
    setup.opponent.label = "Alpha";
    controller->startGame(setup);
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.approachPending = g.opponent.approachPending = false;
    // The opponent leads by 9 to 0, so choice 0 names the opponent's side. The choice that enters
    // final scores names no side and is not in the table below.
    g.opponent.rounds[0].primary = 9;
    controller->adoptGame(g);
    openScreen();
    ASSERT_TRUE(click(QStringLiteral("actionEndGame")));
    MessageDialog* end = dialog();
    ASSERT_NE(end, nullptr);
    const std::pair<const char*, const char*> buttons[] = {{"endGameChoice:0", "Confirm Alpha (opponent) wins"},
                                                           {"endGameChoice:2", "Alpha (you) concedes"},
                                                           {"endGameChoice:3", "Alpha (opponent) concedes"}};
    for (const auto& [name, label] : buttons) {
        SCOPED_TRACE(name);
        auto* b = shown<QPushButton>(QString::fromLatin1(name), end);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(label));
    }
    test::saveShot(end, QStringLiteral("mirror_end_dialog"));
    ASSERT_TRUE(click(QStringLiteral("endGameChoice:2"), end));
    GameSheet* concession = sheet(QStringLiteral("Confirm concession"));
    ASSERT_NE(concession, nullptr);
    EXPECT_EQ(subtitleOf(concession), "Alpha (you) concedes, Alpha (opponent) wins");
    EXPECT_NE(concession->findChild<QPushButton*>(QStringLiteral("sheetDone:Confirm Alpha (opponent) wins")), nullptr);
    auto* mine = concession->findChild<QLineEdit*>(QStringLiteral("concessionPlayerScore"));
    auto* theirs = concession->findChild<QLineEdit*>(QStringLiteral("concessionOpponentScore"));
    ASSERT_TRUE(mine && theirs);
    // The player concedes, so the opponent must have more. 20 against 5 is the wrong way round and
    // brings the message, with the side named since both are called Alpha.
    mine->setText(QStringLiteral("20"));
    theirs->setText(QStringLiteral("5"));
    EXPECT_EQ(concession->findChild<QLabel*>(QStringLiteral("concessionMessage"))->text(),
              "Alpha (opponent) wins by concession, so their score must be higher.");
    test::saveShot(window_.get(), QStringLiteral("mirror_concession_sheet"));
    ASSERT_TRUE(click(QStringLiteral("sheetCancel"), concession));
}

// A game ended elsewhere (the host saved and ended a live game) takes its page away, back to
// where the player came from; one ended here stays to show that it has ended.
TEST_F(GameTrackingScreenTest, AGameEndedElsewhereLeavesItsPage) {
    startGame();
    // The page may be deleted with the game, and the QPointer turns null then instead of dangling.
    QPointer<GameTrackingScreen> screen = openScreen();
    Navigator* nav = root_->rootNavigator();
    ASSERT_TRUE(nav->isTop(Navigator::pageOf(screen)));
    // The game is ended on the controller directly, with no action on the screen; that is what
    // makes it count as ended elsewhere.
    test::waitFor(controller->archiveAndEndGame(QDateTime::currentDateTime()));
    processEvents(50);
    // Either the page is already deleted or it is no longer on top. The null test comes first, so
    // pageOf() only gets a live screen.
    EXPECT_TRUE(screen.isNull() || !nav->isTop(Navigator::pageOf(screen))) << "the empty page was left";
    EXPECT_EQ(shown<QLabel>(QStringLiteral("noActiveGame")), nullptr);
}

// A record of 6 in round 2 is not offered for a round that already holds 12 (budget 3).
TEST_F(GameTrackingScreenTest, ScoreboardCorrectionsKeepTheRoundBudget) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    SecondaryCardEntry card;
    card.missionId = "b";
    card.name = "Behind Lines";
    card.status = SecondaryCardStatus::scored;
    card.roundResolved = 2;
    card.scoredVp = 6;
    // The 6 points are written in two places that belong together: as the card's score in round 2
    // and as that round's secondary total.
    card.roundScores = {{2, 6}};
    g.opponent.secondaries = {card};
    g.opponent.rounds[1].secondary = 6;
    // Index 3 is round 4. It holds 12 of a round's 15, which leaves 3, so the 6-point record does
    // not fit.
    g.opponent.rounds[3].secondary = 12;
    controller->adoptGame(g);
    // The grid is a window of its own here, so the record button is looked up in the grid. The
    // sheet it opens is found under the root like any other.
    ScoreboardGrid grid(game());
    grid.show();
    grid.setExpanded(2, true);
    auto* record = grid.findChild<QPushButton*>(QStringLiteral("secondaryRecord:opponent:2:b"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->text(), "Behind Lines: 6");
    record->click();
    GameSheet* edit = sheet(QStringLiteral("Edit secondary \u00B7 Round 2"));
    ASSERT_NE(edit, nullptr);
    auto chip = [&](int r) { return edit->findChild<QPushButton*>(QStringLiteral("roundChip:%1").arg(r)); };
    EXPECT_TRUE(chip(2)->isEnabled());
    EXPECT_FALSE(chip(4)->isEnabled()) << "round 4 holds 12: budget 3 is below 6";
    EXPECT_TRUE(chip(5)->isEnabled());
    chip(5)->click();
    ASSERT_TRUE(click(QStringLiteral("sheetDone:Confirm"), edit));
    // A correction moves the points and does not copy them: round 5 gains the 6 that round 2
    // loses.
    EXPECT_EQ(game().opponent.roundFor(5).secondary, 6);
    EXPECT_EQ(game().opponent.roundFor(2).secondary, 0);
    EXPECT_TRUE(grid.isExpanded(2)) << "the row keeps its state";
}

TEST_F(GameTrackingScreenTest, WithTheLiveLockTheOpponentSideOffersNoControl) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.approachPending = g.opponent.approachPending = false;
    controller->adoptGame(g);
    controller->liveLocked().set(true);
    openScreen();
    QWidget* cp = shown(QStringLiteral("cpStepper:opponent"));
    ASSERT_NE(cp, nullptr);
    // The lock shows in two ways: the opponent's command point buttons stay but are disabled,
    // while the draw and primary scoring buttons are not offered at all.
    EXPECT_FALSE(cp->findChild<QPushButton*>(QStringLiteral("stepperDecrement"))->isEnabled());
    EXPECT_FALSE(cp->findChild<QPushButton*>(QStringLiteral("stepperIncrement"))->isEnabled());
    QWidget* theirs = shown(QStringLiteral("secondaries:opponent"));
    EXPECT_EQ(theirs->findChild<QPushButton*>(QStringLiteral("drawCard")), nullptr);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("emptyHand"), theirs)->text(), "No cards in hand.");
    EXPECT_EQ(shown(QStringLiteral("scorePrimary"), shown(QStringLiteral("primary_opp"))), nullptr);
    EXPECT_NE(shown(QStringLiteral("scorePrimary"), shown(QStringLiteral("primary_you"))), nullptr) << "the player's side is unaffected";
    EXPECT_NE(shown(QStringLiteral("drawCard"), shown(QStringLiteral("secondaries:player"))), nullptr);
}

// Without a primary mission the panel says what is truly missing: the mission tables (offline),
// one side's disposition, or a disposition the tables do not know. Names match whatever their
// case and spacing.
TEST_F(GameTrackingScreenTest, ThePrimaryHintSaysWhatIsMissing) {
    struct Case {
        const char* name;
        bool tables;
        const char* mine;
        const char* theirs;
        const char* hint;  // null: both missions shown
        bool retry;
    };
    // A missing disposition is reported ahead of missing tables: "not mine" runs without tables
    // and still gets the disposition hint and no retry. Retry is offered only where loading again
    // can help.
    const Case cases[] = {
        {"both known", true, "Assault", "Hold", nullptr, false},
        {"spelt otherwise", true, " assault", "HOLD ", nullptr, false},
        {"no tables", false, "Assault", "Hold",
         "Primary mission data unavailable. Primary points can still be entered on the scoreboard; retry once you are online "
         "to see the missions.",
         true},
        {"neither", true, "", "", "Both players need a force disposition to resolve the primary missions.", false},
        {"not mine", false, "", "Hold", "Your list has no force disposition, so the primary missions cannot be resolved.", false},
        {"not theirs", true, "Assault", "", "Your opponent has no force disposition, so the primary missions cannot be resolved.", false},
        {"unknown", true, "Assault", "Skirmish", "No primary mission is known for the force disposition Skirmish.", false},
    };
    startGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameScoreState g = game();
        g.player.disposition = c.mine;
        g.opponent.disposition = c.theirs;
        auto* panel = new GameTrackingPanel(g, false, Future<PrimaryMissionData>::ready(c.tables ? primaryFixture() : PrimaryMissionData{}),
                                            Future<SecondaryMissionData>::ready(secondaryFixture()), root_);
        panel->resize(800, 900);
        panel->show();
        processEvents(10);
        auto* hint = panel->findChild<QLabel*>(QStringLiteral("primaryHint"));
        if (c.hint) {
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->text().toStdString(), c.hint);
            EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("primary_you")), nullptr);
        } else {
            // The streamed text is evaluated only when the check fails, so a null hint is not
            // dereferenced.
            EXPECT_EQ(hint, nullptr) << hint->text().toStdString();
            EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("primary_you")), nullptr);
            EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("primary_opp")), nullptr);
        }
        EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("primaryRetry")) != nullptr, c.retry);
        if (std::string(c.name) == "no tables") test::saveShot(panel, QStringLiteral("primary_without_tables"));
        // The panel is a child of the root and would otherwise stay there beside the next case's
        // panel.
        delete panel;
    }
}

// Two panels on one game in deployment: the peer's start request is asked once.
TEST_F(GameTrackingScreenTest, APeersStartRequestIsAskedOnceForTwoPanels) {
    startGame();
    GameScoreState g = game();
    // Every choice of the deployment is settled and the peer has confirmed, so what is left is
    // this player's answer.
    g.player.approachPending = g.opponent.approachPending = false;
    g.playerDeployedFirst = true;
    g.playerWentFirst = false;
    g.opponentStartConfirmed = true;
    controller->adoptGame(g);
    controller->liveLocked().set(true);
    auto primary = Future<PrimaryMissionData>::ready(primaryFixture());
    auto secondaryLoad = Future<SecondaryMissionData>::ready(secondaryFixture());
    auto* first = new GameTrackingPanel(game(), false, primary, secondaryLoad, root_);
    auto* second = new GameTrackingPanel(game(), true, primary, secondaryLoad, root_);
    first->show();
    second->show();
    // The extra rebuilds give each panel another chance to ask while the flag is still set; both
    // look at one game, and the request must still come up once.
    first->rebuild();
    second->rebuild();
    processEvents(30);
    int asked = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<MessageDialog*>(w); d && d->isVisible() && d->windowTitle() == "Start game?") ++asked;
    EXPECT_EQ(asked, 1);
    MessageDialog* request = dialog();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->messageLabel()->text().startsWith("Your opponent is ready to start. Check the settings and confirm."));
    ASSERT_TRUE(request->press(QStringLiteral("Go Back")));
    processEvents(20);
    EXPECT_FALSE(game().opponentStartConfirmed) << "going back declines the request";
    delete first;
    delete second;
}

// An edit builds again only the sections it changed: the log keeps its rows, and Tab still runs
// through the sections in screen order afterwards.
TEST_F(GameTrackingScreenTest, AnEditRebuildsOnlyTheSectionsItChanged) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.approachPending = g.opponent.approachPending = false;
    g.playerWentFirst = true;
    controller->adoptGame(g);
    controller->recordStratagemUse(1, false, "Fire Overwatch", "ref-1");
    openScreen();
    // Rows are matched by event id and not by position, so the answer does not depend on the order
    // in which the log lists them.
    auto logRow = [&](std::size_t index) -> QWidget* {
        for (QWidget* row : root_->findChildren<QWidget*>(QStringLiteral("battleLogRow")))
            if (row->property("eventId").toString() == QString::fromStdString(game().events.at(index).id)) return row;
        return nullptr;
    };
    // A QPointer turns null when its widget is deleted. Null after an edit thus means that the
    // section was built again, and non-null that the old widget is still in use.
    QPointer<QWidget> row = logRow(0);
    QPointer<QWidget> turn = shown(QStringLiteral("turnStepper"));
    QPointer<QWidget> summary = shown(QStringLiteral("summary:player"));
    QPointer<QWidget> cp = shown(QStringLiteral("cpStepper:player"));
    ASSERT_TRUE(row && turn && summary && cp);

    controller->setRoundPrimary(false, 1, 7);
    // Replaced widgets may wait for a deferred delete, so the pointers are telling only after
    // this.
    test::settleDeletes();
    EXPECT_TRUE(summary.isNull()) << "the summary shows the new total";
    EXPECT_EQ(shown<QLabel>(QStringLiteral("heroTotal"), shown(QStringLiteral("summary:player")))->text(), "7");
    EXPECT_FALSE(row.isNull()) << "the log did not change";
    EXPECT_FALSE(turn.isNull());
    EXPECT_FALSE(cp.isNull());

    // The point goes to the player and the stratagem to the opponent: the player's command point
    // section changes, and the log gets a second entry at index 1.
    controller->gainExtraCp(false);
    controller->recordStratagemUse(1, true, "Go to Ground", "ref-2");
    test::settleDeletes();
    EXPECT_TRUE(cp.isNull()) << "the command points changed";
    EXPECT_FALSE(row.isNull()) << "a new entry leaves the others' rows";
    ASSERT_NE(logRow(1), nullptr);
    EXPECT_EQ(logRow(1)->findChild<QLabel*>(QStringLiteral("battleLogLine"))->text(), "Go to Ground, 1 CP");

    // Tab from the turn stepper: the command points (built again last) come next, in order.
    auto nextStop = [](QWidget* from) {
        // The focus chain is a ring, so the walk ends when it is back at `from`. Widgets that
        // cannot take Tab, are hidden or are disabled are stepped over.
        for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    QWidget* afterTurn = nextStop(shown(QStringLiteral("turnStepper")));
    EXPECT_EQ(afterTurn, shown(QStringLiteral("cpStepper:player")));
    ASSERT_NE(afterTurn, nullptr);
    EXPECT_EQ(nextStop(afterTurn), shown(QStringLiteral("cpStepper:opponent")));
}

// The sheets rise over the screen they were opened from (its tab's page area), not over the
// whole window; the root still counts them as open, so Escape and back close them first.
TEST_F(GameTrackingScreenTest, SheetsOpenOverTheScreenTheyWereOpenedFrom) {
    startGame();
    GameScoreState g = game();
    g.inDeployment = false;
    g.player.approachPending = g.opponent.approachPending = false;
    controller->adoptGame(g);
    // The qualified name reaches the method of the base fixture, which the `controller` member of
    // this fixture hides.
    ShellFixture::controller()->setIndex(2);  // Play
    Navigator* playTab = tab(3);
    ASSERT_NE(playTab, nullptr);
    auto* screen = new GameTrackingScreen;
    (void)playTab->push(screen, RouteSettings{QStringLiteral("/game-tracking"), {}});
    processEvents(20);
    struct Case {
        const char* name;
        std::function<void()> open;
        QString title;
    };
    const Case cases[] = {
        {"a card sheet of the panel", [&] { ASSERT_TRUE(clickIn(QStringLiteral("secondaries:player"), QStringLiteral("recordDraw"))); },
         QStringLiteral("Record draw")},
        {"the stepper of the scoreboard beside it", [&] { ASSERT_TRUE(click(QStringLiteral("primaryCell:player:1"))); },
         QStringLiteral("Primary \u00B7 Round 1")},
        {"the screen's own notes sheet", [&] { screen->findChild<QMenu*>()->actions().at(1)->trigger(); }, QStringLiteral("Match notes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        GameSheet* opened = sheet(c.title);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->sheet()->parentWidget(), playTab) << "over the tab's pages";
        EXPECT_TRUE(root_->isBottomSheetOpen());
        // The key event is sent straight to the sheet, so the test does not depend on which window
        // has the keyboard focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(opened, &escape);
        processEvents();
        EXPECT_EQ(sheet(c.title), nullptr) << "Escape dismisses";
        EXPECT_FALSE(root_->isBottomSheetOpen());
    }
}

// Pictures of the deployment view, battle view and scoreboard at 1280 (side by side) and 800
// (stacked) wide, written only when TALLYHORN_SCREENSHOT_DIR names a folder (run under Xvfb).
TEST_F(GameTrackingScreenTest, ScreenshotsWhenAsked) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set TALLYHORN_SCREENSHOT_DIR to write the screenshots";
    startGame();
    openScreen();
    auto snap = [&](const QString& name) {
        // A failed save ends only this lambda and not the test, so the later pictures are still
        // tried.
        processEvents(100);
        ASSERT_TRUE(window_->grab().save(folder + "/" + name + ".png"));
    };
    for (int width : {1280, 800}) {
        resizeWindow(width, 900);
        GameScoreState g = game();
        // The copy comes from the game as the last width left it, in battle, so the second pass
        // has to put deployment back.
        g.inDeployment = true;
        g.player.approachPending = false;
        g.player.approach = SecondaryApproach::fixed;
        g.playerDeployedFirst = false;
        controller->adoptGame(g);
        snap(QStringLiteral("deployment_%1").arg(width));
        g.inDeployment = false;
        g.player.approachPending = g.opponent.approachPending = false;
        g.player.approach = SecondaryApproach::tactical;
        g.playerWentFirst = true;
        g.player.rounds[0].primary = 10;
        g.opponent.rounds[0].secondary = 8;
        g.opponent.rounds[2].secondary = 10;  // round 3 has no room for the 8 of round 1
        SecondaryCardEntry card;
        card.missionId = "a";
        card.name = "Assassinate";
        card.roundDrawn = 1;
        card.scoredVp = 8;
        card.roundScores = {{1, 8}};
        g.opponent.secondaries = {card};
        // The opponent's list holds its own copy of the card, so the variable can be changed and
        // used for the player.
        card.missionId = "b";
        card.name = "Behind Lines";
        card.scoredVp.reset();
        card.roundScores.clear();
        g.player.secondaries = {card};
        controller->adoptGame(g);
        controller->recordStratagemUse(1, false, "Fire Overwatch", "ref-1");
        controller->recordStratagemUse(2, true, "Heroic Intervention", "ref-2");
        snap(QStringLiteral("battle_%1").arg(width));
    }
    auto* scoreboard = new GameScoreboardScreen;
    (void)root_->rootNavigator()->push(scoreboard, RouteSettings{QStringLiteral("/game-scoreboard"), {}});
    for (int width : {1280, 800}) {
        resizeWindow(width, 900);
        snap(QStringLiteral("scoreboard_%1").arg(width));
    }
    // A sheet with its round chips: one enabled, one selected, one disabled by the budget.
    // By name: the grid has no meta-object of its own, so a typed search would match any frame.
    auto* grid = static_cast<ScoreboardGrid*>(scoreboard->findChild<QWidget*>(QStringLiteral("scoreboardGrid")));
    ASSERT_NE(grid, nullptr);
    // The window is still 800 wide from the loop above, which gives the last picture its name.
    grid->setExpanded(1, true);
    ASSERT_TRUE(click(QStringLiteral("secondaryRecord:opponent:1:a")));
    snap(QStringLiteral("sheet_800"));
}

}  // namespace
}  // namespace tallyhorn
