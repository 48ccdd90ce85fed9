#pragma once

// Which of the user's Drumvale lists played each match: by the server force the user fielded
// when exactly one list is tied to it, else by a remembered attribution whose list still lives,
// else by content when exactly one list holds the same force as the game recorded.

#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_tie.h"
#include "core/drumvale/match/dru_match.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace tallyhorn {

// One list as the attribution sees it.
struct DruListForce {
    std::string id;
    std::optional<DruForcePayload> payload;  // none when the list cannot be a force
    std::optional<DruForceTie> tie;
};

namespace DruListMatches {

// Match id to list id, for the attributed matches only. `pins` are earlier attributions.
std::map<std::string, std::string> attribute(const std::string& accountId, std::span<const DruListForce> lists,
                                             std::span<const DruMatch> matches,
                                             const std::map<std::string, std::string>& pins);

// The force the game recorded and the list's force hold the same faction, subfaction and units
// (in any order; loadouts count only when the game recorded any).
bool sameForce(const DruForceSnapshot& snapshot, const DruForcePayload& payload);

}  // namespace DruListMatches

}  // namespace tallyhorn
