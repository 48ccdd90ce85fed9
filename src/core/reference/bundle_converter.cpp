/*
 * Cuts an object literal out of a script bundle, rewrites it as JSON text and parses it into
 * ordered tables. parseBundle drives the work: findMarker locates the version digits, brace
 * counting cuts the object that follows, and decodeTables sends the cut through
 * convertObjectLiteral and the JSON parser. The rewriting is a chain of passes that take a text
 * and return a new one, with no shared state, but their order matters because later passes rely on
 * what earlier ones removed or left behind. A failed parse is logged with excerpts around the
 * failing byte, and parseBundle then rethrows it as a std::runtime_error.
 */
#include "core/reference/bundle_converter.h"
#include "core/util/text_utils.h"

#include "core/reference/reference_text.h"
#include "core/util/log.h"
#include "core/util/utf16.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tallyhorn {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Decides what counts as an unquoted key. A digit may come first, so a numeric key such as 12: is
// quoted too, while a name with "$" or "-" is not recognised as a key.
bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}
bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The UTF-8 forms of the characters the conversion looks at.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
constexpr std::string_view kLeftSingle = "\xE2\x80\x98";
constexpr std::string_view kRightSingle = "\xE2\x80\x99";
constexpr std::string_view kLeftDouble = "\xE2\x80\x9C";
constexpr std::string_view kRightDouble = "\xE2\x80\x9D";

// Which typographic quote starts at i (0 none, 1 single, 2 double).
int typographicQuoteAt(std::string_view text, std::size_t i) {
    // The length check comes first so that the three bytes can be read without running past the
    // end. All four quotes share the lead bytes E2 80, so the third byte alone tells them apart:
    // E2 80 99 gives 1 and E2 80 9D gives 2.
    if (i + 3 > text.size() || static_cast<unsigned char>(text[i]) != 0xE2 || static_cast<unsigned char>(text[i + 1]) != 0x80)
        return 0;
    const unsigned char last = static_cast<unsigned char>(text[i + 2]);
    if (last == 0x98 || last == 0x99) return 1;
    if (last == 0x9C || last == 0x9D) return 2;
    return 0;
}

