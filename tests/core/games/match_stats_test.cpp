/*
 * Checks the statistics that MatchStats derives from a list of match records, against results
 * worked out by hand. Most tests build GameScoreState values, turn each into a record with
 * MatchRecord::fromGame, and query one MatchStats over the list. The fixture tests share the table
 * in twentyMatches, so changing one row there can shift totals, buckets, score bands and month
 * rates in several tests at once. The edge tests build their own records for odd round rows, huge
 * values, an empty list, sort ties and filter options.
 */
#include "core/games/match_stats.h"

#include "match_fixtures.h"

#include <gtest/gtest.h>

#include "core/util/outside_numbers.h"

#include <cstdlib>
#include <limits>
#include <ctime>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::utc;

// Twenty matches whose figures below were worked out by hand.
struct Row {
    // Final victory points of the two sides. They feed averages and score bands even when a
    // concession decides the result the other way.
    int player, opponent;
    // With this flag set, a margin of up to 5 points is expected to be a draw: 73-70 is a draw
    // with it and a win without it, and 56-45 is still a win.
    bool wtc;
    // 0 means the player conceded and 1 the opponent. It outranks the points: the 40-90 row with 1
    // is a win and the 90-40 row with 0 is a loss, while their point differences stay -50 and +50.
    int concededBy;  // -1: nobody
    std::optional<std::string> faction;
    std::vector<std::string> detachments;
    std::string opponentFaction;
    // 1 puts the player first and 0 second. The two unset rows belong to neither turn bucket,
    // which is why those hold 10 and 8 games out of twenty.
    int wentFirst;  // -1: unset
    DateTime when;
};

