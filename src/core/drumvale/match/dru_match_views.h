#pragma once

// What the Drumvale match screens show, worked out from the held matches: which matches a list
// filter keeps, and the texts and rows of the history, statistics and detail pages.

#include "core/drumvale/match/dru_match.h"
#include "core/drumvale/match/dru_match_stats.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::DruMatchViews {

// The matches attributed to `listId` in `listOf`, in their order; all of them without a list
// id or without attributions to look in.
std::vector<DruMatch> ofList(const std::vector<DruMatch>& matches, const std::map<std::string, std::string>* listOf,
                             const std::optional<std::string>& listId);

// "7-3-1": wins, losses, ties.
std::string recordText(const DruRecord& record);
// Wins over games as a whole percentage followed by "%"; "-" without games.
std::string winPercent(const DruRecord& record);

// ---- Statistics
std::string statsTitle(const std::optional<std::string>& listId, const std::optional<std::string>& listName);
// Whether there is anything to count (a game or an abandoned match).
bool hasCountable(const DruMatchStats& stats);
std::string noCountableText(bool filtered);
// "1 abandoned match is not counted." / "3 abandoned matches are not counted."; empty for none.
std::string abandonedNote(int abandoned);
// The rating row is shown when the standing has a rating or a league tier.
std::string ratingText(std::optional<double> rating);

// The rating chart's points: (match number from 1, rating after it), oldest first; markers on
// every point only up to 30 points, an axis label at every number only up to 10.
struct TrendShape {
    std::vector<std::pair<int, double>> points;
    bool markers = false;
    bool labelEveryPoint = false;
};
// Nothing below two points.
std::optional<TrendShape> trendShape(const std::vector<DruRatingPoint>& trend);

// ---- History
// "Ranger · Last updated 5 Mar 2026, 09:07"; the state alone without a user name.
std::string statusText(const std::string& username, bool busy, const std::optional<DateTime>& updatedAt);
// "List: " and the name, or "This list" without one.
std::string filterChipText(const std::optional<std::string>& listName);
std::string emptyHistoryText(bool filtered);
// "Match vs " and the opponent's name when the match is held, else "Match".
std::string paneTitle(const std::vector<DruMatch>& matches, const std::string& matchId);
// The held match with this id, or nothing.
const DruMatch* find(const std::vector<DruMatch>& matches, const std::string& matchId);

// ---- Detail
// "Ranked" or "Custom", the conflict type, "N rounds", joined by " · " (not yet in capitals).
std::string modeLine(const DruMatch& match);
// "Rating 1500 to 1515 (+15)"; empty without a change text or either rating.
std::string ratingLine(const DruMatch& match);
// The taken-back note of a ranked match whose change was reverted; empty otherwise.
std::string revertedNote(const DruMatch& match);

struct ScoreRow {
    std::string label;  // "Round 2", "Final"
    std::optional<DruScore> own;
    std::optional<DruScore> opponent;
    bool final = false;
};
// A row per round number of either side (ascending, the first score of that number on each
// side), then "Final"; nothing when neither side has rounds.
std::vector<ScoreRow> scoreRows(const DruMatch& match);
// The legend under the table.
std::string scoreLegend();
// "Your force" / "<opponent>'s force".
std::string opponentForceTitle(const DruMatch& match);

}  // namespace tallyhorn::DruMatchViews
