/*
 * Converts number text from the game data into numbers and back again. Both parsers trim blanks
 * first and then demand that the whole remaining text is used, so trailing characters give an
 * empty optional and not a partial value. Formatting goes the other way and drops the fraction of
 * integral values.
 */
#include "core/rules/rules_numbers.h"
#include "core/util/ascii_case.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tallyhorn::rules_numbers {

std::string_view trimAscii(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    text = trimAscii(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Community data writes many whole numbers as decimals ("2.0", "-1.0"): a fraction of zeros
    // names the same whole number.
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        // "2." has an empty fraction and is refused, as is "2.5"; "2.00" passes and is cut to "2".
        if (fraction.empty() || fraction.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
        text = text.substr(0, dot);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside the 64-bit range sets ec, so it is refused and not clamped.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(std::string_view text) {
    text = trimAscii(text);
    if (text.empty()) return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (std::isnan(value)) return std::nullopt;
    return value;
}

std::string formatNumber(double value) {
    // The limit lies below 2^53, where doubles still hold each whole number exactly, and keeps the
    // cast within range.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
        return fmt::format("{}", static_cast<std::int64_t>(value));
    return fmt::format("{}", value);
}

std::string toLowerAscii(std::string_view text) { return tallyhorn::toLowerAscii(text); }

}  // namespace tallyhorn::rules_numbers
