#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/dice/mathhammer_config.h"

namespace tallyhorn {

// The calculator-wide modifier settings as the screen holds them; the defaults are the ones
// "Reset" restores.
struct MathhammerSettings {
    int hitModifier = 0;
    int woundModifier = 0;
    int apModifier = 0;
    int damageModifier = 0;
    int attacksModifier = 0;
    int skillModifier = 0;
    int strengthModifier = 0;
    int hitRerollLevel = 0;
    int woundRerollLevel = 0;
    bool damageReroll = false;
    bool attackReroll = false;
    bool cover = false;
    int withinRange = 0;
    bool stationary = false;
    bool devastatingWounds = false;
    bool lethalHits = false;
    bool overwatch = false;
    int sustainedHits = 0;                 // 0..3 extra hits, or kSustainedD3 / kSustainedD6 for a rolled value
    int criticalHitOn = 6;
    int criticalWoundOn = 6;
    bool charged = false;
    int globalFeelNoPain = 0;
    std::string woundModifierCondition = "none";
    int singleRerollStage = 0;
    int singleRerollCount = 1;
    int flipStage = 0;
    int flipCount = 1;
    int rerollOneDamage = 0;
    int indirectFire = 0;

    bool operator==(const MathhammerSettings&) const = default;
};

// The Sustained Hits stepper's two rolled values, after its numbers 0..3 (stored as they are).
inline constexpr int kSustainedD3 = 4;
inline constexpr int kSustainedD6 = 5;
// The fixed part of the stepper's Sustained Hits (0 for a rolled value).
int sustainedHitsFixed(const MathhammerSettings& s);
// The keyword every weapon is given for a rolled stepper value ("Sustained Hits D3"), else empty.
std::string sustainedHitsRolledKeyword(const MathhammerSettings& s);

// The stored "mathhammer.modifiers" map: the 29 current keys in their fixed order.
nlohmann::ordered_json encodeMathhammerSettings(const MathhammerSettings& settings);
// The settings from a stored map, older keys included. An entry of the wrong kind takes its
// default and the rest is still read; a value that is not a map gives every default.
MathhammerSettings decodeMathhammerSettings(const nlohmann::ordered_json& stored);

// The engine configuration of the settings for one weapon type (globalFeelNoPain is merged per
// target and is not part of it).
MathhammerConfig mathhammerConfigOf(const MathhammerSettings& settings, bool isRanged, bool is11eRules);

// Short texts of the settings in force, in their fixed order ("Hit: +1", "Cover", ...).
std::vector<std::string> activeModifierLabels(const MathhammerSettings& settings, bool isRanged, bool is11eRules);

}  // namespace tallyhorn
