#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

struct WeaponBreakdown;

// Short texts of a target record's defensive and attack modifiers, in display order
// ("Invul vs Ranged 4+", "-1 to Wound (Melee, S ≥ T)", "Half Damage", "FNP 5+ vs Mortal").
std::vector<std::string> targetModifierParts(const nlohmann::json& target);
// The same texts joined with ", "; empty when there are none.
std::string targetModifiersText(const nlohmann::json& target);

// The eight cells of a weapon's breakdown row ("Weapon" to "Models Killed"). A devastating part
// "(0.50 dev)" follows the failed saves and the damage when devastating wounds exceed 0.005, on a
// second line in the table (`sameLine` false) or after a blank on a card.
std::vector<std::string> breakdownCellTexts(const WeaponBreakdown& breakdown, bool sameLine);

// A characteristic value as the weapon table draws it: one part per "■"-separated piece, the
// later ones led by "■ ", each with "*" when the value was changed.
std::vector<std::string> characteristicCellParts(const std::string& value, bool modified);

}  // namespace tallyhorn
