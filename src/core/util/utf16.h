#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Some limits of the system count text in UTF-16 code units, as the screens do; these helpers
// measure and cut UTF-8 text in those units.
namespace tallyhorn::utf16 {

// One decoded code point of UTF-8 text and the number of bytes it takes.
struct CodePoint {
    char32_t value;
    std::size_t bytes;
};

// Decodes the code point that starts at pos (pos < text.size()). A malformed or truncated
// sequence decodes as U+FFFD taking one byte, so a scan always moves on.
CodePoint decodeAt(std::string_view utf8, std::size_t pos);

// Appends the UTF-8 form of the code point.
void appendUtf8(std::string& out, char32_t cp);

// The text with every malformed byte replaced by U+FFFD, so that it can be written to any UTF-8
// format; the text itself when it is valid already.
std::string toValidUtf8(std::string_view utf8);

// The number of UTF-16 code units of the UTF-8 text (a code point above U+FFFF counts two; a
// malformed byte counts one, as its replacement character would).
std::size_t length(std::string_view utf8);

// The longest prefix of at most maxUnits UTF-16 code units. A code point that would be cut in
// half is left out whole.
std::string truncate(std::string_view utf8, std::size_t maxUnits);

}  // namespace tallyhorn::utf16