// Shrinks each run of spaces and tabs to one space, inside literals as well as between tokens, so
// "a \t b" becomes "a b". Line feeds are left alone because escapeLineBreaks still has to see
// them.
std::string collapseBlankRuns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t') {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            out.push_back(' ');
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Line feeds and the two Unicode separators become the JSON escape of two line breaks.
std::string escapeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            out += "\\n\\n";
            // Near the end of the text compare works on the shorter tail, which is then simply
            // unequal to a three-byte separator, so no extra bounds check is needed.
            ++i;
        } else if (text.compare(i, 3, kLineSeparator) == 0 || text.compare(i, 3, kParagraphSeparator) == 0) {
            out += "\\n\\n";
            i += 3;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Drops C0 controls except the line feed, DEL and the C1 controls.
std::string dropControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Tabs have already become spaces in collapseBlankRuns, so none are lost here. The
        // carriage return of a CR LF pair goes, its line feed having been turned into an escape
        // before.
        if ((c <= 0x1F && c != 0x0A) || c == 0x7F) continue;
        // In UTF-8 the C1 controls are the pairs C2 80 to C2 9F, so both bytes must go together.
        // Other characters led by C2 stay whole: for the no-break space C2 A0 the test fails and
        // the two bytes are copied one after the other.
        if (c == 0xC2 && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The content of a literal made safe inside a JSON string: backslashes doubled (script
// literals other than double-quoted ones), bare double quotes escaped, typographic quotes plain.
void appendLiteralContent(std::string& out, std::string_view content, bool doubleBackslashes) {
    out.push_back('"');
    // Starts as a character that is no backslash, so a double quote at the very start of the
    // content gets its escape.
    char previous = '\0';  // the last character written of the escaped content
    for (std::size_t i = 0; i < content.size();) {
        const char c = content[i];
        if (c == '\\') {
            out.push_back('\\');
            if (doubleBackslashes) out.push_back('\\');
            previous = '\\';
            ++i;
            continue;
        }
        if (c == '"') {
            // In a double-quoted literal a quote in the content already has its backslash, which
            // was just copied and remembered in `previous`; adding another would turn \" into \\"
            // and end the JSON string early.
            if (previous != '\\') out.push_back('\\');
            out.push_back('"');
            previous = '"';
            ++i;
            continue;
        }
        if (const int kind = typographicQuoteAt(content, i)) {
            // Replaced after the escaping: a typographic double quote stays unescaped here and is
            // repaired by the inner-quote pass.
            out.push_back(kind == 1 ? '\'' : '"');
            previous = kind == 1 ? '\'' : '"';
            i += 3;
            continue;
        }
        out.push_back(c);
        previous = c;
        ++i;
    }
    out.push_back('"');
}

// Quotes the keys and turns every script string literal into a JSON string, in one pass.
std::string quoteKeysAndLiterals(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A key is recognised only behind "{" or "," and only when the colon touches the name:
        // {a:1, b:2} becomes {"a":1,"b":2}, with the blanks before b dropped. Array items such as
        // the b in [a,b] have no colon and stay as they are.
        if (c == '{' || c == ',') {
            std::size_t j = i + 1;
            while (j < text.size() && isRegexSpace(text[j])) ++j;
            const std::size_t nameStart = j;
            while (j < text.size() && isIdentChar(text[j])) ++j;
            if (j > nameStart && j < text.size() && text[j] == ':') {
                out.push_back(c);
                out.push_back('"');
                out.append(text.substr(nameStart, j - nameStart));
                out += "\":";
                i = j + 1;
                continue;
            }
            // No key follows, so just this one character is copied. The blanks and whatever comes
            // after them are looked at again by the next rounds, which lets a literal in that
            // place be handled by its own branch.
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '`' || c == '\'') {
            const std::size_t close = text.find(c, i + 1);
            if (close != std::string_view::npos) {
                // The literal is consumed whole, so commas and braces inside its text never reach
                // the key test above.
                appendLiteralContent(out, text.substr(i + 1, close - i - 1), true);
                i = close + 1;
                continue;
            }
            // Without a closing partner the quote is copied as ordinary text and scanning resumes
            // right behind it.
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                if (text[j] == '"') {
                    closed = true;
                    break;
                }
                // An escaped quote must not end the literal, so the backslash and the code point
                // behind it are skipped together. A backslash as the last byte of the text leaves
                // the literal unclosed.
                if (text[j] == '\\') {
                    if (j + 1 >= text.size()) break;
                    // The escaped character is any one code point.
                    j += 1 + utf16::decodeAt(text, j + 1).bytes;
                    continue;
                }
                ++j;
            }
            if (closed) {
                appendLiteralContent(out, text.substr(i + 1, j - i - 1), false);
                i = j + 1;
                continue;
            }
            out.push_back(c);
            ++i;
            continue;
        }
        if (const int kind = typographicQuoteAt(text, i)) {
            // Valid script has no typographic double quote outside a literal; an empty text
            // keeps the JSON shape.
            out += kind == 1 ? "'" : "\"\"";
            i += 3;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Doubles every backslash that does not begin a JSON escape.
std::string escapeStrayBackslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out.push_back(c);
        if (c != '\\') continue;
        // A backslash at the very end sees '\0', which starts no escape, so it is doubled as well.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        bool valid = next == '"' || next == '\\' || next == '/' || next == 'b' || next == 'f' || next == 'n' ||
                     next == 'r' || next == 't';
        if (next == 'u' && i + 5 < text.size() + 0 && isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
            isHex(text[i + 5]))
            valid = true;
        if (!valid) out.push_back('\\');
    }
    return out;
}

// Escapes double quotes that stand inside a string: a quote closes a string only when a
// separator follows it, and opens one only after a separator.
std::string repairInnerQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    // `escape` is set for the one character after a backslash, which is then copied unexamined, so
    // a quote that is already escaped neither opens nor closes a string. `inString` follows the
    // strings as they will stand in the result.
    bool escape = false;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escape) {
            out.push_back(c);
            escape = false;
            continue;
        }
        if (c == '\\') {
            out.push_back(c);
            escape = true;
            continue;
        }
        if (c != '"') {
            out.push_back(c);
            continue;
        }
        if (inString) {
            // Looks past blanks for the separator. In {"a":"say "hi" now"} the quotes around hi
            // are followed by h and n and get a backslash, while the last one is followed by "}"
            // and closes the string.
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            const char next = j < text.size() ? text[j] : '\0';
            if (next == ':' || next == ',' || next == '}' || next == ']') {
                out.push_back('"');
                inString = false;
            } else {
                out += "\\\"";
            }
        } else {
            // Looks backwards for the separator that allows a string to open. A quote without one
            // is copied, but the state stays outside a string.
            std::size_t j = i;
            while (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t')) --j;
            const char previous = j > 0 ? text[j - 1] : '\0';
            out.push_back('"');
            if (previous == ':' || previous == ',' || previous == '{' || previous == '[') inString = true;
        }
    }
    return out;
}

