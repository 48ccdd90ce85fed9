#pragma once

#include "core/drumvale/combat/dru_stat_line.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The attacking side of one plan.
struct DruAttacker {
    int martial = 0;
    int aim = 0;
    int health = 1;     // current health, after damage already taken
    int maxHealth = 1;
    std::vector<std::string> keywords;  // the attacker's unit keywords
};

// The defending side of one plan.
struct DruDefender {
    int martial = 0;
    int dodge = 0;
    int durability = 0;
    int armor = 0;
    int health = 1;
    std::vector<std::string> keywords;             // the defender's unit keywords
    std::vector<std::string> meleeWeaponKeywords;  // every keyword of its melee weapons
};

// The numbers of one attack profile on the 2D6 model. A crit threshold that is absent means 12.
struct DruAttackPlan {
    bool isMelee = true;
    int attackCount = 1;
    int hitMod = 0;
    std::optional<int> hitCritThreshold;
    bool skipHitStage = false;  // no Hit roll: every attack is a normal hit
    int woundBase = 0;
    int woundCritBonus = 1;     // Wound roll bonus after a critical hit
    std::optional<int> woundCritThreshold;
    int armorBase = 0;
    int armorCritBonus = 1;     // Armor roll bonus after a critical wound
    std::optional<int> armorCritThreshold;
    int damageBase = 1;
    int damageCritBonus = 1;    // extra damage after a critical Armor roll
    bool fixed = false;         // no rolls: exactly damageBase, once

    // The modifiers a player can set on top of a plan.
    struct Adjustments {
        int armor = 0;
        int attacks = 0;
        int damage = 0;
        int hit = 0;
        int wound = 0;
        std::optional<int> armorCritThreshold;
        std::optional<int> hitCritThreshold;
        std::optional<int> woundCritThreshold;
        std::optional<bool> skipHitStage;
    };

    // A copy with the adjustments applied: attacks kept in 1..12, a changed damage not below 0;
    // thresholds and the skipped Hit roll replaced only where given.
    DruAttackPlan adjusted(const Adjustments& by) const;

    // The plan as JSON for display and logs; optional thresholds and "fixed" only when set.
    nlohmann::ordered_json toJson() const;

    bool operator==(const DruAttackPlan&) const = default;
};

// What changes the Hit roll of a plan besides the two units.
struct DruPlanContext {
    int aimModifier = 0;
    bool attackerEngaged = false;
    bool defenderEngaged = false;
};

// The plan of one weapon of the attacker against the defender.
DruAttackPlan buildDruAttackPlan(const DruAttacker& attacker, const DruDefender& defender, const DruWeapon& weapon,
                                 const DruPlanContext& context = {});

}  // namespace tallyhorn
