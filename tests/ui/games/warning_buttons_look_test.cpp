// The dialogs whose warning and confirming buttons (a red "Leave" or "Delete", an amber "End &
// start new", an accent "Done") and side texts carry colours of their own, read in the shown
// dialog in each palette: opened in it, and after a switch with the dialog open. A colour fixed in
// the code, or taken from the palette once when the dialog was built, fails one of the two.
#include "app/base/service_registry.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/match_history_service.h"
#include "app/games/opponent_list_store.h"
#include "core/games/match_fixtures.h"
#include "core/games/live_records.h"
#include "core/roster/army_list.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/games/live_lobby_dialogs.h"
#include "ui/support/palette_cases.h"
#include "ui/support/ui_async.h"
#include "ui/view/view_roster_screen.h"
#include "ui/widgets/editor_dialog.h"

#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

class WarningButtonsLookTest : public PaletteCaseTest {
protected:
    void SetUp() override {
        startWithList("Warning colours", {"Necron Warriors"});
        if (!program_ || HasFatalFailure()) return;
        games_ = ServiceRegistry::shared().find<GameTrackingController>();
        live_ = ServiceRegistry::shared().find<LiveGameService>();
        ASSERT_TRUE(games_ && live_);
        // A recorded game, for the match history's tile.
        auto* history = ServiceRegistry::shared().find<MatchHistoryService>();
        ASSERT_TRUE(history);
        GameScoreState game = gameWith(60, 45, false, "recorded");
        game.player.faction = "Necrons";
        game.opponent.faction = "Orks";
        awaitValue(history->addRecord(MatchRecord::fromGame(game, utc(2026, 3, 1))));
    }
    void TearDown() override {
        if (live_) live_->link.set(std::nullopt);
        PaletteCaseTest::TearDown();
    }
    // Another list's game left in progress.
    void otherGameInProgress() {
        if (games_->game()) return;
        GameSetup setup;
        setup.listId = "another-list";
        setup.opponentKey = "fac:Orks::Waaagh::Hold";
        setup.name = "Earlier vs Orks";
        setup.player.label = "Me";
        setup.opponent.label = "Orks";
        games_->startGame(setup);
    }

    // The tracking screen's action of that name, the screen opened from the Play tab when it is
    // not shown; it stays open between the palettes, as after a Cancel or a Close.
    QWidget* trackingAction(const QString& name) {
        otherGameInProgress();
        if (!p().visible<QWidget>(name)) {
            tab(2);
            auto opened = NavigationService::toNamed(QStringLiteral("/game-tracking"));
            if (opened) opened->detach();
        }
        QWidget* action = nullptr;
        p().settle([&] { return (action = p().visible<QWidget>(name)) != nullptr; }, 20s);
        return action;
    }

    // A button of the recorded game's tile on the Play tab's match history.
    QWidget* historyTileButton(const QString& name) {
        if (!p().visible<QWidget>(name)) tab(2);
        QWidget* button = nullptr;
        p().settle([&] { return (button = p().visible<QWidget>(name)) != nullptr; }, 20s);
        return button;
    }

