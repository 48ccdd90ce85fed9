/*
 * Pins the scoring rules of PlayerScore: how round points become totals, where the caps apply, and
 * how much room is left for another entry. Most tests are tables of cases, each with a side and
 * its expected figures, run under a SCOPED_TRACE that names the failing case. Sides are built
 * directly for normal play and parsed from JSON for values beyond any real game, where the clamp
 * on reading keeps later sums in range. The card, command point and label helpers are checked on
 * small hand-made states.
 */
#include "core/games/game_score_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tallyhorn {
namespace {

// Entry i goes to round i + 1 of a fresh side, which has five rows, so neither list may hold more
// than five values. Rounds not given keep their fresh values.
PlayerScore sideWith(std::vector<std::int64_t> primary, std::vector<std::int64_t> secondary = {}, std::int64_t endOfBattle = 0) {
    PlayerScore s = PlayerScore::fresh({.label = "S"});
    for (std::size_t i = 0; i < primary.size(); ++i) s.rounds[i].primary = primary[i];
    for (std::size_t i = 0; i < secondary.size(); ++i) s.rounds[i].secondary = secondary[i];
    s.endOfBattlePrimary = endOfBattle;
    return s;
}

TEST(ScoreArithmetic, TotalsCapsAndPrimaryLimits) {
    struct Case {
        const char* what;
        PlayerScore side;
        std::int64_t primaryTotal, cappedPrimary, total;
        bool capped;
        // maxPrimary is the room left for the given round, at most 15 and counting the
        // end-of-battle points as used. roomWithEnd treats those points as available to the round
        // and has no limit of 15, as the empty game shows with 45.
        std::int64_t round, maxPrimary, roomWithEnd, maxEnd;
    };
    // Secondary points sum to 55 and count as 45. With primary also at 45 and the bonus of 10 on
    // top, the total is 100.
    PlayerScore withBonus = sideWith({15, 15, 15, 15}, {15, 15, 15, 10});
    withBonus.bonusPoints = 10;
    PlayerScore overridden = sideWith({15, 15, 15, 15});
    // An override of 0 is a real value and not the same as an unset one, so the total becomes 0
    // although the rounds hold 60.
    overridden.finalScoreOverride = 0;
    // In the end-of-battle case the rounds hold 30 and the end of battle 5. Round 4 may still take
    // 45 - 35 = 10, or 45 - 30 = 15 when the end-of-battle points can give way, and the end of
    // battle itself may go up to 15.
    const std::vector<Case> cases = {
        {"60 primary capped", sideWith({15, 15, 15, 15}), 60, 45, 45, true, 5, 0, 0, 0},
        {"end-of-battle room", sideWith({10, 10, 10, 0}, {}, 5), 35, 35, 35, false, 4, 10, 15, 15},
        {"empty game", sideWith({}), 0, 0, 0, false, 1, 15, 45, 45},
        {"bonus added after caps", withBonus, 60, 45, 100, true, 1, 0, 0, 0},
        {"override 0 wins, cap still shown", overridden, 60, 45, 0, true, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.side.primaryTotal(), c.primaryTotal);
        EXPECT_EQ(c.side.cappedPrimaryTotal(), c.cappedPrimary);
        EXPECT_EQ(c.side.totalScore(), c.total);
        EXPECT_EQ(c.side.isCapped(), c.capped);
        EXPECT_EQ(c.side.maxPrimaryFor(c.round), c.maxPrimary);
        EXPECT_EQ(c.side.primaryRoomWithEndOfBattle(c.round), c.roomWithEnd);
        EXPECT_EQ(c.side.maxEndOfBattlePrimary(), c.maxEnd);
    }
}

TEST(ScoreArithmetic, SecondaryLimitsPerApproach) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> secondary;
        SecondaryApproach approach;
        std::optional<std::int64_t> cardVp;
        RoundScores cardScores;
        // add is how much more the card may score in the round; set is the highest value its entry
        // for that round may take, so it includes what the card already has there.
        std::int64_t round, add, set;
    };
    // The rounds 10, 10, 14, 10 sum to 44, one short of 45, and round 3 is also one short of 15. A
    // fixed card stops at 20 points, so 18 leaves 2. In the last case the side is at 50: nothing
    // may be added, yet the card may keep its 4.
    const std::vector<Case> cases = {
        {"game room 1, tactical", {10, 10, 14, 10}, SecondaryApproach::tactical, 18, {}, 3, 1, 1},
        {"game room 1, fixed", {10, 10, 14, 10}, SecondaryApproach::fixed, 18, {}, 3, 1, 1},
        {"fixed card room 2", {10, 10, 0}, SecondaryApproach::fixed, 18, {}, 3, 2, 2},
        {"tactical ignores the card cap", {10, 10, 0}, SecondaryApproach::tactical, 18, {}, 3, 15, 15},
        {"above the game cap", {15, 15, 15, 5}, SecondaryApproach::tactical, 4, {{4, 4}}, 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerScore s = sideWith({}, c.secondary);
        s.approach = c.approach;
        SecondaryCardEntry card{.missionId = "m", .scoredVp = c.cardVp, .roundScores = c.cardScores};
        EXPECT_EQ(s.maxSecondaryAddFor(card, c.round), c.add);
        EXPECT_EQ(s.maxSecondarySetFor(card, c.round), c.set);
    }
}

