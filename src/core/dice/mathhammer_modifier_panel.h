#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dice/mathhammer_settings.h"

namespace tallyhorn {

// One position of a stepper with options: its value and the text shown there.
struct ModifierOption {
    int value = 0;
    std::string label;
};

// What a stepper of the modifier panel shows and allows. Without options it shows a signed
// number before its label ("+1 to Hit"); with options, the option at the value.
struct StepperSetup {
    std::string label;
    std::vector<ModifierOption> options;   // empty: the signed-number form
    bool inverted = false;                 // a lower value is the stronger effect (critical rolls)
    int minValue = -99;
    int maxValue = 99;
};

enum class StepperLook { neutral, raised, lowered };

// The range in force: "Hit" and "Wound" always -2..2 and "AP" -8..8, whatever was asked.
std::pair<int, int> stepperRange(const StepperSetup& setup);
std::string stepperText(const StepperSetup& setup, int value);
StepperLook stepperLook(const StepperSetup& setup, int value);
// The value after the up or the down arrow; none while that arrow is inactive.
std::optional<int> stepperUp(const StepperSetup& setup, int value);
std::optional<int> stepperDown(const StepperSetup& setup, int value);
// The value a tap on the text sets: the maximum of an inverted stepper, the first option of one
// whose options lack 0 (the counts: x1), else 0.
int stepperNeutralValue(const StepperSetup& setup);

// One control of the panel, in its fixed order. `key` names the setting it changes.
struct ModifierControl {
    enum class Kind { stepper, toggle, withinRange };
    Kind kind = Kind::stepper;
    std::string key;       // the setting's name ("hitModifier", "cover", ...)
    StepperSetup stepper;   // steppers only
    std::string label;     // toggles: the pill's text
};

// The controls shown for the settings, weapon type and edition, in panel order (rows hidden by
// their condition are left out; their settings stay).
std::vector<ModifierControl> modifierControls(const MathhammerSettings& settings, bool isRanged, bool is11eRules);

// A control's current value: a stepper's position (Feel No Pain and the wound condition are
// read as positions in their lists), a toggle as 0 or 1, the within-range distance.
int modifierControlValue(const MathhammerSettings& settings, std::string_view key);
// Sets the setting from a control's new value (positions turned back into setting values,
// limited to their lists); unknown keys change nothing.
void setModifierControlValue(MathhammerSettings& settings, std::string_view key, int value);

// The within-range pill: "Within Range" at 0, else "Within 12\"".
std::string withinRangeButtonText(int distance);
// The dialog's text as a distance: a whole number limited to 0..99; empty or unreadable is 0.
int withinRangeFromText(std::string_view text);

}  // namespace tallyhorn
