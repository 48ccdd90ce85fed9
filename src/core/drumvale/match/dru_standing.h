#pragma once

#include "core/drumvale/match/dru_match.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tallyhorn {

// The linked player's ranked standing in the companion game.
struct DruStanding {
    std::optional<double> glickoRating;
    std::optional<std::string> leagueTier;
    std::optional<std::string> peakTier;
    std::optional<std::int64_t> rankedMatchesPlayed;
    std::optional<std::string> equippedTitle;

    // Nothing when the value is not an object or has neither a rating nor a league tier.
    static std::optional<DruStanding> fromAccount(const DruJson& value);
    // Every key, nulls included; `fromAccount` reads it back.
    DruJson toJson() const;
    bool operator==(const DruStanding&) const = default;
};

}  // namespace tallyhorn
