/*
 * Turns rule text into numbers, dice notations and keyword parts. The parsers return nothing when
 * the text does not have the expected shape, and they share the same helpers for digits,
 * whitespace and trimming. Letter case is folded for ASCII only, and a UTF-8 no-break space is
 * treated as whitespace when text is trimmed or normalized. The last function stands apart and
 * computes the chances of a sum of dice.
 */
#include "core/dice/dice_text.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tallyhorn::dice_text {
namespace {

// A plain range test, because `std::isdigit` is undefined for the negative values a signed `char`
// takes on non-ASCII bytes.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a no-break space (UTF-8 C2 A0) at the position, else 0.
std::size_t nbspAt(std::string_view text, std::size_t i) {
    // Without the casts, a signed `char` would be negative and never equal 0xC2 or 0xA0.
    return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
                   static_cast<unsigned char>(text[i + 1]) == 0xA0
               ? 2
               : 0;
}

}  // namespace

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result is a view into the caller's text and must not outlive it. Each turn removes one space
// of either kind, so mixed runs go too.
std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        if (isSpace(text.front())) text.remove_prefix(1);
        else if (nbspAt(text, 0)) text.remove_prefix(2);
        else break;
    }
    while (!text.empty()) {
        // A trailing 0xA0 alone is no proof of a no-break space: "à" is C3 A0 and must stay whole,
        // so both bytes are checked.
        if (isSpace(text.back())) text.remove_suffix(1);
        else if (text.size() >= 2 && nbspAt(text, text.size() - 2)) text.remove_suffix(2);
        else break;
    }
    return text;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Drops hyphens and whitespace and lowers ASCII letters, so "Twin-Linked" and "twin linked" both
// become "twinlinked".
std::string normalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' || isSpace(c)) continue;
        if (std::size_t n = nbspAt(text, i)) {
            // The loop's own increment skips the last byte of the space.
            i += n - 1;
            continue;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Gives the same answer as comparing with `normalize(text)`, but without building a string.
// `normalizedWanted` must already be normalized, and the skipping and folding here must stay in
// step with `normalize`.
bool normalizedEquals(std::string_view text, std::string_view normalizedWanted) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' || isSpace(c)) continue;
        if (std::size_t n = nbspAt(text, i)) {
            i += n - 1;
            continue;
        }
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (j >= normalizedWanted.size() || normalizedWanted[j] != lower) return false;
        ++j;
    }
    // Text that ends early is only a prefix of the wanted form, so the whole of it must have been
    // used up.
    return j == normalizedWanted.size();
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The whole text must be a notation, without spaces: "2D6+1" gives count 2, sides 6 and modifier
// 1, and "D3" gives count 1, sides 3 and modifier 0.
std::optional<DiceNotation> matchDice(std::string_view text, bool anyCase) {
    std::size_t i = 0;
    long long count = 0;
    bool hasCount = false;
    while (i < text.size() && isDigit(text[i])) {
        // Capping at each digit keeps long digit runs from overflowing, and the result fits the
        // `int` it is cast to later.
        count = std::min<long long>(count * 10 + (text[i] - '0'), 1000000);
        hasCount = true;
        ++i;
    }
    if (i >= text.size() || !(text[i] == 'D' || (anyCase && text[i] == 'd'))) return std::nullopt;
    ++i;
    long long sides = 0;
    const std::size_t sidesStart = i;
    while (i < text.size() && isDigit(text[i])) {
        sides = std::min<long long>(sides * 10 + (text[i] - '0'), 1000000);
        ++i;
    }
    if (i == sidesStart) return std::nullopt;
    long long modifier = 0;
    if (i < text.size()) {
        if (text[i] != '+' && text[i] != '-') return std::nullopt;
        const bool negative = text[i] == '-';
        ++i;
        const std::size_t modStart = i;
        while (i < text.size() && isDigit(text[i])) {
            modifier = std::min<long long>(modifier * 10 + (text[i] - '0'), 1000000);
            ++i;
        }
        // Rejects a sign without digits ("D6+") and anything after the modifier ("D6+1x").
        if (i == modStart || i != text.size()) return std::nullopt;
        if (negative) modifier = -modifier;
    }
    DiceNotation d;
    // `hasCount` tells a missing count, which means one die, from a written 0, which stays 0.
    d.count = hasCount ? static_cast<int>(count) : 1;
    d.sides = static_cast<int>(sides);
    d.modifier = static_cast<int>(modifier);
    return d;
}

