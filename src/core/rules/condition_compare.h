#pragma once

// How a condition compares its count with its value, by the condition's type.

#include <cstdint>
#include <string_view>

namespace tallyhorn {

// Whether the count passes the comparison (an instance check passes on a count of at least one,
// its negation on none).
bool compareValues(std::int64_t count, std::int64_t value, std::string_view type);
// Whether the type compares numbers ("lessThan", "equalTo", "atLeast", ...).
bool isNumericComparisonType(std::string_view type);
// Whether the type is "instanceOf" or "notInstanceOf".
bool isInstanceCheckType(std::string_view type);

}  // namespace tallyhorn
