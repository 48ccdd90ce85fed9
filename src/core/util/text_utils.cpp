/*
 * Turns rule text with light markup into styled spans, and trims, upper-cases and filters UTF-8
 * text. The scans take ASCII bytes directly or decode through utf16::decodeAt, and move on by the
 * byte length it reports, so malformed input cannot stall them. parseRichText first folds doubled
 * brackets with replaceAll, then walks the text with one shared regex and calls toUpperCase for
 * the forms shown in capitals. cleanTextForDisplay filters code point by code point and trims
 * last.
 */
#include "core/util/text_utils.h"

#include <utf8proc.h>

#include <memory>
#include <stdexcept>

#include "core/util/regex.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

// The markup of rule text, alternatives in order of precedence. Matched as bytes: every class is
// a negated set of ASCII characters, which never splits a multi-byte character.
constexpr std::string_view kRichTextPattern =
    R"((?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)|\[\^\^([^\]]+?)\^\^\]|\*\*([^*]+?)\*\*|\^\^([^^]+?)\^\^|_([^_]+?)_|(\d+\+\:))";

// Compiled on the first call and kept for the life of the program, so parsing many texts pays for
// the pattern once.
const Regex& richTextRegex() {
    static const Regex regex(kRichTextPattern, Regex::bytes);
    return regex;
}

void pushPlain(std::vector<StyledSpan>& spans, std::string_view text) {
    if (!text.empty()) spans.push_back({std::string(text), SpanStyle::plain});
}

}  // namespace

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at `start` again and again without moving it, and the loop
    // would not end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
        out.append(text.substr(start, pos - start));
        out.append(to);
        // The search goes on behind the replaced piece of the source, not in the output: "]]]"
        // with "]]" to "]" gives "]]".
        start = pos + from.size();
    }
    out.append(text.substr(start));
    return out;
}

bool TextUtils::isWhitespace(char32_t cp) {
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string_view TextUtils::trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto cp = utf16::decodeAt(text, begin);
        if (!isWhitespace(cp.value)) break;
        begin += cp.bytes;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto cp = utf16::decodeAt(text, start);
        // The decoded character must end exactly at `end`. In "a \x80" the step back lands on the
        // blank, which is one byte long and not two; without this test the stray byte would be cut
        // off with it.
        if (start + cp.bytes != end || !isWhitespace(cp.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string TextUtils::toUpperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
            ++pos;
            continue;
        }
        const auto cp = utf16::decodeAt(text, pos);
        // A valid code point past U+007F takes at least two bytes, so a length of one here means a
        // malformed byte.
        if (cp.bytes == 1) {
            out.push_back(static_cast<char>(c));  // keep malformed bytes as they are
        } else if (cp.value == 0xDF) {
            // utf8proc_toupper gives one code point for one code point, so the two letters need a
            // branch of their own.
            out.append("SS");
        } else {
            utf16::appendUtf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp.value))));
        }
        pos += cp.bytes;
    }
    return out;
}

std::vector<StyledSpan> TextUtils::parseRichText(std::string_view input) {
    // Done before matching, so that "[^^x^^]]" leaves no stray bracket behind the span. The views
    // below point into this local string; the spans copy their text and may outlive it.
    const std::string text = replaceAll(input, "]]", "]");
    std::vector<StyledSpan> spans;
    if (text.empty()) return spans;

    const Regex& regex = richTextRegex();
    const std::string_view view(text);

    std::size_t last = 0;
    std::size_t offset = 0;
    while (offset <= text.size()) {
        const auto match = regex.find(view, offset);
        if (!match) break;  // no further match (or a matching error: the rest stays plain)
        const std::size_t start = match->start();
        const std::size_t end = match->end();
        pushPlain(spans, view.substr(last, start - last));

        // The first group that took part tells which form matched.
        std::size_t group = 1;
        while (group < match->groupCount() && !match->has(group)) ++group;
        const std::string_view inner = (*match)[group];
        switch (group) {
        // No style is both bold and upper, so this form stores its text in capitals already and
        // marks it bold.
        case 1: spans.push_back({toUpperCase(inner), SpanStyle::bold}); break;
        case 2:
        case 3: spans.push_back({std::string(inner), SpanStyle::bold}); break;
        case 4: spans.push_back({toUpperCase(inner), SpanStyle::upper}); break;
        case 5: spans.push_back({std::string(inner), SpanStyle::italic}); break;
        default:
            // A dice result starts a new paragraph: "Roll 4+: hit" gives plain "Roll ", plain
            // "\n\n", bold "4+:" and plain " hit".
            spans.push_back({"\n\n", SpanStyle::plain});
            spans.push_back({std::string(inner), SpanStyle::bold});
            break;
        }
        last = end;
        offset = end > start ? end : end + 1;  // every form consumes at least two characters
    }
    // The text behind the last match, or the whole text as one plain span when nothing matched.
    pushPlain(spans, view.substr(last));
    return spans;
}

std::string TextUtils::cleanTextForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            // " â " (U+00E2 between blanks) is a mis-decoded bullet.
            if (c == ' ' && text.substr(pos, 4) == " \xC3\xA2 ") {
                // The four bytes are a blank, the two bytes of the letter and the second blank, so
                // "a â b" becomes "a\nb" with no blank left beside the line feed.
                out.push_back('\n');
                pos += 4;
                continue;
            }
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        // A malformed byte comes back as U+FFFD, which lies in none of the ranges below and so is
        // dropped, as is a real bullet (U+2022).
        const auto cp = utf16::decodeAt(text, pos);
        const char32_t v = cp.value;
        if (v == 0x25A0) {
            out.push_back('\n');
        } else if ((v >= 0xC0 && v <= 0x24F) || (v >= 0x2010 && v <= 0x2015) || (v >= 0x2018 && v <= 0x201F) ||
                   v == 0x2212) {
            out.append(text.substr(pos, cp.bytes));
        }
        pos += cp.bytes;
    }
    // Trimmed last because a leading "■" has become a line feed by now: "■ Move" ends up as
    // "Move".
    return std::string(trim(out));
}

}  // namespace tallyhorn
