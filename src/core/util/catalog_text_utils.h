#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// Glyph and bullet clean-up of rule and characteristic text in community game data. The readers
// call both for every rule and characteristic, so both are fast on text that needs no change.
struct CatalogTextUtils {
    // Drops U+FE0F, maps black squares to U+25A0, white squares to U+25E6, and `ins` tags to "**".
    static std::string normalizeGlyphs(std::string_view text);
    // Puts " - " bullets that follow ":" or "." and precede a capital, "*", "^", "+" or "[" back on
    // their own line.
    static std::string restoreFlattenedBullets(std::string_view text);
};

}  // namespace tallyhorn
