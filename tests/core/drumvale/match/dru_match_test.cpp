/*
 * Checks the way from the server's match object to what the user sees. A DruMatch is parsed from
 * JSON and keeps that JSON, and its getters read values from it leniently. DruMatchText turns them
 * into short texts from the user's point of view, and DruMatchStats sums many matches into
 * records, faction tables and a rating trend. The last tests read the user's standing from the
 * account data. Most fixtures start from one readable match and replace single keys in it.
 */
#include "core/drumvale/match/dru_match.h"
#include "core/drumvale/match/dru_match_stats.h"
#include "core/drumvale/match/dru_match_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using Json = DruJson;

// A readable match: the user is player `you`, player ids "p0" and "p1".
Json matchJson(int you = 0, Json extra = Json::object()) {
    // The ids p0 and p1 are what the winner ids in later cases refer to, and the you object says
    // which of the two is the user.
    Json j = {{"id", "m1"},
              {"you", {{"player", you}}},
              {"player0", {{"id", "p0"}, {"username", "Ann"}, {"faction", "Reef"}}},
              {"player1", {{"id", "p1"}, {"username", "Bo"}, {"faction", "Ash"}}}};
    // Keys are replaced whole, not merged: an extra you object takes the place of the one built
    // above, so the argument you has no effect in such a case.
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return j;
}

// A fixture that does not parse throws, which fails the test with a clear message instead of
// dereferencing an empty optional.
DruMatch parsed(Json j) {
    std::optional<DruMatch> m = DruMatch::tryParse(std::move(j));
    if (!m) throw std::runtime_error("fixture match did not parse");
    return *m;
}

