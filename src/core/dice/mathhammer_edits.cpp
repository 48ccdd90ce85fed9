/*
 * Checks and normalises characteristic values typed for a weapon, keeps them and the added
 * keywords as edits, and applies both to a copy of the profile for the simulation. A typed value
 * goes through validation, then processing into its printed form, then storage, where a value
 * equal to the printed one removes the edit. The edit maps belong to the caller and are keyed by
 * profile, so nothing is remembered here. Duplicate keywords are found by comparing normalised
 * forms, while the stored texts keep their spelling. A separate function writes the modifier
 * settings into an ordered JSON map.
 */
#include "core/dice/mathhammer_edits.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/dice/mathhammer_settings.h"
#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {
namespace {

using namespace dice_text;

// An empty view is refused, which lets this one test reject a lone sign, a "D" without sides and a
// "D6+" without a number.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal integer with an optional sign; none for anything else or a value past 10 digits.
std::optional<long long> mathhammerEditsWholeNumber(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // With at most ten digits the value fits a long long, so std::stoll below cannot throw.
    if (!allDigits(digits) || digits.size() > 10) return std::nullopt;
    const long long v = std::stoll(std::string(digits));
    // Reading the first character is fine here because the digits, and so the whole text, are
    // known not to be empty.
    return s.front() == '-' ? -v : v;
}

// "^(\d*)D(\d+)(\+\d+)?$" with a capital D: die sides and modifier (digit runs past 10 digits
// count as out of every range).
struct PlusDice {
    long long sides = 0;
    // Empty when the text has no plus sign, which differs from "+0": that one is kept and fails
    // the range check.
    std::optional<long long> modifier;
};
// Splits at the first "D" and then at the first "+": "2D6+1" gives sides 6 and modifier 1. The
// count in front may be missing; when present it is checked to be digits but not returned.
std::optional<PlusDice> matchPlusDice(std::string_view s) {
    const auto d = s.find('D');
    if (d == std::string_view::npos) return std::nullopt;
    const std::string_view count = s.substr(0, d);
    if (!count.empty() && !allDigits(count)) return std::nullopt;
    std::string_view rest = s.substr(d + 1);
    const auto plus = rest.find('+');
    // Without a plus sign the position is npos, and substr then takes the whole rest.
    const std::string_view sides = rest.substr(0, plus);
    if (!allDigits(sides)) return std::nullopt;
    PlusDice out;
    // 1000 lies outside the accepted 1 to 20, so an overlong number is reported as a range error
    // instead of making std::stoll throw.
    out.sides = sides.size() > 10 ? 1000 : std::stoll(std::string(sides));
    if (plus != std::string_view::npos) {
        const std::string_view mod = rest.substr(plus + 1);
        if (!allDigits(mod)) return std::nullopt;
        out.modifier = mod.size() > 10 ? 1000 : std::stoll(std::string(mod));
    }
    return out;
}

// Dice are tried first so that a wrong die gets its own message: "D21" is told about the sides.
// "D6-1" is not matched as dice, fails as a number as well and gets the general message.
std::optional<std::string> validateDiceOrNumber(std::string_view input, const std::string& label) {
    if (const auto dice = matchPlusDice(input)) {
        if (dice->sides < 1 || dice->sides > 20) return label + ": Die sides must be between 1 and 20 (e.g., D6, D3, D12)";
        if (dice->modifier && (*dice->modifier < 1 || *dice->modifier > 20)) return label + ": Modifier must be between +1 and +20";
        return std::nullopt;
    }
    const auto n = mathhammerEditsWholeNumber(input);
    if (!n || *n < 1 || *n > 40) return label + " must be an integer between 1 and 40, or dice notation (e.g., D6+2, 2D6, D3)";
    return std::nullopt;
}

// Trimming comes after the marks are removed, so a number with a blank before its inch mark also
// comes out bare.
std::string withoutInchMarks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '"') out += c;
    return std::string(trim(out));
}

