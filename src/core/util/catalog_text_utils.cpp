#include "core/util/catalog_text_utils.h"


#include "core/util/text_utils.h"
#include "core/util/utf16.h"

// Both functions are called for every rule and characteristic of a catalogue, so each pass first
// looks for a byte that could start a replacement and hands the text back untouched without one.
// The scans are written out by hand; each is exactly the pattern named beside it.
namespace tallyhorn {

namespace {

constexpr std::string_view kBlackSquare = "\xE2\x96\xA0";  // U+25A0
constexpr std::string_view kWhiteBullet = "\xE2\x97\xA6";  // U+25E6

// The replacement of the glyph that starts at pos, or nullptr when none starts there. Every
// glyph of the table is three bytes long and starts with 0xE2 or 0xEF, bytes that never occur
// inside another UTF-8 sequence.
const std::string_view* glyphReplacementAt(std::string_view s, std::size_t pos) {
    static constexpr std::string_view kRemove;
    if (pos + 3 > s.size()) return nullptr;
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    const auto b2 = static_cast<unsigned char>(s[pos + 2]);
    if (b0 == 0xEF) return (b1 == 0xB8 && b2 == 0x8F) ? &kRemove : nullptr;  // U+FE0F
    if (b0 != 0xE2) return nullptr;
    if (b1 == 0x96) {
        if (b2 == 0xAA) return &kBlackSquare;  // U+25AA
        if (b2 == 0xAB) return &kWhiteBullet;  // U+25AB
    } else if (b1 == 0x97) {
        if (b2 == 0xBE || b2 == 0xBC) return &kBlackSquare;  // U+25FE, U+25FC
        if (b2 == 0xBD || b2 == 0xBB) return &kWhiteBullet;  // U+25FD, U+25FB
    } else if (b1 == 0xAC) {
        if (b2 == 0x9B) return &kBlackSquare;  // U+2B1B
        if (b2 == 0x9C) return &kWhiteBullet;  // U+2B1C
    }
    return nullptr;
}

// Emoji selector removal and square mapping in one pass; false (out untouched) when nothing changed.
bool replaceGlyphs(std::string_view s, std::string& out) {
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c != 0xE2 && c != 0xEF) continue;
        const std::string_view* replacement = glyphReplacementAt(s, pos);
        if (!replacement) continue;
        if (!changed) {
            out.reserve(s.size());
            changed = true;
        }
        out.append(s.substr(copied, pos - copied));
        out.append(*replacement);
        pos += 2;
        copied = pos + 1;
    }
    if (changed) out.append(s.substr(copied));
    return changed;
}

// White space as "\s" of the original pattern counts it (U+0085 is not among it).
std::size_t whitespaceBytesAt(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    const auto cp = utf16::decodeAt(s, pos);
    return (cp.value != 0x85 && cp.bytes > 1 && TextUtils::isWhitespace(cp.value)) ? cp.bytes : 0;
}

std::size_t skipWhitespace(std::string_view s, std::size_t pos) {
    while (std::size_t n = whitespaceBytesAt(s, pos)) pos += n;
    return pos;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The end of an `ins` tag that starts at pos (s[pos] == '<'), or 0 when none does:
// "<\s*/?\s*ins\s*>", case-insensitive.
std::size_t insTagEndAt(std::string_view s, std::size_t pos) {
    std::size_t i = skipWhitespace(s, pos + 1);
    if (i < s.size() && s[i] == '/') i = skipWhitespace(s, i + 1);
    if (i + 3 > s.size() || asciiLower(s[i]) != 'i' || asciiLower(s[i + 1]) != 'n' || asciiLower(s[i + 2]) != 's')
        return 0;
    i = skipWhitespace(s, i + 3);
    return (i < s.size() && s[i] == '>') ? i + 1 : 0;
}

bool replaceInsTags(std::string_view s, std::string& out) {
    std::size_t copied = 0;
    bool changed = false;
    for (std::size_t pos = s.find('<'); pos != std::string_view::npos; pos = s.find('<', pos)) {
        const std::size_t end = insTagEndAt(s, pos);
        if (!end) {
            ++pos;
            continue;
        }
        if (!changed) {
            out.reserve(s.size());
            changed = true;
        }
        out.append(s.substr(copied, pos - copied));
        out.append("**");
        copied = pos = end;
    }
    if (changed) out.append(s.substr(copied));
    return changed;
}

bool isBulletStart(char c) { return (c >= 'A' && c <= 'Z') || c == '*' || c == '^' || c == '+' || c == '['; }

}  // namespace

std::string CatalogTextUtils::normalizeGlyphs(std::string_view text) {
    std::string glyphsDone;
    const std::string_view afterGlyphs = replaceGlyphs(text, glyphsDone) ? std::string_view(glyphsDone) : text;
    if (afterGlyphs.find('<') == std::string_view::npos) return std::string(afterGlyphs);
    std::string tagsDone;
    if (replaceInsTags(afterGlyphs, tagsDone)) return tagsDone;
    return std::string(afterGlyphs);
}

// "(?<=[:.]) - (?=[A-Z*^+\[])" replaced by "\n- ". A match is never followed by "-", so matches
// cannot overlap, and each occurrence of " - " is judged on its own.
std::string CatalogTextUtils::restoreFlattenedBullets(std::string_view text) {
    std::string out(text);
    for (std::size_t pos = text.find(" - "); pos != std::string_view::npos; pos = text.find(" - ", pos + 1)) {
        if (pos == 0 || pos + 3 >= text.size()) continue;
        const char before = text[pos - 1];
        if ((before == ':' || before == '.') && isBulletStart(text[pos + 3])) out[pos] = '\n';
    }
    return out;
}

}  // namespace tallyhorn
