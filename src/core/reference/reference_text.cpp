/*
 * Turns raw reference text into display text, comparison keys and a sort order. cleanReferenceText
 * runs the text through a fixed chain of passes (written-out escapes, then tags, then entities,
 * then line breaks and trimming), and the later passes rely on what the earlier ones left.
 * normalizeDetachmentName and referenceWeaponProfileName start from that cleaned text. Case
 * folding and ordering work on decoded code points rather than bytes, and no state is kept between
 * calls.
 */
#include "core/reference/reference_text.h"

#include "core/util/catalog_text_utils.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tallyhorn {

namespace {

// Hand-written scanners instead of regular expressions: the whole site bundle passes through
// the cleaner once per download, and every step is one linear pass.

bool isRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a tag of the form "<" ws [ "/" ws ] name ws [ "/" ws ] ">" at `pos`, the name being one
// of `names` (ASCII, any case). `closing` is "no", "optional" or "required" for the leading
// slash; `trailingSlash` allows the "/" before ">" (line-break tags). Answers the length matched.
enum class Slash { none, optional, required };
// `pos` must be the index of a "<", which is not checked here. Attributes are not accepted, so "<p
// class=x>" answers 0 and is left to the catch-all pass of cleanReferenceText.
std::size_t matchTag(std::string_view text, std::size_t pos, Slash leading, bool trailingSlash,
                     std::initializer_list<std::string_view> names) {
    std::size_t i = pos + 1;
    auto skipSpace = [&] {
        while (i < text.size() && isRegexSpace(text[i])) ++i;
    };
    skipSpace();
    if (leading != Slash::none) {
        if (i < text.size() && text[i] == '/') {
            ++i;
            skipSpace();
        } else if (leading == Slash::required) {
            return 0;
        }
    }
    for (std::string_view name : names) {
        // `i` never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (text.size() - i < name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = lowerAscii(text[i + k]) == name[k];
        if (!same) continue;
        std::size_t j = i + name.size();
        while (j < text.size() && isRegexSpace(text[j])) ++j;
        if (trailingSlash && j < text.size() && text[j] == '/') {
            ++j;
            while (j < text.size() && isRegexSpace(text[j])) ++j;
        }
        // Anything else after the name is no match, so "<br>" is not taken for "b"; the next name
        // is then tried.
        if (j < text.size() && text[j] == '>') return j + 1 - pos;
    }
    return 0;
}

// Replaces every tag that `match` accepts (its length, 0 for none) by `replacement`.
std::string replaceTags(std::string_view text, const std::function<std::size_t(std::string_view, std::size_t)>& match,
                        std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        out.append(text.substr(i, lt - i));
        const std::size_t length = match(text, lt);
        if (length > 0) {
            out.append(replacement);
            i = lt + length;
        } else {
            // Only the "<" itself is copied, so a tag starting right after it is still found: in
            // "<<b>" the second "<" matches.
            out.push_back('<');
            i = lt + 1;
        }
    }
    if (i < text.size()) out.append(text.substr(i));
    return out;
}

// Removes "\xNN" escapes not glued to a word character before them or a hex digit after them.
std::string removeHexEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // With "\x92" between blanks the four characters go; in "a\x92" the word character before
        // keeps them, in "\x92f" the hex digit after does.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
            !(i + 4 < text.size() && isHex(text[i + 4])) && !(i > 0 && isWordChar(text[i - 1]))) {
            i += 4;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}


// Orders texts by UTF-16 code units (the order the reference sorts in): code points above U+FFFF
// sort below U+E000..U+FFFF there, unlike byte order.
bool lessUtf16(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = utf16::decodeAt(a, i);
        const auto cb = utf16::decodeAt(b, j);
        if (ca.value != cb.value) {
            // Code points above U+FFFF are compared by their lead surrogate: U+1F600 gives 0xD800
            // + (0xF600 >> 10) = 0xD83D, which is below U+E000.
            auto unit = [](char32_t cp) -> char32_t { return cp > 0xFFFF ? 0xD800 + ((cp - 0x10000) >> 10) : cp; };
            const char32_t ua = unit(ca.value), ub = unit(cb.value);
            if (ua != ub) return ua < ub;
            // With the same lead surrogate, code point order equals the order of the trail
            // surrogates.
            return ca.value < cb.value;
        }
        i += ca.bytes;
        j += cb.bytes;
    }
    // One text is used up here; the other is greater when it has bytes left, and equal texts
    // answer false, as a strict ordering for sorting must.
    return a.size() - i < b.size() - j;
}

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

}  // namespace

