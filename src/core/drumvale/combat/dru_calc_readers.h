#pragma once

#include "core/drumvale/combat/dru_stat_line.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace tallyhorn {

struct Profile;
struct Selection;

// The attacking roster unit, read from its selection tree.
struct DruCalcAttacker {
    std::string name;
    DruStatLine stats;
    std::vector<std::string> keywords;        // non-primary categories of the unit itself
    std::vector<DruCalcWeapon> weapons;       // one per name and range, first seen wins
    std::vector<std::string> abilities;       // ability profile names, first seen order
    std::map<std::string, std::string> abilityUpgrades;  // ability -> id of the upgrade granting it

    static DruCalcAttacker fromSelection(const Selection& unit);
    // The weapons of one kind, in order.
    std::vector<DruCalcWeapon> weaponsOf(bool melee) const;
};

// A defending unit, read from the reference's unit details.
struct DruCalcDefender {
    std::string name;
    DruStatLine stats;
    std::vector<std::string> keywords;
    std::vector<std::string> meleeWeaponKeywords;  // without duplicates, first seen order

    // Reads "name", "keywords", "profiles" and the default options of "optionGroups"; anything
    // of the wrong shape is left out.
    static DruCalcDefender fromUnitDetails(const nlohmann::ordered_json& details);
};

// A profile's characteristics by name; a later one of the same name wins.
DruCharacteristics druCharacteristics(const Profile& profile);

}  // namespace tallyhorn
