#pragma once

#include "core/gamedata/game_profiles.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// Groups installed game systems by game for the home screen's game filter.
class InstalledGames {
public:
    // The distinct games of the ids, in order of first appearance, Warhammer 40,000 first.
    static std::vector<GameProfile> games(const std::vector<std::optional<std::string>>& systemIds);
    // The filter in force: `filter` when there is more than one game and one has that key.
    static std::string effectiveFilter(const std::string& filter, const std::vector<GameProfile>& games);
    static bool passes(const std::string& systemId, const std::string& filter);
};

}  // namespace tallyhorn