// The pointer refers into the given profile, so it lasts no longer than that profile and its
// unchanged list. With duplicate names the first one counts.
const Characteristic* firstNamed(const Profile& p, std::string_view name) {
    for (const Characteristic& c : p.characteristics)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

// An empty result means the value is accepted; a string is the message to show. The input is
// expected without outer blanks, since most branches compare it as it stands.
std::optional<std::string> validateCharacteristicInput(std::string_view name, std::string_view input) {
    if (name == "A") return validateDiceOrNumber(input, "A (Attacks)");
    if (name == "D") return validateDiceOrNumber(input, "D (Damage)");
    if (name == "WS" || name == "BS") {
        // The length is tested before any character is read, so an empty input is refused without
        // indexing into it.
        const bool ok = (input.size() == 1 || (input.size() == 2 && input[1] == '+')) && input[0] >= '2' && input[0] <= '6';
        if (!ok) return std::string(name) + " must be 2+, 3+, 4+, 5+, 6+ or just 2-6";
        return std::nullopt;
    }
    if (name == "S") {
        const auto n = mathhammerEditsWholeNumber(input);
        if (!n || *n < 1 || *n > 40) return std::string("S (Strength) must be an integer between 1 and 40");
        return std::nullopt;
    }
    if (name == "AP") {
        const auto n = mathhammerEditsWholeNumber(input);
        // Both signs are accepted because processCharacteristicValue later turns a positive AP
        // into the negative printed form.
        if (!n || *n < -40 || *n > 40) return std::string("AP must be an integer between -40 and 40");
        return std::nullopt;
    }
    if (name == "Range") {
        if (toLower(input) == "melee") return std::nullopt;
        const auto n = mathhammerEditsWholeNumber(withoutInchMarks(input));
        if (!n || *n < 1 || *n > 99) return std::string("Range must be an integer between 1 and 99 (inches), or \"Melee\"");
        return std::nullopt;
    }
    // Other names have no known format, so the one demand is that there is some text.
    if (input.empty()) return std::string("Value cannot be empty");
    return std::nullopt;
}

// Gives typed variants one spelling, so that storeCharacteristicEdit can recognise a value equal
// to the printed one by plain text comparison. Text it cannot read is returned trimmed but
// otherwise unchanged.
std::string processCharacteristicValue(std::string_view name, std::string_view input) {
    const std::string text(trim(input));
    if (name == "WS" || name == "BS") {
        if (text.size() == 1 && text[0] >= '2' && text[0] <= '6') return text + "+";
        return text;
    }
    if (name == "AP") {
        const auto n = mathhammerEditsWholeNumber(text);
        // Zero and negative values keep the typed text; 2 becomes "-2".
        if (n && *n > 0) return std::to_string(-*n);
        return text;
    }
    if (name == "Range") {
        if (toLower(text) == "melee") return "Melee";
        // A bare 24 and a 24 with an inch mark both end as the number followed by one mark.
        if (const auto n = mathhammerEditsWholeNumber(withoutInchMarks(text))) return std::to_string(*n) + "\"";
        return text;
    }
    return text;
}

std::string printedCharacteristicValue(const Profile& profile, std::string_view name) {
    const Characteristic* c = firstNamed(profile, name);
    return c ? c->value : "-";
}

// MathhammerEngine::getCharacteristicValue and editedProfileCopy build the same key by hand, so a
// change of the "::" form has to be made in all three places.
std::string characteristicEditKey(const Profile& profile, std::string_view name) {
    return profileKey(profile) + "::" + std::string(name);
}

bool storeCharacteristicEdit(std::map<std::string, std::string>& edits, const Profile& profile, std::string_view name,
                             const std::string& value) {
    const std::string key = characteristicEditKey(profile, name);
    // Setting a value back to what is printed clears the edit, so the map holds real changes
    // alone. For a characteristic the profile lacks, the printed value is "-", and storing "-"
    // clears it.
    if (value == printedCharacteristicValue(profile, name)) {
        edits.erase(key);
        return false;
    }
    edits[key] = value;
    return true;
}

std::string characteristicDialogValue(std::string_view name, const std::string& shownValue) {
    if (name != "Range" || toLower(shownValue) == "melee") return shownValue;
    // The first run of digits is the range; text without digits is offered as it is.
    const auto first = std::find_if(shownValue.begin(), shownValue.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (first == shownValue.end()) return shownValue;
    const auto end = std::find_if(first, shownValue.end(), [](char c) { return c < '0' || c > '9'; });
    return std::string(first, end);
}

std::vector<std::string> printedKeywordList(std::string_view value) {
    std::vector<std::string> out;
    // A dash stands for "no keywords" and must not turn into a keyword of its own.
    if (value.empty() || value == "-") return out;
    for (std::string& part : splitKeywords(value, true))
        if (!part.empty() && part != "-") out.push_back(std::move(part));
    return out;
}

// Compares against the printed list alone and keeps the spelling and order of the added texts.
std::vector<std::string> rowAddedKeywords(const std::vector<std::string>& printed, const std::vector<std::string>& added) {
    std::vector<std::string> out;
    for (const std::string& a : added) {
        const std::string n = normalize(a);
        if (std::none_of(printed.begin(), printed.end(), [&](const std::string& p) { return normalize(p) == n; }))
            out.push_back(a);
    }
    return out;
}

// Removes one entry at most, so a second printed copy stays. Taking "Blast" from "Heavy, Blast"
// leaves "Heavy"; taking the last one leaves "-", which printedKeywordList reads back as an empty
// list.
std::string keywordsValueWithout(std::string_view keywordsValue, const std::string& keyword) {
    std::vector<std::string> kept = printedKeywordList(keywordsValue);
    const std::string n = normalize(keyword);
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const std::string& k) { return normalize(k) == n; });
    if (it != kept.end()) kept.erase(it);
    if (kept.empty()) return "-";
    std::string out;
    for (const std::string& k : kept) out += (out.empty() ? "" : ", ") + k;
    return out;
}

