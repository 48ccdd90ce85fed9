/*
 * Converts between a count of microseconds since 1970 and calendar fields, and reads and writes
 * that count as ISO 8601 text. Two day-number functions carry the calendar arithmetic, one for
 * each direction. The parser walks the text with a cursor, checks the ranges itself and then
 * builds the time with fromLocalFields, which checks nothing; an offset in the text is subtracted
 * to reach UTC.
 */
#include "core/util/date_time.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

constexpr std::int64_t microsPerSecond = 1'000'000;
constexpr std::int64_t microsPerDay = 86'400 * microsPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day comes last and shifts no later month;
    // January and February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1 and year 399 within it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, with March as 0: April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
    // which therefore comes out as 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 1460, the leap day that ends the fourth
    // year, gives 1459 / 365 = 3, still that year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of daysFromCivil: day 31 gives 157 / 153 = 1, April, and then day
    // 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    // Reads exactly n digits or leaves both the cursor and out as they were; the parser relies on
    // this where minutes, seconds or offset minutes may be absent.
    bool digits(std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += n;
        return true;
    }
    bool accept(char c) {
        if (peek() == c) {
            ++i;
            return true;
        }
        return false;
    }
};

// Far enough inside the range of 64-bit microseconds that no offset or fraction leaves it.
constexpr int kMaxIsoYear = 290'000;

}  // namespace

DateTime DateTime::nowUtc() {
    auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return DateTime{now.time_since_epoch().count(), true};
}

DateTime DateTime::now() {
    auto utc = nowUtc();
    std::time_t seconds = static_cast<std::time_t>(utc.micros / microsPerSecond);
    std::tm local{};
    localtime_r(&seconds, &local);
    // localtime_r works in whole seconds, so the fraction comes from the UTC count.
    auto micros = utc.micros % microsPerSecond;
    return fromLocalFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, static_cast<int>(micros / 1000), static_cast<int>(micros % 1000));
}

DateTime DateTime::fromLocalFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                                   int microsecond) {
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Fields past their range simply carry over: hour 24 becomes midnight of the next day, which
    // parseIso8601 uses.
    std::int64_t micros = days * microsPerDay +
                          ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * microsPerSecond +
                          static_cast<std::int64_t>(millisecond) * 1000 + microsecond;
    return DateTime{micros, false};
}

std::optional<DateTime> DateTime::parseIso8601(std::string_view text) {
    Cursor c{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool negativeYear = false;
    // A signed year is the six-digit extended form that the writer uses outside 0000-9999.
    bool signedYear = c.peek() == '+' || c.peek() == '-';
    if (signedYear) negativeYear = c.s[c.i++] == '-';
    if (!c.digits(signedYear ? 6 : 4, year)) return std::nullopt;
    bool extended = c.accept('-');
    if (!c.digits(2, month)) return std::nullopt;
    if (extended && !c.accept('-')) return std::nullopt;
    if (!c.digits(2, day)) return std::nullopt;
    if (negativeYear) year = -year;
    std::int64_t fraction = 0;
    std::optional<int> offsetMinutes;
    if (c.accept('T') || c.accept('t') || c.accept(' ')) {
        if (!c.digits(2, hour)) return std::nullopt;
        bool colons = c.accept(':');
        // Minutes may be left out, as in "T10", but not after a colon.
        if (c.digits(2, minute)) {
            if (colons) {
                if (c.accept(':') && !c.digits(2, second)) return std::nullopt;
            } else {
                c.digits(2, second);
            }
            if (c.accept('.') || c.accept(',')) {
                // The first digit is worth 100000 microseconds, so ".5" gives 500000. From the
                // seventh digit on the scale is 0, and digits are dropped without rounding.
                std::int64_t scale = 100000;
                std::size_t n = 0;
                while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
                    if (scale > 0) fraction += (c.peek() - '0') * scale;
                    scale /= 10;
                    ++c.i;
                    ++n;
                }
                if (n == 0) return std::nullopt;
            }
        } else if (colons) {
            return std::nullopt;
        }
        if (c.accept('Z') || c.accept('z')) {
            offsetMinutes = 0;
        } else if (c.peek() == '+' || c.peek() == '-') {
            bool negative = c.s[c.i++] == '-';
            int oh = 0, om = 0;
            if (!c.digits(2, oh)) return std::nullopt;
            c.accept(':');
            c.digits(2, om);
            offsetMinutes = (negative ? -1 : 1) * (oh * 60 + om);
        }
    }
    if (!c.done()) return std::nullopt;
    // Six digits reach past the ±292,000 years that microseconds since 1970 can hold.
    if (year > kMaxIsoYear || year < -kMaxIsoYear) return std::nullopt;
    // The month is tested first because daysInMonth indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month)) return std::nullopt;
    if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fraction))) return std::nullopt;
    DateTime t = fromLocalFields(year, month, day, hour, minute, second, 0, 0);
    t.micros += fraction;
    if (offsetMinutes) {
        // Local time is UTC plus the offset, so 10:20+02:00 becomes 08:20.
        t.micros -= static_cast<std::int64_t>(*offsetMinutes) * 60 * microsPerSecond;
        t.isUtc = true;
    }
    return t;
}

DateTime::Fields DateTime::fields() const {
    std::int64_t days = micros / microsPerDay;
    std::int64_t rest = micros % microsPerDay;
    // Division truncates toward zero, but a time before 1970 needs the day below: -1 becomes day
    // -1 with 23:59:59.999999 left.
    if (rest < 0) {
        rest += microsPerDay;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    std::int64_t secs = rest / microsPerSecond;
    std::int64_t us = rest % microsPerSecond;
    return Fields{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60), static_cast<int>(us / 1000),
                  static_cast<int>(us % 1000)};
}

std::string DateTime::toIso8601() const {
    auto f = fields();
    std::int64_t y = f.year;
    std::int64_t us = f.millisecond * 1000 + f.microsecond;
    // The sign on years outside 0 to 9999 tells parseIso8601 to read six digits instead of four.
    std::string out = y >= 0 && y <= 9999 ? fmt::format("{:04}", y)
                                          : fmt::format("{}{:06}", y < 0 ? "-" : "+", y < 0 ? -y : y);
    out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
    // The milliseconds are already written, so 123456 adds "456" and 123000 adds nothing.
    if (us % 1000) out += fmt::format("{:03}", us % 1000);
    if (isUtc) out += 'Z';
    return out;
}

}  // namespace tallyhorn
