#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn::rules_numbers {

// A whole number written in decimal (optional sign, digits, an all-zero fraction such as "2.0",
// blanks around allowed); nothing else.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);
// A decimal number ("12", "12.5", "-3", "1e2"; blanks around allowed); nothing else.
std::optional<double> parseDecimal(std::string_view text);
// The number as the data would write it: integral values without a fraction ("3", not "3.0").
std::string formatNumber(double value);
// ASCII lower case (the one helper of core/util/ascii_case.h, under the old name).
std::string toLowerAscii(std::string_view text);
// The text without ASCII white space at either end.
std::string_view trimAscii(std::string_view text);

}  // namespace tallyhorn::rules_numbers
