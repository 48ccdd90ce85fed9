#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Small text rules shared by the Drumvale combat code.
struct DruText {
    // The text trimmed and with 'A' to 'Z' lowered: the form in which keywords are compared.
    static std::string normalized(std::string_view text);
    // The normalised forms of all the texts.
    static std::set<std::string> normalizedSet(const std::vector<std::string>& texts);
    // Whether one of the texts, normalised, equals `lowerKeyword` (already lower case).
    static bool containsKeyword(const std::vector<std::string>& texts, std::string_view lowerKeyword);
    // Lower case, each run of characters other than a-z and 0-9 turned into "-", leading and
    // trailing "-" removed ("Heavy Support" -> "heavy-support").
    static std::string slug(std::string_view text);
};

}  // namespace tallyhorn