    std::vector<Case> cases() {
        return {
            // A destructive question (its confirming answer drawn as a warning), asked as a
            // screen asks it.
            {"destructive_question",
             [this]() -> QWidget* {
                 EditorDialog::ask(QStringLiteral("destructiveQuestion"), QStringLiteral("Delete everything"),
                                   QStringLiteral("This cannot be undone."), QStringLiteral("Delete"), {}, true);
                 return waitShown(QStringLiteral("destructiveQuestion"));
             },
             cancelled(QStringLiteral("destructiveQuestion"))},
            // A guest's lobby as the join flow opens it once the code is accepted: the host, online,
            // has set the game up and asks for the guest's confirmation.
            {"guest_lobby",
             [this]() -> QWidget* {
                 live_->link.set(LiveLink{"ABCD", std::string(), false});
                 live_->peerUsername.set(std::string("Bob"));
                 live_->peerOnline.set(true);
                 live_->lobbySetup.set(nlohmann::ordered_json{{"k", "setup"}, {"step", "confirm"}, {"layout", "Hammer and Anvil"},
                                                              {"wtc", false}, {"isEvent", true}, {"hostBattleReady", true}});
                 GuestLobbyDialog::show(*live_, *games_).detach();
                 return waitShown(QStringLiteral("guestLobbyDialog"));
             },
             [this](QWidget* d) {
                 pressButton(d, QStringLiteral("Leave"));
                 waitGone(QStringLiteral("guestLobbyDialog"));
                 live_->link.set(std::nullopt);
                 live_->lobbySetup.set(std::nullopt);
             }},
            // The match history's Delete on a game's tile.
            {"delete_match",
             [this]() -> QWidget* {
                 QWidget* remove = historyTileButton(QStringLiteral("tileDelete"));
                 if (!remove) return nullptr;
                 EXPECT_TRUE(p().click(remove)) << p().lastInputProblem().toStdString();
                 return waitShown(QStringLiteral("deleteMatchDialog"));
             },
             cancelled(QStringLiteral("deleteMatchDialog"))},
            // A recorded game's editor and its round scores, from the tile's Edit: both end in
            // a filled confirming button drawn in the accent.
            {"match_editor",
             [this]() -> QWidget* {
                 QWidget* edit = historyTileButton(QStringLiteral("tileEdit"));
                 if (!edit) return nullptr;
                 EXPECT_TRUE(p().click(edit)) << p().lastInputProblem().toStdString();
                 return waitShown(QStringLiteral("matchEditorDialog"));
             },
             cancelled(QStringLiteral("matchEditorDialog"))},
            {"round_scores",
             [this]() -> QWidget* {
                 QWidget* edit = historyTileButton(QStringLiteral("tileEdit"));
                 if (!edit) return nullptr;
                 EXPECT_TRUE(p().click(edit)) << p().lastInputProblem().toStdString();
                 QWidget* editor = waitShown(QStringLiteral("matchEditorDialog"));
                 QWidget* rounds = editor ? editor->findChild<QWidget*>(QStringLiteral("roundScoresButton")) : nullptr;
                 if (!rounds) return nullptr;
                 EXPECT_TRUE(p().click(rounds)) << p().lastInputProblem().toStdString();
                 return waitShown(QStringLiteral("roundScoresDialog"));
             },
             [this](QWidget* d) {
                 pressButton(d, QStringLiteral("Cancel"));
                 waitGone(QStringLiteral("roundScoresDialog"));
                 if (QWidget* editor = shownWindow(QStringLiteral("matchEditorDialog"))) pressButton(editor, QStringLiteral("Cancel"));
                 waitGone(QStringLiteral("matchEditorDialog"));
             }},
            // The view's Track button while another game is in progress asks before ending it.
            {"replace_game",
             [this]() -> QWidget* {
                 otherGameInProgress();
                 // The view stays open between the palettes, as after a Cancel.
                 if (!view()) return nullptr;
                 QWidget* track = nullptr;
                 if (!p().settle([&] { return (track = p().visible<QWidget>(QStringLiteral("trackGameButton"))) != nullptr; }, 20s)) return nullptr;
                 EXPECT_TRUE(p().click(track)) << p().lastInputProblem().toStdString();
                 // Asked first whether to play that opponent again: yes.
                 QWidget* confirm = waitShown(QStringLiteral("confirmOpponentDialog"));
                 if (!confirm) return nullptr;
                 pressButton(confirm, QStringLiteral("Use Opponent"));
                 return waitShown(QStringLiteral("replaceGameDialog"));
             },
             cancelled(QStringLiteral("replaceGameDialog"))},
            // The tracking screen's End game question: a filled answer on the accent and
            // outlined ones in the warning hue.
            {"end_game",
             [this]() -> QWidget* {
                 QWidget* end = trackingAction(QStringLiteral("actionEndGame"));
                 if (!end) return nullptr;
                 EXPECT_TRUE(p().click(end)) << p().lastInputProblem().toStdString();
                 return waitShown(QStringLiteral("endGameDialog"));
             },
             cancelled(QStringLiteral("endGameDialog"))},
            // The live-game sheet of a linked game, from the tracking screen's live button; the
            // screen's live banner is read with it.
            {"live_sheet",
             [this]() -> QWidget* {
                 otherGameInProgress();
                 live_->link.set(LiveLink{"ABCD", games_->game()->matchId, false});
                 QWidget* action = trackingAction(QStringLiteral("actionLive"));
                 if (!action) return nullptr;
                 EXPECT_TRUE(p().click(action)) << p().lastInputProblem().toStdString();
                 return waitShown(QStringLiteral("liveGameSheet"));
             },
             closedBy(QStringLiteral("Close"), QStringLiteral("liveGameSheet")), {}, true},
        };
    }

    GameTrackingController* games_ = nullptr;
    LiveGameService* live_ = nullptr;
};

// The dialog of the case is opened in each palette and read; then, with it still open, the palette
// is switched to the next one and the dialog read again before it is closed and opened anew there.
// One case to a program: a switch costs more with every screen left open under the dialog.
TEST_P(WarningButtonsLookTest, EveryTextReadsOpenedInEachPaletteAndAfterASwitchWithTheDialogOpen) {
    readsInEachPalette(cases());
}

constexpr const char* kCaseNames[] = {"DestructiveQuestion", "GuestLobby", "DeleteMatch", "MatchEditor", "RoundScores",
                                      "ReplaceGame", "EndGame", "LiveSheet"};

INSTANTIATE_TEST_SUITE_P(Dialogs, WarningButtonsLookTest, ::testing::Range(0, static_cast<int>(std::size(kCaseNames))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kCaseNames[info.param]); });

}  // namespace
}  // namespace tallyhorn::test
