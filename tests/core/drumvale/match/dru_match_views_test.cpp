/*
 * Checks the texts, filters and table shapes that DruMatchViews derives from Drumvale matches. One
 * helper builds a match from JSON by laying extra fields over a fixed two-player base, and another
 * reduces matches to their ids so that order can be compared. The tests pass such matches, or
 * plain values, to the view functions and compare exact strings, flags and row contents. In the
 * base the user sits in seat 1 as Ann, so the expected texts treat Bo as the opponent.
 */
#include "core/drumvale/match/dru_match_views.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = DruJson;
namespace V = DruMatchViews;

// Keys in extra replace whole base values, so passing "player0" would drop Bo's id and name rather
// than merge with them. The combined fields must parse, because the result of tryParse is
// dereferenced at once.
DruMatch druMatchViewsMatch(const std::string& id, Json extra = Json::object()) {
    Json j = {{"id", id},
              {"you", {{"player", 1}}},
              {"player0", {{"id", "p0"}, {"username", "Bo"}}},
              {"player1", {{"id", "p1"}, {"username", "Ann"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return *DruMatch::tryParse(j);
}

std::vector<std::string> ids(const std::vector<DruMatch>& matches) {
    std::vector<std::string> out;
    for (const DruMatch& m : matches) out.push_back(m.id());
    return out;
}

TEST(DruMatchViews, ListFilterKeepsAttributedMatchesInOrder) {
    // The matches run m3, m2, m1 while the map sorts its keys m1, m2, m3, so the expected m3, m1
    // proves that order comes from the matches and not from the map.
    const std::vector<DruMatch> all = {druMatchViewsMatch("m3"), druMatchViewsMatch("m2"), druMatchViewsMatch("m1")};
    const std::map<std::string, std::string> listOf = {{"m1", "A"}, {"m3", "A"}, {"m2", "B"}};
    EXPECT_EQ(ids(V::ofList(all, &listOf, std::string("A"))), (std::vector<std::string>{"m3", "m1"}));
    EXPECT_TRUE(V::ofList(all, &listOf, std::string("C")).empty());
    EXPECT_EQ(ids(V::ofList(all, &listOf, std::nullopt)).size(), 3u) << "no filter: all";
    EXPECT_EQ(ids(V::ofList(all, nullptr, std::string("A"))).size(), 3u) << "no list records: all";
}

TEST(DruMatchViews, StatisticsTexts) {
    EXPECT_EQ(V::recordText({7, 3, 1}), "7-3-1");
    // Two of three is 66.7 percent, rounded to 67. With nothing counted there is no ratio to take,
    // hence the dash in the next check.
    EXPECT_EQ(V::winPercent({2, 1, 0}), "67%");
    EXPECT_EQ(V::winPercent({}), "-");
    EXPECT_EQ(V::statsTitle(std::string("A"), std::string("Iron Host")), "Match Stats: Iron Host");
    EXPECT_EQ(V::statsTitle(std::string("A"), std::string()), "Match Stats");
    EXPECT_EQ(V::statsTitle(std::nullopt, std::string("Iron Host")), "Match Stats") << "a name without a list";
    EXPECT_EQ(V::abandonedNote(0), "");
    EXPECT_EQ(V::abandonedNote(1), "1 abandoned match is not counted.");
    EXPECT_EQ(V::abandonedNote(3), "3 abandoned matches are not counted.");
    // A half rounds up here: 1514.5 becomes 1515, where rounding halves to even would give 1514.
    EXPECT_EQ(V::ratingText(1514.5), "1515");
    EXPECT_EQ(V::ratingText(std::nullopt), "");
    EXPECT_EQ(V::noCountableText(true), "No matches with this list to count yet.");

    // Only abandoned matches still count as something to show.
    const std::vector<DruMatch> abandoned = {druMatchViewsMatch("m1", {{"forfeitReason", "double_disconnect"}})};
    // The double disconnect is left out of the overall record, which stays 0-0-0, yet hasCountable
    // is true; only the empty input turns it false.
    const DruMatchStats stats = DruMatchStats::of(abandoned);
    EXPECT_TRUE(V::hasCountable(stats));
    EXPECT_EQ(V::recordText(stats.overall), "0-0-0");
    EXPECT_FALSE(V::hasCountable(DruMatchStats::of({})));
}

TEST(DruMatchViews, TrendShapeThresholds) {
    // All points share one default date and the ratings climb by one from 1500, so the horizontal
    // positions checked below cannot have come from the dates.
    const auto trend = [](int n) {
        std::vector<DruRatingPoint> out;
        for (int i = 0; i < n; ++i) out.push_back({DateTime{}, 1500.0 + i});
        return out;
    };
    struct Case {
        int points;
        bool shown, markers, everyLabel;
    };
    // The counts sit on both sides of each limit: a trend needs 2 points, labels on every point
    // stop after 10, and markers stop after 30.
    for (const Case c : {Case{0, false, false, false}, Case{1, false, false, false}, Case{2, true, true, true},
                         Case{10, true, true, true}, Case{11, true, true, false}, Case{30, true, true, false},
                         Case{31, true, false, false}}) {
        SCOPED_TRACE(c.points);
        const auto shape = V::trendShape(trend(c.points));
        ASSERT_EQ(shape.has_value(), c.shown);
        // For 0 and 1 points there is no shape to dereference, and the assertion above has already
        // confirmed that this was expected.
        if (!shape) continue;
        EXPECT_EQ(shape->markers, c.markers);
        EXPECT_EQ(shape->labelEveryPoint, c.everyLabel);
        // Positions count from 1, so the last one equals the number of points: 11 points run from
        // 1 to 11.
        EXPECT_EQ(shape->points.front(), (std::pair<int, double>{1, 1500.0}));
        EXPECT_EQ(shape->points.back().first, c.points);
    }
}

TEST(DruMatchViews, HistoryTexts) {
    const DateTime at = *DateTime::parseIso8601("2026-03-05T09:07:00Z");
    // A running check wins over a known update time, which is passed here but does not appear in
    // the text.
    EXPECT_EQ(V::statusText("", true, at), "Checking for new matches...");
    EXPECT_EQ(V::statusText("Ranger", true, std::nullopt), "Ranger \u00B7 Checking for new matches...");
    EXPECT_EQ(V::statusText("", false, std::nullopt), "Not updated yet");
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the formatted time open.
    EXPECT_EQ(V::statusText("", false, at).rfind("Last updated ", 0), 0u);
    EXPECT_EQ(V::filterChipText(std::string("Iron Host")), "List: Iron Host");
    EXPECT_EQ(V::filterChipText(std::string()), "List: This list");
    EXPECT_EQ(V::filterChipText(std::nullopt), "List: This list");
    const std::vector<DruMatch> held = {druMatchViewsMatch("m1")};
    EXPECT_EQ(V::paneTitle(held, "m1"), "Match vs Bo") << "the opponent is the other player";
    EXPECT_EQ(V::paneTitle(held, "m9"), "Match");
}

TEST(DruMatchViews, DetailModeAndRatingLines) {
    struct Case {
        const char* what;
        Json extra;
        std::string mode, rating, reverted;
    };
    // These are the user's ratings and go into every case, so an empty rating line below is due to
    // the match being unranked or reverted, not to absent data. The change is taken before
    // rounding: 1514.6 less 1500.4 is 14.2, shown as +14, although the rounded ends 1500 and 1515
    // lie 15 apart.
    const Json ratings = {{"p1RatingBefore", 1500.4}, {"p1RatingAfter", 1514.6}};
    const std::vector<Case> cases = {
        {"unranked: Custom, no rating line, no note even when reverted",
         {{"ratingReverted", true}, {"conflictType", "Skirmish"}, {"roundsPlayed", 5}}, "Custom \u00B7 Skirmish \u00B7 5 rounds", "",
         ""},
        {"ranked with a change", {{"isRanked", true}, {"roundsPlayed", 0}}, "Ranked", "Rating 1500 to 1515 (+14)", ""},
        {"ranked and reverted", {{"isRanked", true}, {"ratingReverted", true}}, "Ranked", "",
         "The rating change for this match was taken back."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json extra = c.extra;
        for (auto it = ratings.begin(); it != ratings.end(); ++it) extra[it.key()] = it.value();
        const DruMatch m = druMatchViewsMatch("m1", extra);
        EXPECT_EQ(V::modeLine(m), c.mode);
        EXPECT_EQ(V::ratingLine(m), c.rating);
        EXPECT_EQ(V::revertedNote(m), c.reverted);
    }
}

TEST(DruMatchViews, ScoreRowsFollowTheRoundsOfEitherSide) {
    // Only the user (player 1) has rounds, out of order; final scores only as totals.
    const DruMatch m = druMatchViewsMatch("m1", {{"scoreHistory", {{"1", {{{"round", 3}, {"territorial", 4}}, {{"round", 1}, {"renown", 2}}}}}},
                                    {"finalScores", {{"0", 7}, {"1", 12}}}});
    // Rounds 1 and 3 plus the final row make three: rows are sorted by round number, and round 2,
    // which neither side has, gets none.
    const std::vector<V::ScoreRow> rows = V::scoreRows(m);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Round 1");
    EXPECT_EQ(rows[1].label, "Round 3");
    ASSERT_TRUE(rows[1].own);
    EXPECT_EQ(rows[1].own->points(), 4);
    EXPECT_FALSE(rows[0].opponent) << "the other side's cells stay empty";
    EXPECT_TRUE(rows[2].final);
    // Both sides must be present before they are dereferenced. The totals are keyed by seat, so
    // "1" gives the user's 12 and "0" gives Bo's 7.
    ASSERT_TRUE(rows[2].own && rows[2].opponent);
    EXPECT_EQ(rows[2].own->points(), 12);
    EXPECT_EQ(rows[2].own->territorial, 0) << "totals only: the categories show 0";
    EXPECT_EQ(rows[2].opponent->points(), 7);

    EXPECT_TRUE(V::scoreRows(druMatchViewsMatch("m2")).empty()) << "no rounds: no table";
    EXPECT_EQ(V::opponentForceTitle(m), "Bo's force");
}

}  // namespace
}  // namespace tallyhorn
