/*
 * Reads target records into typed values, writes the settings out as the simulation's modifier
 * map, and holds the basic wound-roll rules. Target reading is strict for four required numbers,
 * which throw DiceInputError, and lenient for the rest, which fall back to a default. The setting
 * names appear twice, in the key table and in simulationModifiers(), and the two must agree. The
 * roll and condition helpers at the end are pure functions without shared state.
 */
#include "core/dice/mathhammer_config.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// A whole number stored as an integer, or as a real number without a fraction.
std::optional<int> mathhammerConfigWholeNumber(const nlohmann::json& value) {
    // The limit of one million either way is checked before narrowing, so an accepted value fits
    // an int.
    if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        if (v < -1000000 || v > 1000000) return std::nullopt;
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // A stored 3.0 is read as 3 while 3.5 is refused. The finite test keeps infinities and NaN
        // away from the cast, and the size test keeps the cast in range.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= 1000000) return static_cast<int>(v);
    }
    return std::nullopt;
}

// An absent key and a null are reported alike as missing, while a value of the wrong kind, such as
// the text "4" or 4.5, gets its own message.
int requiredInt(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        throw DiceInputError(std::string("Target is missing \"") + key + "\"");
    auto value = mathhammerConfigWholeNumber(*it);
    if (!value) throw DiceInputError(std::string("Target \"") + key + "\" is not a whole number");
    return *value;
}

int optionalInt(const nlohmann::json& record, const char* key, int fallback) {
    auto it = record.find(key);
    if (it == record.end()) return fallback;
    // A null, a text or a fraction ends at the fallback just as an absent key does, so a malformed
    // optional number never stops a calculation.
    return mathhammerConfigWholeNumber(*it).value_or(fallback);
}

std::string optionalText(const nlohmann::json& record, const char* key, const char* fallback) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

}  // namespace

const std::vector<MathhammerSettingKey>& mathhammerSettingKeys() {
    // Built on the first call and shared afterwards, so returned references and pointers stay
    // valid. The stored key cannot be derived from the setting name: flipStage is stored as
    // "mathhammer_flipToSixStage", and both re-roll levels end in "V2". A null stored key must be
    // tested for before it is used as text.
    static const std::vector<MathhammerSettingKey> keys = {
        {"isRanged", "isRanged", nullptr},
        {"stationary", "stationary", "mathhammer_stationary"},
        {"charged", "charged", "mathhammer_charged"},
        {"cover", "cover", "mathhammer_cover"},
        {"overwatch", "overwatch", "mathhammer_overwatch"},
        {"lethalHits", "lethalHits", "mathhammer_lethalHits"},
        {"devastatingWounds", "devastatingWounds", "mathhammer_devastatingWounds"},
        {"damageReroll", "damageReroll", "mathhammer_damageReroll"},
        {"attackReroll", "attackReroll", "mathhammer_attackReroll"},
        {"is11eRules", "11e_rules", nullptr},
        {"hitModifier", "hitModifier", "mathhammer_hitModifier"},
        {"woundModifier", "woundModifier", "mathhammer_woundModifier"},
        {"apModifier", "apModifier", "mathhammer_apModifier"},
        {"damageModifier", "damageModifier", "mathhammer_damageModifier"},
        {"skillModifier", "skillModifier", "mathhammer_skillModifier"},
        {"strengthModifier", "strengthModifier", "mathhammer_strengthModifier"},
        {"attacksModifier", "attacksModifier", "mathhammer_attacksModifier"},
        {"criticalHitOn", "criticalHitOn", "mathhammer_criticalHitOn"},
        {"criticalWoundOn", "criticalWoundOn", "mathhammer_criticalWoundOn"},
        {"hitRerollLevel", "hitRerollLevel", "mathhammer_hitRerollLevelV2"},
        {"woundRerollLevel", "woundRerollLevel", "mathhammer_woundRerollLevelV2"},
        {"singleRerollStage", "singleRerollStage", "mathhammer_singleRerollStage"},
        {"singleRerollCount", "singleRerollCount", "mathhammer_singleRerollCount"},
        {"flipStage", "flipStage", "mathhammer_flipToSixStage"},
        {"flipCount", "flipCount", "mathhammer_flipToSixCount"},
        {"rerollOneDamage", "rerollOneDamage", "mathhammer_rerollOneDamage"},
        {"sustainedHits", "sustainedHits", "mathhammer_sustainedHits"},
        {"indirectFire", "indirectFire", "mathhammer_indirectFire"},
        {"withinRange", "withinRange", "mathhammer_withinRange"},
        {"woundModifierCondition", "woundModifierCondition", "mathhammer_woundModifierCondition"},
        {"globalFeelNoPain", "globalFeelNoPain", "mathhammer_feelNoPain"},
    };
    return keys;
}