// Turns the table into records. The -1 markers leave the optional fields of the game unset, and
// the first two rows get extra units, cards, events and command points so that the tally tests
// have small sums to check. The first two and the last two dates sit right beside a month boundary
// for the trend test.
std::vector<MatchRecord> twentyMatches() {
    const std::vector<Row> rows = {
        {80, 60, false, -1, "Orks", {"A"}, "Elves", 1, utc(2025, 1, 31, 23, 30)},
        {60, 80, false, -1, "Orks", {"A", "B"}, "Elves", 0, utc(2025, 2, 1, 0, 30)},
        {70, 70, false, -1, "Orks", {"B", "B"}, "Dwarves", 1, utc(2025, 2, 10)},
        {73, 70, true, -1, "Elves", {}, "Orks", 0, utc(2025, 2, 11)},
        {73, 70, false, -1, "Elves", {"A"}, "Orks", -1, utc(2025, 3, 1)},
        {40, 90, false, 1, "", {}, "Orks", 1, utc(2025, 3, 2)},
        {90, 40, false, 0, std::nullopt, {}, "Dwarves", 0, utc(2025, 3, 3)},
        {100, 20, false, -1, "Orks", {"A"}, "Elves", 1, utc(2025, 3, 4)},
        {99, 20, false, -1, "Orks", {"A"}, "Elves", 1, utc(2025, 3, 5)},
        {0, 10, false, -1, "Orks", {"C"}, "Elves", 0, utc(2025, 3, 6)},
        {-15, 0, false, -1, "Orks", {"C"}, "Elves", 0, utc(2025, 3, 7)},
        {50, 45, true, -1, "Orks", {"C"}, "Elves", 1, utc(2025, 4, 1)},
        {56, 45, true, -1, "Orks", {"C"}, "Elves", 1, utc(2025, 4, 2)},
        {20, 30, false, -1, "Elves", {"A"}, "Elves", 0, utc(2025, 4, 3)},
        {30, 20, false, -1, "Elves", {"A"}, "Elves", 1, utc(2025, 4, 4)},
        {30, 20, false, -1, "Elves", {"B"}, "Orks", 1, utc(2025, 4, 5)},
        {30, 50, false, -1, "Elves", {"B"}, "Orks", 0, utc(2025, 4, 6)},
        {45, 45, false, -1, "Elves", {"B"}, "Orks", -1, utc(2025, 4, 7)},
        {60, 10, false, -1, "Beasts", {"A"}, "Orks", 1, utc(2025, 12, 31, 23, 59, 59)},
        {10, 60, false, -1, "Beasts", {"A"}, "Orks", 0, utc(2026, 1, 1, 0, 0, 0)},
    };
    std::vector<MatchRecord> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Ids run from m1 to m20, so that each record is a distinct match.
        GameScoreState g = gameWith(r.player, r.opponent, r.wtc, "m" + std::to_string(i + 1));
        if (r.concededBy >= 0) g.concededBy = r.concededBy;
        g.player.faction = r.faction;
        g.player.detachments = r.detachments;
        g.opponent.faction = r.opponentFaction;
        if (r.wentFirst >= 0) g.playerWentFirst = r.wentFirst == 1;
        // One command point per match gives 20 in round 1. The extra point of the first match
        // makes it 21, hence the expected average gain of 21 / 20 = 1.05.
        g.player.rounds[0].cpAuto = 1;
        if (i == 0) {
            g.playerDeployedFirst = true;
            g.player.rounds[0].cpExtra = 1;
            g.player.rounds[0].cpSpent = 3;
            g.player.unitCounts = {{"Boyz", 2}, {"Nob", 1}};
            g.player.approach = SecondaryApproach::fixed;
            g.player.secondaries = {{.name = "Assassinate", .status = SecondaryCardStatus::scored, .scoredVp = 5},
                                    {.name = "Bring It Down", .status = SecondaryCardStatus::recycled, .scoredVp = 4},
                                    {.name = "Area Denial", .status = SecondaryCardStatus::discarded}};
            // Three kills against two fielded Boyz, plus a Warboss that is in no unit list: the
            // loss tally counts them as logged, while the survival figures cap or skip them.
            for (int k = 0; k < 3; ++k) g.events.push_back({.type = GameEventType::unitKilled, .name = "Boyz"});
            g.events.push_back({.type = GameEventType::unitKilled, .name = "Warboss"});
            // On a kill event isOpponent marks the side that lost the unit, so these two count as
            // opponent units destroyed.
            for (int k = 0; k < 2; ++k) g.events.push_back({.type = GameEventType::unitKilled, .isOpponent = true, .name = "Elf"});
            g.events.push_back({.type = GameEventType::stratagem, .name = "Command Re-roll", .cpCost = 1});
            g.events.push_back({.type = GameEventType::stratagem, .isOpponent = true, .name = "Enemy Strat", .cpCost = 2});
        }
        if (i == 1) {
            // Spent in round 2, not round 1, so the per-round averages differ (3 / 20 and 2 / 20)
            // while the overall average is 5 / 20 = 0.25.
            g.player.rounds[1].cpSpent = 2;
            g.player.unitCounts = {{"Nob", 2}};
            g.player.secondaries = {{.name = "Assassinate", .status = SecondaryCardStatus::scored, .scoredVp = 3}};
            g.events.push_back({.type = GameEventType::stratagem, .name = "Command Re-roll", .cpCost = 1});
            for (int k = 0; k < 2; ++k) g.events.push_back({.type = GameEventType::stratagem, .name = "Grenade"});
        }
        out.push_back(MatchRecord::fromGame(g, r.when));
    }
    return out;
}

// Averages and the win rate divide by all twenty records, draws included: 9 / 20 gives 45 percent,
// player points sum to 1001 for 50.05, and point differences sum to 146 for 7.3.
TEST(MatchStatsFixture, CountsRatesAndAverages) {
    const auto records = twentyMatches();
    const MatchStats s(records);
    EXPECT_EQ(s.wins(), 9);
    EXPECT_EQ(s.losses(), 7);
    EXPECT_EQ(s.draws(), 4) << "the two WTC games within 5 points are draws";
    EXPECT_DOUBLE_EQ(s.winRate(), 45.0);
    EXPECT_EQ(s.recordLabel(), "9\u20137\u20134");
    EXPECT_DOUBLE_EQ(s.avgPlayerVp(), 50.05);
    EXPECT_DOUBLE_EQ(s.avgVpDiff(), 7.3);
    EXPECT_DOUBLE_EQ(s.avgWtcDiff(), 1.7);
    EXPECT_DOUBLE_EQ(s.avgCpSpent(), 0.25);
}

