#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

struct GameSystem;

// The orders in which editors list options.
namespace option_order_utils {

// Whether the name, after leading white space, begins with an ASCII digit.
bool leadsWithDigit(std::string_view name);

// The items whose names do not begin with a digit, then those that do; each group keeps the
// input order, so counted options ("2 Heavy bolters") follow the plainly named ones.
template <typename T, typename NameOf>
std::vector<T> digitLeadingNamesLast(const std::vector<T>& items, NameOf nameOf) {
    std::vector<T> plain;
    std::vector<T> counted;
    for (const auto& item : items) (leadsWithDigit(nameOf(item)) ? counted : plain).push_back(item);
    plain.insert(plain.end(), counted.begin(), counted.end());
    return plain;
}

// Detachment choices: more detachment points first, then names ignoring case, then names as
// they are (both by character codes). Negative when a comes first, positive when b does.
int compareDetachmentOptions(std::string_view nameA, double pointsA, std::string_view nameB, double pointsB);

}  // namespace option_order_utils

namespace default_selection_policy {

// Whether roster building uses the Warhammer 40,000 rules for default selections: before any
// game system is active (null), or when the active one is a Warhammer 40,000 system.
bool usesWh40kDefaultHeuristics(const GameSystem* system);

}  // namespace default_selection_policy

}  // namespace tallyhorn
