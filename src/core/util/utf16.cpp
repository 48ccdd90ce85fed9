/*
 * Decodes and encodes UTF-8 by hand and measures text in UTF-16 code units. decodeAt is the strict
 * core: the repairing, counting and cutting functions step through the text by the byte length it
 * returns. That length is at least one, which is what ends their loops.
 */
#include "core/util/utf16.h"

namespace tallyhorn::utf16 {

CodePoint decodeAt(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        // `min` is the smallest value that needs n bytes. E0 80 80 would decode to 0, below 0x800,
        // and is refused further down as overlong.
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // Tested before the loop reads on, since a sequence cut off by the end of the text has no
    // further bytes to read.
    if (pos + n > s.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, n};
}

// cp has to be a valid code point: surrogates and values past U+10FFFF are encoded without a test.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            out.push_back(s[pos++]);
            continue;
        }
        const CodePoint cp = decodeAt(s, pos);
        // A malformed byte decodes as U+FFFD of one byte; a real U+FFFD takes three.
        if (cp.bytes == 1) appendUtf8(out, 0xFFFD);
        else out.append(s.data() + pos, cp.bytes);
        pos += cp.bytes;
    }
    return out;
}

std::size_t length(std::string_view s) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++units, ++pos;
            continue;
        }
        const CodePoint cp = decodeAt(s, pos);
        units += cp.value > 0xFFFF ? 2 : 1;
        pos += cp.bytes;
    }
    return units;
}

std::string truncate(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const CodePoint cp = decodeAt(s, pos);
        const std::size_t w = cp.value > 0xFFFF ? 2 : 1;
        // With maxUnits 2, "a" followed by U+1F600 stops here at 1 + 2 > 2 and only "a" is kept.
        if (units + w > maxUnits) break;
        units += w;
        pos += cp.bytes;
    }
    // The prefix is copied byte for byte, so malformed bytes stay in it, unlike in toValidUtf8.
    return std::string(s.substr(0, pos));
}

}  // namespace tallyhorn::utf16
