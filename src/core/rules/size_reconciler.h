#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/modifier.h"

namespace tallyhorn {

// Tests on option names and modifiers that the unit-size rules share.
class SizeReconciler {
public:
    // The number of models an option name states ("5 Models", " 1 model "), else nothing.
    static std::optional<int> parseModelCountFromName(std::string_view name);
    // At least two names, each stating a number of models.
    static bool isUnitSizeOptionGroup(const std::vector<std::string>& names);
    // Whether a modifier of this type and field changes the value of a constraint.
    static bool isConstraintTargetingModifier(std::string_view type, std::string_view field,
                                              const std::function<bool(std::string_view)>& isCostTypeId);
    // Whether one of the modifiers has repeats.
    static bool usesRepeats(const std::vector<Modifier>& modifiers);
};

}  // namespace tallyhorn
