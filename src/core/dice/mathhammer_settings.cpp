/*
 * Turns the calculator's modifier settings into a flat JSON map and back, and derives from them
 * the engine configuration and the short label texts. Encoding writes the current keys, while
 * decoding also understands older keys and starts from the struct's defaults, so whatever cannot
 * be read keeps its default. Sustained Hits is the one setting split on the way to the engine: a
 * fixed number goes into the configuration, and a rolled value becomes a keyword text. The
 * functions keep no state between calls, so a new setting has to be added to the struct, the
 * encoder, the decoder and, where needed, the configuration and labels.
 */
#include "core/dice/mathhammer_settings.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace tallyhorn {

using nlohmann::ordered_json;

// The key strings must match those in decodeMathhammerSettings letter by letter; a key changed on
// one side alone would bring its setting back as the default, without an error.
nlohmann::ordered_json encodeMathhammerSettings(const MathhammerSettings& s) {
    ordered_json m = ordered_json::object();
    m["mathhammer_hitModifier"] = s.hitModifier;
    m["mathhammer_woundModifier"] = s.woundModifier;
    m["mathhammer_apModifier"] = s.apModifier;
    m["mathhammer_damageModifier"] = s.damageModifier;
    m["mathhammer_attacksModifier"] = s.attacksModifier;
    m["mathhammer_skillModifier"] = s.skillModifier;
    m["mathhammer_strengthModifier"] = s.strengthModifier;
    // The V2 keys hold today's re-roll scale. The older keys without the suffix use other numbers,
    // so writing a level under them would make rerollLevel shift it on the next read.
    m["mathhammer_hitRerollLevelV2"] = s.hitRerollLevel;
    m["mathhammer_woundRerollLevelV2"] = s.woundRerollLevel;
    m["mathhammer_damageReroll"] = s.damageReroll;
    m["mathhammer_attackReroll"] = s.attackReroll;
    m["mathhammer_cover"] = s.cover;
    m["mathhammer_withinRange"] = s.withinRange;
    m["mathhammer_stationary"] = s.stationary;
    m["mathhammer_devastatingWounds"] = s.devastatingWounds;
    m["mathhammer_lethalHits"] = s.lethalHits;
    m["mathhammer_overwatch"] = s.overwatch;
    m["mathhammer_sustainedHits"] = s.sustainedHits;
    m["mathhammer_criticalHitOn"] = s.criticalHitOn;
    m["mathhammer_criticalWoundOn"] = s.criticalWoundOn;
    m["mathhammer_charged"] = s.charged;
    m["mathhammer_feelNoPain"] = s.globalFeelNoPain;
    m["mathhammer_woundModifierCondition"] = s.woundModifierCondition;
    m["mathhammer_singleRerollStage"] = s.singleRerollStage;
    m["mathhammer_singleRerollCount"] = s.singleRerollCount;
    // The stored keys say flipToSix where the fields say flip; the decoder uses the same longer
    // names.
    m["mathhammer_flipToSixStage"] = s.flipStage;
    m["mathhammer_flipToSixCount"] = s.flipCount;
    m["mathhammer_rerollOneDamage"] = s.rerollOneDamage;
    m["mathhammer_indirectFire"] = s.indirectFire;
    return m;
}

