#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tallyhorn {

// A stored time of the cloud document store: whole seconds since the epoch and the nanoseconds
// within that second (0 to 999,999,999). Made from milliseconds: finer parts are dropped.
class Timestamp {
public:
    Timestamp(std::int64_t seconds, std::int32_t nanoseconds) : seconds_(seconds), nanoseconds_(nanoseconds) {}

    static Timestamp fromMillis(std::int64_t millisSinceEpoch);
    std::int64_t toMillis() const { return seconds_ * 1000 + nanoseconds_ / 1'000'000; }

    std::int64_t seconds() const { return seconds_; }
    std::int32_t nanoseconds() const { return nanoseconds_; }

    // "Timestamp(seconds: S, nanoseconds: N)".
    std::string toString() const;
    std::size_t hash() const { return std::hash<std::int64_t>{}(seconds_) ^ std::hash<std::int32_t>{}(nanoseconds_); }

    bool operator==(const Timestamp&) const = default;

private:
    std::int64_t seconds_;
    std::int32_t nanoseconds_;
};

}  // namespace tallyhorn
