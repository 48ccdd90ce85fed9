#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// A text-to-text table that keeps the order of the file it came from. Setting a key that is
// already there replaces its value in place.
class DruKeyTable {
public:
    void set(const std::string& key, const std::string& value);
    const std::string* find(std::string_view key) const;
    std::optional<std::string> get(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Whether some key begins with the prefix.
    bool anyKeyStartsWith(std::string_view prefix) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The key tables of one installed Drumvale game system: force codes and server forces name
// factions, units, loadouts, upgrades and subfactions by these keys, never by entry ids.
// Immutable; made only by fromJson, which also builds the inverse tables.
class DruForceKeys {
public:
    DruKeyTable factions;        // faction key -> faction (catalogue) name
    DruKeyTable units;           // unit key -> entry id
    DruKeyTable loadouts;        // "unitKey/loadoutKey" -> entry id
    DruKeyTable upgrades;        // upgrade key -> entry id
    DruKeyTable subfactions;     // subfaction key -> entry id
    DruKeyTable aliases;         // retired key -> the key that replaced it
    DruKeyTable unitById;        // entry id -> unit key (the later key wins)
    DruKeyTable loadoutById;     // entry id -> whole loadout key
    DruKeyTable upgradeById;     // entry id -> upgrade key
    DruKeyTable subfactionById;  // entry id -> subfaction key

    // Builds the tables from decoded "ids.json" and "game.json"; a bad shape only leaves
    // entries out.
    static DruForceKeys fromJson(const nlohmann::ordered_json& ids, const nlohmann::ordered_json& game);
    // Reads "<systemsRoot>/<dirName>/meta/ids.json" and "game.json" afresh. Nothing, silently,
    // when either file is missing; nothing with a warning when one cannot be read or decoded.
    static std::optional<DruForceKeys> load(const std::filesystem::path& systemsRoot, const std::string& dirName);

    // The key that replaced a retired one, or the key itself (one step; chains are not followed).
    std::string current(const std::string& key) const;
    std::optional<std::string> unitKeyForId(std::string_view entryId) const { return unitById.get(entryId); }
    std::optional<std::string> upgradeKeyForId(std::string_view entryId) const { return upgradeById.get(entryId); }
    // The key of the first faction (file order) whose name equals the name exactly.
    std::optional<std::string> factionKeyForName(std::string_view name) const;

private:
    DruForceKeys() = default;
};

}  // namespace tallyhorn
