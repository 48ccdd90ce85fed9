#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Characteristics of a profile by name, as written in the game data.
using DruCharacteristics = std::map<std::string, std::string, std::less<>>;

// The first signed integer written in a stat text ("4+" -> 4, "-1" -> -1, "2D6" -> 2), else
// `orElse`. Values beyond the range of int are held at its ends.
int druStatValue(std::optional<std::string_view> text, int orElse = 0);

// A keyword text split at ",", each part trimmed; empty parts and a lone "-" are dropped.
std::vector<std::string> druKeywords(std::optional<std::string_view> text);

// The six numbers of a Drumvale unit. The default line stands in for a unit without a stat
// profile.
struct DruStatLine {
    int martial = 0;     // melee skill, both sides of a melee Hit roll
    int aim = 0;         // ranged skill of an attacker
    int dodge = 0;       // ranged defence
    int durability = 0;  // resistance to Wound rolls
    int armor = 0;       // resistance to Armor rolls
    int health = 1;      // damage the unit can take

    // "Martial", "Aim", "Dodge", "Durability", "Armor" (missing: 0) and "Health" (missing: 1),
    // names matched exactly; health is not clamped.
    static DruStatLine fromCharacteristics(const DruCharacteristics& values);

    // A copy with the given values; aim is always kept and health is at least 1.
    DruStatLine copyWith(std::optional<int> martial = std::nullopt, std::optional<int> dodge = std::nullopt,
                         std::optional<int> durability = std::nullopt, std::optional<int> armor = std::nullopt,
                         std::optional<int> health = std::nullopt) const;

    bool operator==(const DruStatLine&) const = default;
};

// The weapon numbers a plan needs.
struct DruWeapon {
    bool isMelee = true;
    int attacks = 1;
    int strength = 0;
    int piercing = 0;
    int damage = 1;
    std::vector<std::string> keywords;  // in data order

    bool operator==(const DruWeapon&) const = default;
};

// One weapon profile read from the game data.
struct DruCalcWeapon {
    std::string name;
    bool isMelee = true;
    std::string range;  // the "Range" text trimmed; tells same-named profiles apart
    int attacks = 1;
    int strength = 0;
    int piercing = 0;
    int damage = 1;
    std::vector<std::string> keywords;

    // Melee or ranged from the type name ("melee" / "ranged" in it), else from a range of
    // "melee"; missing numbers: attacks 1, strength 0, piercing 0, damage 1.
    static DruCalcWeapon fromCharacteristics(std::string name, const DruCharacteristics& values,
                                             std::string_view typeName);

    DruWeapon forPlan() const { return DruWeapon{isMelee, attacks, strength, piercing, damage, keywords}; }

    bool operator==(const DruCalcWeapon&) const = default;
};

}  // namespace tallyhorn