TEST(ScoreArithmetic, ScoreForRoundReadsOlderCards) {
    // Without per-round scores, the points are taken to belong to the round the card was resolved
    // in.
    SecondaryCardEntry old{.missionId = "m", .roundResolved = 2, .scoredVp = 6};
    EXPECT_EQ(old.scoreForRound(2), 6);
    EXPECT_EQ(old.scoreForRound(3), std::nullopt);
    SecondaryCardEntry perRound = old;
    // Once any per-round score exists, the resolved round and the card total are no longer
    // consulted, so round 2 has no score.
    perRound.roundScores = {{3, 4}};
    EXPECT_EQ(perRound.scoreForRound(2), std::nullopt);
    EXPECT_EQ(perRound.scoreForRound(3), 4);
}

TEST(ScoreArithmetic, CommandPointsRoundsCardsAndLabels) {
    PlayerScore s = PlayerScore::fresh({.label = "S"});
    s.rounds[0].cpAuto = 2;
    s.rounds[1].cpAuto = 1;
    s.rounds[0].cpSpent = 5;
    // 3 gained less 5 spent would be -2, but the balance stops at 0 while both totals keep their
    // real values.
    EXPECT_EQ(s.cp(), 0);
    EXPECT_EQ(s.cpGainedTotal(), 3);
    EXPECT_EQ(s.cpSpentTotal(), 5);
    // Asking for a missing round yields a blank row with that number and must not add it to the
    // side, as the size check confirms.
    EXPECT_EQ(s.roundFor(6), (BattleRoundRow{.round = 6}));
    EXPECT_EQ(s.rounds.size(), 5u);

    s.approachPending = false;
    s.approach = SecondaryApproach::fixed;
    EXPECT_FALSE(s.secondariesReady());
    s.secondaries = {{.missionId = "a", .status = SecondaryCardStatus::recycled}, {.missionId = "b", .status = SecondaryCardStatus::scored},
                     {.missionId = "c", .status = SecondaryCardStatus::discarded}, {.missionId = "d", .status = SecondaryCardStatus::retired}};
    EXPECT_FALSE(s.secondariesReady());
    EXPECT_EQ(s.discardPile().size(), 2u);
    // A card without an explicit status is in hand. It is the one that makes the secondaries
    // ready; the four cards above were not enough.
    s.secondaries.push_back({.missionId = "e"});
    EXPECT_TRUE(s.secondariesReady());
    EXPECT_EQ(s.hand().size(), 1u);

    PlayerScore f;
    f.faction = "Ironclad";
    f.detachments = {"First", "Second"};
    EXPECT_EQ(f.factionKey(), "fac:Ironclad::First|Second::");
    // With all parts empty only the prefix and the two double-colon separators remain, giving five
    // colons in a row.
    EXPECT_EQ(PlayerScore{}.factionKey(), "fac:::::");

    GameScoreState g;
    g.currentRound = 3;
    g.bottomOfRound = true;
    EXPECT_EQ(g.turnLabel(), "Bottom of Round 3");
    EXPECT_EQ(GameScoreState::turnKey(1, false), "1-t");
    EXPECT_EQ(GameScoreState::turnKey(3, true), "3-b");
    EXPECT_EQ(cappedScoreLabel(52, 45), "45*");
    // The star appears only when points were lost to the cap, so 46 gets it and exactly 45 does
    // not.
    EXPECT_EQ(cappedScoreLabel(46, 45), "45*");
    EXPECT_EQ(cappedScoreLabel(45, 45), "45");
    EXPECT_EQ(cappedScoreLabel(30, 45), "30");
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// A peer's or a damaged file's side with numbers no game reaches: the totals stay ordered and
// inside 64 bits (a wrapped sum would show a negative or tiny total).
TEST(ScoreArithmetic, PeerNumbersBeyondAnyGameStayInRange) {
    // The value is pasted in as raw text, so the JSON can carry numbers that no std::int64_t could
    // hold.
    const auto rows = [](const char* key, const char* value) {
        std::string out = "[";
        for (int r = 1; r <= 5; ++r) out += std::string(r > 1 ? "," : "") + "{\"round\":" + std::to_string(r) + ",\"" + key + "\":" + value + "}";
        return out + "]";
    };
    // Each number is clamped to this size on reading, before any sum. Five rounds plus the end of
    // battle then reach at most 6 * 2^53, far inside 64 bits.
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    struct Case {
        const char* what;
        std::string json;
        std::int64_t primaryTotal, cappedPrimary, total, cp;
    };
    // Caps still apply after the clamp, so huge primary scores count as 45. Overrides and bonuses
    // are not capped that way: the bonus case gives 45 from five rounds of 9, plus 2^53.
    const Case cases[] = {
        {"huge primary in every round", "{\"rounds\":" + rows("primary", "9223372036854775807") + "}", 5 * limit, 45, 45, 0},
        {"unsigned past int64", "{\"rounds\":" + rows("primary", "18446744073709551615") + "}", 5 * limit, 45, 45, 0},
        {"huge end-of-battle on top", "{\"endOfBattlePrimary\":9223372036854775807,\"rounds\":" + rows("primary", "9223372036854775807") + "}",
         6 * limit, 45, 45, 0},
        {"override far past a double's range", "{\"finalScoreOverride\":1e300}", 0, 0, limit, 0},
        {"negative override far past range", "{\"finalScoreOverride\":-1e300}", 0, 0, -limit, 0},
        {"huge bonus", "{\"bonusPoints\":1e300,\"rounds\":" + rows("primary", "9") + "}", 45, 45, 45 + limit, 0},
        {"command points gained and spent beyond range", "{\"rounds\":" + rows("cpExtra", "9223372036854775807") + "}", 0, 0, 0, 5 * limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayerScore side = PlayerScore::fromJson(nlohmann::ordered_json::parse(c.json));
        EXPECT_EQ(side.primaryTotal(), c.primaryTotal);
        EXPECT_EQ(side.cappedPrimaryTotal(), c.cappedPrimary);
        EXPECT_EQ(side.totalScore(), c.total);
        EXPECT_EQ(side.cp(), c.cp);
        // The room left must never turn negative or exceed a round's 15, even when the total is
        // far above the cap.
        for (std::int64_t r = 1; r <= 5; ++r) {
            EXPECT_GE(side.maxPrimaryFor(r), 0);
            EXPECT_LE(side.maxPrimaryFor(r), 15);
        }
    }
}

}  // namespace
}  // namespace tallyhorn
