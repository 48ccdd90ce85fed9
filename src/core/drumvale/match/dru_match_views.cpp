/*
 * Works out what the match screens show from matches and statistics passed in, keeping no state
 * between calls. Filtering by list comes first, and its result can then be tallied or searched by
 * id. The detail texts read one match at a time and reuse the shared match texts, so a change or
 * date reads the same wherever it appears. Missing data leads to a fallback text, an empty string
 * or an empty result.
 */
#include "core/drumvale/match/dru_match_views.h"

#include "core/drumvale/match/dru_match_text.h"

#include <cmath>
#include <set>

namespace tallyhorn::DruMatchViews {
namespace {

// Halves round away from zero: 1514.5 gives "1515". Going through an integer also avoids the six
// decimals to_string writes for a double.
std::string rounded(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

}  // namespace

std::vector<DruMatch> ofList(const std::vector<DruMatch>& matches, const std::map<std::string, std::string>* listOf,
                             const std::optional<std::string>& listId) {
    if (!listId || !listOf) return matches;
    std::vector<DruMatch> out;
    // A match with no entry in the map is dropped, as is one attributed to another list. Copies
    // share their decoded object, so returning matches by value costs little.
    for (const DruMatch& match : matches)
        if (auto it = listOf->find(match.id()); it != listOf->end() && it->second == *listId) out.push_back(match);
    return out;
}

std::string recordText(const DruRecord& record) {
    return std::to_string(record.wins) + "-" + std::to_string(record.losses) + "-" + std::to_string(record.ties);
}

std::string winPercent(const DruRecord& record) {
    if (record.games() == 0) return "-";
    // The 100.0 comes first so that the division is done in floating point: 7 wins in 11 games
    // give 63.6, shown as "64%". In integers it would be cut to 63.
    return rounded(100.0 * record.wins / record.games()) + "%";
}

std::string statsTitle(const std::optional<std::string>& listId, const std::optional<std::string>& listName) {
    // The name is used only together with a list id; a name alone leaves the plain title.
    if (listId && listName && !listName->empty()) return "Match Stats: " + *listName;
    return "Match Stats";
}

bool hasCountable(const DruMatchStats& stats) { return stats.overall.games() > 0 || stats.abandoned > 0; }

std::string noCountableText(bool filtered) {
    return filtered ? "No matches with this list to count yet." : "No matches to count yet.";
}

std::string abandonedNote(int abandoned) {
    if (abandoned <= 0) return {};
    if (abandoned == 1) return "1 abandoned match is not counted.";
    return std::to_string(abandoned) + " abandoned matches are not counted.";
}

std::string ratingText(std::optional<double> rating) { return rating ? rounded(*rating) : std::string(); }

std::optional<TrendShape> trendShape(const std::vector<DruRatingPoint>& trend) {
    if (trend.size() < 2) return std::nullopt;
    TrendShape shape;
    int n = 0;
    // Points are numbered by their place in the trend, so they sit evenly spaced however much time
    // passed between matches. Three ratings get the numbers 1, 2 and 3.
    for (const DruRatingPoint& point : trend) shape.points.emplace_back(++n, point.rating);
    shape.markers = trend.size() <= 30;
    shape.labelEveryPoint = trend.size() <= 10;
    return shape;
}

std::string statusText(const std::string& username, bool busy, const std::optional<DateTime>& updatedAt) {
    std::string state;
    // A running check takes precedence over the last update time, which shows again once busy is
    // false.
    if (busy) state = "Checking for new matches...";
    else if (!updatedAt) state = "Not updated yet";
    else state = "Last updated " + DruMatchText::dateTime(updatedAt);
    return username.empty() ? state : username + " \u00B7 " + state;
}

std::string filterChipText(const std::optional<std::string>& listName) {
    return "List: " + (listName && !listName->empty() ? *listName : std::string("This list"));
}

std::string emptyHistoryText(bool filtered) {
    return filtered ? "No matches with this list yet. A match shows up here once it is played with this list."
                    : "No matches yet. Play a match in Drumvale and it will show up here.";
}

// The pointer refers into the caller's vector, so it is valid only while that vector lives and is
// not changed. With duplicate ids the first match wins.
const DruMatch* find(const std::vector<DruMatch>& matches, const std::string& matchId) {
    for (const DruMatch& match : matches)
        if (match.id() == matchId) return &match;
    return nullptr;
}

std::string paneTitle(const std::vector<DruMatch>& matches, const std::string& matchId) {
    const DruMatch* match = find(matches, matchId);
    if (!match) return "Match";
    return "Match vs " + match->player(match->opponentNumber()).username;
}

std::string modeLine(const DruMatch& match) {
    std::vector<std::string> items{match.isRanked() ? "Ranked" : "Custom"};
    if (auto conflict = match.conflictType()) items.push_back(*conflict);
    // A count that is missing, zero or negative adds no item.
    if (auto rounds = match.roundsPlayed(); rounds && *rounds > 0) items.push_back(std::to_string(*rounds) + " rounds");
    std::string out;
    for (const std::string& item : items) {
        // An empty item would otherwise leave two separators in a row.
        if (item.empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += item;
    }
    return out;
}

std::string ratingLine(const DruMatch& match) {
    const std::string change = DruMatchText::ratingChange(match);
    const auto before = match.ratingBefore(match.yourNumber());
    const auto after = match.ratingAfter(match.yourNumber());
    // The change text is empty for a match with no rating change to show, and that alone hides the
    // line even when both ratings are known.
    if (change.empty() || !before || !after) return {};
    return "Rating " + rounded(*before) + " to " + rounded(*after) + " (" + change + ")";
}

std::string revertedNote(const DruMatch& match) {
    return match.isRanked() && match.ratingReverted() ? "The rating change for this match was taken back." : std::string();
}

std::vector<ScoreRow> scoreRows(const DruMatch& match) {
    const std::vector<DruRoundScore> own = match.rounds(match.yourNumber());
    const std::vector<DruRoundScore> opp = match.rounds(match.opponentNumber());
    // Without rounds there is no table at all, not even the final row, although a final score may
    // exist.
    if (own.empty() && opp.empty()) return {};
    // The set merges both sides' round numbers, removing duplicates and putting them in ascending
    // order.
    std::set<std::int64_t> numbers;
    for (const DruRoundScore& r : own) numbers.insert(r.round);
    for (const DruRoundScore& r : opp) numbers.insert(r.round);
    // Returns the score part of the first entry with that number and drops the round number, which
    // the row label carries. A side that lacks the round gets nothing, not a zero score.
    const auto firstOf = [](const std::vector<DruRoundScore>& rounds, std::int64_t n) -> std::optional<DruScore> {
        for (const DruRoundScore& r : rounds)
            if (r.round == n) return static_cast<const DruScore&>(r);
        return std::nullopt;
    };
    std::vector<ScoreRow> rows;
    // With rounds 1 to 3 on one side and 1 to 2 on the other, this makes three rows, the third
    // with one side unset.
    for (std::int64_t n : numbers) rows.push_back({"Round " + std::to_string(n), firstOf(own, n), firstOf(opp, n), false});
    // The final scores are read from the match, not summed from the rows above, so the two can
    // differ.
    rows.push_back({"Final", match.yourScore(), match.opponentScore(), true});
    return rows;
}

std::string scoreLegend() { return "T Territorial \u00B7 R Renown \u00B7 A Achievements"; }

std::string opponentForceTitle(const DruMatch& match) { return match.player(match.opponentNumber()).username + "'s force"; }

}  // namespace tallyhorn::DruMatchViews
