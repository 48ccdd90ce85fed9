/*
 * Turns the text characteristics of a profile into the numbers of a unit or weapon. Both factories
 * look each name up through one helper, which reports a missing name as nullopt, and hand the
 * result to the number parser. The parser uses its default both for a missing name and for a text
 * without digits, so neither case stops a profile from loading.
 */
#include "core/drumvale/combat/dru_stat_line.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <climits>

namespace tallyhorn {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The returned view points into the map's own string, so it holds only while the map is alive and
// unchanged.
std::optional<std::string_view> valueOf(const DruCharacteristics& values, std::string_view name) {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return std::string_view(it->second);
}

}  // namespace

int druStatValue(std::optional<std::string_view> text, int orElse) {
    if (!text) return orElse;
    const std::string_view s = *text;
    const auto first = std::find_if(s.begin(), s.end(), isDigit);
    if (first == s.end()) return orElse;
    // Only a minus directly before the first digit counts: "D-3" gives -3, but "- 3" gives 3.
    const bool negative = first != s.begin() && *(first - 1) == '-';
    long long value = 0;
    for (auto it = first; it != s.end() && isDigit(*it); ++it) {
        value = value * 10 + (*it - '0');
        // Holding the value at 2147483648 keeps a long run of digits from overflowing long long.
        // It is one above INT_MAX so that its negative is exactly INT_MIN; the clamp below brings
        // the positive case down to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::vector<std::string> druKeywords(std::optional<std::string_view> text) {
    std::vector<std::string> keywords;
    if (!text) return keywords;
    std::string_view rest = *text;
    while (true) {
        const auto comma = rest.find(',');
        // Without a comma, substr takes all that is left, so the last part is still handled before
        // the loop breaks.
        const std::string_view part = TextUtils::trim(rest.substr(0, comma));
        if (!part.empty() && part != "-") keywords.emplace_back(part);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return keywords;
}

DruStatLine DruStatLine::fromCharacteristics(const DruCharacteristics& values) {
    DruStatLine line;
    line.martial = druStatValue(valueOf(values, "Martial"));
    line.aim = druStatValue(valueOf(values, "Aim"));
    line.dodge = druStatValue(valueOf(values, "Dodge"));
    line.durability = druStatValue(valueOf(values, "Durability"));
    line.armor = druStatValue(valueOf(values, "Armor"));
    line.health = druStatValue(valueOf(values, "Health"), 1);
    return line;
}

DruStatLine DruStatLine::copyWith(std::optional<int> newMartial, std::optional<int> newDodge,
                                  std::optional<int> newDurability, std::optional<int> newArmor,
                                  std::optional<int> newHealth) const {
    DruStatLine line = *this;
    if (newMartial) line.martial = *newMartial;
    if (newDodge) line.dodge = *newDodge;
    if (newDurability) line.durability = *newDurability;
    if (newArmor) line.armor = *newArmor;
    if (newHealth) line.health = *newHealth;
    // Runs even when no new health is given, so a line read with health 0 also comes out of a copy
    // with 1.
    line.health = std::max(line.health, 1);
    return line;
}

DruCalcWeapon DruCalcWeapon::fromCharacteristics(std::string name, const DruCharacteristics& values,
                                                 std::string_view typeName) {
    DruCalcWeapon weapon;
    weapon.name = std::move(name);
    weapon.range = std::string(TextUtils::trim(valueOf(values, "Range").value_or("")));
    // The type name outranks the range, and "melee" is tested first, so a type holding both words
    // is melee. With neither word, only a range of exactly "melee" in any letter case is melee; an
    // empty range makes the weapon ranged.
    const std::string type = toLowerAscii(typeName);
    if (type.find("melee") != std::string::npos)
        weapon.isMelee = true;
    else if (type.find("ranged") != std::string::npos)
        weapon.isMelee = false;
    else
        weapon.isMelee = toLowerAscii(weapon.range) == "melee";
    weapon.attacks = druStatValue(valueOf(values, "Attacks"), 1);
    weapon.strength = druStatValue(valueOf(values, "Strength"), 0);
    weapon.piercing = druStatValue(valueOf(values, "Piercing"), 0);
    weapon.damage = druStatValue(valueOf(values, "Damage"), 1);
    weapon.keywords = druKeywords(valueOf(values, "Keywords"));
    return weapon;
}

}  // namespace tallyhorn