TEST(MatchStatsFixture, TurnOrderAndGroupedBuckets) {
    const auto records = twentyMatches();
    const MatchStats s(records);
    // The fields after the label are games, wins, losses, draws and the summed point difference.
    // The total of 215 includes -50 from the match won by concession.
    EXPECT_EQ(s.firstTurn(), (StatBucket{"Going first", 10, 8, 0, 2, 215}));
    EXPECT_EQ(s.secondTurn(), (StatBucket{"Going second", 8, 0, 7, 1, -72}));
    EXPECT_EQ(s.deployedFirst().games, 1);
    EXPECT_EQ(s.deployedSecond(), (StatBucket{"Deployed second"})) << "returned even when empty";

    EXPECT_EQ(s.byPlayerFaction(), (std::vector<StatBucket>{{"Orks", 9, 4, 3, 2, 80 + 79 + 20 - 20 + 0 - 10 - 15 + 5 + 11},
                                                             {"Elves", 7, 3, 2, 2, 3 + 3 - 10 + 10 + 10 - 20 + 0},
                                                             {"Beasts", 2, 1, 1, 0, 0}}))
        << "empty and unset factions are in no bucket";
    // A match counts in each of its detachments, so the second row adds a loss to both A and B.
    // The buckets come out with the most games first: 9, 5 and 4.
    const auto det = s.byPlayerDetachment();
    ASSERT_EQ(det.size(), 3u);
    EXPECT_EQ(det[0].label, "A");
    EXPECT_EQ(det[0].games, 9);
    EXPECT_EQ((std::tuple{det[1].label, det[1].games, det[1].wins, det[1].losses, det[1].draws}), (std::tuple{"B", 5, 1, 2, 2}))
        << "a detachment listed twice in one game counts once";
    EXPECT_EQ(det[2].label, "C");
    EXPECT_EQ(det[2].games, 4);
    const auto opp = s.byOpponentFaction();
    ASSERT_EQ(opp.size(), 3u);
    EXPECT_EQ((std::vector<std::pair<std::string, std::int64_t>>{{opp[0].label, opp[0].games}, {opp[1].label, opp[1].games}, {opp[2].label, opp[2].games}}),
              (std::vector<std::pair<std::string, std::int64_t>>{{"Elves", 10}, {"Orks", 8}, {"Dwarves", 2}}));
}

