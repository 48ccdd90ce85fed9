/*
 * Holds the small, stateless text steps for cutting a list text into lines and pieces, cleaning
 * them and reading their numbers. The functions that return text or pieces return new strings, so
 * their results do not depend on the caller's buffer.
 */
#include "core/textimport/list_text_lines.h"

#include <charconv>

#include "core/roster/lower_case.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn::listtext {

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

std::string rightTrimmed(std::string_view text) {
    // The trimmed text ends where the untrimmed one's trailing white space begins.
    const auto core = TextUtils::trim(text);
    // An empty view need not point into the text, so it must not reach the pointer subtraction
    // below. For "  ab " the core starts at 2 and is 2 long, which keeps the first 4 characters.
    if (core.empty()) return {};
    const std::size_t end = static_cast<std::size_t>(core.data() - text.data()) + core.size();
    return std::string(text.substr(0, end));
}

std::vector<std::string> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // Steps over the "\n" of a "\r\n" pair, which would otherwise add an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The rest is a line even when empty: "a\n" gives "a" and "", and an empty text gives one
    // empty line.
    lines.emplace_back(text.substr(start));
    return lines;
}

std::string withoutByteOrderMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == "\xEF\xBB\xBF") {
            // Two bytes here and one from the loop skip the three-byte mark.
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The separator must not be empty, or start would never advance and the loop would not end.
std::vector<std::string> splitOn(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t pos = text.find(separator); pos != std::string_view::npos; pos = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string lower(std::string_view text) { return lowerCased(text); }

long long digitsWithoutCommas(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ',') digits.push_back(c);
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be one number: "2,000" gives 2000, while "12 pts", an empty text or an
    // overflowing value gives -1.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return -1;
    return value;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

const std::vector<std::string_view>& detachmentConnectors() {
    static const std::vector<std::string_view> connectors = {" and ", " und ", " y ", " et ", " & "};
    return connectors;
}

}  // namespace tallyhorn::listtext
