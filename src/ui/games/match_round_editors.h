#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/games/game_score_state.h"

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tallyhorn {

// The right-aligned "Cancel" and accent confirm button the match dialogs end with.
struct MatchDialogActions {
    QHBoxLayout* row = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
};
MatchDialogActions matchDialogActions(QWidget* parent, const QString& cancelName, const QString& confirmText,
                                      const QString& confirmName);

// The borderless, transparent scrolling body the match dialogs put their fields in: `column` is
// the body's layout, `scroll` goes into the dialog's layout.
struct MatchDialogScroll {
    QScrollArea* scroll = nullptr;
    QVBoxLayout* column = nullptr;
};
MatchDialogScroll matchDialogScroll(QWidget* parent, const QString& objectName);

// The frame both round editors share: a title, a scrolling content as wide as the window allows,
// "Cancel" and "Done". "Done" gives the working game back; "Cancel" and dismissal give nothing.
class MatchRoundDialog : public QDialog {
    Q_OBJECT
public:
    MatchRoundDialog(const QString& title, GameScoreState game, QWidget* parent = nullptr);

    const GameScoreState& game() const { return game_; }
    Future<std::optional<GameScoreState>> result() const { return result_.future(); }
    // Presses "Done" or "Cancel".
    void pressDone();
    void pressCancel();

protected:
    QVBoxLayout* content() const { return content_; }
    // Replaces one side of the working game with the change's result and redraws.
    void changeSide(bool isOpponent, const std::function<PlayerScore(const PlayerScore&)>& change);
    virtual void redraw() = 0;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void finish(std::optional<GameScoreState> game);

    GameScoreState game_;
    QVBoxLayout* content_;
    Promise<std::optional<GameScoreState>> result_;
    bool finished_ = false;
};

// "Edit round scores": the tracker's scoreboard on the working game, every cell editable.
class RoundScoresDialog : public MatchRoundDialog {
    Q_OBJECT
public:
    explicit RoundScoresDialog(GameScoreState game, QWidget* parent = nullptr);

private:
    void redraw() override;
    class ScoreboardGrid* grid_;
};

// "Edit command points": gained and spent command points of both sides per round, with totals.
class CommandPointsDialog : public MatchRoundDialog {
    Q_OBJECT
public:
    explicit CommandPointsDialog(GameScoreState game, QWidget* parent = nullptr);

    // What a tap on a cell does (tests drive it too): the stepper sheet for that value.
    Future<void> editCell(bool isOpponent, bool spent, std::int64_t round);

private:
    void redraw() override;
    QWidget* grid_ = nullptr;
};

// Open the editors over the window (or over the dialog `over`, which they stay above); each
// gives the edited game on "Done", else nothing.
Future<std::optional<GameScoreState>> editRoundScores(GameScoreState game, QWidget* over = nullptr);
Future<std::optional<GameScoreState>> editCommandPoints(GameScoreState game, QWidget* over = nullptr);

}  // namespace tallyhorn
