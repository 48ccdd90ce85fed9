#pragma once

#include <string_view>

#include "core/textimport/import_recipe.h"

namespace tallyhorn {

// Reads the tournament text of another list builder: "+" header fields, one line per unit,
// model bullets and "Leading"/"Attached to" link lines.
class NrTextParser {
public:
    // Both "+ FACTION KEYWORD:" and "+ DETACHMENT:" lines are present.
    static bool sniff(std::string_view text);
    // How many lines are its own unit lines ("Char1: 1x Be'lakor (390 pts)", "10x Boyz [75 pts]"),
    // a form no other reader writes.
    static std::size_t ownUnitLines(std::string_view text);
    // Throws FormatError "Not a New Recruit tournament header" or "No units found in input".
    static ImportRecipe parse(std::string_view text);
};

}  // namespace tallyhorn
