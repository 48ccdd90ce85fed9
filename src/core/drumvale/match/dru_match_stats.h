#pragma once

// Win-loss-tie tallies of the companion game's matches, overall, ranked, per faction and the
// rating over time.

#include "core/drumvale/match/dru_match.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

struct DruRecord {
    int wins = 0;
    int losses = 0;
    int ties = 0;

    // An abandoned match adds nothing.
    void add(DruMatchResult result);
    int games() const { return wins + losses + ties; }
    // Wins over all games, ties counted; nothing without games.
    std::optional<double> winRate() const;
    bool operator==(const DruRecord&) const = default;
};

struct DruRatingPoint {
    DateTime at;  // UTC
    double rating = 0;
};

struct DruMatchStats {
    // Faction name and its record, most played first (the rows of a table).
    using FactionTable = std::vector<std::pair<std::string, DruRecord>>;

    DruRecord overall;
    DruRecord ranked;
    int abandoned = 0;
    FactionTable byFaction;
    FactionTable byOpponentFaction;
    std::vector<DruRatingPoint> ratingTrend;  // oldest first

    static DruMatchStats of(std::span<const DruMatch> matches);
};

}  // namespace tallyhorn