std::optional<long long> parseInt(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return std::nullopt;
        // Tested before multiplying, so `value * 10` plus a digit cannot overflow. Numbers that
        // are too long are refused here, not capped as in `leadingDigits`.
        if (value > std::numeric_limits<long long>::max() / 20) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::optional<double> parseDouble(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Hexadecimal and "inf"/"nan" spellings are not decimal numbers.
    for (char c : text)
        if (!(isDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    // `strtod` needs a terminating null, which a view does not guarantee.
    std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The character filter lets through texts such as "1-2" or "1e"; they fail here because
    // parsing stops before the end. An overflow such as "1e999" gives infinity and is refused as
    // well.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Whatever follows the digits is ignored, so "4+" gives 4; a leading space or sign gives nothing.
std::optional<long long> leadingDigits(std::string_view text) {
    if (text.empty() || !isDigit(text[0])) return std::nullopt;
    long long value = 0;
    for (std::size_t i = 0; i < text.size() && isDigit(text[i]); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1000000000);
    return value;
}

// Splits "Anti-Vehicle/Monster 4+" into the alternatives "Vehicle" and "Monster" and the threshold
// 4. The threshold is read from the end, so the group may itself contain spaces or digits.
std::optional<AntiKeyword> matchAnti(std::string_view keyword) {
    std::string_view text = trim(keyword);
    if (text.size() < 5) return std::nullopt;
    if (toLower(text.substr(0, 4)) != "anti" || !(text[4] == '-' || isSpace(text[4]))) return std::nullopt;
    text.remove_prefix(5);
    if (!text.empty() && text.back() == '+') text.remove_suffix(1);
    std::size_t end = text.size();
    std::size_t digitsStart = end;
    while (digitsStart > 0 && isDigit(text[digitsStart - 1])) --digitsStart;
    if (digitsStart == end) return std::nullopt;
    std::size_t groupEnd = digitsStart;
    while (groupEnd > 0 && isSpace(text[groupEnd - 1])) --groupEnd;
    // At least one space must separate a non-empty group from the threshold: "Anti-Vehicle4+" does
    // not match.
    if (groupEnd == digitsStart || groupEnd == 0) return std::nullopt;
    AntiKeyword anti;
    // The dereference holds because at least one digit was found above.
    anti.threshold = static_cast<int>(std::min<long long>(*leadingDigits(text.substr(digitsStart)), 1000));
    const std::string_view group = text.substr(0, groupEnd);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = group.find('/', start);
        anti.alternatives.emplace_back(group.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return anti;
}

// Only a comma followed by a space separates, so "a,b" stays one part. Empty text gives one empty
// part unless `dropEmpty` is set.
std::vector<std::string> splitKeywords(std::string_view text, bool dropEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = text.find(", ", start);
        const std::string_view part = trim(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (!(dropEmpty && part.empty())) out.emplace_back(part);
        if (sep == std::string_view::npos) break;
        start = sep + 2;
    }
    return out;
}

// Ties go away from zero, so -2.5 becomes -3, whereas `formatFixed` sends ties up.
long long roundHalfAway(double value) { return static_cast<long long>(std::llround(value)); }

}  // namespace tallyhorn::dice_text

namespace tallyhorn::dice_text {

// The index is the sum: for two six-sided dice the vector has 13 entries, with 0 at indexes 0 and
// 1 and 6/36 at index 7. No dice, or fewer than one side, gives a certain sum of 0.
std::vector<double> diceSumProbabilities(int count, int sides) {
    std::vector<double> sums{1.0};
    if (sides < 1) return sums;
    for (int i = 0; i < count; ++i) {
        // One more die raises the highest possible sum by `sides`, so the vector grows by that
        // many entries.
        std::vector<double> next(sums.size() + static_cast<std::size_t>(sides), 0.0);
        for (std::size_t j = 0; j < sums.size(); ++j)
            if (sums[j] > 0)
                for (int face = 1; face <= sides; ++face) next[j + static_cast<std::size_t>(face)] += sums[j] / sides;
        sums = std::move(next);
    }
    return sums;
}

}  // namespace tallyhorn::dice_text
