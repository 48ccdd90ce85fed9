/*
 * Decides which finished matches the statistics count, and words the date range in force. Unset
 * fields are skipped and the set ones must all hold, so matches() can stop at the first failure. A
 * range carries no mark of the preset it came from: daysAgo, startOfYear and customRange give
 * plain times, and isPreset, isYtd and isCustom recognise them afterwards by comparing with the
 * given now. dateRangeLabel builds on these checks.
 */
#include "core/games/match_stats_filter.h"

#include "core/roster/lower_case.h"

#include <algorithm>
#include <cstdlib>

namespace tallyhorn {
namespace {

constexpr std::int64_t microsPerMinute = 60'000'000;
constexpr std::int64_t microsPerDay = 86'400'000'000;
const char* const kMatchStatsFilterMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::int64_t instant(const DateTime& t) { return toUtc(t).micros; }

}  // namespace

bool MatchStatsFilter::matches(const MatchRecord& record) const {
    const GameScoreState& g = record.game();
    const std::int64_t at = record.completedAt().micros;
    if (from && at < instant(*from)) return false;
    if (to && at > instant(*to)) return false;
    if (playerFaction && g.player.faction != *playerFaction) return false;
    // A side can hold several detachments; one equal to the wanted name is enough.
    if (playerDetachment &&
        std::find(g.player.detachments.begin(), g.player.detachments.end(), *playerDetachment) == g.player.detachments.end())
        return false;
    if (playerDisposition && g.player.disposition != *playerDisposition) return false;
    if (opponentFaction && g.opponent.faction != *opponentFaction) return false;
    if (opponentDisposition && g.opponent.disposition != *opponentDisposition) return false;
    if (tag) {
        const std::string wanted = lowerCased(*tag);
        if (std::none_of(g.tags.begin(), g.tags.end(), [&](const std::string& t) { return lowerCased(t) == wanted; })) return false;
    }
    if (listId && g.listId != *listId) return false;
    if (result && record.result() != *result) return false;
    if (event && g.isEvent != *event) return false;
    if (conceded && record.isConceded() != *conceded) return false;
    return true;
}

// Tests whether a field is set, not its value: event = false narrows the list too and counts as
// one.
int MatchStatsFilter::activeCount() const {
    int n = (from || to) ? 1 : 0;
    n += playerFaction.has_value() + playerDetachment.has_value() + playerDisposition.has_value() +
         opponentFaction.has_value() + opponentDisposition.has_value() + tag.has_value() + listId.has_value() +
         result.has_value() + event.has_value() + conceded.has_value();
    return n;
}

DateTime MatchStatsFilter::daysAgo(int days, const DateTime& now) {
    // Days of 86,400 seconds of elapsed time, given as the local time they end at.
    return toLocal(DateTime{instant(now) - days * microsPerDay, true});
}

DateTime MatchStatsFilter::startOfYear(const DateTime& now) {
    return DateTime::fromLocalFields(toLocal(now).fields().year, 1, 1);
}

// A range with an end is no preset. The tolerance lets a preset picked earlier still count: 23
// hours on, the difference is -1380 minutes and passes; at a full 24 hours it is -1440 and fails.
bool MatchStatsFilter::isPreset(int days, const DateTime& now) const {
    if (!from || to) return false;
    const std::int64_t minutes = (instant(*from) - instant(daysAgo(days, now))) / microsPerMinute;
    return std::llabs(minutes) < 1440;
}

bool MatchStatsFilter::isYtd(const DateTime& now) const {
    if (!from || to) return false;
    const DateTime::Fields f = from->fields();
    return f.month == 1 && f.day == 1 && f.year == toLocal(now).fields().year;
}

bool MatchStatsFilter::isCustom(const DateTime& now) const {
    return from && !isPreset(30, now) && !isPreset(90, now) && !isYtd(now);
}

// The order settles overlaps: on 31 January at 15:00, 1 January at midnight lies 900 minutes from
// the 30-day mark, so the label is "Last 30 days" and not "This year".
std::optional<std::string> MatchStatsFilter::dateRangeLabel(const DateTime& now) const {
    if (!from && !to) return std::nullopt;
    if (isPreset(30, now)) return "Last 30 days";
    if (isPreset(90, now)) return "Last 90 days";
    if (isYtd(now)) return "This year";
    if (from && to) return fmtShort(*from) + " \u2013 " + fmtShort(*to);
    if (from) return "Since " + fmtShort(*from);
    return "Until " + fmtShort(*to);
}

std::pair<DateTime, DateTime> MatchStatsFilter::customRange(const DateTime& startDay, const DateTime& endDay) {
    const DateTime::Fields s = startDay.fields();
    const DateTime::Fields e = endDay.fields();
    DateTime start = DateTime::fromLocalFields(s.year, s.month, s.day);
    DateTime end = DateTime::fromLocalFields(e.year, e.month, e.day, 23, 59, 59, 999, 999);
    // The fields were read in the picked day's own zone, so the result takes that day's flag
    // instead of staying local.
    start.isUtc = startDay.isUtc;
    end.isUtc = endDay.isUtc;
    return {start, end};
}

std::string MatchStatsFilter::fmtShort(const DateTime& time) {
    const DateTime::Fields f = time.fields();
    // Months count from 1, the table from 0.
    return std::to_string(f.day) + " " + kMatchStatsFilterMonths[f.month - 1] + " " + std::to_string(f.year);
}

}  // namespace tallyhorn
