/*
 * Checks which match records a statistics filter lets through, how its date range is named, and
 * how many restrictions it counts. A filter field left unset restricts nothing, so each case sets
 * just the fields it is about. Date bounds are made from local calendar days while records hold
 * UTC times, so the fixture puts the process in a fixed zone before each test and restores the old
 * one afterwards. The current time is passed in, which keeps the preset cases independent of the
 * real clock.
 */
#include "core/games/match_stats_filter.h"

#include "match_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::utc;

// Runs the test body in a fixed zone, so "local" days are known.
class MatchStatsFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An optional keeps a variable that was not set apart from one set to an empty text, so
        // TearDown can restore either.
        saved_ = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Runs after a failed assertion too, so the Berlin zone does not leak into other tests of the
    // same process.
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

// The change is made before the record is built, so the stored game includes it. Left alone, the
// game is a 60 to 40 win with no concession.
MatchRecord record(std::function<void(GameScoreState&)> change, DateTime when = utc(2025, 3, 1)) {
    GameScoreState g = gameWith(60, 40);
    change(g);
    return MatchRecord::fromGame(g, when);
}

TEST_F(MatchStatsFilterTest, EachFieldRestrictsOnlyWhenSet) {
    const MatchRecord plain = record([](GameScoreState& g) {
        g.player.faction = "Orks";
        g.player.detachments = {"A", "B"};
        g.player.disposition = "Bold";
        g.opponent.faction = "Elves";
        g.opponent.disposition = "Wary";
        g.tags = {"Casual"};
        g.listId = "l1";
    });
    const MatchRecord conceded = record([](GameScoreState& g) {
        // The player gives up while leading 60 to 40, so this record counts as a loss and answers
        // the result cases opposite to the plain one.
        g.concededBy = 0;
        g.isEvent = true;
    });
    struct Case {
        const char* what;
        MatchStatsFilter filter;
        bool plainPasses, concededPasses;
    };
    // Texts are compared exactly, so "orks" and "Wary " with its trailing blank find nothing; only
    // tags ignore case. The event and concession fields have three states: unset passes both
    // records, while true and false each pick out one of them.
    const std::vector<Case> cases = {
        {"empty", {}, true, true},
        {"faction exact", {.playerFaction = "Orks"}, true, false},
        {"faction case matters", {.playerFaction = "orks"}, false, false},
        {"second detachment", {.playerDetachment = "B"}, true, false},
        {"disposition", {.playerDisposition = "Bold"}, true, false},
        {"opponent faction", {.opponentFaction = "Elves"}, true, false},
        {"opponent disposition with a blank", {.opponentDisposition = "Wary "}, false, false},
        {"tag ignores case", {.tag = "casual"}, true, false},
        {"list", {.listId = "l1"}, true, false},
        {"result win", {.result = MatchResult::win}, true, false},
        {"result loss", {.result = MatchResult::loss}, false, true},
        {"event games", {.event = true}, false, true},
        {"non-event", {.event = false}, true, false},
        {"conceded only", {.conceded = true}, false, true},
        {"no concessions", {.conceded = false}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.matches(plain), c.plainPasses);
        EXPECT_EQ(c.filter.matches(conceded), c.concededPasses);
    }
}

TEST_F(MatchStatsFilterTest, DateBoundsAreInstantsAndACustomRangeKeepsItsLastSecond) {
    const DateTime march10Local = DateTime::fromLocalFields(2025, 3, 10, 15, 0);
    // The times of day given here are widened to whole local days: 09:30 on 1 March moves back to
    // midnight, and 15:00 on 10 March moves on to the end of that day.
    const auto [from, to] = MatchStatsFilter::customRange(DateTime::fromLocalFields(2025, 3, 1, 9, 30), march10Local);
    MatchStatsFilter f{.from = from, .to = to};
    // Takes a local time and stores it as UTC, the form in which completion times are kept, so the
    // comparisons below run on instants and not on calendar fields.
    const auto at = [](DateTime local) { return record([](GameScoreState&) {}, toUtc(local)); };
    EXPECT_TRUE(f.matches(at(DateTime::fromLocalFields(2025, 3, 1))))  << "exactly at the start passes";
    EXPECT_FALSE(f.matches(at(DateTime::fromLocalFields(2025, 2, 28, 23, 59, 59, 999))));
    EXPECT_TRUE(f.matches(at(DateTime::fromLocalFields(2025, 3, 10, 23, 59, 59, 500)))) << "the end day's last second passes";
    EXPECT_FALSE(f.matches(at(DateTime::fromLocalFields(2025, 3, 11))));
    // Berlin is UTC+1 in March: 00:30 local on 1 March is 23:30 UTC on 28 February.
    EXPECT_TRUE(f.matches(record([](GameScoreState&) {}, utc(2025, 2, 28, 23, 30))));
    EXPECT_EQ(f.dateRangeLabel(march10Local), "1 Mar 2025 \u2013 10 Mar 2025");
    EXPECT_TRUE(f.isCustom(march10Local));
}