TEST(MatchStatsFixture, ScoresRoundsAndCommandPoints) {
    const auto records = twentyMatches();
    const MatchStats s(records);
    // One entry per ten-point band from 0-9 up to 100+. They sum to 19, not 20, because the -15
    // score falls in no band; 99 and 100 test the edge between the last two.
    const std::vector<std::int64_t> counts = {1, 1, 1, 3, 2, 2, 2, 3, 1, 2, 1};
    const auto dist = s.scoreDistribution();
    ASSERT_EQ(dist.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(dist[i].count, counts[i]) << dist[i].label;
    EXPECT_EQ(dist[0].label, "0\u20139");
    EXPECT_EQ(dist[9].label, "90\u201399");
    EXPECT_EQ(dist[10].label, "100+");

    const auto rounds = s.perRound();
    ASSERT_EQ(rounds.size(), 5u);
    // 35.0 and 15.8 are 700 and 316 over twenty records. Together that is 1016, the sum of the
    // player scores without the -15 row.
    EXPECT_DOUBLE_EQ(rounds[0].avgPrimary, 35.0);
    EXPECT_DOUBLE_EQ(rounds[0].avgSecondary, 15.8);
    EXPECT_DOUBLE_EQ(rounds[4].avgPrimary, 0.0);
    const auto cp = s.perRoundCp();
    EXPECT_DOUBLE_EQ(cp[0].avgGained, 1.05);
    EXPECT_DOUBLE_EQ(cp[0].avgSpent, 0.15);
    EXPECT_DOUBLE_EQ(cp[1].avgSpent, 0.1) << "divided by every record, not those with the round";
    EXPECT_EQ(cp[1].round, 2);
}

TEST(MatchStatsEdges, RoundAveragesReadEachRoundsFirstRowWhateverTheRowOrder) {
    // Rows out of order, a round missing, a round listed twice and a row outside 1..5: each
    // average takes the first row of its round, as a side's roundFor does.
    GameScoreState a = test::gameWith(0, 0, false, "a");
    a.player.rounds = {{.round = 3, .primary = 6, .cpSpent = 2}, {.round = 1, .primary = 4, .secondary = 2, .cpAuto = 1, .cpExtra = 1},
                       {.round = 1, .primary = 40, .cpSpent = 9}, {.round = 7, .primary = 99}};
    GameScoreState b = test::gameWith(0, 0, false, "b");
    b.player.rounds = {{.round = 1, .primary = 2, .cpAuto = 1}, {.round = 5, .secondary = 8, .cpSpent = 1}};
    const std::vector<MatchRecord> records{MatchRecord::fromGame(a, test::utc(2025, 1, 1)), MatchRecord::fromGame(b, test::utc(2025, 1, 2))};
    const MatchStats s(records);
    const auto rounds = s.perRound();
    const auto cp = s.perRoundCp();
    // Recomputes each average through roundFor, so the two ways of reading a round are held to the
    // same answer. A record without the round adds zero but still counts in the divisor of 2.
    for (std::int64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        double primary = 0, secondary = 0, gained = 0, spent = 0;
        for (const auto& r : records) {
            const BattleRoundRow row = r.game().player.roundFor(n);
            primary += static_cast<double>(row.primary) / 2;
            secondary += static_cast<double>(row.secondary) / 2;
            gained += static_cast<double>(row.cpAuto + row.cpExtra) / 2;
            spent += static_cast<double>(row.cpSpent) / 2;
        }
        const auto i = static_cast<std::size_t>(n - 1);
        EXPECT_EQ(rounds[i].round, n);
        EXPECT_DOUBLE_EQ(rounds[i].avgPrimary, primary);
        EXPECT_DOUBLE_EQ(rounds[i].avgSecondary, secondary);
        EXPECT_DOUBLE_EQ(cp[i].avgGained, gained);
        EXPECT_DOUBLE_EQ(cp[i].avgSpent, spent);
    }
    // Round 1 holds 4 in the first side and 2 in the second, so (4 + 2) / 2 = 3. Counting the
    // duplicate row of 40 as well would give 23.
    EXPECT_DOUBLE_EQ(rounds[0].avgPrimary, 3.0) << "the second row of round 1 is not counted";
    EXPECT_DOUBLE_EQ(cp[0].avgGained, 1.5);
    EXPECT_DOUBLE_EQ(rounds[4].avgSecondary, 4.0);
}

TEST(MatchStatsFixture, UnitsStratagemsAndSecondaries) {
    const auto records = twentyMatches();
    const MatchStats s(records);
    // Counts add up across matches: Nob is 1 + 2 = 3 and Boyz is 2, listed from the largest down.
    EXPECT_EQ(s.mostTakenUnits(), (std::vector<UnitTally>{{"Nob", 3}, {"Boyz", 2}}));
    EXPECT_EQ(s.mostLostUnits(), (std::vector<UnitTally>{{"Boyz", 3}, {"Warboss", 1}}));
    EXPECT_EQ(s.opponentUnitsDestroyed(), (std::vector<UnitTally>{{"Elf", 2}}));
    EXPECT_EQ(s.survivalRates(), (std::vector<SurvivalStat>{{"Nob", 3, 0}, {"Boyz", 2, 2}}))
        << "three kills of a unit fielded twice lose two; kills of unlisted units are ignored";
    EXPECT_EQ(s.mostUsedStratagems(), (std::vector<StratUsage>{{"Command Re-roll", 2, 2}, {"Grenade", 2, 0}}))
        << "the opponent's stratagems do not count";
    // The argument selects matches played with the fixed approach. The discarded Area Denial card
    // still counts as one use with no points.
    EXPECT_EQ(s.secondaryPerformance(true), (std::vector<SecondaryPerf>{{"Assassinate", 1, 5}, {"Area Denial", 1, 0}}))
        << "recycled cards count neither use nor VP";
    EXPECT_EQ(s.secondaryPerformance(false), (std::vector<SecondaryPerf>{{"Assassinate", 1, 3}}));
}

TEST(MatchStatsFixture, MonthTrendIsInUtcWhateverTheLocalZone) {
    const auto records = twentyMatches();
    // Copied into a string because the pointer from getenv may stop being valid once setenv runs.
    const std::string saved = getenv("TZ") ? getenv("TZ") : "";
    // One zone lies ahead of UTC and one behind. Local time would move the match of 31 January
    // 23:30 into February in Auckland, and the one of 1 February 00:30 into January in Los
    // Angeles.
    for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        const auto trend = MatchStats(records).trendByMonth();
        ASSERT_EQ(trend.size(), 6u);
        const std::vector<std::string> labels = {"Jan 25", "Feb 25", "Mar 25", "Apr 25", "Dec 25", "Jan 26"};
        // March has 4 wins in 7 matches and April 3 in 7. February has a loss and two draws, so it
        // is 0, and months without matches get no entry.
        const std::vector<double> rates = {100, 0, 400.0 / 7, 300.0 / 7, 100, 0};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(trend[i].label, labels[i]);
            EXPECT_DOUBLE_EQ(trend[i].winRate, rates[i]);
        }
    }
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    // The C library may keep using the zone it read earlier until tzset runs, so the restored
    // value needs this call too.
    tzset();
}

