#pragma once

#include <QtCore/QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace tallyhorn {

// A point in time in UTC with microsecond resolution: server stamps may carry microseconds,
// which QDateTime would drop.
struct UtcTime {
    std::int64_t micros = 0;  // microseconds since 1970-01-01T00:00:00Z

    static UtcTime fromMillis(std::int64_t ms) { return UtcTime{ms * 1000}; }
    std::int64_t millis() const { return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000); }
    UtcTime plusMillis(std::int64_t ms) const { return UtcTime{micros + ms * 1000}; }

    // "2024-05-01T12:30:00.123Z", with three more fraction digits when there are microseconds.
    QString toIso8601() const;
    // Reads an ISO-8601 date and time ("T" or a space between them; "Z", an offset, or local
    // time when neither is given); nothing when the text does not parse.
    static std::optional<UtcTime> parseIso8601(const QString& text);

    auto operator<=>(const UtcTime&) const = default;
};

}  // namespace tallyhorn
