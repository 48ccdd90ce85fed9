#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text readers shared by the two dice engines. They read the characteristic and keyword
// texts of weapon profiles; none of them throws.
namespace tallyhorn::dice_text {

// Dice notation "nDs+m": count (1 when omitted), sides and signed modifier.
struct DiceNotation {
    int count = 1;
    int sides = 0;
    int modifier = 0;

    double mean() const { return count * (sides + 1) / 2.0 + modifier; }
};

// Whether the character is blank as the patterns' "\s" counts it (ASCII white space).
bool isSpace(char c);
// The text without ASCII white space and no-break spaces at either end.
std::string_view trim(std::string_view text);
std::string toLower(std::string_view text);
// Lower case with every run of hyphens, white space and no-break spaces removed: the form in
// which keyword texts are compared ("Twin-linked" and "twin linked" are the same keyword).
std::string normalize(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
// normalize(text) == normalizedWanted, without building the normalised text.
bool normalizedEquals(std::string_view text, std::string_view normalizedWanted);
// toLower(text) begins with the lower-case `prefix`, without building the lower-case text.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The whole text as "^(\d*)D(\d+)([+\-]\d+)?$"; `anyCase` also takes a lower-case d.
std::optional<DiceNotation> matchDice(std::string_view text, bool anyCase = false);
// The whole text (trimmed) as a whole number with an optional sign.
std::optional<long long> parseInt(std::string_view text);
// The whole text (trimmed) as a decimal number.
std::optional<double> parseDouble(std::string_view text);
// The leading digits of the text, if it begins with one.
std::optional<long long> leadingDigits(std::string_view text);

// One keyword "Anti-<alternatives> <n>+" (any case): the alternatives split at "/" and the
// threshold.
struct AntiKeyword {
    std::vector<std::string> alternatives;
    int threshold = 0;
};
std::optional<AntiKeyword> matchAnti(std::string_view keyword);

// Splits a "Keywords" characteristic at every ", ", trimming the parts.
std::vector<std::string> splitKeywords(std::string_view text, bool dropEmpty);

// Rounds to the nearest whole number, halves away from zero.
long long roundHalfAway(double value);

}  // namespace tallyhorn::dice_text

namespace tallyhorn::dice_text {
// Probabilities of the totals 0.. of `count` dice of `sides` sides (index = total).
std::vector<double> diceSumProbabilities(int count, int sides);
}  // namespace tallyhorn::dice_text