TEST_F(MatchStatsFilterTest, PresetsAndTheirLabels) {
    const DateTime jan31 = DateTime::fromLocalFields(2025, 1, 31, 10, 0);
    struct Case {
        const char* what;
        MatchStatsFilter filter;
        DateTime now;
        bool p30, p90, ytd, custom;
        std::optional<std::string> label;
    };
    const DateTime mar15 = DateTime::fromLocalFields(2025, 3, 15, 10, 0);
    // 25 hours after 10:00 on 15 March is 11:00 on the 16th, safely the next calendar day.
    const DateTime dayLater = DateTime{mar15.micros + 25LL * 3600 * 1000000, false};
    // A preset is recognised by comparing the stored start with the one worked out from the
    // current time. 30 days before 31 January is 1 January, which is also the start of the year,
    // so both presets match and the 30-day label wins. One day later a stored 13 February is no
    // longer 30 days back, so it turns into a custom range. An end without a start is neither a
    // preset nor custom.
    const std::vector<Case> cases = {
        {"all time", {}, jan31, false, false, false, false, std::nullopt},
        {"this year on 31 January is also the 30-day preset",
         {.from = MatchStatsFilter::startOfYear(jan31)}, jan31, true, false, true, false, "Last 30 days"},
        {"30 days on 31 January starts on 1 January", {.from = MatchStatsFilter::daysAgo(30, jan31)}, jan31, true, false, true, false,
         "Last 30 days"},
        {"90 days", {.from = MatchStatsFilter::daysAgo(90, jan31)}, jan31, false, true, false, false, "Last 90 days"},
        {"30 days, a day later", {.from = MatchStatsFilter::daysAgo(30, mar15)}, dayLater, false, false, false, true,
         "Since 13 Feb 2025"},
        {"only an end", {.to = DateTime::fromLocalFields(2025, 1, 5)}, jan31, false, false, false, false, "Until 5 Jan 2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.filter.isPreset(30, c.now), c.p30);
        EXPECT_EQ(c.filter.isPreset(90, c.now), c.p90);
        EXPECT_EQ(c.filter.isYtd(c.now), c.ytd);
        EXPECT_EQ(c.filter.isCustom(c.now), c.custom);
        EXPECT_EQ(c.filter.dateRangeLabel(c.now), c.label);
    }
}

TEST_F(MatchStatsFilterTest, TheDateRangeCountsOnce) {
    const auto [from, to] = MatchStatsFilter::customRange(DateTime::fromLocalFields(2025, 1, 1), DateTime::fromLocalFields(2025, 1, 2));
    // Both bounds together count as one and the faction as another, which makes 2.
    EXPECT_EQ((MatchStatsFilter{.from = from, .to = to, .playerFaction = "Orks"}.activeCount()), 2);
    EXPECT_EQ(MatchStatsFilter{}.activeCount(), 0);
    // The start date counts 1 and the ten other fields 1 each, giving 11. event and conceded are
    // false here and still count, because being set is what matters, not the value.
    EXPECT_EQ((MatchStatsFilter{.from = from, .playerFaction = "a", .playerDetachment = "b", .playerDisposition = "c",
                                .opponentFaction = "d", .opponentDisposition = "e", .tag = "f", .listId = "g",
                                .result = MatchResult::draw, .event = false, .conceded = false}
                   .activeCount()),
              11);
}

}  // namespace
}  // namespace tallyhorn