namespace {

// Reads of one entry: absent, null or of the wrong kind give none, so the caller's default holds.
const ordered_json* entry(const ordered_json& m, const char* key) {
    // The returned pointer refers into m, so it may be used only while m exists unchanged.
    const auto it = m.find(key);
    return it == m.end() || it->is_null() ? nullptr : &*it;
}
std::optional<int> intOf(const ordered_json& m, const char* key) {
    const ordered_json* v = entry(m, key);
    // A number stored with a fraction part, even 1.0, does not count as an integer here and leaves
    // the setting at its default.
    if (v && (v->is_number_integer() || v->is_number_unsigned())) return v->get<int>();
    return std::nullopt;
}
std::optional<bool> boolOf(const ordered_json& m, const char* key) {
    const ordered_json* v = entry(m, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}
// The field is written only when a value was found, so it must already hold its default. The same
// goes for readBool.
void readInt(const ordered_json& m, const char* key, int& field) {
    if (auto v = intOf(m, key)) field = *v;
}
void readBool(const ordered_json& m, const char* key, bool& field) {
    if (auto v = boolOf(m, key)) field = *v;
}
// The older re-roll scale had no level for ones and twos: its 2 and 3 are today's 3 and 4.
int rerollLevel(const ordered_json& m, const char* v2Key, const char* oldKey) {
    // A readable V2 value wins even when it is 0, so a re-roll that was switched off is not
    // revived by an older key still in the map.
    if (auto v = intOf(m, v2Key)) return *v;
    const int old = intOf(m, oldKey).value_or(0);
    // Old 0 and 1 mean the same on both scales. Old 2 becomes 3, "Full Rerolls"; unshifted it
    // would be shown as "Reroll 1s & 2s".
    return old >= 2 ? old + 1 : old;
}

}  // namespace

MathhammerSettings decodeMathhammerSettings(const ordered_json& m) {
    MathhammerSettings s;
    if (!m.is_object()) return s;
    readInt(m, "mathhammer_hitModifier", s.hitModifier);
    readInt(m, "mathhammer_woundModifier", s.woundModifier);
    readInt(m, "mathhammer_apModifier", s.apModifier);
    readInt(m, "mathhammer_damageModifier", s.damageModifier);
    readInt(m, "mathhammer_attacksModifier", s.attacksModifier);
    readInt(m, "mathhammer_skillModifier", s.skillModifier);
    readInt(m, "mathhammer_strengthModifier", s.strengthModifier);
    s.hitRerollLevel = rerollLevel(m, "mathhammer_hitRerollLevelV2", "mathhammer_hitRerollLevel");
    s.woundRerollLevel = rerollLevel(m, "mathhammer_woundRerollLevelV2", "mathhammer_woundRerollLevel");
    readBool(m, "mathhammer_damageReroll", s.damageReroll);
    readBool(m, "mathhammer_attackReroll", s.attackReroll);
    readBool(m, "mathhammer_cover", s.cover);
    readInt(m, "mathhammer_withinRange", s.withinRange);
    readBool(m, "mathhammer_stationary", s.stationary);
    readBool(m, "mathhammer_devastatingWounds", s.devastatingWounds);
    readBool(m, "mathhammer_lethalHits", s.lethalHits);
    readBool(m, "mathhammer_overwatch", s.overwatch);
    readInt(m, "mathhammer_sustainedHits", s.sustainedHits);
    readInt(m, "mathhammer_criticalHitOn", s.criticalHitOn);
    readInt(m, "mathhammer_criticalWoundOn", s.criticalWoundOn);
    readBool(m, "mathhammer_charged", s.charged);
    readInt(m, "mathhammer_feelNoPain", s.globalFeelNoPain);
    // The text is not compared with the known conditions. An unfamiliar one is kept and reaches
    // the configuration, but it matches no entry in activeModifierLabels and so has no label.
    if (const ordered_json* v = entry(m, "mathhammer_woundModifierCondition"); v && v->is_string())
        s.woundModifierCondition = v->get<std::string>();
    // Maps from before the stage key carry two separate flags instead. They are consulted only
    // when no integer stage is stored, so a stored stage of 0 still means off.
    if (auto v = intOf(m, "mathhammer_singleRerollStage")) {
        s.singleRerollStage = *v;
    } else {
        const bool hit = boolOf(m, "mathhammer_rerollOneHit").value_or(false);
        const bool wound = boolOf(m, "mathhammer_rerollOneWound").value_or(false);
        // Both flags give 3, hit alone 1, wound alone 2 and neither 0. Stage 4, "Hit or Wound",
        // cannot come from the flags. The count is read separately and stays 1 unless it was
        // stored.
        s.singleRerollStage = hit && wound ? 3 : hit ? 1 : wound ? 2 : 0;
    }
    readInt(m, "mathhammer_singleRerollCount", s.singleRerollCount);
    readInt(m, "mathhammer_flipToSixStage", s.flipStage);
    readInt(m, "mathhammer_flipToSixCount", s.flipCount);
    // This key has held both a count and a plain flag. JSON booleans are not integers to intOf, so
    // a stored true falls through to the second read and becomes a count of 1.
    if (auto v = intOf(m, "mathhammer_rerollOneDamage")) s.rerollOneDamage = *v;
    else if (auto b = boolOf(m, "mathhammer_rerollOneDamage")) s.rerollOneDamage = *b ? 1 : 0;
    readInt(m, "mathhammer_indirectFire", s.indirectFire);
    return s;
}

// The rolled choices 4 and 5 are codes, not amounts: 3 gives 3 extra hits, but 4 gives 0. Passed
// on unchanged, a D3 would count as four fixed hits.
int sustainedHitsFixed(const MathhammerSettings& s) { return s.sustainedHits >= kSustainedD3 ? 0 : s.sustainedHits; }

// Complements sustainedHitsFixed: for the codes 4 and 5 that function gives 0 and this one gives
// the text, and for 0 to 3 this one is empty, so the bonus is not counted twice. The labels show
// the same text.
std::string sustainedHitsRolledKeyword(const MathhammerSettings& s) {
    if (s.sustainedHits == kSustainedD3) return "Sustained Hits D3";
    if (s.sustainedHits == kSustainedD6) return "Sustained Hits D6";
    return {};
}

// The weapon type and the rules edition are not part of the settings and come from the caller, so
// one set of settings can serve both ranged and melee weapons. Flags such as cover or charged are
// copied whatever the type is.
MathhammerConfig mathhammerConfigOf(const MathhammerSettings& s, bool isRanged, bool is11eRules) {
    MathhammerConfig c;
    c.isRanged = isRanged;
    c.stationary = s.stationary;
    c.charged = s.charged;
    c.cover = s.cover;
    c.overwatch = s.overwatch;
    c.lethalHits = s.lethalHits;
    c.devastatingWounds = s.devastatingWounds;
    c.damageReroll = s.damageReroll;
    c.attackReroll = s.attackReroll;
    c.is11eRules = is11eRules;
    c.hitModifier = s.hitModifier;
    c.woundModifier = s.woundModifier;
    c.apModifier = s.apModifier;
    c.damageModifier = s.damageModifier;
    c.skillModifier = s.skillModifier;
    c.strengthModifier = s.strengthModifier;
    c.attacksModifier = s.attacksModifier;
    c.criticalHitOn = s.criticalHitOn;
    c.criticalWoundOn = s.criticalWoundOn;
    c.hitRerollLevel = s.hitRerollLevel;
    c.woundRerollLevel = s.woundRerollLevel;
    c.singleRerollStage = s.singleRerollStage;
    c.singleRerollCount = s.singleRerollCount;
    c.flipStage = s.flipStage;
    c.flipCount = s.flipCount;
    c.rerollOneDamage = s.rerollOneDamage;
    // The only field that is not a plain copy; a rolled value has to reach the weapons through
    // sustainedHitsRolledKeyword.
    c.sustainedHits = sustainedHitsFixed(s);
    c.indirectFire = s.indirectFire;
    c.withinRange = s.withinRange;
    c.woundModifierCondition = s.woundModifierCondition;
    return c;
}

namespace {

// std::to_string writes the minus sign itself, so only positive numbers need a sign added: 1 gives
// "+1" and -1 gives "-1".
std::string signedNumber(int v) { return v > 0 ? "+" + std::to_string(v) : std::to_string(v); }

// The numbers follow today's scale, the one to which rerollLevel converts older values.
const char* rerollLevelName(int level) {
    switch (level) {
        case 1: return "Reroll 1s";
        case 2: return "Reroll 1s & 2s";
        case 3: return "Full Rerolls";
        case 4: return "Fish for Crits";
        default: return "None";
    }
}

const char* stageName(int stage) {
    switch (stage) {
        case 1: return "Hit";
        case 2: return "Wound";
        case 3: return "Both";
        case 4: return "Hit or Wound";
        default: return "None";
    }
}

}  // namespace

// Labels appear in the order of the checks below. Each check compares with the setting's default,
// so untouched settings give an empty list, and generateTextSummary then leaves out its modifier
// heading. Settings tied to one weapon type are labelled only for that type.
std::vector<std::string> activeModifierLabels(const MathhammerSettings& s, bool isRanged, bool is11eRules) {
    std::vector<std::string> out;
    if (s.hitModifier != 0) out.push_back("Hit: " + signedNumber(s.hitModifier));
    if (s.woundModifier != 0) out.push_back("Wound: " + signedNumber(s.woundModifier));
    // The condition only qualifies the wound modifier, so it is named only while that modifier is
    // not 0. The default "none" matches no pair and adds nothing.
    if (s.woundModifier != 0) {
        static const std::pair<const char*, const char*> conditions[] = {
            {"s_le_t", "Wound if S ≤ T"}, {"s_lt_t", "Wound if S < T"}, {"s_eq_t", "Wound if S = T"},
            {"s_ge_t", "Wound if S ≥ T"}, {"s_gt_t", "Wound if S > T"}};
        for (const auto& [key, text] : conditions)
            if (s.woundModifierCondition == key) out.push_back(text);
    }
    if (s.attacksModifier != 0) out.push_back("A: " + signedNumber(s.attacksModifier));
    if (s.skillModifier != 0) out.push_back(std::string(isRanged ? "BS" : "WS") + ": " + signedNumber(s.skillModifier));
    if (s.strengthModifier != 0) out.push_back("S: " + signedNumber(s.strengthModifier));
    if (s.apModifier != 0) out.push_back("AP: " + signedNumber(s.apModifier));
    // These values are choices rather than plain amounts: -2 stands for halving, so signedNumber
    // would give a misleading text.
    switch (s.damageModifier) {
        case 1: out.push_back("+1 Damage"); break;
        case 2: out.push_back("+2 Damage"); break;
        case -1: out.push_back("-1 Damage"); break;
        case -2: out.push_back("Half Damage"); break;
        default: break;
    }
    if (s.damageReroll) out.push_back("Reroll Damage");
    if (s.attackReroll) out.push_back("Reroll # of Attacks");
    if (s.hitRerollLevel > 0) out.push_back(std::string("Hit: ") + rerollLevelName(s.hitRerollLevel));
    if (s.woundRerollLevel > 0) out.push_back(std::string("Wound: ") + rerollLevelName(s.woundRerollLevel));
    if (s.criticalHitOn != 6) out.push_back("Critical hit on " + std::to_string(s.criticalHitOn) + "+");
    if (s.criticalWoundOn != 6) out.push_back("Critical wound on " + std::to_string(s.criticalWoundOn) + "+");
    // The rolled text has to be tried first, because the codes 4 and 5 are also above 0 and would
    // otherwise read "Sustained Hits 4" or "Sustained Hits 5".
    if (const std::string rolled = sustainedHitsRolledKeyword(s); !rolled.empty()) out.push_back(rolled);
    else if (s.sustainedHits > 0) out.push_back("Sustained Hits " + std::to_string(s.sustainedHits));
    if (isRanged && s.cover) out.push_back("Cover");
    if (isRanged && s.withinRange > 0) out.push_back("Within " + std::to_string(s.withinRange) + "\"");
    // One flag serves both editions, and only its wording follows the rules in use.
    if (isRanged && s.stationary) out.push_back(is11eRules ? "Moved 3 or less" : "Stationary");
    if (isRanged && s.overwatch) out.push_back("Overwatch");
    if (isRanged && is11eRules && s.indirectFire == 1) out.push_back("Indirect (Sighted)");
    if (isRanged && is11eRules && s.indirectFire == 2) out.push_back("Indirect (Unsighted)");
    if (s.globalFeelNoPain > 0) out.push_back("Feel No Pain " + std::to_string(s.globalFeelNoPain) + "+");
    if (s.lethalHits) out.push_back("Lethal Hits");
    if (s.devastatingWounds) out.push_back("Devastating Wounds");
    if (!isRanged && s.charged) out.push_back("Charged");
    // The count defaults to 1 even when nothing is chosen, so the stage decides whether there is a
    // label. The flip below works the same way.
    if (s.singleRerollStage != 0)
        out.push_back(std::string("Single Reroll (") + stageName(s.singleRerollStage) + ") x" +
                      std::to_string(s.singleRerollCount));
    if (s.flipStage != 0)
        out.push_back(std::string("Flip to 6 (") + stageName(s.flipStage) + ") x" + std::to_string(s.flipCount));
    if (s.rerollOneDamage > 0) out.push_back("Reroll One Damage x" + std::to_string(s.rerollOneDamage));
    return out;
}

}  // namespace tallyhorn
