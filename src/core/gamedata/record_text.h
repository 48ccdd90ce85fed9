#pragma once

#include <string>
#include <utility>

#include "core/util/catalog_text_utils.h"

// The glyph and bullet passes every rule and characteristic text goes through, taking the text
// over as it is, without a copy, when the pass would change nothing: true of nearly every text
// of real data, and a copy of each was a large share of reading a catalogue.
namespace tallyhorn::recordtext {

// CatalogTextUtils::normalizeGlyphs: every replacement starts at a byte 0xE2 or 0xEF (a glyph)
// or at '<' (an ins tag).
inline std::string normalizedGlyphs(std::string text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '<' || b == 0xE2 || b == 0xEF) return CatalogTextUtils::normalizeGlyphs(text);
    }
    return text;
}

// CatalogTextUtils::restoreFlattenedBullets: every replacement is of a " - ".
inline std::string restoredBullets(std::string text) {
    if (text.find(" - ") == std::string::npos) return text;
    return CatalogTextUtils::restoreFlattenedBullets(text);
}

}  // namespace tallyhorn::recordtext
