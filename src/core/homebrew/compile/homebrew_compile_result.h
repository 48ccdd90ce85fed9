#pragma once

#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/homebrew/compile/ordered_text_map.h"

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// What one compile of a homebrew pack gives: the catalogue document in the JSON game-data form,
// its name, the findings, and the category ids that the pack store writes beside it.
struct HomebrewCompileResult {
    HbJson catalogue;                          // {"catalogue": header}
    std::string catalogueName;                 // the pack's catalogue name + " [Homebrew]"
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    OrderedTextMap<std::string> categoryIds;   // game data's categories, then the created ones

    // True when nothing stops the compiled catalogue from being written.
    bool ok() const { return errors.empty(); }
};

}  // namespace tallyhorn