// Moves a byte offset back to the start of its UTF-8 sequence, so log excerpts stay valid text.
std::size_t codePointStart(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// Cuts a window of bytes, not characters, around a position. Both ends are clamped to the text and
// then moved back to a code point start, so the window can begin up to three bytes early.
std::string excerpt(std::string_view text, std::size_t position, std::size_t before, std::size_t after) {
    const std::size_t from = codePointStart(text, position > before ? position - before : 0);
    const std::size_t to = codePointStart(text, std::min(text.size(), position + after));
    return std::string(text.substr(from, to - from));
}

// Expects a zero-based byte offset into the converted JSON, not into the original bundle, and only
// writes to the log.
void logParseDiagnostics(std::string_view json, std::size_t position) {
    const std::string prefix = "[StratagemService] ";
    Log::error(prefix + "JSON parse error at position " + std::to_string(position));
    Log::error(prefix + "Context: ..." + excerpt(json, position, 100, 100) + "...");
    if (position < json.size()) {
        const std::size_t start = codePointStart(json, position);
        const auto cp = utf16::decodeAt(json, start);
        std::string character(json.substr(start, cp.bytes));
        // Gives the code as a UTF-16 unit: characters above U+FFFF show their high surrogate. For
        // U+1F600, 0xF600 >> 10 is 0x3D, so the log shows 0xD83D, which is 55357.
        const unsigned code = cp.value > 0xFFFF ? 0xD800 + ((cp.value - 0x10000) >> 10) : cp.value;
        Log::error(prefix + "Character at error: \"" + character + "\" (code: " + std::to_string(code) + ")");
    }
    const std::size_t from = position > 200 ? position - 200 : 0;
    const std::size_t to = std::min(json.size(), position + 200);
    Log::error(prefix + "Detailed context (400 chars): " + excerpt(json, position, 200, 200));
    std::vector<std::size_t> suspects;
    for (std::size_t i = from; i < to; ++i) {
        // Collects candidates only. Escaped quotes and quotes before a separator or white space
        // are passed over, but the opening quote of an ordinary word such as "abc" is counted too.
        if (json[i] != '"' || (i > 0 && json[i - 1] == '\\')) continue;
        const char next = i + 1 < json.size() ? json[i + 1] : '\0';
        if (next == ',' || next == '}' || next == ']' || isRegexSpace(next)) continue;
        suspects.push_back(i);
    }
    if (suspects.empty()) return;
    Log::error(prefix + "Found " + std::to_string(suspects.size()) + " potentially unescaped quotes in error region");
    for (std::size_t k = 0; k < suspects.size() && k < 5; ++k)
        Log::error(prefix + "Unescaped quote at position " + std::to_string(suspects[k]) + ": ..." +
                   excerpt(json, suspects[k], 30, 31) + "...");
}

nlohmann::ordered_json decodeTables(std::string_view cut) {
    const std::string json = BundleConverter::convertObjectLiteral(cut);
    nlohmann::ordered_json data;
    try {
        data = nlohmann::ordered_json::parse(json);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes from 1 and can report 0, so the offset is lowered by one only
        // when there is something to subtract.
        logParseDiagnostics(json, e.byte > 0 ? e.byte - 1 : 0);
        throw;
    }
    // Both tables must exist, but just "stratagem" is checked to be a list. The exception leaves
    // through parseBundle, which wraps it in its own message.
    if (!data.is_object() || !data.contains("stratagem") || !data.contains("detachment"))
        throw std::runtime_error("Data does not contain expected structure");
    if (!data["stratagem"].is_array()) throw std::runtime_error("Data does not contain expected structure: stratagem is not a list");
    return data;
}

}  // namespace