// Records as large as outside numbers may make them (every value at the 2^53 clamp), two
// thousand of them: the averages are exact and the totals stop at the 64-bit range instead of
// wrapping round (no signed overflow under UBSan).
TEST(MatchStatsEdges, TwoThousandRecordsAtTheClampGiveExactAverages) {
    // 1024 records of 2^53 already reach 2^63, so 2000 of them overflow any plain 64-bit sum. An
    // average taken from a total stopped at the limit would come out near half the right value, so
    // averages cannot be derived from those totals.
    constexpr std::int64_t big = kOutsideIntegerLimit;
    constexpr double bigD = 9007199254740992.0;
    GameScoreState g = test::gameWith(0, 0, false, "huge");
    g.player.finalScoreOverride = big;
    g.opponent.finalScoreOverride = -big;
    // The first row of a round is the one that counts, so rows left over from the fixture would
    // hide the huge ones.
    g.player.rounds.clear();
    for (std::int64_t round = 1; round <= 5; ++round)
        g.player.rounds.push_back({.round = round, .primary = big, .secondary = big, .cpAuto = big, .cpExtra = big, .cpSpent = big});
    g.player.faction = "Orks";
    g.player.unitCounts = {{"Boyz", big}};
    g.player.approach = SecondaryApproach::fixed;
    g.player.secondaries = {{.name = "Assassinate", .status = SecondaryCardStatus::scored, .scoredVp = big}};
    g.events = {{.type = GameEventType::stratagem, .name = "Command Re-roll", .cpCost = big},
                {.type = GameEventType::unitKilled, .name = "Boyz"}};
    const std::vector<MatchRecord> records(2000, MatchRecord::fromGame(g, test::utc(2025, 1, 1)));
    const MatchStats s(records);
    // Compared with EXPECT_EQ because the results must be exact: 2^53 and its small multiples here
    // have exact double values.
    EXPECT_EQ(s.avgPlayerVp(), bigD);
    EXPECT_EQ(s.avgVpDiff(), 2 * bigD);
    EXPECT_EQ(s.avgCpSpent(), 5 * bigD);
    for (const RoundAvg& r : s.perRound()) {
        EXPECT_EQ(r.avgPrimary, bigD) << r.round;
        EXPECT_EQ(r.avgSecondary, bigD) << r.round;
    }
    for (const RoundCp& r : s.perRoundCp()) {
        EXPECT_EQ(r.avgGained, 2 * bigD) << r.round;
        EXPECT_EQ(r.avgSpent, bigD) << r.round;
    }
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    ASSERT_EQ(s.byPlayerFaction().size(), 1u);
    EXPECT_EQ(s.byPlayerFaction()[0].games, 2000);
    EXPECT_EQ(s.byPlayerFaction()[0].vpDiffTotal, most);
    ASSERT_EQ(s.mostTakenUnits().size(), 1u);
    EXPECT_EQ(s.mostTakenUnits()[0].count, most);
    ASSERT_EQ(s.mostUsedStratagems().size(), 1u);
    EXPECT_EQ(s.mostUsedStratagems()[0].cpTotal, most);
    ASSERT_EQ(s.secondaryPerformance(true).size(), 1u);
    EXPECT_EQ(s.secondaryPerformance(true)[0].vpTotal, most);
    ASSERT_EQ(s.survivalRates().size(), 1u);
    EXPECT_EQ(s.survivalRates()[0].fielded, most);
    // One kill per record gives 2000, a count that stays far below the limit while the fielded
    // total has hit it.
    EXPECT_EQ(s.survivalRates()[0].lost, 2000);
}

