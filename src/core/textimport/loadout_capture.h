#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/textimport/import_recipe.h"

namespace tallyhorn {

struct Selection;

// Reads the model lines of the unit recipes again once the units are built and, where the text
// lists a stack's models line by line and the lines add up, stores them as the stack's per-model
// loadout arrangement. Changes no counts or choices. Stateless.
class LoadoutCapture {
public:
    struct Unit {
        const UnitRecipe* recipe;
        Selection* selection;
    };
    // Adopts arrangements for every unit; logs one summary line. Returns "unit > stack" of each
    // stack that got one.
    static std::vector<std::string> capture(const std::vector<Unit>& units);
    // True when an arrangement was stored for the stack.
    static bool captureStack(const UnitRecipe& recipe, Selection& stack, const std::set<std::string>& modelNames);
    // The model stacks of the subtree, the selection first, depth first.
    static std::vector<Selection*> stacks(Selection& selection);
    // Names of every selection of type "model" in the subtree, the selection included.
    static std::set<std::string> modelNames(const Selection& selection);
    // The leaf names below the selection, models ignored.
    static std::vector<std::string> leafNames(const Selection& selection);
};

}  // namespace tallyhorn
