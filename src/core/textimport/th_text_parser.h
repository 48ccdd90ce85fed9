#pragma once

#include <string_view>

#include "core/textimport/import_recipe.h"

namespace tallyhorn {

// Reads this program's own "detailed" and "wtc" list texts back into a recipe.
class ThTextParser {
public:
    static bool sniffDetailed(std::string_view text);
    // Throws FormatError "Empty input", "Not a Tallyhorn detailed header: ...", "Unrecognized
    // Tallyhorn header" or "No units found in input".
    static ImportRecipe parseDetailed(std::string_view text);
    static bool sniffWtc(std::string_view text);
    // Throws FormatError "Not a Tallyhorn WTC header" or "No units found in input".
    static ImportRecipe parseWtc(std::string_view text);
};

}  // namespace tallyhorn