bool referenceTextLess(const std::string& a, const std::string& b) { return lessUtf16(a, b); }

std::string referenceLowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(lowerAscii(static_cast<char>(c)));
            ++i;
            continue;
        }
        const auto cp = utf16::decodeAt(text, i);
        utf16::appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp.value))));
        i += cp.bytes;
    }
    return out;
}

std::string cleanReferenceText(std::optional<std::string_view> input, bool keepBold) {
    if (!input) return {};
    std::string text = CatalogTextUtils::normalizeGlyphs(*input);
    // These escapes stand in the source as written characters, a backslash and a letter. The
    // "\r\n" pair goes first, since replacing "\n" alone would leave the "\r" behind.
    text = replaceAll(text, "\\r\\n", "\n");
    text = replaceAll(text, "\\n", "\n");
    text = replaceAll(text, "\\t", " ");
    text = replaceAll(text, "/n", "\n");
    text = replaceAll(text, "&#x20;", " ");
    if (keepBold) {
        // Opening and closing tags both become the marker, so "<b>x</b>" reads "**x**". Asterisks
        // already in the text stay in this mode.
        text = replaceTags(
            text, [](std::string_view t, std::size_t p) { return matchTag(t, p, Slash::optional, false, {"b", "strong", "u"}); },
            "**");
    } else {
        text = replaceAll(text, "**", "");
        text = replaceAll(text, "*", "");
    }
    text = removeHexEscapes(text);
    text = replaceTags(
        text, [](std::string_view t, std::size_t p) { return matchTag(t, p, Slash::none, true, {"br"}); }, "\n");
    text = replaceTags(
        text, [](std::string_view t, std::size_t p) { return matchTag(t, p, Slash::optional, false, {"ul", "ol", "p"}); },
        "\n");
    text = replaceTags(
        text, [](std::string_view t, std::size_t p) { return matchTag(t, p, Slash::none, false, {"li"}); },
        "\n\u2022 ");
    text = replaceTags(
        text, [](std::string_view t, std::size_t p) { return matchTag(t, p, Slash::required, false, {"li"}); }, "");
    // Drops the tags still left, such as those with attributes. It must follow the line-break and
    // list passes, which would otherwise find nothing. A "<>" and a "<" with no ">" after it stay
    // as text.
    text = replaceTags(
        text,
        [](std::string_view t, std::size_t p) -> std::size_t {
            const std::size_t gt = t.find('>', p + 1);
            return (gt == std::string_view::npos || gt == p + 1) ? 0 : gt + 1 - p;
        },
        "");
    // Entities are resolved after the tags are gone, so "&lt;b&gt;" shows as "<b>" instead of
    // being removed as a tag.
    text = replaceAll(text, "&amp;", "&");
    text = replaceAll(text, "&lt;", "<");
    text = replaceAll(text, "&gt;", ">");
    text = replaceAll(text, "&quot;", "\"");
    text = replaceAll(text, "&#39;", "'");
    text = replaceAll(text, "&apos;", "'");
    // Neighbouring tags each leave a line feed, so "a</p>\n<p>b" arrives here with three and
    // leaves with two.
    text = collapseLineBreaks(text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return trimmed(text);
}

// "Hosts (Alpha), Beta" becomes the parts "alpha", "hosts" and "beta", sorted and joined to "alpha
// beta hosts", then "alpha beta host" and finally "alphabetahost". "Beta, Hosts (Alpha)" gives the
// same key. An absent name gives "".
std::string normalizeDetachmentName(std::optional<std::string_view> name) {
    if (!name) return {};
    const std::string text = referenceLowerCase(cleanReferenceText(*name));

    std::vector<std::string> parts;
    std::string rest;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '(') {
            const std::size_t close = text.find(')', i + 1);
            // An unclosed "(" or an empty "()" is copied to the rest as ordinary text; the key
            // step below drops the brackets.
            if (close != std::string::npos && close > i + 1) {
                std::string inner = trimmed(std::string_view(text).substr(i + 1, close - i - 1));
                if (!inner.empty()) parts.push_back(std::move(inner));
                i = close + 1;
                continue;
            }
        }
        rest.push_back(text[i++]);
    }
    const std::string restTrimmed = trimmed(rest);
    std::size_t start = 0;
    while (start <= restTrimmed.size()) {
        std::size_t comma = restTrimmed.find(',', start);
        if (comma == std::string::npos) comma = restTrimmed.size();
        std::string segment = trimmed(std::string_view(restTrimmed).substr(start, comma - start));
        if (!segment.empty()) parts.push_back(std::move(segment));
        start = comma + 1;
    }
    // Text made only of commas or blank brackets, or no text at all, leaves no part; the whole
    // text then stands in.
    if (parts.empty()) parts.push_back(text);
    std::stable_sort(parts.begin(), parts.end(), lessUtf16);

    std::string joined;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) joined.push_back(' ');
        joined += parts[k];
    }
    // Words are split at single blanks; a word longer than one code unit loses one trailing "s".
    std::string singular;
    std::size_t wordStart = 0;
    while (wordStart <= joined.size()) {
        std::size_t blank = joined.find(' ', wordStart);
        if (blank == std::string::npos) blank = joined.size();
        std::string_view word = std::string_view(joined).substr(wordStart, blank - wordStart);
        // A lone "s" stays, and only one letter goes: "boss" becomes "bos".
        if (utf16::length(word) > 1 && word.back() == 's') word.remove_suffix(1);
        if (wordStart) singular.push_back(' ');
        singular.append(word);
        wordStart = blank + 1;
    }

    std::string key;
    key.reserve(singular.size());
    for (std::size_t i = 0; i < singular.size();) {
        const char c = singular[i];
        if (c == '-' || c == '_' || c == ' ' || c == '\'' || c == '!' || c == '(' || c == ')' || c == ',') {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto cp = utf16::decodeAt(singular, i);
            // The curly single quotes and the C1 control range are dropped like the plain
            // apostrophe above, so both spellings of a name give one key.
            const bool dropped = cp.value == 0x2018 || cp.value == 0x2019 || (cp.value >= 0x80 && cp.value <= 0x9F);
            if (!dropped) key.append(singular, i, cp.bytes);
            i += cp.bytes;
            continue;
        }
        key.push_back(c);
        ++i;
    }
    return key;
}

namespace {
// Reads a cell like reference_rows::text, with a value that is not text given in its JSON form.
std::optional<std::string> rowText(const nlohmann::ordered_json& row, const char* key) {
    if (!row.is_object()) return std::nullopt;
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}
}  // namespace

std::string referenceWeaponProfileName(const nlohmann::ordered_json& row) {
    const std::string name = cleanReferenceText(rowText(row, "name").value_or(""));
    const auto keywordText = rowText(row, "hunterProfileKeyword");
    const std::string keyword = keywordText ? cleanReferenceText(*keywordText) : std::string();
    // A keyword holding the word "null" in any case counts as none. "Blade" with "Strike" gives
    // "Blade (Strike)"; without a name the keyword stands alone.
    if (!keyword.empty() && referenceLowerCase(keyword) != "null") return name.empty() ? keyword : name + " (" + keyword + ")";
    return name;
}

std::string collapseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\n') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i < text.size() && text[i] == '\n') ++run, ++i;
        out.append(run >= 3 ? 2 : run, '\n');
    }
    return out;
}

}  // namespace tallyhorn