bool addWeaponKeyword(std::map<std::string, std::vector<std::string>>& added, const std::string& key,
                      const std::string& keyword) {
    // Indexing creates the profile's entry when this is its first added keyword.
    std::vector<std::string>& list = added[key];
    const std::string n = normalize(keyword);
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::string& k) { return normalize(k) == n; });
    if (!present) list.push_back(keyword);
    if (list.empty()) added.erase(key);
    return !present;
}

bool removeWeaponKeyword(std::map<std::string, std::vector<std::string>>& added, const std::string& key,
                         const std::string& keyword) {
    const auto it = added.find(key);
    if (it == added.end()) return false;
    auto& list = it->second;
    // This match is on the exact text, unlike the normalised one used when adding, so the caller
    // passes the keyword as it is stored.
    const auto at = std::find(list.begin(), list.end(), keyword);
    if (at == list.end()) return false;
    list.erase(at);
    // The list is a reference into the map entry and must not be used after this erase.
    if (list.empty()) added.erase(it);
    return true;
}

// The N stays a letter because the chip is shown before a value has been chosen.
std::string keywordCatalogueChipLabel(const WeaponKeywordDefinition& definition) {
    switch (definition.valueType) {
        case WeaponKeywordValueType::antiThreshold: return "Anti-X N+";
        case WeaponKeywordValueType::count: return definition.name + " N";
        default: return definition.name;
    }
}

bool keywordNeedsPrompt(const WeaponKeywordDefinition& definition) {
    return definition.valueType != WeaponKeywordValueType::none || definition.targetRestrictable;
}

// An Anti keyword starts at a 4+ threshold, the others at a count of 1.
KeywordPromptChoices KeywordPromptChoices::initialFor(const WeaponKeywordDefinition& definition) {
    KeywordPromptChoices c;
    c.value = definition.valueType == WeaponKeywordValueType::antiThreshold ? 4 : 1;
    return c;
}

bool KeywordPromptChoices::takesRolledValue(const WeaponKeywordDefinition& definition) {
    // Blast and Cleave count per five models and are always printed as numbers.
    return definition.valueType == WeaponKeywordValueType::count &&
           (definition.name == "Sustained Hits" || definition.name == "Rapid Fire" || definition.name == "Melta");
}

// A tag that is removed and chosen again moves to the end, which changes the order in the
// formatted text.
void KeywordPromptChoices::toggleTag(const std::string& tag) {
    const auto it = std::find(chosenTags.begin(), chosenTags.end(), tag);
    if (it == chosenTags.end()) chosenTags.push_back(tag);
    else chosenTags.erase(it);
}

std::string KeywordPromptChoices::format(const WeaponKeywordDefinition& definition) const {
    KeywordFormatArgs args;
    args.value = value;
    // Die sides are passed on for count keywords alone, so sides left in the choices have no
    // effect on other kinds.
    if (diceSides > 0 && definition.valueType == WeaponKeywordValueType::count) args.diceSides = diceSides;
    args.antiKeyword = antiKeyword;
    args.stage = stage;
    // Tags chosen earlier stay in the object while the restriction is off; they are just not
    // handed to the formatter.
    if (restrictionMode != 0) args.targetTags = chosenTags;
    args.targetNegated = restrictionMode == 2;
    return definition.format(args);
}

