/*
 * Tallies a run of matches in one pass. Each result that counts goes to the overall record and,
 * where it applies, to the ranked record, a row for each side's faction and the rating trend.
 * Sorting waits until after the loop, because the row order depends on the final game counts.
 */
#include "core/drumvale/match/dru_match_stats.h"

#include <algorithm>

namespace tallyhorn {
namespace {

// Finds the row by linear search or appends a zeroed one. The reference lasts only until the next
// append to the same table, so use it at once.
DruRecord& rowOf(DruMatchStats::FactionTable& table, const std::string& faction) {
    for (auto& row : table)
        if (row.first == faction) return row.second;
    table.emplace_back(faction, DruRecord{});
    return table.back().second;
}

void mostPlayedFirst(DruMatchStats::FactionTable& table) {
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
        if (a.second.games() != b.second.games()) return a.second.games() > b.second.games();
        return a.first < b.first;  // byte order
    });
}

}  // namespace

void DruRecord::add(DruMatchResult result) {
    switch (result) {
        case DruMatchResult::win: ++wins; break;
        case DruMatchResult::loss: ++losses; break;
        case DruMatchResult::tie: ++ties; break;
        case DruMatchResult::abandoned: break;
    }
}

// Ties lower the rate: 7 wins, 3 losses and 1 tie give 7 / 11, about 0.64.
std::optional<double> DruRecord::winRate() const {
    if (games() == 0) return std::nullopt;
    return static_cast<double>(wins) / static_cast<double>(games());
}

DruMatchStats DruMatchStats::of(std::span<const DruMatch> matches) {
    DruMatchStats stats;
    for (const DruMatch& match : matches) {
        const DruMatchResult result = match.result();
        if (result == DruMatchResult::abandoned) {
            ++stats.abandoned;
            continue;
        }
        stats.overall.add(result);
        if (match.isRanked()) stats.ranked.add(result);
        const std::string own = match.player(match.yourNumber()).faction;
        // A match without a faction name gets no row, so a table's games can add up to fewer than
        // the overall record's.
        if (!own.empty()) rowOf(stats.byFaction, own).add(result);
        const std::string theirs = match.player(match.opponentNumber()).faction;
        if (!theirs.empty()) rowOf(stats.byOpponentFaction, theirs).add(result);
        // A reverted match still counts in the ranked record above; only its rating point is left
        // out.
        if (match.isRanked() && !match.ratingReverted()) {
            const std::optional<DateTime> at = match.completedAt();
            const std::optional<double> rating = match.ratingAfter(match.yourNumber());
            if (at && rating) stats.ratingTrend.push_back({*at, *rating});
        }
    }
    std::stable_sort(stats.ratingTrend.begin(), stats.ratingTrend.end(),
                     [](const DruRatingPoint& a, const DruRatingPoint& b) { return a.at < b.at; });
    mostPlayedFirst(stats.byFaction);
    mostPlayedFirst(stats.byOpponentFaction);
    return stats;
}

}  // namespace tallyhorn
