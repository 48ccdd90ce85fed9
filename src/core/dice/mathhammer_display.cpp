/*
 * Turns a target record and a computed weapon breakdown into the short strings that a table or a
 * card shows. The target is loosely typed JSON, read through two tolerant helpers, so a missing or
 * mistyped field produces no text instead of an error. The modifier texts are collected in a fixed
 * order, and the joined form is built from that same list, so both views agree. Breakdown rows and
 * characteristic values come back as lists of strings whose positions carry the meaning. Nothing
 * is kept between calls.
 */
#include "core/dice/mathhammer_display.h"

#include "core/dice/dice_format.h"
#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_results.h"
#include "core/dice/mathhammer_weapons.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// An absent, null or non-whole field counts as 0.
long long intField(const nlohmann::json& target, const char* key) {
    auto it = target.find(key);
    if (it == target.end()) return 0;
    // This test is also true for unsigned JSON numbers, so both kinds of whole number take this
    // branch.
    if (it->is_number_integer()) return it->get<long long>();
    // A whole value may be stored as a float: 4.0 reads as 4, while 4.5 reads as 0.
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The finite test has to come first: infinity equals its own floor, and casting it to an
        // integer would be undefined.
        return std::isfinite(v) && v == std::floor(v) ? static_cast<long long>(v) : 0;
    }
    return 0;
}

// A field of another type, such as a number, reads as empty text, just like an absent one.
std::string textField(const nlohmann::json& target, const char* key) {
    auto it = target.find(key);
    return it != target.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// std::to_string writes the minus itself, so a sign is added for positive values alone: 1 gives
// "+1", -1 gives "-1" and 0 gives "0".
std::string signedNumber(long long v) { return (v > 0 ? "+" : "") + std::to_string(v); }

// Any other type, including "all", gets no suffix, because the modifier is then not limited to one
// kind of attack.
std::string typeSuffix(const std::string& type) {
    if (type == "ranged") return " (Ranged)";
    if (type == "melee") return " (Melee)";
    return "";
}

}  // namespace

// The order of the tests is the display order. Rolls such as an invul are shown when above 0,
// while modifiers are shown when not 0, because a negative modifier is meaningful and a negative
// roll is not.
std::vector<std::string> targetModifierParts(const nlohmann::json& target) {
    std::vector<std::string> parts;
    if (!target.is_object()) return parts;
    if (auto v = intField(target, "invulRanged"); v > 0) parts.push_back("Invul vs Ranged " + std::to_string(v) + "+");
    if (auto v = intField(target, "invulMelee"); v > 0) parts.push_back("Invul vs Melee " + std::to_string(v) + "+");
    if (auto v = intField(target, "hitModifier"); v != 0)
        parts.push_back(signedNumber(v) + " to Hit" + typeSuffix(textField(target, "hitModifierType")));
    // The wound modifier can carry two qualifiers, the attack type and then a strength condition,
    // so they are gathered in a list first. With -1, "melee" and "s_gt_t" the text becomes "-1 to
    // Wound (Melee, S > T)".
    if (auto v = intField(target, "woundModifier"); v != 0) {
        std::vector<std::string> qualifiers;
        const std::string type = textField(target, "woundModifierType");
        if (type == "ranged") qualifiers.push_back("Ranged");
        else if (type == "melee") qualifiers.push_back("Melee");
        const std::string condition = textField(target, "woundModifierCondition");
        if (condition == "s_gt_t") qualifiers.push_back("S > T");
        else if (condition == "s_gte_t") qualifiers.push_back("S \u2265 T");
        std::string text = signedNumber(v) + " to Wound";
        if (!qualifiers.empty()) {
            text += " (";
            for (std::size_t i = 0; i < qualifiers.size(); ++i) text += (i ? ", " : "") + qualifiers[i];
            text += ")";
        }
        parts.push_back(text);
    }
    if (auto v = intField(target, "apModifier"); v != 0)
        parts.push_back(signedNumber(v) + " AP" + typeSuffix(textField(target, "apModifierType")));
    // A stored -2 is the code for halving, not a subtraction of two, and the engine reads it the
    // same way; other values print as a signed number.
    if (auto v = intField(target, "damageModifier"); v == -2) parts.push_back("Half Damage");
    else if (v != 0) parts.push_back(signedNumber(v) + " Damage");
    if (auto v = intField(target, "feelNoPain"); v > 0) parts.push_back("FNP " + std::to_string(v) + "+");
    if (auto v = intField(target, "fnpMortal"); v > 0) parts.push_back("FNP " + std::to_string(v) + "+ vs Mortal");
    if (auto v = intField(target, "fnpPsychic"); v > 0) parts.push_back("FNP " + std::to_string(v) + "+ vs Psychic");
    return parts;
}

std::string targetModifiersText(const nlohmann::json& target) {
    std::string out;
    // The separator depends on whether anything has been written yet, which works because no part
    // is ever an empty string.
    for (const auto& part : targetModifierParts(target)) out += (out.empty() ? "" : ", ") + part;
    return out;
}

std::vector<std::string> breakdownCellTexts(const WeaponBreakdown& b, bool sameLine) {
    // At two decimals a value under 0.005 would print as 0.00, so the bracket is left out there.
    const bool devastating = b.devastatingWounds > 0.005;
    const std::string lead = sameLine ? " (" : "\n(";
    std::string failed = formatFixed(b.totalWoundsToDamage(), 2);
    std::string damage = formatFixed(b.damage, 2);
    if (devastating) {
        failed += lead + formatFixed(b.devastatingWounds, 2) + " dev)";
        damage += lead + formatFixed(b.devastatingDamage, 2) + " dev)";
    }
    // The order of these entries is the column order. Attacks are shown with one decimal, the
    // later figures with two, and the weapon count as a whole number.
    return {weaponLabel(b.name), std::to_string(b.count), formatFixed(b.attacks, 1), formatFixed(b.hits, 2),
            formatFixed(b.wounds, 2), failed, damage, formatFixed(b.modelsKilled, 2)};
}

// The result has at least one part, even for an empty value, so a caller can read the first entry
// without a check. "4 ■ 5" with the changed flag gives "4*" and "■ 5*".
std::vector<std::string> characteristicCellParts(const std::string& value, bool modified) {
    static constexpr std::string_view kMark = "■";
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = value.find(kMark, start);
        // The second argument of substr is a length, hence at - start; for the last piece npos
        // takes all that is left.
        const std::string_view piece = std::string_view(value).substr(start, at == std::string::npos ? std::string::npos : at - start);
        // An empty list marks the first piece, which gets no lead. A value that begins with the
        // mark therefore yields an empty first part.
        std::string part = parts.empty() ? std::string(dice_text::trim(piece)) : "■ " + std::string(dice_text::trim(piece));
        if (modified) part += "*";
        parts.push_back(std::move(part));
        // The exit comes after the push, so the text behind the last mark is kept too.
        if (at == std::string::npos) break;
        // The mark takes several bytes in UTF-8, so the search moves on by its whole size and not
        // by one character.
        start = at + kMark.size();
    }
    return parts;
}

}  // namespace tallyhorn
