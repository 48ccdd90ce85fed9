#pragma once

#include "core/drumvale/combat/dru_calculator.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// A unit of the game system's reference, the material of the example targets.
struct DruPresetUnit {
    std::string name;
    std::string id;           // the reference unit id
    std::string factionName;  // possibly empty
    std::string category;     // possibly empty
    DruStatLine stats;
    std::vector<std::string> keywords;
    std::vector<std::string> meleeWeaponKeywords;
    std::optional<int> points;

    // A reference unit's row and details: faction, category and integer points from the row,
    // the rest from the details.
    static DruPresetUnit fromReference(std::string id, std::string name, const nlohmann::ordered_json& row,
                                       const nlohmann::ordered_json& details);

    // Whether a keyword, trimmed and lower-cased, equals `lowerKeyword`.
    bool hasKeyword(std::string_view lowerKeyword) const;
};

// One typical unit per category (cheapest categories first), then a typical swarm and a typical
// flyer when the categories did not bring one.
std::vector<DruCalcTarget> druExampleTargets(const std::vector<DruPresetUnit>& units);

}  // namespace tallyhorn
