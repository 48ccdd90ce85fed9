#pragma once

// One finished game kept in the match history: the whole tracked game frozen at its end, with an
// id, a display name and two UTC time stamps. Result, totals and WTC points are computed from
// the game on every read, never kept beside it, so a stored record cannot contradict its game.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/games/game_score_state.h"
#include "core/util/date_time.h"

namespace tallyhorn {

enum class MatchResult { win, loss, draw };

// "win", "loss" or "draw": the form the record JSON carries.
std::string_view nameOf(MatchResult value);
// "MatchResult.win" and so on.
std::string textOf(MatchResult value);

// The same instant in UTC; a local wall-clock time is read in the process's time zone.
DateTime toUtc(const DateTime& time);
// The same instant as a local wall-clock time.
DateTime toLocal(const DateTime& time);

class MatchRecord {
public:
    // Both stamps are held in UTC; without an update time the completion time is used.
    MatchRecord(DateTime completedAt, GameScoreState game, std::string id, std::string name,
                std::optional<DateTime> updatedAt = std::nullopt);

    // A record of a game that has just ended: id and name from the game, updated when completed.
    static MatchRecord fromGame(const GameScoreState& game, const DateTime& completedAt);
    // Throws FormatError when "game" is missing or unreadable, or a text key holds another type.
    static MatchRecord fromJson(const nlohmann::ordered_json& json);
    // The record of a JSON text or a decoded object, or nothing for any failure.
    static std::optional<MatchRecord> tryDecode(std::string_view text);
    static std::optional<MatchRecord> tryDecode(const nlohmann::ordered_json& value);
    // The record as the invited opponent keeps it, seen from their seat.
    static MatchRecord mirrorForRecipient(const MatchRecord& record, const std::string& senderUserId,
                                          const std::string& senderUsername, const DateTime& nowUtc);

    nlohmann::ordered_json toJson() const;
    // The same match with an edited game, name and times.
    MatchRecord edited(const DateTime& completedAt, const GameScoreState& game, const std::string& name,
                       const DateTime& updatedAt) const;

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const GameScoreState& game() const { return game_; }
    const DateTime& completedAt() const { return completedAt_; }
    const DateTime& updatedAt() const { return updatedAt_; }

    std::int64_t playerTotal() const { return game_.player.totalScore(); }
    std::int64_t opponentTotal() const { return game_.opponent.totalScore(); }
    // WTC points of the player and of the opponent; they always add up to 20.
    std::pair<int, int> wtc() const;
    MatchResult resultFor(bool wtcScoring) const;
    MatchResult result() const { return resultFor(game_.wtcScoring); }
    std::string resultLabelFor(bool wtcScoring) const;
    std::string scoreLabel() const;
    std::string wtcLabel() const;
    bool isConceded() const { return game_.concededBy.has_value(); }

    bool operator==(const MatchRecord&) const = default;

private:
    std::string id_;
    std::string name_;
    GameScoreState game_;
    DateTime completedAt_;
    DateTime updatedAt_;
};

}  // namespace tallyhorn
