#pragma once

#include <cstring>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/util/catalog_text_utils.h"

// The glyph and bullet passes every rule and characteristic text goes through, taking the text
// over as it is, without a copy, when the pass would change nothing: true of nearly every text
// of real data, and a copy of each was a large share of reading a catalogue. Whether a pass
// could change a text is found in one scan of it (four library searches each before).
namespace tallyhorn::recordtext {

// What the two passes could change in a text, found in one scan of it.
// CatalogTextUtils::normalizeGlyphs: every replacement starts at a byte 0xE2 or 0xEF (a glyph)
// or at '<' (an ins tag). CatalogTextUtils::restoreFlattenedBullets: every replacement is of a
// " - ", which it turns into "\n- ", so restoring bullets never adds or removes a glyph.
struct TextMarks {
    bool glyphs = false;
    bool bullets = false;
};

inline TextMarks marksOf(const char* data, std::size_t size) {
    TextMarks m;
    std::size_t i = 0;
#ifdef __SSE2__
    // Rule and ability texts run to hundreds of bytes: sixteen at a time, the " - " matched at
    // every position of the block by comparing it with itself shifted by one and two bytes.
    const __m128i lt = _mm_set1_epi8('<'), e2 = _mm_set1_epi8('\xE2'), ef = _mm_set1_epi8('\xEF');
    const __m128i space = _mm_set1_epi8(' '), dash = _mm_set1_epi8('-');
    for (; i + 18 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
        const __m128i glyph = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lt), _mm_cmpeq_epi8(a, e2)), _mm_cmpeq_epi8(a, ef));
        const __m128i bullet =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, space), _mm_cmpeq_epi8(b, dash)), _mm_cmpeq_epi8(c, space));
        m.glyphs = m.glyphs || _mm_movemask_epi8(glyph) != 0;
        m.bullets = m.bullets || _mm_movemask_epi8(bullet) != 0;
        if (m.glyphs && m.bullets) return m;
    }
#endif
    for (; i < size; ++i) {
        const char ch = data[i];
        if (ch == '<' || ch == '\xE2' || ch == '\xEF') m.glyphs = true;
        else if (ch == ' ' && i + 2 < size && data[i + 1] == '-' && data[i + 2] == ' ') m.bullets = true;
    }
    return m;
}

inline TextMarks marksOf(const std::string& text) { return marksOf(text.data(), text.size()); }

inline bool mayHoldGlyphs(const std::string& text) { return marksOf(text).glyphs; }

inline std::string normalizedGlyphs(std::string text) {
    if (mayHoldGlyphs(text)) return CatalogTextUtils::normalizeGlyphs(text);
    return text;
}

inline std::string restoredBullets(std::string text) {
    if (!marksOf(text).bullets) return text;
    return CatalogTextUtils::restoreFlattenedBullets(text);
}

// Both passes, bullets first, on the text where it lies: a reader that builds its record in place
// moves no text through the passes (tens of thousands of characteristic values a catalogue).
inline void restoreBulletsAndGlyphs(std::string& text) {
    const TextMarks m = marksOf(text);
    if (m.bullets) text = CatalogTextUtils::restoreFlattenedBullets(text);
    if (m.glyphs) text = CatalogTextUtils::normalizeGlyphs(text);
}

}  // namespace tallyhorn::recordtext