// Edits are applied first and the added keywords second, so additions are compared with the edited
// keyword text and not with the printed one. An edit for a name the profile lacks changes nothing.
Profile editedProfileCopy(const Profile& profile, const std::map<std::string, std::string>& modified,
                          const std::map<std::string, std::vector<std::string>>& addedKeywords) {
    const std::string key = profileKey(profile);
    Profile copy = profile;
    for (Characteristic& c : copy.characteristics) {
        const auto it = modified.find(key + "::" + c.name);
        if (it == modified.end()) continue;
        c = Characteristic(c.name, c.typeId, it->second, true);
    }
    const auto added = addedKeywords.find(key);
    // Leaving here keeps the Keywords entry from being rebuilt and flagged as modified when
    // nothing was added.
    if (added == addedKeywords.end() || added->second.empty()) return copy;
    auto keywords = std::find_if(copy.characteristics.begin(), copy.characteristics.end(),
                                 [](const Characteristic& c) { return c.name == "Keywords"; });
    std::vector<std::string> list;
    if (keywords != copy.characteristics.end())
        for (std::string& part : splitKeywords(keywords->value, true))
            if (!part.empty()) list.push_back(std::move(part));
    for (const std::string& k : added->second) {
        const std::string n = normalize(k);
        // The list grows inside the loop, so a keyword added twice is also dropped the second
        // time.
        if (std::none_of(list.begin(), list.end(), [&](const std::string& have) { return normalize(have) == n; }))
            list.push_back(k);
    }
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) joined += (i ? ", " : "") + list[i];
    // The type id of the existing entry is kept; a profile without keywords gets a new entry with
    // no type id.
    if (keywords != copy.characteristics.end()) *keywords = Characteristic("Keywords", keywords->typeId, joined, true);
    else copy.characteristics.emplace_back("Keywords", "", joined, true);
    return copy;
}

nlohmann::ordered_json monteCarloModifiers(const MathhammerSettings& s, bool is11eRules) {
    // An ordered_json object keeps its keys in insertion order, so the order of these assignments
    // is the order of the output.
    nlohmann::ordered_json m;
    m["hitModifier"] = s.hitModifier;
    m["woundModifier"] = s.woundModifier;
    m["apModifier"] = s.apModifier;
    m["damageModifier"] = s.damageModifier;
    m["hitRerollLevel"] = s.hitRerollLevel;
    m["woundRerollLevel"] = s.woundRerollLevel;
    m["damageReroll"] = s.damageReroll;
    m["attackReroll"] = s.attackReroll;
    m["cover"] = s.cover;
    m["11e_rules"] = is11eRules;
    m["withinRange"] = s.withinRange;
    m["stationary"] = s.stationary;
    m["devastatingWounds"] = s.devastatingWounds;
    m["lethalHits"] = s.lethalHits;
    m["overwatch"] = s.overwatch;
    // A rolled value reaches the simulation as each weapon's keyword (MathhammerCalculation).
    m["sustainedHits"] = sustainedHitsFixed(s);
    m["criticalHitOn"] = s.criticalHitOn;
    m["criticalWoundOn"] = s.criticalWoundOn;
    m["charged"] = s.charged;
    m["attacksModifier"] = s.attacksModifier;
    m["skillModifier"] = s.skillModifier;
    m["strengthModifier"] = s.strengthModifier;
    m["globalFeelNoPain"] = s.globalFeelNoPain;
    m["woundModifierCondition"] = s.woundModifierCondition;
    m["singleRerollStage"] = s.singleRerollStage;
    m["singleRerollCount"] = s.singleRerollCount;
    m["flipStage"] = s.flipStage;
    m["flipCount"] = s.flipCount;
    m["rerollOneDamage"] = s.rerollOneDamage;
    // Outside these rules a leftover setting is written as 0, matching
    // MathhammerEngine::effectiveIndirect.
    m["indirectFire"] = is11eRules ? s.indirectFire : 0;
    return m;
}

}  // namespace tallyhorn
