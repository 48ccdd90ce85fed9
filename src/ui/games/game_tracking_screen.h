#pragma once

#include <QtCore/QPointer>

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/games/game_score_state.h"
#include "core/gamedata/reference_records.h"

#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class GameTrackingController;
class GameTrackingPanel;
class SplitPaneController;

// Whether a mission layout can be shown for a game, and showing it or letting the player pick
// one. A stored layout opens view-only; otherwise the matchup's layouts open in the pick sheet.
class MatchLayoutViewer {
public:
    static Future<bool> available(GameScoreState game);
    static Future<void> open(QWidget* context, GameScoreState game);
};

// The page of "/game-tracking": the panel of the game in progress and, in a wide window, the
// scoreboard beside it; the app bar carries layout, scoreboard, live game, end game and more.
class GameTrackingScreen : public Page {
public:
    explicit GameTrackingScreen(QWidget* parent = nullptr);
    ~GameTrackingScreen() override;

    GameTrackingPanel* panel() const;

    // Where the mission tables come from (tests); unset: the 11th-edition reference.
    using PrimaryLoad = std::function<Future<PrimaryMissionData>()>;
    using SecondaryLoad = std::function<Future<SecondaryMissionData>()>;
    static void setMissionLoads(PrimaryLoad primary, SecondaryLoad secondary);
    bool layoutAvailable() const { return layoutAvailable_; }

    // The end-of-game steps (the "End game" action runs the first).
    Future<void> confirmEndGame();
    Future<void> concede(std::int64_t concededBy);
    Future<void> enterFinalScores();
    Future<void> archiveAndEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshActions();
    void refreshLayoutAvailable();
    QWidget* gameBody(const GameScoreState& game);
    // Steps back from a game that ended elsewhere, once it is no longer shown.
    void leaveEndedGame();

    GameTrackingController* controller_;
    Future<PrimaryMissionData> primary_;
    Future<SecondaryMissionData> secondary_;
    bool layoutAvailable_ = false;
    int layoutRequest_ = 0;
    SplitPaneController* pane_;
    QVBoxLayout* host_;
    QPointer<QWidget> content_;
    QPointer<QWidget> panel_;  // the GameTrackingPanel shown
    std::string shownMatchId_;
    bool endingHere_ = false;  // this screen's own end-of-game run is under way
    bool wide_ = false;
    QToolButton* layoutAction_;
    QToolButton* scoreboardAction_;
    QWidget* toggle_;
    QToolButton* liveAction_;
    QToolButton* endAction_;
    QToolButton* moreAction_;
};

// The page of "/game-scoreboard": the scoreboard grid of the game in progress.
class GameScoreboardScreen : public Page {
public:
    explicit GameScoreboardScreen(QWidget* parent = nullptr);

private:
    void rebuild();

    QVBoxLayout* host_;
    QPointer<QWidget> content_;
};

// Views of the game in progress that follow it as it changes ("No active game." without one):
// the scrollable scoreboard grid, and the scrollable tracking panel (the list view's panes).
QWidget* makeActiveScoreboard();
QWidget* makeActiveTrackingPanel(bool showLayoutButton);

// Registers the screens of "/game-tracking" and "/game-scoreboard".
void registerGameTrackingScreens();

}  // namespace tallyhorn