nlohmann::json simulationModifiers(const MathhammerConfig& c, int globalFeelNoPain) {
    // Every inner pair starts with a text, so the JSON library builds an object from this list and
    // not an array. indirectFire is forced to 0 outside the 11th-edition rules, so a value of 2
    // left over in the config does not reach the simulation.
    return nlohmann::json{
        {"isRanged", c.isRanged},
        {"stationary", c.stationary},
        {"charged", c.charged},
        {"cover", c.cover},
        {"overwatch", c.overwatch},
        {"lethalHits", c.lethalHits},
        {"devastatingWounds", c.devastatingWounds},
        {"damageReroll", c.damageReroll},
        {"attackReroll", c.attackReroll},
        {"11e_rules", c.is11eRules},
        {"hitModifier", c.hitModifier},
        {"woundModifier", c.woundModifier},
        {"apModifier", c.apModifier},
        {"damageModifier", c.damageModifier},
        {"skillModifier", c.skillModifier},
        {"strengthModifier", c.strengthModifier},
        {"attacksModifier", c.attacksModifier},
        {"criticalHitOn", c.criticalHitOn},
        {"criticalWoundOn", c.criticalWoundOn},
        {"hitRerollLevel", c.hitRerollLevel},
        {"woundRerollLevel", c.woundRerollLevel},
        {"singleRerollStage", c.singleRerollStage},
        {"singleRerollCount", c.singleRerollCount},
        {"flipStage", c.flipStage},
        {"flipCount", c.flipCount},
        {"rerollOneDamage", c.rerollOneDamage},
        {"sustainedHits", c.sustainedHits},
        {"indirectFire", c.is11eRules ? c.indirectFire : 0},
        {"withinRange", c.withinRange},
        {"woundModifierCondition", c.woundModifierCondition},
        {"globalFeelNoPain", globalFeelNoPain},
    };
}

TargetValues TargetValues::fromJson(const nlohmann::json& record) {
    if (!record.is_object()) throw DiceInputError("Target is not a record");
    TargetValues t;
    // The order of these four reads decides which key an error names: a record lacking both
    // toughness and wounds reports toughness. The values are checked only for being whole numbers,
    // so zero and negative ones pass.
    t.number = requiredInt(record, "number");
    t.toughness = requiredInt(record, "toughness");
    t.save = requiredInt(record, "save");
    t.wounds = requiredInt(record, "wounds");
    t.name = optionalText(record, "name", "");
    t.invul = optionalInt(record, "invul", 0);
    t.invulRanged = optionalInt(record, "invulRanged", 0);
    t.invulMelee = optionalInt(record, "invulMelee", 0);
    t.feelNoPain = optionalInt(record, "feelNoPain", 0);
    t.fnpMortal = optionalInt(record, "fnpMortal", 0);
    t.fnpPsychic = optionalInt(record, "fnpPsychic", 0);
    t.damageModifier = optionalInt(record, "damageModifier", 0);
    t.hitModifier = optionalInt(record, "hitModifier", 0);
    t.hitModifierType = optionalText(record, "hitModifierType", "all");
    t.woundModifier = optionalInt(record, "woundModifier", 0);
    t.woundModifierType = optionalText(record, "woundModifierType", "all");
    // The default has to be "always", because targetWoundConditionHolds() treats a text it does
    // not know as not holding.
    t.woundModifierCondition = optionalText(record, "woundModifierCondition", "always");
    t.apModifier = optionalInt(record, "apModifier", 0);
    t.apModifierType = optionalText(record, "apModifierType", "all");
    t.points = optionalInt(record, "points", 0);
    // Keywords that are not a list are ignored. An entry that is not a text is kept as its JSON
    // form, so the number 5 becomes "5".
    if (auto it = record.find("keywords"); it != record.end() && it->is_array())
        for (const auto& k : *it) t.keywords.push_back(k.is_string() ? k.get<std::string>() : k.dump());
    return t;
}

// Anything below 1 means no such roll, so it must not win the minimum: 5 and 0 give 5, 5 and 4
// give 4, and 0 and -1 give 0.
int lowerPositiveRoll(int a, int b) {
    if (a < 1) return b < 1 ? 0 : b;
    if (b < 1) return a;
    return std::min(a, b);
}

// The tests run from the strongest case down, and each relies on the earlier ones having failed.
// Against Toughness 4, Strength 8 needs 2, 5 needs 3, 4 needs 4, 3 needs 5 (6 > 4) and 2 needs 6
// (4 > 4 fails). Doubling Strength instead of halving Toughness keeps odd values exact: against 7,
// Strength 4 needs 5 and 3 needs 6.
int baseWoundRoll(int s, int t) {
    if (s >= 2 * t) return 2;
    if (s > t) return 3;
    if (s == t) return 4;
    if (2 * s > t) return 5;
    return 6;
}

// An unknown condition does not hold here, the opposite of attackerWoundConditionHolds(). The
// spellings differ as well: "at least" is "s_gte_t" here and "s_ge_t" there, so condition texts
// cannot be passed from one function to the other.
bool targetWoundConditionHolds(std::string_view condition, int strength, int toughness) {
    return condition == "always" || (condition == "s_gt_t" && strength > toughness) ||
           (condition == "s_gte_t" && strength >= toughness);
}

bool attackerWoundConditionHolds(std::string_view condition, int s, int t) {
    if (condition == "s_le_t") return s <= t;
    if (condition == "s_lt_t") return s < t;
    if (condition == "s_eq_t") return s == t;
    if (condition == "s_ge_t") return s >= t;
    if (condition == "s_gt_t") return s > t;
    // The config's default "none" matches no test and arrives here, so a modifier without a
    // condition applies to every attack.
    return true;
}

}  // namespace tallyhorn
