/*
 * Builds the attack modifier controls for a settings object and carries values between those
 * controls and the settings' fields. modifierControls describes the rows as plain data, and the
 * stepper functions work from a StepperSetup and a value alone, keeping no state. A change makes a
 * round trip: modifierControlValue reads the position for a key, stepperUp, stepperDown or
 * stepperNeutralValue gives the next one, and setModifierControlValue writes it back. Some rows
 * and labels depend on the settings, so the list has to be built again after a write. Key strings
 * join the rows to the fields, so both sides must change together.
 */
#include "core/dice/mathhammer_modifier_panel.h"

#include "core/dice/dice_text.h"

#include <algorithm>
#include <array>
#include <functional>

namespace tallyhorn {
namespace {

// Values count up from `first` in label order, so with 0 the third label stands for 2. These
// numbers go into the settings, so a label inserted in the middle would shift the meaning of those
// after it.
std::vector<ModifierOption> numbered(std::initializer_list<const char*> labels, int first = 0) {
    std::vector<ModifierOption> out;
    int v = first;
    for (const char* l : labels) out.push_back({v++, l});
    return out;
}

// There is no entry for 0, so the lowest position is 1. The prefix "x" gives "x1" to "x6".
std::vector<ModifierOption> counts(const std::string& prefix) {
    std::vector<ModifierOption> out;
    for (int i = 1; i <= 6; ++i) out.push_back({i, prefix + std::to_string(i)});
    return out;
}

// The list must end at 6, because an inverted stepper takes its highest value as the neutral one.
std::vector<ModifierOption> criticals(const std::string& prefix) {
    std::vector<ModifierOption> out;
    for (int i = 2; i <= 6; ++i) out.push_back({i, prefix + std::to_string(i) + "+"});
    return out;
}

StepperSetup plain(std::string label, int min, int max) { return {std::move(label), {}, false, min, max}; }

// The range comes from the first and last option, so options must be in ascending order, and
// without gaps because the arrows move by 1. An empty list gives 0..0, which leaves both arrows
// inactive.
StepperSetup withOptions(std::string label, std::vector<ModifierOption> options, bool inverted = false) {
    const int min = options.empty() ? 0 : options.front().value;
    const int max = options.empty() ? 0 : options.back().value;
    return {std::move(label), std::move(options), inverted, min, max};
}

// Feel No Pain and the wound condition are steppers over positions in these lists.
constexpr std::array<int, 6> kFeelNoPainValues{0, 6, 5, 4, 3, 2};
// The order must match the labels of the "woundModifierCondition" row: position 4 is "s_ge_t" here
// and "...if S ≥ T" there.
const std::array<const char*, 6> kWoundConditions{"none", "s_le_t", "s_lt_t", "s_eq_t", "s_ge_t", "s_gt_t"};

// Pairs a control's key with a pointer to the field it changes, so one loop can read or write the
// whole table.
struct IntSetting {
    const char* key;
    int MathhammerSettings::*field;
};
// A key must be spelled as in modifierControls. One found nowhere reads as 0 and writes nothing,
// so its control would not move.
constexpr IntSetting kIntSettings[] = {
    {"attacksModifier", &MathhammerSettings::attacksModifier},
    {"skillModifier", &MathhammerSettings::skillModifier},
    {"strengthModifier", &MathhammerSettings::strengthModifier},
    {"apModifier", &MathhammerSettings::apModifier},
    {"damageModifier", &MathhammerSettings::damageModifier},
    {"hitModifier", &MathhammerSettings::hitModifier},
    {"woundModifier", &MathhammerSettings::woundModifier},
    {"hitRerollLevel", &MathhammerSettings::hitRerollLevel},
    {"woundRerollLevel", &MathhammerSettings::woundRerollLevel},
    {"criticalHitOn", &MathhammerSettings::criticalHitOn},
    {"criticalWoundOn", &MathhammerSettings::criticalWoundOn},
    {"sustainedHits", &MathhammerSettings::sustainedHits},
    {"indirectFire", &MathhammerSettings::indirectFire},
    {"withinRange", &MathhammerSettings::withinRange},
    {"singleRerollStage", &MathhammerSettings::singleRerollStage},
    {"singleRerollCount", &MathhammerSettings::singleRerollCount},
    {"flipStage", &MathhammerSettings::flipStage},
    {"flipCount", &MathhammerSettings::flipCount},
    {"rerollOneDamage", &MathhammerSettings::rerollOneDamage},
};

struct FlagSetting {
    const char* key;
    bool MathhammerSettings::*field;
};
constexpr FlagSetting kFlagSettings[] = {
    {"lethalHits", &MathhammerSettings::lethalHits},   {"devastatingWounds", &MathhammerSettings::devastatingWounds},
    {"damageReroll", &MathhammerSettings::damageReroll}, {"attackReroll", &MathhammerSettings::attackReroll},
    {"cover", &MathhammerSettings::cover},             {"stationary", &MathhammerSettings::stationary},
    {"overwatch", &MathhammerSettings::overwatch},     {"charged", &MathhammerSettings::charged},
};

ModifierControl stepper(std::string key, StepperSetup setup) {
    return {ModifierControl::Kind::stepper, std::move(key), std::move(setup), {}};
}
ModifierControl toggle(std::string key, std::string label) {
    return {ModifierControl::Kind::toggle, std::move(key), {}, std::move(label)};
}

}  // namespace

// The whole label is compared, so "Hit Rerolls" keeps its own 0..4 while "Hit" is held to -2..2.
// Changing one of these three labels therefore also changes which range applies.
std::pair<int, int> stepperRange(const StepperSetup& setup) {
    if (setup.label == "Hit" || setup.label == "Wound") return {-2, 2};
    if (setup.label == "AP") return {-8, 8};
    return {setup.minValue, setup.maxValue};
}

// A value that no option holds shows the first option's label. In the signed form only the plus
// needs adding, since to_string already writes the minus: 1 gives "+1 to Hit", -1 gives "-1 to
// Hit" and 0 just "Hit".
std::string stepperText(const StepperSetup& setup, int value) {
    if (!setup.options.empty()) {
        for (const ModifierOption& o : setup.options)
            if (o.value == value) return o.label;
        return setup.options.front().label;
    }
    if (value > 0) return "+" + std::to_string(value) + " to " + setup.label;
    if (value < 0) return std::to_string(value) + " to " + setup.label;
    return setup.label;
}

StepperLook stepperLook(const StepperSetup& setup, int value) {
    // An inverted stepper is never lowered: with the range 2..6, a critical on 5 is raised and one
    // on 6 is neutral.
    if (setup.inverted) return value < stepperRange(setup).second ? StepperLook::raised : StepperLook::neutral;
    if (value > 0) return StepperLook::raised;
    if (value < 0) return StepperLook::lowered;
    return StepperLook::neutral;
}

// Up means a stronger effect, so an inverted stepper counts down: from 6 it goes to 5, and at 2
// there is no further step.
std::optional<int> stepperUp(const StepperSetup& setup, int value) {
    const auto [min, max] = stepperRange(setup);
    if (setup.inverted) return value > min ? std::optional<int>(value - 1) : std::nullopt;
    return value < max ? std::optional<int>(value + 1) : std::nullopt;
}

// Mirrors stepperUp, with the opposite end of the range as the stop: an inverted stepper goes from
// 5 to 6 and then has no step left.
std::optional<int> stepperDown(const StepperSetup& setup, int value) {
    const auto [min, max] = stepperRange(setup);
    if (setup.inverted) return value < max ? std::optional<int>(value + 1) : std::nullopt;
    return value > min ? std::optional<int>(value - 1) : std::nullopt;
}

int stepperNeutralValue(const StepperSetup& setup) {
    if (setup.inverted) return stepperRange(setup).second;
    // Steppers whose options do not hold 0 (the rerolls' and flips' counts) go back to their
    // first option, x1, rather than to a value they cannot show.
    if (!setup.options.empty() &&
        std::none_of(setup.options.begin(), setup.options.end(), [](const ModifierOption& o) { return o.value == 0; }))
        return setup.options.front().value;
    return 0;
}

// The order of the push_back calls is the order on the panel. The settings decide only which
// dependent rows appear and what the within-range pill says; current values are read separately
// through modifierControlValue.
std::vector<ModifierControl> modifierControls(const MathhammerSettings& s, bool isRanged, bool is11eRules) {
    std::vector<ModifierControl> out;
    out.push_back(stepper("attacksModifier", plain("A", -5, 5)));
    out.push_back(stepper("skillModifier", plain(isRanged ? "BS" : "WS", -5, 5)));
    out.push_back(stepper("strengthModifier", plain("S", -5, 5)));
    out.push_back(stepper("apModifier", plain("AP", -8, 8)));
    out.push_back(stepper("damageModifier", withOptions("Damage", {{-2, "Half Damage"}, {-1, "-1 Damage"}, {0, "Damage"},
                                                                   {1, "+1 Damage"}, {2, "+2 Damage"}})));
    out.push_back(stepper("hitModifier", plain("Hit", -2, 2)));
    out.push_back(stepper("woundModifier", plain("Wound", -2, 2)));
    // A condition has nothing to act on while the wound modifier is 0, so its row appears only
    // with a modifier of either sign.
    if (s.woundModifier != 0)
        out.push_back(stepper("woundModifierCondition",
                              withOptions("Wound Condition", numbered({"...at any S/T", "...if S ≤ T", "...if S < T",
                                                                       "...if S = T", "...if S ≥ T", "...if S > T"}))));
    out.push_back(stepper("hitRerollLevel",
                          withOptions("Hit Rerolls", numbered({"No Hit Rerolls", "Reroll 1s to Hit", "Reroll 1s & 2s to Hit",
                                                               "Full Rerolls to Hit", "Fish for Crit Hits"}))));
    out.push_back(stepper("woundRerollLevel",
                          withOptions("Wound Rerolls",
                                      numbered({"No Wound Rerolls", "Reroll 1s to Wound", "Reroll 1s & 2s to Wound",
                                                "Full Rerolls to Wound", "Fish for Crit Wounds"}))));
    out.push_back(stepper("criticalHitOn", withOptions("Critical Hit", criticals("Crit Hit on "), true)));
    out.push_back(stepper("criticalWoundOn", withOptions("Critical Wound", criticals("Crit Wound on "), true)));
    // The rolled values follow the numbers, so that a stored 0..3 keeps its meaning.
    out.push_back(stepper("sustainedHits", withOptions("Sustained Hits", numbered({"No Sustained Hits", "Sustained Hits 1",
                                                                                   "Sustained Hits 2", "Sustained Hits 3",
                                                                                   "Sustained Hits D3", "Sustained Hits D6"}))));
    if (isRanged && is11eRules)
        out.push_back(stepper("indirectFire",
                              withOptions("Indirect Fire", numbered({"No Indirect", "Indirect (Sighted)", "Indirect (Unsighted)"}))));
    // The labels run in the order of kFeelNoPainValues: position 2 is "FNP 5+" and the list holds
    // 5 there. The stepper moves over positions, so up goes from 6+ towards 2+ without being
    // inverted.
    out.push_back(stepper("globalFeelNoPain",
                          withOptions("Feel No Pain", numbered({"No Feel No Pain", "FNP 6+", "FNP 5+", "FNP 4+", "FNP 3+", "FNP 2+"}))));
    out.push_back(toggle("lethalHits", "Lethal Hits"));
    out.push_back(toggle("devastatingWounds", "Devastating Wounds"));
    out.push_back(toggle("damageReroll", "Reroll Damage"));
    out.push_back(toggle("attackReroll", "Reroll # of Attacks"));
    if (isRanged) {
        out.push_back(toggle("cover", "Cover"));
        // The label is fixed when the list is built, so a new distance shows only after the
        // controls are built again.
        out.push_back({ModifierControl::Kind::withinRange, "withinRange", {}, withinRangeButtonText(s.withinRange)});
        // Only the text depends on the edition; both labels change the same `stationary` flag.
        out.push_back(toggle("stationary", is11eRules ? "Moved 3 or less" : "Stationary"));
        out.push_back(toggle("overwatch", "Overwatch"));
    } else {
        out.push_back(toggle("charged", "Charged"));
    }
    out.push_back(stepper("singleRerollStage",
                          withOptions("Single Reroll", numbered({"No Single Rerolls", "Single Reroll: Hit", "Single Reroll: Wound",
                                                                 "Single Reroll: Hit & Wound", "Single Reroll: Hit or Wound"}))));
    // The count matters only once a stage is chosen. Hiding the row leaves the stored count alone,
    // so it comes back with the stage.
    if (s.singleRerollStage != 0) out.push_back(stepper("singleRerollCount", withOptions("Single Rerolls", counts("x"))));
    out.push_back(stepper("flipStage", withOptions("Flip to 6", numbered({"No Flips to 6", "Flip to 6: Hit", "Flip to 6: Wound",
                                                                          "Flip to 6: Hit & Wound", "Flip to 6: Hit or Wound"}))));
    if (s.flipStage != 0) out.push_back(stepper("flipCount", withOptions("Flips to 6", counts("x"))));
    // counts starts at 1, so the position for no re-rolls is put in front, giving the range 0..6
    // and a neutral value of 0.
    std::vector<ModifierOption> damageRerolls{{0, "No Single Dmg Rerolls"}};
    for (ModifierOption& o : counts("Reroll One Damage x")) damageRerolls.push_back(std::move(o));
    out.push_back(stepper("rerollOneDamage", withOptions("Reroll One Damage", std::move(damageRerolls))));
    return out;
}

int modifierControlValue(const MathhammerSettings& s, std::string_view key) {
    if (key == "globalFeelNoPain") {
        // Turns the stored roll into its position, so 5 reads as 2. A roll that is not in the list
        // reads as position 0, "No Feel No Pain".
        const auto it = std::find(kFeelNoPainValues.begin(), kFeelNoPainValues.end(), s.globalFeelNoPain);
        return it == kFeelNoPainValues.end() ? 0 : static_cast<int>(it - kFeelNoPainValues.begin());
    }
    if (key == "woundModifierCondition") {
        for (std::size_t i = 0; i < kWoundConditions.size(); ++i)
            if (s.woundModifierCondition == kWoundConditions[i]) return static_cast<int>(i);
        return 0;
    }
    // "withinRange" is also read from this table, though writing it has a branch of its own.
    for (const IntSetting& i : kIntSettings)
        if (key == i.key) return s.*(i.field);
    for (const FlagSetting& f : kFlagSettings)
        if (key == f.key) return s.*(f.field) ? 1 : 0;
    return 0;
}

// The keys that need converting or limiting come first. The table holds "withinRange" too, so its
// branch has to stay ahead of the loop or the 0..99 limit would be skipped.
void setModifierControlValue(MathhammerSettings& s, std::string_view key, int value) {
    if (key == "globalFeelNoPain") {
        // The limit is applied before the cast, since a negative number would turn into a huge
        // index. The 5 is the last position of the list and must follow its length.
        s.globalFeelNoPain = kFeelNoPainValues[static_cast<std::size_t>(std::clamp(value, 0, 5))];
        return;
    }
    if (key == "woundModifierCondition") {
        s.woundModifierCondition = kWoundConditions[static_cast<std::size_t>(std::clamp(value, 0, 5))];
        return;
    }
    if (key == "withinRange") {
        s.withinRange = std::clamp(value, 0, 99);
        return;
    }
    for (const IntSetting& i : kIntSettings)
        if (key == i.key) {
            // Stored as given: the ranges of these settings are kept by stepperUp and stepperDown,
            // not here.
            s.*(i.field) = value;
            return;
        }
    for (const FlagSetting& f : kFlagSettings)
        if (key == f.key) {
            // A value other than 0 turns the flag on, and it then reads back as 1.
            s.*(f.field) = value != 0;
            return;
        }
}

std::string withinRangeButtonText(int distance) {
    return distance > 0 ? "Within " + std::to_string(distance) + "\"" : "Within Range";
}

int withinRangeFromText(std::string_view text) {
    const std::optional<long long> n = dice_text::parseInt(text);
    if (!n) return 0;
    // Limited while still a long long, so a number too large for int becomes 99 instead of being
    // cut by the cast; -3 becomes 0.
    return static_cast<int>(std::clamp<long long>(*n, 0, 99));
}

}  // namespace tallyhorn
