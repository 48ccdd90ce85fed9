#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// A weapon keyword granted to ranged or melee weapons, optionally narrowed to named units or to
// units and models of given keywords.
struct HbWeaponBuff {
    bool melee = true;                       // melee weapons when true, ranged when false
    std::string keyword{};                   // the keyword granted, e.g. "Sustained Hits 1"
    std::vector<std::string> unitNames{};    // units the grant is narrowed to
    std::vector<std::string> unitKeywords{}; // unit and model keywords the grant is narrowed to

    // Whether one of the keywords is among `unitKeywords` (trimmed, case-insensitive); false
    // when there are no unit keywords.
    bool matchesKeywords(const std::vector<std::string>& keywords) const;

    static HbWeaponBuff fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWeaponBuff&) const = default;
};

// A change of one characteristic of the bearer's "Unit" profile.
struct HbStatMod {
    std::string characteristic = "T";        // "M", "T", "Sv", "W", "LD", "OC", "InSv", ...
    std::string type = "increment";          // "increment", "decrement" or "set"
    std::string value = "1";                 // the amount or the new value, e.g. "2+"

    static HbStatMod fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbStatMod&) const = default;
};

}  // namespace tallyhorn
