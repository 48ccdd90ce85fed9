#pragma once

#include "core/gamedata/game_profiles.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class InstalledDataIndex;

// Groups installed game systems by game for the home screen's game filter.
class InstalledGames {
public:
    // A game system as the filter meets it: an installed key, or a saved list's game-system id
    // and the installed key it is stored under (its game-system name).
    struct System {
        std::string id;
        std::string installedKey;
    };
    // The games of the filter as the installed data names them: each game system of a folder that
    // holds several is a game of its own, and a game without a profile of its own is named as its
    // installed game-system file names it. Otherwise as `games` (order, Warhammer 40,000 first).
    static std::vector<GameProfile> games(const std::vector<System>& systems, InstalledDataIndex& installed);
    // The game key a system files under in that filter.
    static std::string gameKeyOf(const System& system, InstalledDataIndex& installed);
    static bool passes(const System& system, const std::string& filter, InstalledDataIndex& installed);

    // The distinct games of the ids, in order of first appearance, Warhammer 40,000 first.
    static std::vector<GameProfile> games(const std::vector<std::optional<std::string>>& systemIds);
    // The filter in force: `filter` when there is more than one game and one has that key.
    static std::string effectiveFilter(const std::string& filter, const std::vector<GameProfile>& games);
    static bool passes(const std::string& systemId, const std::string& filter);
};

}  // namespace tallyhorn
