#pragma once

#include <QtCore/QDateTime>

#include <string>
#include <vector>

#include "core/games/game_score_state.h"

namespace tallyhorn {

// Where finished games go: the match history registers its implementation in the service
// registry under this type. Without one a game ends unrecorded.
class MatchArchive {
public:
    virtual ~MatchArchive() = default;
    // Records a finished game with the time it was completed.
    virtual void addGame(const GameScoreState& game, const QDateTime& completedAt) = 0;
    // The tags used in recorded games, offered when tagging a new one.
    virtual std::vector<std::string> knownTags() const = 0;

    // The registered archive, or null.
    static MatchArchive* registered();
};

}  // namespace tallyhorn
