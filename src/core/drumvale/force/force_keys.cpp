/*
 * Reads a game system's "ids.json" and "game.json" into text tables that work in both directions.
 * load checks and parses the two files and hands the JSON to fromJson, which fills the forward
 * tables through small helpers that skip members of the wrong shape, then inverts four of them.
 * Each table is a vector of pairs, which carries the order, plus a hash index of positions into
 * it. The inverses are copies, so they have to be built after their forward tables are full.
 */
#include "core/drumvale/force/force_keys.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The pointer leads into the owner, so it is good only while that JSON value lives unchanged. One
// null covers an owner that is no object, an absent key and a member that is no object.
const nlohmann::ordered_json* objectMember(const nlohmann::ordered_json& owner, const char* key) {
    if (!owner.is_object()) return nullptr;
    const auto it = owner.find(key);
    if (it == owner.end() || !it->is_object()) return nullptr;
    return &*it;
}

DruKeyTable stringMembers(const nlohmann::ordered_json& owner, const char* key) {
    DruKeyTable table;
    if (const auto* members = objectMember(owner, key))
        for (const auto& [k, v] : members->items())
            if (v.is_string()) table.set(k, v.get<std::string>());
    return table;
}

DruKeyTable unitsOf(const nlohmann::ordered_json& ids) {
    DruKeyTable table;
    if (const auto* members = objectMember(ids, "units")) {
        for (const auto& [k, v] : members->items()) {
            // A unit is written either as "key": "id" or as "key": {"id": "id"}; both forms give
            // the same entry, and any other form is skipped.
            if (v.is_string()) {
                table.set(k, v.get<std::string>());
            } else if (v.is_object()) {
                const auto id = v.find("id");
                if (id != v.end() && id->is_string()) table.set(k, id->get<std::string>());
            }
        }
    }
    return table;
}

// Aliases may be grouped by kind one level deep; all land in one table.
DruKeyTable aliasesOf(const nlohmann::ordered_json& ids) {
    DruKeyTable table;
    if (const auto* members = objectMember(ids, "aliases")) {
        for (const auto& [k, v] : members->items()) {
            if (v.is_string()) {
                table.set(k, v.get<std::string>());
            } else if (v.is_object()) {
                // The group's own name is not stored. When two groups hold the same inner key, the
                // later target wins but stays in the earlier position.
                for (const auto& [inner, target] : v.items())
                    if (target.is_string()) table.set(inner, target.get<std::string>());
            }
        }
    }
    return table;
}

// Two keys with one value collapse here: a -> 1 and b -> 1 become the single entry 1 -> b, because
// set replaces the value.
DruKeyTable inverseOf(const DruKeyTable& forward) {
    DruKeyTable inverse;
    for (const auto& [key, value] : forward.entries()) inverse.set(value, key);
    return inverse;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Thrown errors end up in load, which turns them into a warning. An empty file passes here as
    // an empty string and then fails in the parser, with the same outcome.
    if (!in) throw std::runtime_error("cannot open " + path.filename().string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.filename().string());
    return text.str();
}

}  // namespace

void DruKeyTable::set(const std::string& key, const std::string& value) {
    // The index stores positions, not pointers, so it survives growth of the vector. Entries are
    // never removed, which keeps each position right.
    if (const auto it = index_.find(key); it != index_.end()) {
        entries_[it->second].second = value;
        return;
    }
    // The size is taken before the pair is appended, so it is the position the pair is about to
    // get.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, value);
}

// The pointer leads into the entries and may dangle once set adds a new key; get returns a copy
// instead.
const std::string* DruKeyTable::find(std::string_view key) const {
    const auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<std::string> DruKeyTable::get(std::string_view key) const {
    if (const std::string* value = find(key)) return *value;
    return std::nullopt;
}

// Scans the entries in order, since the hash index cannot answer prefixes. An empty prefix matches
// as soon as the table has an entry.
bool DruKeyTable::anyKeyStartsWith(std::string_view prefix) const {
    for (const auto& entry : entries_)
        if (std::string_view(entry.first).starts_with(prefix)) return true;
    return false;
}

DruForceKeys DruForceKeys::fromJson(const nlohmann::ordered_json& ids, const nlohmann::ordered_json& game) {
    DruForceKeys keys;
    keys.units = unitsOf(ids);
    keys.loadouts = stringMembers(ids, "loadouts");
    keys.upgrades = stringMembers(ids, "upgrades");
    keys.subfactions = stringMembers(ids, "subfactions");
    keys.aliases = aliasesOf(ids);
    if (game.is_object()) {
        const auto factions = game.find("factions");
        if (factions != game.end() && factions->is_array()) {
            for (const auto& item : *factions) {
                if (!item.is_object()) continue;
                const auto key = item.find("key");
                const auto name = item.find("name");
                if (key != item.end() && name != item.end() && key->is_string() && name->is_string())
                    keys.factions.set(key->get<std::string>(), name->get<std::string>());
            }
        }
    }
    keys.unitById = inverseOf(keys.units);
    keys.loadoutById = inverseOf(keys.loadouts);
    keys.upgradeById = inverseOf(keys.upgrades);
    keys.subfactionById = inverseOf(keys.subfactions);
    return keys;
}

std::optional<DruForceKeys> DruForceKeys::load(const std::filesystem::path& systemsRoot, const std::string& dirName) {
    const std::filesystem::path meta = systemsRoot / dirName / "meta";
    const std::filesystem::path idsPath = meta / "ids.json";
    const std::filesystem::path gamePath = meta / "game.json";
    std::error_code ec;
    // With an error code, exists does not throw; a path that cannot be checked counts as missing
    // and gives no warning.
    if (!std::filesystem::exists(idsPath, ec) || !std::filesystem::exists(gamePath, ec)) return std::nullopt;
    try {
        // ordered_json keeps the file's member order, which the tables keep too.
        const nlohmann::ordered_json ids = nlohmann::ordered_json::parse(readText(idsPath));
        const nlohmann::ordered_json game = nlohmann::ordered_json::parse(readText(gamePath));
        // fromJson would accept a non-object and return empty tables, so the shape is checked here
        // to get a warning instead.
        if (!ids.is_object()) throw std::runtime_error("ids.json is not a JSON object");
        if (!game.is_object()) throw std::runtime_error("game.json is not a JSON object");
        return fromJson(ids, game);
    } catch (const std::exception& e) {
        Log::warning("Could not read force keys for \"" + dirName + "\": " + e.what());
        return std::nullopt;
    }
}

std::string DruForceKeys::current(const std::string& key) const {
    if (const std::string* replacement = aliases.find(key)) return *replacement;
    return key;
}

std::optional<std::string> DruForceKeys::factionKeyForName(std::string_view name) const {
    // Scans forward so that the first of two factions with one name wins; an inverse table would
    // give the last.
    for (const auto& [key, factionName] : factions.entries())
        if (factionName == name) return key;
    return std::nullopt;
}

}  // namespace tallyhorn
