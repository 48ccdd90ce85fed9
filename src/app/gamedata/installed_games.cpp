/*
 * Builds the list of games for a filter and tests systems against the chosen game key. With an
 * index, each further game system of a folder gets a key of its own and games take their names
 * from the installed data; the overloads without one go by the system id's profile alone.
 * gameKeyOf() gives the key for both games() and passes(), so an entry of the list matches the
 * systems it was built from. effectiveFilter() takes the finished list and drops a filter that is
 * not in it.
 */
#include "app/gamedata/installed_games.h"

#include "app/gamedata/installed_data_index.h"

#include <QtCore/QString>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tallyhorn {
namespace {

// A further game system of a folder that holds several: its own key in the filter (the game's
// key, "_", the system's part of its installed key), so that a branch does not make another.
std::optional<std::string> furtherSystemKey(const std::string& installedKey, InstalledDataIndex& installed) {
    // An empty key, or one with a space in it, is not looked up as a folder; games() applies the
    // same test before asking for a name.
    if (installedKey.empty() || installedKey.find(' ') != std::string::npos) return std::nullopt;
    const QString key = QString::fromStdString(installedKey);
    const auto system = installed.resolve(key);
    if (!system || !system->severalInFolder || system->firstOfFolder) return std::nullopt;
    // For "gaslands_x-2" in the folder "gaslands", mid(9) leaves "x-2", which is put after the
    // profile's game key and "_".
    return std::string(GameProfiles::forSystemId(installedKey).gameKey) + "_" + key.mid(system->folder.size() + 1).toStdString();
}

// The generic profile under another key and name; every copy shares the one buffer.
GameProfile renamed(GameProfile profile, const std::string& key, const std::string& name) {
    // Key and name lie end to end without a terminator: "ab" and "Cde" take 5 bytes, the id being
    // the first 2 and the name the last 3. The views must therefore be used with their length, and
    // only while some copy of the profile holds the storage.
    auto buffer = std::make_shared<char[]>(key.size() + name.size());
    if (!key.empty()) std::memcpy(buffer.get(), key.data(), key.size());
    if (!name.empty()) std::memcpy(buffer.get() + key.size(), name.data(), name.size());
    profile.id = std::string_view(buffer.get(), key.size());
    profile.gameKey = profile.id;
    profile.displayName = std::string_view(buffer.get() + key.size(), name.size());
    // Set last, when the three views already point into the new buffer, because this lets go of
    // the earlier one.
    profile.storage = std::move(buffer);
    return profile;
}

bool builtIn(const GameProfile& profile) { return profile.isWh40k() || profile.isDrumvale(); }

}  // namespace

std::string InstalledGames::gameKeyOf(const System& system, InstalledDataIndex& installed) {
    const GameProfile profile = GameProfiles::forSystemId(system.id);
    // Comes before the folder lookup, so several installed systems of a built-in game stay under
    // one key.
    if (builtIn(profile)) return std::string(profile.gameKey);
    if (auto further = furtherSystemKey(system.installedKey, installed)) return *further;
    return std::string(profile.gameKey);
}

bool InstalledGames::passes(const System& system, const std::string& filter, InstalledDataIndex& installed) {
    if (filter.empty()) return true;
    return gameKeyOf(system, installed) == filter;
}

std::vector<GameProfile> InstalledGames::games(const std::vector<System>& systems, InstalledDataIndex& installed) {
    std::vector<GameProfile> result;
    // Runs parallel to `result` while the loop fills it, and tells which names came from installed
    // data.
    std::vector<bool> namedByData;
    for (const System& system : systems) {
        GameProfile profile = GameProfiles::forSystemId(system.id);
        const std::string key = gameKeyOf(system, installed);
        QString name;
        if (!builtIn(profile) && !system.installedKey.empty() && system.installedKey.find(' ') == std::string::npos)
            name = installed.gameSystemName(QString::fromStdString(system.installedKey));
        const auto known = std::find_if(result.begin(), result.end(), [&](const GameProfile& p) { return p.gameKey == key; });
        if (known != result.end()) {
            // A game met first by a list whose data is not installed takes the name once a system names it.
            const auto at = static_cast<std::size_t>(known - result.begin());
            // The first name from the data stays; later systems with the same key do not change
            // it.
            if (!namedByData[at] && !name.isEmpty()) {
                *known = renamed(*known, key, name.toStdString());
                namedByData[at] = true;
            }
            continue;
        }
        // A profile with its own key and no name from the data is kept as it is. The display name
        // is copied to a string first, as it may be a view.
        if (!name.isEmpty() || key != profile.gameKey)
            profile = renamed(profile, key, name.isEmpty() ? std::string(profile.displayName) : name.toStdString());
        result.push_back(std::move(profile));
        namedByData.push_back(!name.isEmpty());
    }
    auto wh40k = std::find_if(result.begin(), result.end(), [](const GameProfile& p) { return p.gameKey == "wh40k"; });
    // Moves the one entry to the front and keeps the others in order: a, b, wh40k, c becomes
    // wh40k, a, b, c. namedByData no longer matches the positions after this.
    if (wh40k != result.end()) std::rotate(result.begin(), wh40k, wh40k + 1);
    return result;
}

std::vector<GameProfile> InstalledGames::games(const std::vector<std::optional<std::string>>& systemIds) {
    std::vector<GameProfile> result;
    for (const auto& id : systemIds) {
        // A missing id is treated like an empty one.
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
    // With fewer than two games there is nothing to choose, and an empty filter lets everything
    // through in passes().
    if (games.size() <= 1) return "";
    const bool present = std::any_of(games.begin(), games.end(), [&](const GameProfile& p) { return p.gameKey == filter; });
    return present ? filter : "";
}

// Compares with the profile's key only; a key made by furtherSystemKey() needs the overload that
// takes the index.
bool InstalledGames::passes(const std::string& systemId, const std::string& filter) {
    if (filter.empty()) return true;
    return GameProfiles::forSystemId(systemId).gameKey == filter;
}

}  // namespace tallyhorn
