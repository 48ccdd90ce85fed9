#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// How a span of rule text is drawn; everything else comes from the surrounding text style.
enum class SpanStyle {
    plain,   // nothing changed
    bold,    // font weight 700
    italic,
    upper,   // plain; the parser has already upper-cased the text
};

// One run of rule text with one style, the unit that parseRichText produces.
struct StyledSpan {
    std::string text;
    SpanStyle style = SpanStyle::plain;

    bool operator==(const StyledSpan&) const = default;
};

// The text with every occurrence of `from` replaced by `to`, left to right; replaced text is not
// searched again. An empty `from` changes nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Markup and glyph handling for the screens that show rules, profiles, missions and references.
struct TextUtils {
    // Splits the light markup of game-data text ("**bold**", "^^caps^^", "_italic_", "[^^x^^]",
    // "**^^x^^**", "<n>+:") into styled spans. The markers never appear in the output.
    static std::vector<StyledSpan> parseRichText(std::string_view text);

    // Reduces the text to the characters the screens' fonts can show: "■" and " â " become line
    // feeds, characters outside ASCII, Latin-1/Extended letters, dashes, curly quotes and the
    // minus sign are dropped, and the result is trimmed.
    static std::string cleanTextForDisplay(std::string_view text);

    // Whether the code point is white space as text trimming counts it:
    // ASCII tab to carriage return and blank, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
    // U+2029, U+202F, U+205F, U+3000 and U+FEFF.
    static bool isWhitespace(char32_t cp);
    // The text without white space (as above) at either end; a view into the argument.
    static std::string_view trim(std::string_view text);
    // The text in upper case (full Unicode simple mapping; "ß" becomes "SS").
    static std::string toUpperCase(std::string_view text);
};

}  // namespace tallyhorn