// With no records the averages and rates must be 0 rather than a division by zero. Grouped lists
// are empty, but the score bands and the five rounds keep their full length with zero values.
TEST(MatchStatsEdges, NoRecords) {
    const std::vector<MatchRecord> none;
    const MatchStats s(none);
    EXPECT_EQ(s.wins() + s.losses() + s.draws(), 0);
    EXPECT_EQ(s.winRate(), 0);
    EXPECT_EQ(s.avgPlayerVp() + s.avgVpDiff() + s.avgWtcDiff() + s.avgCpSpent(), 0);
    EXPECT_EQ(s.recordLabel(), "0\u20130\u20130");
    EXPECT_TRUE(s.byPlayerFaction().empty() && s.byPlayerDetachment().empty() && s.byOpponentDisposition().empty());
    EXPECT_TRUE(s.mostUsedStratagems().empty() && s.mostTakenUnits().empty() && s.survivalRates().empty());
    EXPECT_TRUE(s.secondaryPerformance(true).empty() && s.trendByMonth().empty());
    const auto dist = s.scoreDistribution();
    ASSERT_EQ(dist.size(), 11u);
    for (const auto& b : dist) EXPECT_EQ(b.count, 0);
    ASSERT_EQ(s.perRound().size(), 5u);
    ASSERT_EQ(s.perRoundCp().size(), 5u);
    EXPECT_EQ(s.perRound()[4].round, 5);
    EXPECT_EQ(s.perRoundCp()[2].avgGained, 0);
    EXPECT_EQ(s.firstTurn().games, 0);
}

TEST(MatchStatsEdges, EqualBucketsSortByCharacterCodesAndTalliesStopAtEight) {
    std::vector<MatchRecord> records;
    // All three buckets have one win by one point, so just the label can order them. Upper case
    // has lower codes, which puts Alpha and Beta before alpha whatever the order of insertion.
    for (const char* faction : {"alpha", "Beta", "Alpha"}) {
        GameScoreState g = gameWith(1, 0);
        g.player.faction = faction;
        records.push_back(MatchRecord::fromGame(g, utc(2025, 1, 1)));
    }
    GameScoreState many = gameWith(1, 0);
    for (int i = 0; i < 10; ++i) many.events.push_back({.type = GameEventType::stratagem, .name = "S" + std::to_string(i)});
    for (int i = 0; i < 10; ++i) many.player.unitCounts.push_back({"U" + std::to_string(i), 1});
    records.push_back(MatchRecord::fromGame(many, utc(2025, 1, 1)));
    const MatchStats s(records);
    const auto buckets = s.byPlayerFaction();
    ASSERT_EQ(buckets.size(), 3u);
    EXPECT_EQ(buckets[0].label, "Alpha");
    EXPECT_EQ(buckets[1].label, "Beta");
    EXPECT_EQ(buckets[2].label, "alpha");
    EXPECT_EQ(s.mostUsedStratagems().size(), 8u);
    EXPECT_EQ(s.mostTakenUnits().size(), 8u);
    EXPECT_EQ(s.survivalRates().size(), 8u);
}

TEST(MatchStatsDistinct, FilterOptionsAndListLabels) {
    std::vector<MatchRecord> records;
    const auto add = [&](std::string listId, std::string label, DateTime when, std::vector<std::string> tags) {
        GameScoreState g = gameWith(1, 0);
        g.listId = std::move(listId);
        g.player.label = std::move(label);
        g.tags = std::move(tags);
        records.push_back(MatchRecord::fromGame(g, when));
    };
    add("l1", "Old name", utc(2025, 1, 1), {"Casual", "league"});
    add("l1", "New name", utc(2025, 2, 1), {"casual"});
    add("l1", "Same time, later", utc(2025, 2, 1), {});
    add("l2", "alpha list", utc(2025, 1, 1), {""});
    add("", "no list", utc(2025, 3, 1), {});
    // A list takes the label of its latest match, and on equal times the earlier record keeps it,
    // so New name wins. Lists sort by label without regard to case, since by character codes New
    // name would precede alpha list. The record with an empty list id is left out.
    EXPECT_EQ(MatchStats::distinctListsWithLabels(records),
              (std::vector<std::pair<std::string, std::string>>{{"l2", "alpha list"}, {"l1", "New name"}}));
    // Tags that differ in case stay separate options, and the empty tag is dropped.
    EXPECT_EQ(MatchStats::distinctMulti(records, [](const MatchRecord& r) { return r.game().tags; }),
              (std::vector<std::string>{"Casual", "casual", "league"}));
    EXPECT_EQ(MatchStats::distinct(records, [](const MatchRecord& r) { return r.game().player.faction; }), std::vector<std::string>{});
    // In UTF-16 the second character starts with the unit D83D, which is below FFFD. Comparing the
    // UTF-8 bytes would give the opposite order.
    EXPECT_TRUE(utf16Less("\uFFFD", "\U0001F600") == false) << "a supplementary character sorts below U+E000..U+FFFF in UTF-16";
}

}  // namespace
}  // namespace tallyhorn
