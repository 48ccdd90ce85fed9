#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// Short texts of a target record's defensive and attack modifiers, in display order
// ("Invul vs Ranged 4+", "-1 to Wound (Melee, S ≥ T)", "Half Damage", "FNP 5+ vs Mortal").
std::vector<std::string> targetModifierParts(const nlohmann::json& target);
// The same texts joined with ", "; empty when there are none.
std::string targetModifiersText(const nlohmann::json& target);

}  // namespace tallyhorn
