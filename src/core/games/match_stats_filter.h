#pragma once

// The filter of the statistics screen: every field optional, an unset field does not restrict.
// Also the date-range presets and the labels the filter bar shows, computed here against a
// given "now" so that they can be checked without a window or a real clock.

#include <optional>
#include <string>

#include "core/games/match_record.h"

namespace tallyhorn {

struct MatchStatsFilter {
    std::optional<DateTime> from{};  // completed at or after
    std::optional<DateTime> to{};    // completed at or before
    std::optional<std::string> playerFaction{};
    std::optional<std::string> playerDetachment{};
    std::optional<std::string> playerDisposition{};
    std::optional<std::string> opponentFaction{};
    std::optional<std::string> opponentDisposition{};
    std::optional<std::string> tag{};  // compared lower-cased
    std::optional<std::string> listId{};
    std::optional<MatchResult> result{};
    std::optional<bool> event{};
    std::optional<bool> conceded{};

    bool operator==(const MatchStatsFilter&) const = default;

    // True when the record passes every set field (instants compare whatever their zone).
    bool matches(const MatchRecord& record) const;
    // Set fields; the date range counts once (0..11).
    int activeCount() const;

    // Whether `from` is the n-day preset as of `now` (local), within a day.
    bool isPreset(int days, const DateTime& now) const;
    // Whether `from` is 1 January of now's year and `to` is unset.
    bool isYtd(const DateTime& now) const;
    bool isCustom(const DateTime& now) const;
    // "Last 30 days", "This year", "1 Jan 2025 – 3 Feb 2025", "Since …", "Until …", or nothing.
    std::optional<std::string> dateRangeLabel(const DateTime& now) const;

    // The presets, as local times.
    static DateTime daysAgo(int days, const DateTime& now);
    static DateTime startOfYear(const DateTime& now);
    // A picked range: the start day's first and the end day's last microsecond, so a match in
    // the end day's last second passes.
    static std::pair<DateTime, DateTime> customRange(const DateTime& startDay, const DateTime& endDay);
    // "5 Mar 2025" from the time's own calendar fields.
    static std::string fmtShort(const DateTime& time);
};

}  // namespace tallyhorn
