#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// A calendar date and time to the microsecond, either a local wall-clock time (no zone written)
// or a UTC time. Stored files keep times as ISO 8601 text; this is the one reader and writer.
struct DateTime {
    std::int64_t micros = 0;   // microseconds since 1970-01-01T00:00:00 of the clock below
    bool isUtc = false;        // false: local wall-clock time

    static DateTime now();              // local wall-clock time
    static DateTime nowUtc();
    static DateTime fromLocalFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                    int millisecond = 0, int microsecond = 0);

    // Reads "2024-05-01T10:20:30.123456" and its shorter and zoned forms ("Z", "+02:00", a blank
    // instead of "T", a basic date "20240501"). A zoned text gives a UTC time.
    static std::optional<DateTime> parseIso8601(std::string_view text);

    // The calendar fields of the time as stored (local or UTC, as the time is).
    struct Fields {
        int year, month, day, hour, minute, second, millisecond, microsecond;
    };
    Fields fields() const;

    // "YYYY-MM-DDTHH:MM:SS.mmm", then three digits of microseconds when not zero, then "Z" for UTC.
    std::string toIso8601() const;

    bool operator==(const DateTime&) const = default;
    auto operator<=>(const DateTime&) const = default;
};

}  // namespace tallyhorn
