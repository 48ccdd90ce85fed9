#include "core/util/text_sanitization_utils.h"

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

bool isStrippedPunctuation(char c) {
    switch (c) {
    case '\'': case '"': case ';': case '{': case '}': case '[': case ']': case '\\': return true;
    default: return false;
    }
}

// Removes the punctuation, then every run from "<" to the next ">". Removing punctuation never
// moves a bracket, so both happen in one pass.
std::string stripPunctuationAndTags(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (isStrippedPunctuation(c)) continue;
        if (c == '<') {
            const std::size_t close = s.find('>', pos + 1);
            if (close != std::string_view::npos) {
                pos = close;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// One left-to-right pass removing every occurrence of the lower-case word in any letter case.
std::string removeIgnoringCase(const std::string& s, std::string_view lowerWord) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (pos + lowerWord.size() <= s.size() && equalsIgnoringAsciiCase(std::string_view(s).substr(pos, lowerWord.size()), lowerWord)) {
            pos += lowerWord.size();
            continue;
        }
        out.push_back(s[pos++]);
    }
    return out;
}

// Drops control characters (keeping the line feed when allowed), U+0080 to U+009F and the
// zero-width characters. A malformed UTF-8 byte becomes U+FFFD, so what we hand on is always
// valid UTF-8 and can be written into a roster file.
std::string stripInvisibles(std::string_view s, bool allowNewlines) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            if ((c >= 0x20 && c != 0x7F) || (c == '\n' && allowNewlines)) out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        const auto cp = utf16::decodeAt(s, pos);
        const char32_t v = cp.value;
        const bool drop = (v >= 0x80 && v <= 0x9F) || v == 0x200B || v == 0x200C || v == 0x200D || v == 0xFEFF;
        if (!drop) {
            if (cp.bytes == 1)
                utf16::appendUtf8(out, 0xFFFD);
            else
                out.append(s.substr(pos, cp.bytes));
        }
        pos += cp.bytes;
    }
    return out;
}

}  // namespace

std::string TextSanitizationUtils::sanitizeText(std::string_view text, std::size_t maxLength, bool allowNewlines,
                                                bool trim) {
    std::string s = stripPunctuationAndTags(text);
    s = removeIgnoringCase(s, "javascript:");
    s = removeIgnoringCase(s, "data:");
    s = stripInvisibles(s, allowNewlines);
    std::string_view result(s);
    if (trim) result = TextUtils::trim(result);
    if (utf16::length(result) > maxLength) return utf16::truncate(result, maxLength);
    return std::string(result);
}

std::string TextSanitizationUtils::withoutControlCharacters(std::string_view text) {
    return std::string(TextUtils::trim(stripInvisibles(text, false)));
}

}  // namespace tallyhorn
