#pragma once

// Pure functions that cut a shared game into the two sides that travel between the devices and
// merge what arrives back into this device's copy. Each device holds the game from its own seat:
// `player` is the local player, `opponent` the peer. Nothing here stores or sends anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/games/game_score_state.h"

namespace tallyhorn {

struct LiveTurn;

struct LiveGameMerge {
    // {"player", "events"} of the local player.
    static nlohmann::ordered_json sideOf(const GameScoreState& game);
    // {"player", "events"} of the peer as held here, its events written as the sender's own.
    static nlohmann::ordered_json theirSideOf(const GameScoreState& game);
    // A side record's "at" when it is an integer above 0, else 0.
    static std::int64_t sideAt(const nlohmann::ordered_json& record);

    // The peer's own side becomes the opponent; the peer's events are replaced as a whole.
    // Throws FormatError when the record cannot be read (the game is then left as it was).
    static GameScoreState applyRemoteSide(const GameScoreState& game, const nlohmann::ordered_json& record);
    // The local player's side as the peer edited it out of contact. Throws like applyRemoteSide.
    static GameScoreState applyOwnSide(const GameScoreState& game, const nlohmann::ordered_json& record);
    // Takes the peer's turn position; each newly visited turn grants the local player its
    // automatic command point at most once.
    static GameScoreState applyRemoteTurn(const GameScoreState& game, const LiveTurn& turn, bool isHost);
    // The peer's final state merged into the game: their side, the concession, and the peer's
    // final score override of the local player. Throws FormatError on an unreadable final state.
    static GameScoreState applyFinal(const GameScoreState& game, const nlohmann::ordered_json& finalGame);
    // Puts this device's list into its seat.
    static GameScoreState seatList(const GameScoreState& game, const std::vector<std::string>& detachments,
                                   const std::optional<std::string>& disposition, const std::optional<std::string>& faction,
                                   const std::string& label, const std::string& listId,
                                   const std::vector<UnitCount>& unitCounts);
    // The guest's copy of the host's new game. Throws FormatError on an unreadable seed.
    static GameScoreState guestGameFromSeed(const nlohmann::ordered_json& seed, const std::optional<std::string>& peerUserId,
                                            const std::optional<std::string>& peerUsername);

    // Sorted by turn (round * 2, +1 in the second half), stable within a turn.
    static std::vector<GameEvent> inTurnOrder(std::vector<GameEvent> events);
};

}  // namespace tallyhorn
