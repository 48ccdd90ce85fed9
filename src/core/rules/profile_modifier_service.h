#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/gamedata/modifier.h"
#include "core/gamedata/profile.h"

namespace tallyhorn {

struct Selection;

// Profile modifiers. This part holds the value arithmetic on one characteristic: characteristic
// values are text (a roll target "3+", a dice expression "D6+1", a distance with its inch mark,
// a dash, a keyword list), and every operation keeps what the value means.
class ProfileModifierService {
public:
    // ---- Targets ------------------------------------------------------------------------------

    // Whether a modifier with this `affects` path reaches a profile of that type (no path: yes).
    static bool doesModifierAffectProfile(const Modifier& modifier, const Profile& profile);
    // Changes the profile's characteristic whose type id is the modifier's field ("append",
    // "increment", "decrement", "set", "replace"); marks it and the profile modified.
    static void handleCharacteristicModifier(Profile& profile, const Modifier& modifier);
    // Adds the modifier's value to the name's parenthesised annotation list, once.
    static void handleAnnotationModifier(Profile& profile, const Modifier& modifier);
    // Applies the catalogue profile's own modifiers to the selection's copy of that profile.
    static void applyProfileLocalModifiersToSelection(
        const std::function<bool(const Modifier&, const Selection&, const Selection&)>& evaluateModifier,
        const std::function<std::int64_t(const Modifier&, const Selection&, const Selection&)>& evaluateRepeat,
        const Profile& catalogueProfile, Selection& selection, const Selection& topLevelSelection);

    // The operations chosen by the modifier's type; they change the characteristic in place.
    static void applySetModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyReplaceModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyKeywordReplaceModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyIncrementModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyDecrementModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyAppendModifier(Characteristic& characteristic, const Modifier& modifier);

    // WS and BS: the number before "+" (6 when unreadable) moved by the amount, held to 2..6.
    static std::string applyWSBSModifier(const Characteristic& characteristic, std::string_view value,
                                         std::int64_t amount, bool increase);
    // The value read as a whole number ("3+" reads 3, "2+1" reads 3, "12\"" reads 12); 0 when
    // it does not read, with a warning unless the value is "0" or blank.
    static std::int64_t extractNumericValue(std::string_view value);
    // The part from the first inch mark on.
    static std::optional<std::string> extractSuffix(std::string_view value);
    static std::int64_t extractWSBSValue(std::string_view value);
    static bool isWSOrBSCharacteristic(const Characteristic& characteristic);
    static bool isKeywordsCharacteristic(const Characteristic& characteristic);
    // The modifier's value as a whole number; 0 when it is not one.
    static std::int64_t parseModifierValue(std::string_view value);
    // Split on ",", items trimmed, empty items dropped, joined with ", ".
    static std::string normalizeKeywordList(std::string_view text);

    // A dice expression ("D6", "2D6", "D3+1", "2D6-1"): the value with its trailing constant
    // moved by the amount, or nothing when the value is not one.
    static std::optional<std::string> shiftDiceExpression(std::string_view value, std::int64_t amount);
    // A roll target ("3+") moved by the amount (never below 2+), or nothing when it is not one.
    static std::optional<std::string> shiftRollTarget(std::string_view value, std::int64_t amount);
};

}  // namespace tallyhorn