// Sets the process's time zone for one test and puts the old one back.
class ScopedZone {
public:
    // The old value is read before setenv replaces it. Whether TZ was set at all is kept apart
    // from its text, since an unset variable and an empty one mean different zones.
    explicit ScopedZone(const char* zone) : had_(std::getenv("TZ") != nullptr), saved_(had_ ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone, and tzset makes it read the variable
        // again.
        tzset();
    }
    // Restoring in the destructor also covers a test that leaves early through a failed assertion.
    // The zone belongs to the whole process, so without this later tests would run in the wrong
    // one.
    ~ScopedZone() {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Members are initialised in the order of their declaration, and saved_ reads had_, so had_
    // has to stay first.
    bool had_;
    // A copy is needed because the pointer from getenv may no longer be valid after setenv.
    std::string saved_;
};

// A match is kept if it is an object with a non-empty text id and a player number of 0 or 1.
// Nothing else decides whether it parses.
TEST(DruMatchParse, IdentityDecidesWhatIsKept) {
    struct Case {
        const char* what;
        Json value;
        std::optional<int> yourNumber;  // nothing: dropped
    };
    // Numbers are rounded, so 1.4 gives player 1, but a text must be a whole number, so the text
    // 1.4 is refused. Text may be hexadecimal and have blanks around it. Null does not read as 0,
    // which would make the user player 0 by mistake.
    const std::vector<Case> cases = {
        {"player 1", matchJson(1), 1},
        {"player as text", matchJson(0, {{"you", {{"player", "1"}}}}), 1},
        {"player as 1.4 rounds to 1", matchJson(0, {{"you", {{"player", 1.4}}}}), 1},
        {"player as hexadecimal text", matchJson(0, {{"you", {{"player", " 0x1 "}}}}), 1},
        {"player 2", matchJson(0, {{"you", {{"player", 2}}}}), std::nullopt},
        {"player -1", matchJson(0, {{"you", {{"player", -1}}}}), std::nullopt},
        {"player null", matchJson(0, {{"you", {{"player", nullptr}}}}), std::nullopt},
        {"player text 1.4", matchJson(0, {{"you", {{"player", "1.4"}}}}), std::nullopt},
        {"you missing", Json{{"id", "m1"}}, std::nullopt},
        {"you a list", matchJson(0, {{"you", Json::array({1})}}), std::nullopt},
        {"empty id", matchJson(0, {{"id", ""}}), std::nullopt},
        {"numeric id", matchJson(0, {{"id", 7}}), std::nullopt},
        {"not an object", Json::array({matchJson()}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<DruMatch> m = DruMatch::tryParse(c.value);
        // Ending the test here keeps the code below from reading a match that should not exist.
        ASSERT_EQ(m.has_value(), c.yourNumber.has_value());
        if (m) {
            EXPECT_EQ(m->yourNumber(), *c.yourNumber);
        }
    }
}

TEST(DruMatchParse, KeepsTheServersObjectWhole) {
    // Neither added key is read by a getter, and they are not in alphabetical order.
    Json j = matchJson(0, {{"zzUnknown", {{"nested", true}}}, {"aFirst", 1}});
    // The fixture is passed as a copy, so j is still whole for the comparison.
    const DruMatch m = parsed(j);
    EXPECT_EQ(m.json().dump(), j.dump()) << "keys no getter reads survive, in their order";
}

TEST(DruMatchScores, FinalScoresInBothForms) {
    // The key comes from the class that reads it, so fixture and reader cannot drift apart.
    const std::string second = DruScore::kSecondCategoryKey;
    struct Case {
        const char* what;
        Json finalScores;
        std::string score;
    };
    // A player's total is used if there is one, otherwise the three categories are added: player 1
    // has 1 + 2 + 3 = 6, while player 0's total of 20 beats the category value 1. If a player is
    // listed twice the first entry counts, so the 99 is ignored, and 2.5 rounds to 3. When one
    // side cannot be read there is no score at all, not half of one.
    const std::vector<Case> cases = {
        {"object of totals, one as text", {{"0", 12}, {"1", "9"}}, "12 - 9"},
        {"list: total wins over the sum, missing total sums the categories",
         Json::array({{{"playerNumber", 1}, {"territorial", 1}, {second, 2}, {"achievements", 3}},
                      {{"playerNumber", "0"}, {"territorial", 1}, {"total", 20}}}),
         "20 - 6"},
        {"list: odd items skipped, first match taken",
         Json::array({"x", {{"playerNumber", 0}, {"total", 4}}, {{"playerNumber", 0}, {"total", 99}}, {{"playerNumber", 1}, {"total", 2.5}}}),
         "4 - 3"},
        {"a side missing", Json::array({{{"playerNumber", 0}, {"total", 4}}}), ""},
        {"object with an unreadable total", {{"0", 3}, {"1", "many"}}, ""},
        {"neither list nor object", "12-9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DruMatchText::score(parsed(matchJson(0, {{"finalScores", c.finalScores}}))), c.score);
    }
    const DruMatch asOpponent = parsed(matchJson(1, {{"finalScores", {{"0", 12}, {"1", 9}}}}));
    EXPECT_EQ(DruMatchText::score(asOpponent), "9 - 12") << "the user's points come first";
    // The object form gives nothing but totals, so the categories stay at zero and their sum says
    // nothing about the points.
    const std::optional<DruScore> objectForm = asOpponent.yourScore();
    ASSERT_TRUE(objectForm);
    EXPECT_EQ(objectForm->territorial + objectForm->secondCategory + objectForm->achievements, 0);
}

// Unlike the final scores, where the first entry of a player counts, the round history takes the
// last one. Its rounds are sorted by number.
TEST(DruMatchScores, RoundsTakeTheLastEntryAndSort) {
    const std::string second = DruScore::kSecondCategoryKey;
    // Player 0 appears twice, and the second entry has its rounds in the order 3, 1, 2 with a text
    // item among them and one round number given as text.
    const DruMatch listed = parsed(matchJson(
        0, {{"scoreHistory", Json::array({{{"playerNumber", 0}, {"rounds", Json::array({{{"round", 1}, {"territorial", 9}}})}},
                                          {{"playerNumber", 1}, {"rounds", Json::array({{{"round", 1}}})}},
                                          {{"playerNumber", 0},
                                           {"rounds", Json::array({{{"round", 3}, {"territorial", 1}, {second, 1}, {"total", 50}},
                                                                   "junk",
                                                                   {{"round", "1"}, {"achievements", 2}},
                                                                   {{"round", 2}}})}}})}}));
    const std::vector<DruRoundScore> rounds = listed.rounds(0);
    // Four items give three rounds, because the one that is not an object is skipped.
    ASSERT_EQ(rounds.size(), 3u);
    EXPECT_EQ(rounds[0].round, 1);
    // Round 1 has 2 achievements in the later entry; the earlier one would have given 9.
    EXPECT_EQ(rounds[0].points(), 2) << "the second entry for the player wins over the first";
    EXPECT_EQ(rounds[2].round, 3);
    // Round 3 has 1 + 1 = 2 points from its categories, not the 50 given as total.
    EXPECT_EQ(rounds[2].points(), 2) << "a round's total is never read";

    // The history may also be an object with player numbers as keys. Here the rounds are sorted
    // too, and a missing player or a value that is not a list gives no rounds.
    const DruMatch keyed = parsed(matchJson(0, {{"scoreHistory", {{"1", Json::array({{{"round", 2}}, {{"round", 1}}})}}}}));
    ASSERT_EQ(keyed.rounds(1).size(), 2u);
    EXPECT_EQ(keyed.rounds(1)[0].round, 1);
    EXPECT_TRUE(keyed.rounds(0).empty());
    EXPECT_TRUE(parsed(matchJson(0, {{"scoreHistory", {{"0", "not a list"}}}})).rounds(0).empty());
}

// A double disconnect is checked before the winner. After that an empty or missing winner is a
// tie, and otherwise the winner's id is compared with the user's.
TEST(DruMatchResults, ResultForfeitAndEnding) {
    struct Case {
        const char* what;
        Json extra;
        DruMatchResult result;
        bool byForfeit;
        std::string ending;
    };
    // By forfeit needs more than a reason: neither the double disconnect nor the restart without a
    // winner sets it. The ending text depends on reason and result together, so a manual forfeit
    // with p0 winning is the opponent's, and a timeout with p1 winning is the user's. An unknown
    // reason still counts as a forfeit and gets a general sentence.
    const std::vector<Case> cases = {
        {"winner is the user", {{"winnerId", "p0"}}, DruMatchResult::win, false, ""},
        {"winner is the opponent", {{"winnerId", "p1"}}, DruMatchResult::loss, false, ""},
        {"no winner", {{"winnerId", ""}}, DruMatchResult::tie, false, ""},
        {"double disconnect beats a winner", {{"winnerId", "p0"}, {"forfeitReason", "double_disconnect"}}, DruMatchResult::abandoned,
         false, "Both players disconnected."},
        {"opponent forfeited", {{"winnerId", "p0"}, {"forfeitReason", "manual_forfeit"}}, DruMatchResult::win, true,
         "Your opponent forfeited the match."},
        {"user timed out", {{"winnerId", "p1"}, {"forfeitReason", "timeout"}}, DruMatchResult::loss, true,
         "You disconnected and timed out."},
        {"restart with no winner", {{"forfeitReason", "server_restart"}}, DruMatchResult::tie, false,
         "The server restarted. No rating change."},
        {"unknown reason", {{"winnerId", "p1"}, {"forfeitReason", "meteor"}}, DruMatchResult::loss, true, "The match ended by forfeit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DruMatch m = parsed(matchJson(0, c.extra));
        EXPECT_EQ(m.result(), c.result);
        EXPECT_EQ(m.byForfeit(), c.byForfeit);
        EXPECT_EQ(DruMatchText::ending(m), c.ending);
    }
    // The user's empty id never matches a winner.
    Json noId = matchJson(0, {{"winnerId", "p1"}});
    // With its id gone the user's side reads as empty, and the winner p1 must still make this a
    // loss.
    noId["player0"].erase("id");
    EXPECT_EQ(parsed(noId).result(), DruMatchResult::loss);
    EXPECT_EQ(DruMatchText::result(parsed(matchJson(0, {{"winnerId", "p0"}}))), "WIN");
    EXPECT_EQ(DruResultColor::of(DruMatchResult::loss), 0xFFFF9C88u);
}

// The change is the rating after the match minus the one before, rounded and written with its
// sign. There is a text only for a ranked match that was not reverted and has both ratings.
TEST(DruMatchResults, RatingChange) {
    struct Case {
        const char* what;
        Json extra;
        std::string text;
    };
    // 1014.5 - 1000 = 14.5 gives +15 and the reverse gives -15, so halves go away from zero on
    // both sides. A change of 0.4 rounds to zero and shows the plus-minus sign. Ratings may be
    // given as text, but the ranked flag must be a real boolean. The keys follow the user's player
    // number, so for player 0 the p1 ratings do not count.
    const std::vector<Case> cases = {
        {"half up", {{"isRanked", true}, {"p0RatingBefore", 1000}, {"p0RatingAfter", 1014.5}}, "+15"},
        {"half down", {{"isRanked", true}, {"p0RatingBefore", "1014.5"}, {"p0RatingAfter", 1000}}, "-15"},
        {"small is even", {{"isRanked", true}, {"p0RatingBefore", 1000}, {"p0RatingAfter", 1000.4}}, "\u00B10"},
        {"reverted", {{"isRanked", true}, {"ratingReverted", true}, {"p0RatingBefore", 1000}, {"p0RatingAfter", 1020}}, ""},
        {"not ranked", {{"p0RatingBefore", 1000}, {"p0RatingAfter", 1020}}, ""},
        {"ranked only as the literal true", {{"isRanked", "true"}, {"p0RatingBefore", 1000}, {"p0RatingAfter", 1020}}, ""},
        {"missing after", {{"isRanked", true}, {"p0RatingBefore", 1000}}, ""},
        {"other player's ratings ignored", {{"isRanked", true}, {"p1RatingBefore", 1000}, {"p1RatingAfter", 1020}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DruMatchText::ratingChange(parsed(matchJson(0, c.extra))), c.text);
    }
}

TEST(DruMatchReading, ForcesAndUnits) {
    // The user is player 1 here, so the snapshot of player 0 is the opponent's.
    const DruMatch m = parsed(matchJson(
        1, {{"player0ForceSnapshot",
             {{"name", "Tide"}, {"faction", 5}, {"subfaction", ""}, {"factionKey", "reef"},
              {"units", Json::array({{{"unitName", "Crab"}, {"wargearSetId", "plate_armor-mk2"}, {"upgradeId", "__x"}},
                                     {{"unitName", 12}, {"upgradeId", "sharp_claws"}},
                                     "junk",
                                     {{"unitKey", "k"}}})}}},
            {"player1ForceSnapshot", "not an object"}}));
    // A snapshot that is not an object reads as no force, and the match still parses.
    EXPECT_FALSE(m.force(1));
    const std::optional<DruForceSnapshot> theirs = m.opponentForce();
    ASSERT_TRUE(theirs);
    // A number is accepted where text is expected and becomes its digits.
    EXPECT_EQ(theirs->faction, "5");
    EXPECT_FALSE(theirs->subfaction) << "an empty text reads as none";
    EXPECT_EQ(theirs->factionKey, "reef");
    // Four items give three units: the bare text is dropped, but the object with just a unit key
    // stays, although it has no name to show.
    ASSERT_EQ(theirs->units.size(), 3u);
    // The brackets hold the loadout and then the upgrade, both turned from ids into names; leading
    // underscores vanish, so __x becomes X.
    EXPECT_EQ(DruMatchText::unit(theirs->units[0]), "Crab (Plate Armor Mk2, X)");
    EXPECT_EQ(DruMatchText::unit(theirs->units[1]), "12 (Sharp Claws)");
    EXPECT_EQ(DruMatchText::unit(theirs->units[2]), "");

    // Units of the wrong type give an empty list, not a missing force. A missing name is an empty
    // text, whereas a missing subfaction is an empty optional.
    Json oddUnits = matchJson(0, {{"player0ForceSnapshot", {{"units", "none"}}}});
    const std::optional<DruForceSnapshot> odd = parsed(oddUnits).force(0);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->units.empty());
    EXPECT_EQ(odd->name, "");
}

TEST(DruMatchReading, ScalarsAndTimes) {
    // The expected texts below are in local time, so without a fixed zone they would depend on the
    // machine running the test.
    ScopedZone zone("Europe/Berlin");
    const DruMatch m = parsed(matchJson(0, {{"roundsPlayed", "0x5"}, {"completedAt", "2026-03-05T08:07:00Z"}, {"replayUrl", ""}}));
    EXPECT_EQ(m.roundsPlayed(), 5);
    EXPECT_FALSE(m.replayUrl());
    EXPECT_EQ(m.completedAtText(), "2026-03-05T08:07:00Z");
    EXPECT_EQ(DruMatchText::date(m.completedAt()), "5 Mar 2026");
    // Berlin is one hour ahead of UTC in early March, so 08:07 shows as 09:07.
    EXPECT_EQ(DruMatchText::dateTime(m.completedAt()), "5 Mar 2026, 09:07") << "shown in local time";
    // A time without a zone is local time.
    const DruMatch local = parsed(matchJson(0, {{"completedAt", "2026-12-31T23:30:00"}}));
    ASSERT_TRUE(local.completedAt());
    // The time without a zone is read as local and then held in UTC, here 22:30. Showing it turns
    // it back into 23:30. Had it been taken for UTC, the text would be 1 Jan 2027, 00:30.
    EXPECT_TRUE(local.completedAt()->isUtc);
    EXPECT_EQ(DruMatchText::dateTime(local.completedAt()), "31 Dec 2026, 23:30");
    EXPECT_EQ(DruMatchText::date(std::nullopt), "");
    // A bare number is not taken as seconds since 1970; the time must be a text in date form.
    EXPECT_FALSE(parsed(matchJson(0, {{"completedAt", 1700000000}})).completedAt());
    EXPECT_FALSE(parsed(matchJson(0, {{"completedAt", "yesterday"}})).completedAt());
}

// Runs of underscores and hyphens become one blank and vanish at both ends. The first letter of
// each word is raised and the rest is left alone. The percentage turns 0.125 into 12.5 and then
// 13, and no value gives an empty text instead of 0%.
TEST(DruMatchText, KeyNamesAndPercent) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"plate_armor-mk2", "Plate Armor Mk2"}, {"___", ""}, {"--a__b-", "A B"}, {"already Up", "Already Up"}, {"", ""}};
    for (const auto& [key, name] : names) EXPECT_EQ(DruMatchText::keyName(key), name) << key;
    EXPECT_EQ(DruMatchText::percent(2.0 / 3.0), "67%");
    EXPECT_EQ(DruMatchText::percent(0.125), "13%") << "halves away from zero";
    EXPECT_EQ(DruMatchText::percent(std::nullopt), "");
}

// Without games there is nothing to divide by, so the win rate is empty and not zero.
TEST(DruMatchStatsOf, EmptyHistory) {
    const DruMatchStats stats = DruMatchStats::of({});
    EXPECT_EQ(stats.overall, DruRecord{});
    EXPECT_FALSE(stats.overall.winRate());
    EXPECT_EQ(DruMatchText::percent(stats.overall.winRate()), "");
    EXPECT_TRUE(stats.byFaction.empty());
}

TEST(DruMatchStatsOf, TalliesTablesAndTrend) {
    // Puts an id and both faction names on the basic fixture. The user is player 0 in all of these
    // matches, so own is the user's faction and p0 the user's id.
    auto game = [](const char* id, const char* own, const char* other, Json extra) {
        Json j = matchJson(0, std::move(extra));
        j["id"] = id;
        j["player0"]["faction"] = own;
        j["player1"]["faction"] = other;
        return parsed(j);
    };
    const Json rankedWin = {{"winnerId", "p0"}, {"isRanked", true}};
    // Wins are a, d and g, losses b and e, and c is a tie because it has no winner. Match f is
    // abandoned: it has a winner and is ranked, but it enters neither a record nor a table and
    // shows up in the abandoned count alone.
    const std::vector<DruMatch> matches = {
        game("a", "Reef", "Ash", {{"winnerId", "p0"}, {"isRanked", true}, {"completedAt", "2026-02-01T00:00:00Z"}, {"p0RatingAfter", 1020}}),
        game("b", "Reef", "Ash", {{"winnerId", "p1"}, {"isRanked", true}, {"completedAt", "2026-01-01T00:00:00Z"}, {"p0RatingAfter", 990}}),
        game("c", "Reef", "Bog", {{"isRanked", true}, {"ratingReverted", true}, {"completedAt", "2026-03-01T00:00:00Z"}, {"p0RatingAfter", 1}}),
        game("d", "Moss", "Bog", {{"winnerId", "p0"}}),
        game("e", "Moss", "", {{"winnerId", "p1"}}),
        game("f", "Zinc", "Ash", {{"winnerId", "p0"}, {"forfeitReason", "double_disconnect"}, {"isRanked", true}}),
        game("g", "", "Cork", rankedWin),
    };
    const DruMatchStats stats = DruMatchStats::of(matches);
    EXPECT_EQ(stats.abandoned, 1);
    // A record lists wins, losses and ties in this order.
    EXPECT_EQ(stats.overall, (DruRecord{3, 2, 1}));
    EXPECT_EQ(stats.ranked, (DruRecord{2, 1, 1})) << "a reverted match still counts as ranked";
    ASSERT_TRUE(stats.overall.winRate());
    // Three wins in six games give 0.5; without the tie in the divisor it would be 0.6.
    EXPECT_DOUBLE_EQ(*stats.overall.winRate(), 0.5) << "ties count in the divisor";

    // Reef 3 games, Moss 2; the abandoned Zinc and the faction-less match are nowhere.
    const DruMatchStats::FactionTable own = {{"Reef", {1, 1, 1}}, {"Moss", {1, 1, 0}}};
    // Tables are ordered by number of games, the largest first.
    EXPECT_EQ(stats.byFaction, own);
    // Ash 2, Bog 2 (name order), Cork 1.
    const DruMatchStats::FactionTable theirs = {{"Ash", {1, 1, 0}}, {"Bog", {1, 0, 1}}, {"Cork", {1, 0, 0}}};
    // Factions with equal counts are ordered by name. Match e has no opponent faction, so it
    // counts for Moss in the other table but has no row here.
    EXPECT_EQ(stats.byOpponentFaction, theirs);

    ASSERT_EQ(stats.ratingTrend.size(), 2u) << "no point for the reverted, unranked or timeless ones";
    // The points are sorted by completion time, so match b from January comes before a from
    // February although it stands second in the input.
    EXPECT_DOUBLE_EQ(stats.ratingTrend[0].rating, 990);
    EXPECT_DOUBLE_EQ(stats.ratingTrend[1].rating, 1020);
}

}  // namespace
}  // namespace tallyhorn

