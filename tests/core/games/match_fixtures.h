#pragma once

// Small games for the match-history tests: totals set through the rounds (so caps and
// overrides stay visible), everything else at its fresh value unless a case changes it.

#include "core/games/match_record.h"

#include <cstdint>
#include <string>

namespace tallyhorn::test {

// A side whose total is `total`: primary points in round 1 up to the cap, the rest as secondary.
inline PlayerScore sideWithTotal(const std::string& label, std::int64_t total) {
    PlayerScore side = PlayerScore::fresh({label});
    if (total < 0) {
        side.finalScoreOverride = total;
        return side;
    }
    side.rounds[0].primary = std::min<std::int64_t>(total, 45);
    side.rounds[0].secondary = total - side.rounds[0].primary;
    if (side.rounds[0].secondary > 45) side.finalScoreOverride = total;
    return side;
}

inline GameScoreState gameWith(std::int64_t player, std::int64_t opponent, bool wtc = false,
                               const std::string& id = "m1") {
    GameScoreState g = GameScoreState::initial({.matchId = id,
                                                .name = "Game " + id,
                                                .player = sideWithTotal("Me", player),
                                                .opponent = sideWithTotal("Them", opponent),
                                                .wtcScoring = wtc});
    return g;
}

// A UTC time of the given day and time.
inline DateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0, int ms = 0, int us = 0) {
    DateTime t = DateTime::fromLocalFields(y, mo, d, h, mi, s, ms, us);
    t.isUtc = true;
    return t;
}

inline MatchRecord recordOf(GameScoreState g, DateTime completed) {
    return MatchRecord::fromGame(g, completed);
}

}  // namespace tallyhorn::test
