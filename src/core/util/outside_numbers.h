#pragma once

// Whole numbers read from outside JSON (a peer's game, a server's versions). JSON numbers reach
// us as doubles or 64-bit integers of any size; converting a double out of range is undefined
// and sums of huge values overflow. These readers hold every value within the integers a double
// represents exactly (what any JSON writer can round-trip), which no score, count, version or
// time stamp leaves, and which keeps sums of a few thousand of them inside 64 bits.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tallyhorn {

inline constexpr std::int64_t kOutsideIntegerLimit = std::int64_t{1} << 53;

inline std::int64_t clampedOutsideInteger(std::int64_t value) {
    if (value > kOutsideIntegerLimit) return kOutsideIntegerLimit;
    if (value < -kOutsideIntegerLimit) return -kOutsideIntegerLimit;
    return value;
}

inline std::int64_t clampedOutsideInteger(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(kOutsideIntegerLimit) ? kOutsideIntegerLimit : static_cast<std::int64_t>(value);
}

// Sums of outside values over the rows of one game (totals, command points) are held within
// this bound, so that a difference or a sum of two of them never leaves 64 bits.
inline constexpr std::int64_t kOutsideSumLimit = std::int64_t{1} << 61;

// a + b held within +-kOutsideSumLimit; both must lie within it already.
inline std::int64_t boundedOutsideSum(std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;  // at most 2^62 in size: no overflow
    if (sum > kOutsideSumLimit) return kOutsideSumLimit;
    if (sum < -kOutsideSumLimit) return -kOutsideSumLimit;
    return sum;
}

// a + b held within the 64-bit range, for counts and totals over many records.
inline std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The double cut toward zero and held in range; not-a-number counts as 0.
inline std::int64_t truncatedOutsideNumber(double value) {
    if (std::isnan(value)) return 0;
    const double cut = std::trunc(value);
    if (cut >= static_cast<double>(kOutsideIntegerLimit)) return kOutsideIntegerLimit;
    if (cut <= -static_cast<double>(kOutsideIntegerLimit)) return -kOutsideIntegerLimit;
    return static_cast<std::int64_t>(cut);
}

// A JSON number (nlohmann's json or ordered_json) held in the range above: integers as they
// are, fractions cut toward zero. The caller has checked that it is a number.
template <class Json>
std::int64_t outsideWholeNumber(const Json& v) {
    if (v.is_number_unsigned()) return clampedOutsideInteger(v.template get<std::uint64_t>());
    if (v.is_number_integer()) return clampedOutsideInteger(v.template get<std::int64_t>());
    return truncatedOutsideNumber(v.template get<double>());
}

// A JSON integer that must fit an int (points, counts): nothing when it is no integer or lies
// outside, instead of a value wrapped round to something else.
template <class Json>
std::optional<int> outsideInt(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(u);
    }
    if (!v.is_number_integer()) return std::nullopt;
    const auto n = v.template get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace tallyhorn
