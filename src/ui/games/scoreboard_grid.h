#pragma once

#include <QtWidgets/QFrame>

#include "core/games/game_score_state.h"

#include <array>
#include <functional>

class QGridLayout;

namespace tallyhorn {

// Edits a scoreboard sends; an absent one goes to the game-tracking controller's operation of
// the same meaning on the active game.
struct ScoreboardCallbacks {
    std::function<void(bool isOpponent, std::int64_t round, std::int64_t value)> onSetPrimary;
    std::function<void(bool isOpponent, std::int64_t value)> onSetEndOfBattle;
    std::function<void(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round, std::int64_t value)> onEditSecondary;
    std::function<void(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round)> onReturnSecondary;
    std::function<void(bool isOpponent, const SecondaryCardEntry& card, std::int64_t from, std::int64_t to)> onMoveSecondary;
};

// The round-by-round table of both sides' points. Every correctable number (dotted accent
// underline) opens the score stepper sheet. Round rows expand to list the secondary records of
// the round and keep that state across `setGame`.
class ScoreboardGrid : public QFrame {
public:
    explicit ScoreboardGrid(const GameScoreState& game, ScoreboardCallbacks callbacks = {}, QWidget* parent = nullptr);

    void setGame(const GameScoreState& game);
    bool isExpanded(int round) const { return expanded_[static_cast<std::size_t>(round - 1)]; }
    void setExpanded(int round, bool expanded);

private:
    void rebuild();
    void editPrimary(bool isOpponent, std::int64_t round);
    void editEndOfBattle(bool isOpponent);
    void editSecondary(bool isOpponent, const SecondaryCardEntry& card, std::int64_t round);

    GameScoreState game_;
    ScoreboardCallbacks callbacks_;
    std::array<bool, 5> expanded_{};
    QWidget* content_ = nullptr;
};

}  // namespace tallyhorn
