/*
 * Checks DateTime's reading and writing of ISO 8601 text, first each direction alone and then as a
 * round trip. Expected values are built from calendar fields by two helpers, one for local times
 * and one for UTC. Between them the cases cover zone offsets, fractions of a second, dates before
 * 1970 and years beyond four digits.
 */
#include "core/util/date_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

DateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int us = 0) {
    return DateTime::fromLocalFields(y, mo, d, h, mi, s, ms, us);
}

// Sets the flag after the fields have been turned into a time, so it relies on fromLocalFields
// applying no shift for the machine's zone.
DateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int us = 0) {
    DateTime t = local(y, mo, d, h, mi, s, ms, us);
    t.isUtc = true;
    return t;
}

TEST(DateTime, ParsesIso8601Forms) {
    // An offset is subtracted to reach UTC: 00:30 at +01:00 becomes 23:30 on the day before, here
    // in the previous month. Fraction digits count from the left, so ".5" is 500 ms, and a seventh
    // digit is cut off: ".1234567" gives 456 microseconds, where rounding would give 457.
    const std::vector<std::pair<const char*, DateTime>> cases = {
        {"2024-05-01T10:20:30.123456", local(2024, 5, 1, 10, 20, 30, 123, 456)},
        {"2024-05-01T10:20:30.123", local(2024, 5, 1, 10, 20, 30, 123)},
        {"2024-05-01T10:20:30.5", local(2024, 5, 1, 10, 20, 30, 500)},
        {"2024-05-01T10:20:30.1234567", local(2024, 5, 1, 10, 20, 30, 123, 456)},
        {"2024-05-01T10:20:30", local(2024, 5, 1, 10, 20, 30)},
        {"2024-05-01 10:20:30", local(2024, 5, 1, 10, 20, 30)},
        {"2024-05-01T10:20", local(2024, 5, 1, 10, 20)},
        {"2024-05-01", local(2024, 5, 1)},
        {"20240501", local(2024, 5, 1)},
        {"20240501T102030", local(2024, 5, 1, 10, 20, 30)},
        {"2024-02-29T00:00:00", local(2024, 2, 29)},
        {"1969-12-31T23:59:59.999", local(1969, 12, 31, 23, 59, 59, 999)},
        {"2024-05-01T10:20:30Z", utc(2024, 5, 1, 10, 20, 30)},
        {"2024-05-01T10:20:30.250z", utc(2024, 5, 1, 10, 20, 30, 250)},
        {"2024-05-01T12:20:30+02:00", utc(2024, 5, 1, 10, 20, 30)},
        {"2024-05-01T08:20:30-0200", utc(2024, 5, 1, 10, 20, 30)},
        {"2024-05-01T00:30:00+01:00", utc(2024, 4, 30, 23, 30)},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = DateTime::parseIso8601(text);
        // Stops the test on a failed parse, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text << " read as " << parsed->toIso8601();
    }
}

TEST(DateTime, RejectsTextThatIsNotADate) {
    for (const char* text : {"", "2024", "2024-05", "2024-13-01", "2024-00-10", "2023-02-29", "2024-04-31",
                             "2024-05-32", "2024-5-1", "2024/05/01", "2024-05-01T25:00:00", "2024-05-01T10:60",
                             "2024-05-01T10:20:61", "2024-05-01T10:20:30.", "2024-05-01X", "2024-05-01T10:20:30+",
                             "2024-05-01T10:20:30 junk", "yesterday", "1714558830",
                             // past what microseconds since 1970 hold (found by the cloud-answer fuzzer)
                             "-978994-08-17T07:12:55Z", "+999999-12-31T23:59:59Z"})
        EXPECT_FALSE(DateTime::parseIso8601(text)) << text;
}

TEST(DateTime, WritesMillisecondsAndMicrosecondsWhenPresent) {
    // Three fraction digits are written even when they are zero; the other three follow only when
    // the microseconds are not zero, as in ".000007".
    EXPECT_EQ(local(2024, 5, 1, 10, 20, 30).toIso8601(), "2024-05-01T10:20:30.000");
    EXPECT_EQ(local(2024, 5, 1, 10, 20, 30, 123).toIso8601(), "2024-05-01T10:20:30.123");
    EXPECT_EQ(local(2024, 5, 1, 10, 20, 30, 123, 456).toIso8601(), "2024-05-01T10:20:30.123456");
    EXPECT_EQ(local(2024, 5, 1, 10, 20, 30, 0, 7).toIso8601(), "2024-05-01T10:20:30.000007");
    EXPECT_EQ(utc(2024, 5, 1, 10, 20, 30, 5).toIso8601(), "2024-05-01T10:20:30.005Z");
    // This moment lies 1000 microseconds before 1970. Splitting a negative count has to round down
    // to the earlier day, since rounding towards zero would land on 1970-01-01.
    EXPECT_EQ(local(1969, 12, 31, 23, 59, 59, 999).toIso8601(), "1969-12-31T23:59:59.999");
    EXPECT_EQ(local(1, 1, 1).toIso8601(), "0001-01-01T00:00:00.000");
}

TEST(DateTime, WrittenTimesReadBack) {
    // A signed 64-bit count of microseconds reaches about 292,000 years either side of 1970, so
    // the years 290000 and -290000 still fit. Years past 9999 or below zero need more than four
    // plain digits, and the parser has to accept whatever form toIso8601 gives them.
    for (const DateTime& t : {local(2024, 5, 1, 10, 20, 30, 123, 456), local(1970, 1, 1), local(1969, 7, 20, 20, 17),
                              local(2000, 2, 29, 23, 59, 59, 999, 999), local(1, 1, 1), local(9999, 12, 31, 23, 59, 59),
                              utc(2024, 5, 1, 10, 20, 30, 1), local(10000, 1, 1), local(-1, 6, 15), local(290000, 12, 31),
                              local(-290000, 1, 1)}) {
        auto back = DateTime::parseIso8601(t.toIso8601());
        // Comparing optionals lets a failed parse show up as a plain mismatch instead of a
        // dereference of nothing.
        EXPECT_EQ(back, std::optional<DateTime>(t)) << t.toIso8601() << " does not read back";
    }
}

TEST(DateTime, NowIsALocalTimeThatRoundTrips) {
    DateTime now = DateTime::now();
    EXPECT_FALSE(now.isUtc);
    EXPECT_TRUE(DateTime::nowUtc().isUtc);
    // Holds only if now() carries nothing finer than a microsecond, as the text would lose it.
    EXPECT_EQ(DateTime::parseIso8601(now.toIso8601()), now);
}

}  // namespace
}  // namespace tallyhorn