#include "core/drumvale/match/dru_standing.h"

namespace tallyhorn {
namespace {

// A standing exists if the account has a numeric rating or a non-empty league tier. A peak tier
// alone is not enough.
TEST(DruStandingRead, NeedsARatingOrATier) {
    EXPECT_FALSE(DruStanding::fromAccount(DruJson{{"peakTier", "Gold"}}));
    EXPECT_FALSE(DruStanding::fromAccount(DruJson::array()));
    // The rating is read more strictly than those of a match, where a number given as text is
    // accepted.
    EXPECT_FALSE(DruStanding::fromAccount(DruJson{{"glickoRating", "1500"}, {"leagueTier", ""}})) << "text is no rating";
    const std::optional<DruStanding> tierOnly = DruStanding::fromAccount(DruJson{{"leagueTier", "Silver"}});
    ASSERT_TRUE(tierOnly);
    EXPECT_FALSE(tierOnly->glickoRating);
    const std::optional<DruStanding> full = DruStanding::fromAccount(
        DruJson{{"glickoRating", 1510.5}, {"leagueTier", "Gold"}, {"rankedMatchesPlayed", 11.6}, {"equippedTitle", "Tidecaller"}});
    ASSERT_TRUE(full);
    // A fractional count of matches is rounded, here 11.6 to 12.
    EXPECT_EQ(full->rankedMatchesPlayed, 12);
    EXPECT_EQ(DruStanding::fromAccount(full->toJson()), full) << "the cache form reads back";
    // A missing tier is written as null and its key is kept, so reading the cache form has to take
    // null as no value.
    EXPECT_TRUE(full->toJson()["peakTier"].is_null());
}

}  // namespace
}  // namespace tallyhorn
