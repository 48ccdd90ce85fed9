#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

class ArmyList;

// The summary of a saved list that list tiles show, sort and search without loading the list.
struct ArmyListMetadata {
    std::string id;
    std::string name;
    std::string catalogue;                     // the catalogue (faction) name
    std::string gameSystemName;
    std::string gameSystemId;
    std::int64_t points = 0;
    std::optional<std::string> detachment;     // the first selected detachment's name
    std::optional<std::string> detachments;    // all selected detachment names, ", "-joined
    std::optional<std::string> disposition;
    std::optional<std::int64_t> pointsLimit;   // the limit stored on the list
    std::optional<std::string> frozenAt;
    std::optional<std::string> forceName;      // the name of the list's first force
    std::optional<std::chrono::system_clock::time_point> lastModified;  // set by the list store

    static ArmyListMetadata fromArmyList(const ArmyList& list);

    // The object with "id", "name", "catalogue", "gameSystemName", "gameSystemId", "points",
    // "detachment", "detachments", "disposition", "pointsLimit", "frozenAt", "forceName" and
    // "lastModified" in that order; absent values as null, the time as UTC ISO-8601 text.
    nlohmann::ordered_json toJson() const;

    bool isFrozen() const { return frozenAt && !frozenAt->empty(); }
    // The name, with " [HB]" for a list on a homebrew catalogue.
    std::string displayName() const;

    bool operator==(const ArmyListMetadata&) const = default;
};

}  // namespace tallyhorn
