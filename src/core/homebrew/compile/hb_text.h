#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text tests of the homebrew compiler: trimming, letter case and joining, as pack keywords and
// names are compared.
namespace tallyhorn::hbtext {

// Without white space at either end.
std::string trimmed(std::string_view text);
// Blank: empty once trimmed.
bool isBlank(std::string_view text);
// Lower case, full Unicode simple mapping.
std::string lower(std::string_view text);
// Trimmed and lower-cased: the form keywords compare in.
std::string clean(std::string_view text);
std::string upper(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
bool contains(const std::vector<std::string>& list, std::string_view text);
// The first list followed by the second.
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second);

}  // namespace tallyhorn::hbtext
