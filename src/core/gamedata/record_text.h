#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "core/util/catalog_text_utils.h"

// The glyph and bullet passes every rule and characteristic text goes through, taking the text
// over as it is, without a copy, when the pass would change nothing: true of nearly every text
// of real data, and a copy of each was a large share of reading a catalogue.
namespace tallyhorn::recordtext {

// CatalogTextUtils::normalizeGlyphs: every replacement starts at a byte 0xE2 or 0xEF (a glyph)
// or at '<' (an ins tag).
// Rule and ability texts run to hundreds of bytes, so the three bytes are looked for with the
// library's block-wise search rather than one byte at a time.
inline bool mayHoldGlyphs(const std::string& text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    return std::memchr(data, '<', size) || std::memchr(data, '\xE2', size) || std::memchr(data, '\xEF', size);
}

inline std::string normalizedGlyphs(std::string text) {
    if (mayHoldGlyphs(text)) return CatalogTextUtils::normalizeGlyphs(text);
    return text;
}

// CatalogTextUtils::restoreFlattenedBullets: every replacement is of a " - ".
inline std::string restoredBullets(std::string text) {
    if (text.find(" - ") == std::string::npos) return text;
    return CatalogTextUtils::restoreFlattenedBullets(text);
}

// Both passes, bullets first, on the text where it lies: a reader that builds its record in place
// moves no text through the passes (tens of thousands of characteristic values a catalogue).
inline void restoreBulletsAndGlyphs(std::string& text) {
    if (text.find(" - ") != std::string::npos) text = CatalogTextUtils::restoreFlattenedBullets(text);
    if (mayHoldGlyphs(text)) text = CatalogTextUtils::normalizeGlyphs(text);
}

}  // namespace tallyhorn::recordtext
