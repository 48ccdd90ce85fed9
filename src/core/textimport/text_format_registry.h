#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/textimport/import_recipe.h"

namespace tallyhorn {

// One known list-text format.
struct TextImportFormatDef {
    std::string id;                                       // "gw-11e", "th-wtc", "nr-tournament", "th-detailed"
    std::function<bool(std::string_view)> sniffer;        // a cheap test whether a text looks like it
    std::function<ImportRecipe(std::string_view)> parser; // throws FormatError when the text does not fit
};

// The known formats in the order that decides which wins when several tests accept a text.
const std::vector<TextImportFormatDef>& textImportFormats();

// The text with no-break and narrow no-break spaces made plain blanks, as every reader sees it.
std::string withPlainSpaces(std::string_view text);

// The first format whose test accepts the text (after the no-break spaces are made plain, as
// parseTextFormat does, so that a caller never refuses a text that parses), or none.
const TextImportFormatDef* sniffTextFormat(std::string_view text);

// The recipe of the first accepting format whose parser succeeds, with that format's id; a
// parser's FormatError moves on to the next format. None when no format reads the text.
std::optional<std::pair<ImportRecipe, std::string>> parseTextFormat(std::string_view text);

}  // namespace tallyhorn
