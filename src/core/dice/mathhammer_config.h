#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// A calculator input that cannot be used (a target without a whole-number "number", ...).
class DiceInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The calculator-wide settings and weapon edits of one calculation; built afresh for every
// calculation and never changed afterwards. The screen supplies every value.
struct MathhammerConfig {
    bool isRanged = true;                  // ranged (true) or melee weapons
    bool stationary = false;               // the attacking unit did not move
    bool charged = false;                  // the attacking unit charged this turn
    bool cover = false;                    // the target has the benefit of cover
    bool overwatch = false;                // ranged attacks fired as overwatch
    bool lethalHits = false;               // every weapon has Lethal Hits
    bool devastatingWounds = false;        // every weapon has Devastating Wounds
    bool damageReroll = false;             // damage rolls below the average are re-rolled
    bool attackReroll = false;             // low random characteristics are re-rolled
    bool is11eRules = false;               // the 11th-edition rules are in force
    int hitModifier = 0;
    int woundModifier = 0;                 // subject to woundModifierCondition
    int apModifier = 0;                    // positive makes attacks more armour-piercing
    int damageModifier = 0;                // -2 means Half Damage
    int skillModifier = 0;                 // positive lowers the roll needed
    int strengthModifier = 0;
    int attacksModifier = 0;
    int criticalHitOn = 6;
    int criticalWoundOn = 6;
    int hitRerollLevel = 0;                // 0 none .. 4 fish for criticals
    int woundRerollLevel = 0;
    int singleRerollStage = 0;             // 0 nowhere, 1 hit, 2 wound, 3 both, 4 either
    int singleRerollCount = 1;
    int flipStage = 0;                     // same scale, for uses that turn a die into a 6
    int flipCount = 1;
    int rerollOneDamage = 0;               // single damage re-rolls of the unit
    int sustainedHits = 0;                 // Sustained Hits given to every weapon
    int indirectFire = 0;                  // 0 off, 1 sighted, 2 unsighted (11th edition only)
    int withinRange = 0;                   // inches to the target; 0 = not set
    std::string woundModifierCondition = "none";
    std::map<std::string, std::vector<std::string>> addedKeywords;   // by profile key
    std::map<std::string, std::string> modifiedCharacteristics;      // "<profile key>::<name>"
    std::shared_ptr<const nlohmann::json> targetDefinitions;         // list of target records, for the screen
};

// Names of the modifier settings in the simulation's modifiers map and in the stored
// "mathhammer.modifiers" map.
struct MathhammerSettingKey {
    const char* setting;                   // the setting's own name
    const char* simulationKey;
    const char* storedKey;                 // null when the setting is not stored
};
const std::vector<MathhammerSettingKey>& mathhammerSettingKeys();

// The settings as the simulation's modifiers map: "indirectFire" carries the value in force (0
// unless the 11th-edition rules are), "isRanged" and "globalFeelNoPain" are included.
nlohmann::json simulationModifiers(const MathhammerConfig& config, int globalFeelNoPain);

// A defending unit read from its target record with the defaults of absent keys.
struct TargetValues {
    std::string name;
    int number = 0;                        // required
    int toughness = 0;                     // required
    int wounds = 0;                        // required
    int save = 0;                          // required: 3 for 3+
    int invul = 0;                         // 0 = none
    int invulRanged = 0;
    int invulMelee = 0;
    int feelNoPain = 0;
    int fnpMortal = 0;
    int fnpPsychic = 0;
    int damageModifier = 0;                // -2 means Half Damage
    int hitModifier = 0;
    std::string hitModifierType = "all";
    int woundModifier = 0;
    std::string woundModifierType = "all";
    std::string woundModifierCondition = "always";
    int apModifier = 0;
    std::string apModifierType = "all";
    std::vector<std::string> keywords;
    int points = 0;

    // Throws DiceInputError naming the first required key that is absent or not a whole number.
    static TargetValues fromJson(const nlohmann::json& record);
};

// The better (lower) of two positive rolls needed, such as Feel No Pain or invulnerable saves;
// 0 when neither is positive.
int lowerPositiveRoll(int a, int b);

// The roll needed to wound before modifiers, from Strength against Toughness.
int baseWoundRoll(int strength, int toughness);
// Whether a target's wound modifier condition ("always", "s_gt_t", "s_gte_t") holds.
bool targetWoundConditionHolds(std::string_view condition, int strength, int toughness);
// Whether the attacker's wound modifier condition holds; an empty or unknown one always does.
bool attackerWoundConditionHolds(std::string_view condition, int strength, int toughness);

}  // namespace tallyhorn