std::optional<std::string> BundleConverter::findBundleAddress(std::string_view page, std::string_view origin) {
    // Tries the src attributes in page order and returns the first that fits; one without a quote,
    // or with an unsuitable address, just moves the search on.
    for (std::size_t at = page.find("src="); at != std::string_view::npos; at = page.find("src=", at + 1)) {
        const std::size_t open = at + 4;
        if (open >= page.size() || (page[open] != '"' && page[open] != '\'')) continue;
        const std::size_t close = page.find_first_of("\"'", open + 1);
        if (close == std::string_view::npos) continue;
        const std::string_view address = page.substr(open + 1, close - open - 1);
        const std::size_t index = address.find("index");
        // "index" has to end before the ".js" suffix begins. In "/assets/index.js" it starts at 8,
        // and 8 + 5 is not beyond 16 - 3, so the address is accepted.
        if (index == std::string_view::npos || address.size() < 3 || address.substr(address.size() - 3) != ".js" ||
            index + 5 > address.size() - 3)
            continue;
        if (address.substr(0, 4) == "http") return std::string(address);
        std::string absolute(origin);
        // The origin comes without a trailing slash, so a relative address such as
        // "assets/index.js" needs one put between.
        if (address.empty() || address.front() != '/') absolute.push_back('/');
        absolute.append(address);
        return absolute;
    }
    return std::nullopt;
}

std::optional<BundleConverter::Marker> BundleConverter::findMarker(std::string_view text) {
    constexpr std::string_view word = "data_version:";
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        std::size_t i = at + word.size();
        while (i < text.size() && isRegexSpace(text[i])) ++i;
        const std::size_t digitsStart = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        // A marker word without digits is not a match, and the search continues behind it. For
        // "data_version: 42," the digits are "42" and `end` is the offset of the comma.
        if (i > digitsStart) return Marker{i, std::string(text.substr(digitsStart, i - digitsStart))};
    }
    return std::nullopt;
}

std::string BundleConverter::convertObjectLiteral(std::string_view literal) {
    std::string text = cleanReferenceText(literal);
    text = replaceAll(text, "!0", "true");
    text = replaceAll(text, "!1", "false");
    text = collapseBlankRuns(text);
    text = escapeLineBreaks(text);
    text = dropControls(text);
    text = replaceAll(text, "\\x60", "`");
    // Quoting comes after line breaks and controls are dealt with, because JSON allows no raw
    // control characters in a string, and before the last two passes, which work on the quoted
    // form.
    text = quoteKeysAndLiterals(text);
    text = escapeStrayBackslashes(text);
    // Has to be last: appendLiteralContent turns typographic double quotes into plain ones without
    // escaping them, and the backslashes added here must not be examined by
    // escapeStrayBackslashes.
    return repairInnerQuotes(text);
}

nlohmann::ordered_json BundleConverter::parseBundle(std::string_view bundle) {
    const auto marker = findMarker(bundle);
    if (!marker) throw std::runtime_error("Could not find data_version marker");
    const std::size_t open = marker->end + 1 <= bundle.size() ? bundle.find('{', marker->end + 1) : std::string_view::npos;
    if (open == std::string_view::npos) throw std::runtime_error("Could not find data object after data_version");

    // Braces inside texts count like all others; an object that never closes leaves the lone
    // "{", which then fails to decode.
    std::size_t depth = 1;
    std::size_t end = std::string_view::npos;
    // Starts behind the opening brace with a depth of 1. For {a:{b:1}} the depth goes 2, 1, 0, and
    // the cut ends at the brace that brings it to 0.
    for (std::size_t i = open + 1; i < bundle.size(); ++i) {
        if (bundle[i] == '{') ++depth;
        else if (bundle[i] == '}' && --depth == 0) {
            end = i;
            break;
        }
    }
    const std::string_view cut = end == std::string_view::npos ? bundle.substr(open, 1) : bundle.substr(open, end - open + 1);

    nlohmann::ordered_json data;
    try {
        data = decodeTables(cut);
        // Replaces any value the object itself has under this key. Digits too large for a long
        // long make stoll throw, which is reported as a parse failure like the others.
        data["data_version"] = std::stoll(marker->digits);
    } catch (const std::exception& e) {
        Log::error(std::string("Error parsing data: ") + e.what());
        throw std::runtime_error(std::string("Failed to parse data: ") + e.what());
    }
    if (Log::debugEnabled())
        Log::debug("Found valid data with " + std::to_string(data["stratagem"].size()) +
                   " stratagems (data_version=" + marker->digits + ")");
    return data;
}

}  // namespace tallyhorn
