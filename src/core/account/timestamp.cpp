#include "core/account/timestamp.h"

namespace tallyhorn {

Timestamp Timestamp::fromMillis(std::int64_t millis) {
    // Rounded down, so one millisecond before the epoch is second -1 plus 999 ms.
    std::int64_t seconds = millis / 1000;
    if (millis % 1000 < 0) --seconds;
    return Timestamp(seconds, static_cast<std::int32_t>((millis - seconds * 1000) * 1'000'000));
}

std::string Timestamp::toString() const {
    return "Timestamp(seconds: " + std::to_string(seconds_) + ", nanoseconds: " + std::to_string(nanoseconds_) + ")";
}

}  // namespace tallyhorn
