/*
 * Checks the conversion between microseconds since the epoch and ISO 8601 text in both directions,
 * with negative times, zone offsets and unreadable input among the cases.
 */
#include "app/util/utc_time.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

namespace tallyhorn {
namespace {

TEST(UtcTimeTest, WritesMillisecondsAndMicrosecondsOnlyWhenPresent) {
    EXPECT_EQ(UtcTime{0}.toIso8601(), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(UtcTime::fromMillis(1714566600123).toIso8601(), "2024-05-01T12:30:00.123Z");
    EXPECT_EQ(UtcTime{1714566600123456}.toIso8601(), "2024-05-01T12:30:00.123456Z");
    // One microsecond before the epoch is second -1 plus 999999 microseconds, so the split must
    // round down, not towards zero.
    EXPECT_EQ(UtcTime{-1}.toIso8601(), "1969-12-31T23:59:59.999999Z");
}

TEST(UtcTimeTest, ReadsTheCommonIsoForms) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // Offsets are taken off to reach UTC: 14:30 at +02:00 is 12:30Z, and 07:30 at -0500 is 12:30Z
    // as well. A seventh fraction digit is cut, not rounded.
    const Case cases[] = {
        {"2024-05-01T12:30:00.123Z", 1714566600123000},
        {"2024-05-01T12:30:00.123456Z", 1714566600123456},
        {"2024-05-01T12:30:00.1234567Z", 1714566600123456},
        {"2024-05-01 12:30:00Z", 1714566600000000},
        {"2024-05-01T14:30:00+02:00", 1714566600000000},
        {"2024-05-01T07:30:00.5-0500", 1714566600500000},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = UtcTime::parseIso8601(QString::fromLatin1(c.text));
        // Stops on a mismatch, so the expected value read below is known to exist.
        ASSERT_EQ(parsed.has_value(), c.micros.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->micros, *c.micros) << c.text;
        }
    }
    // A text without a zone is a local time.
    const auto local = UtcTime::parseIso8601("2024-05-01T12:30:00");
    ASSERT_TRUE(local);
    // Qt's own local conversion gives the expected value, so the check holds in whatever time zone
    // the machine uses.
    EXPECT_EQ(local->millis(), QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::LocalTime).toMSecsSinceEpoch());
}

}  // namespace
}  // namespace tallyhorn
