#pragma once

#include "core/drumvale/combat/dru_calc_readers.h"
#include "core/drumvale/combat/dru_damage_probability.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The player's modifiers, shared by every target.
struct DruCalcModifiers {
    int hit = 0;
    int wound = 0;
    int armor = 0;
    int attacks = 0;         // result kept in 1..12
    int damage = 0;          // not against swarms
    bool autoHit = false;    // no Hit roll
    bool engaged = false;    // -2 Aim on ranged Hit rolls; next to the target for abilities
    bool overwatch = false;  // -2 Aim on ranged Hit rolls of weapons
    bool fog = false;        // -1 Aim on ranged Hit rolls
    int hitCritOn = 12;      // 12: the rule's own value
    int woundCritOn = 12;
    int armorCritOn = 12;

    nlohmann::ordered_json toJson() const;
    // Integers must be JSON integers (else 0), flags exactly true; crit-on values default to 12
    // and are kept in 7..12.
    static DruCalcModifiers fromJson(const nlohmann::ordered_json& json);

    // How many modifiers are in effect; the engaged, overwatch and fog flags count only for an
    // attack that makes a ranged Hit roll.
    int activeCount(bool rangedHitRoll) const;
    bool isDefault() const { return activeCount(true) == 0; }

    // The plan adjustments of these modifiers (crit-on 12 leaves a plan's threshold alone).
    DruAttackPlan::Adjustments planAdjustments(bool defenderIsSwarm) const;

    bool operator==(const DruCalcModifiers&) const = default;
};

// A crit-on value as a plan threshold: absent for 12, else kept in 7..12.
std::optional<int> druCritThreshold(int critOn);

enum class DruCalcTargetKind { preset, picked, custom };

// "preset", "picked" or "custom".
const char* toString(DruCalcTargetKind kind);

// A unit the player compares damage against.
struct DruCalcTarget {
    std::string id;  // "unit:<entry id>" when picked, "preset:<slug>" for examples, free when custom
    std::string name;
    DruCalcTargetKind kind = DruCalcTargetKind::custom;
    DruStatLine stats;  // aim plays no part
    std::vector<std::string> keywords;
    std::vector<std::string> meleeWeaponKeywords;
    std::optional<int> points;
    std::optional<std::string> entryId;
    std::optional<std::string> faction;
    std::optional<std::string> category;

    nlohmann::ordered_json toJson() const;
    // Only picked and custom targets with an id and a text name are read; presets are never
    // stored.
    static std::optional<DruCalcTarget> fromJson(const nlohmann::ordered_json& json);

    struct PickedFrom {
        std::optional<std::string> category;
        std::optional<std::string> entryId;
        std::optional<std::string> faction;
        std::optional<int> points;
    };
    static DruCalcTarget fromDefender(const DruCalcDefender& defender, const PickedFrom& from);

    bool hasKeyword(std::string_view keyword) const;
    bool isFlying() const { return hasKeyword("flying"); }

    bool operator==(const DruCalcTarget&) const = default;
};

// One weapon calculation.
struct DruCalcInput {
    DruStatLine attackerStats;
    std::vector<std::string> attackerKeywords;
    int damageTaken = 0;
    DruCalcWeapon weapon;
    DruStatLine defenderStats;
    std::vector<std::string> defenderKeywords;
    std::vector<std::string> defenderMeleeWeaponKeywords;
    DruCalcModifiers modifiers;

    bool defenderIsSwarm() const;
};

struct DruCalcResult {
    DruAttackPlan plan;
    DruStageBreakdown stages;
    DruDamageDistribution distribution;
    int health = 1;  // the defender health used, at least 1
};

// The plan, roll table and damage distribution of one weapon against one defender.
DruCalcResult computeDruCalc(const DruCalcInput& input);

}  // namespace tallyhorn
