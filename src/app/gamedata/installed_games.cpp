#include "app/gamedata/installed_games.h"

#include <algorithm>

namespace tallyhorn {

std::vector<GameProfile> InstalledGames::games(const std::vector<std::optional<std::string>>& systemIds) {
    std::vector<GameProfile> result;
    for (const auto& id : systemIds) {
        GameProfile profile = GameProfiles::forSystemId(id.value_or(""));
        const bool known = std::any_of(result.begin(), result.end(),
                                       [&](const GameProfile& p) { return p.gameKey == profile.gameKey; });
        if (!known) result.push_back(std::move(profile));
    }
    auto wh40k = std::find_if(result.begin(), result.end(), [](const GameProfile& p) { return p.gameKey == "wh40k"; });
    if (wh40k != result.end()) std::rotate(result.begin(), wh40k, wh40k + 1);
    return result;
}

std::string InstalledGames::effectiveFilter(const std::string& filter, const std::vector<GameProfile>& games) {
    if (games.size() <= 1) return "";
    const bool present = std::any_of(games.begin(), games.end(), [&](const GameProfile& p) { return p.gameKey == filter; });
    return present ? filter : "";
}

bool InstalledGames::passes(const std::string& systemId, const std::string& filter) {
    if (filter.empty()) return true;
    return GameProfiles::forSystemId(systemId).gameKey == filter;
}

}  // namespace tallyhorn
