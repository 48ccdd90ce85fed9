/*
 * Checks the edits that correct a score after the fact, each of which takes a side and returns a
 * changed copy. A secondary card keeps its own points per round while the side keeps a total per
 * round, so an edit must change both by the same amount, and the tests compare card and rounds
 * together. Edits that find no matching card or round must return the side unchanged.
 */
#include "core/games/score_edit_mutations.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using M = ScoreEditMutations;

// The card under test sits at index 1 behind an unrelated one, so an edit that picks the first
// card by mistake shows up.
PlayerScore sideWithCard(SecondaryCardEntry card, std::vector<std::int64_t> secondary) {
    PlayerScore s = PlayerScore::fresh({.label = "S"});
    for (std::size_t i = 0; i < secondary.size(); ++i) s.rounds[i].secondary = secondary[i];
    s.secondaries = {SecondaryCardEntry{.missionId = "other", .roundDrawn = 1}, std::move(card)};
    return s;
}

std::vector<std::int64_t> secondaries(const PlayerScore& s) {
    std::vector<std::int64_t> out;
    for (const auto& r : s.rounds) out.push_back(r.secondary);
    return out;
}

TEST(ScoreEditMutations, SecondaryEditsKeepCardAndRoundsInStep) {
    // Scored in two rounds, 2 + 4 = 6. Recovering it takes back just the points of round 3,
    // leaving 2 points and round 1 as the resolved round.
    const SecondaryCardEntry scored{.missionId = "m", .roundDrawn = 1, .roundResolved = 3, .status = SecondaryCardStatus::scored,
                                    .scoredVp = 6, .roundScores = {{1, 2}, {3, 4}}};
    const SecondaryCardEntry two{.missionId = "m", .roundDrawn = 1, .scoredVp = 3, .roundScores = {{2, 3}}};
    // Has a total but no per-round scores. Moving it must take the 4 points from round 2 and write
    // them out as a round 3 entry.
    const SecondaryCardEntry old{.missionId = "m", .roundDrawn = 1, .roundResolved = 2, .status = SecondaryCardStatus::scored, .scoredVp = 4};
    struct Case {
        const char* what;
        SecondaryCardEntry card;
        std::vector<std::int64_t> rounds;
        std::function<PlayerScore(const PlayerScore&, const SecondaryCardEntry&)> edit;
        SecondaryCardEntry expectedCard;
        std::vector<std::int64_t> expectedRounds;
    };
    // The side changes by the difference on the card and stops at 0. Setting 3 points to 0 turns a
    // round of 5 into 2, but a round of 2 into 0, not -1. Moving 3 points out of a round that
    // holds 1 likewise leaves 0 there and adds the full 3 to the target round.
    const std::vector<Case> cases = {
        {"vp 0 clears the round", two, {0, 2}, [](auto& s, auto& c) { return M::editScoredSecondary(s, c, 2, 0); },
         {.missionId = "m", .roundDrawn = 1, .scoredVp = 0}, {0, 0, 0, 0, 0}},
        {"negative vp counts as 0", two, {0, 5}, [](auto& s, auto& c) { return M::editScoredSecondary(s, c, 2, -4); },
         {.missionId = "m", .roundDrawn = 1, .scoredVp = 0}, {0, 2, 0, 0, 0}},
        {"raise in another round", two, {0, 3}, [](auto& s, auto& c) { return M::editScoredSecondary(s, c, 4, 2); },
         {.missionId = "m", .roundDrawn = 1, .scoredVp = 5, .roundScores = {{2, 3}, {4, 2}}}, {0, 3, 0, 2, 0}},
        {"mark scored with unchanged points", two, {0, 3}, [](auto& s, auto& c) { return M::setSecondaryScore(s, c, 2, 3, true); },
         {.missionId = "m", .roundDrawn = 1, .roundResolved = 2, .status = SecondaryCardStatus::scored, .scoredVp = 3,
          .roundScores = {{2, 3}}},
         {0, 3, 0, 0, 0}},
        {"return the only round gives a fresh card", two, {0, 3}, [](auto& s, auto& c) { return M::returnScoredSecondary(s, c, 2); },
         {.missionId = "m", .roundDrawn = 1}, {0, 0, 0, 0, 0}},
        {"recover a scored card", scored, {2, 0, 4}, [](auto& s, auto& c) { return M::recoverScoredSecondary(s, c); },
         {.missionId = "m", .roundDrawn = 1, .roundResolved = 1, .status = SecondaryCardStatus::inHand, .scoredVp = 2,
          .roundScores = {{1, 2}}},
         {2, 0, 0, 0, 0}},
        {"move a round's points", two, {0, 1}, [](auto& s, auto& c) { return M::moveSecondaryScoreRound(s, c, 2, 3); },
         {.missionId = "m", .roundDrawn = 1, .roundResolved = 3, .scoredVp = 3, .roundScores = {{3, 3}}}, {0, 0, 3, 0, 0}},
        {"move an older card", old, {0, 4}, [](auto& s, auto& c) { return M::moveSecondaryScoreRound(s, c, 2, 3); },
         {.missionId = "m", .roundDrawn = 1, .roundResolved = 3, .status = SecondaryCardStatus::scored, .scoredVp = 4,
          .roundScores = {{3, 4}}},
         {0, 0, 4, 0, 0}},
        {"move from a round without points", two, {0, 3}, [](auto& s, auto& c) { return M::moveSecondaryScoreRound(s, c, 1, 3); }, two,
         {0, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayerScore s = sideWithCard(c.card, c.rounds);
        // The card passed in is the very element of the side, which is how the edit finds it; the
        // original side stays as it was.
        const PlayerScore out = c.edit(s, s.secondaries[1]);
        ASSERT_EQ(out.secondaries.size(), 2u);
        EXPECT_EQ(out.secondaries[1], c.expectedCard);
        EXPECT_EQ(out.secondaries[0], s.secondaries[0]);
        EXPECT_EQ(secondaries(out), c.expectedRounds);
    }
}

TEST(ScoreEditMutations, ACardNotOnTheSideChangesNothing) {
    const SecondaryCardEntry card{.missionId = "m", .roundDrawn = 1, .scoredVp = 3, .roundScores = {{2, 3}}};
    const PlayerScore s = sideWithCard(card, {0, 3});
    // Carries the same points as the real card but another mission, so a match by points alone
    // would wrongly change the side.
    const SecondaryCardEntry stranger{.missionId = "nope", .roundDrawn = 1, .scoredVp = 3, .roundScores = {{2, 3}}};
    EXPECT_EQ(M::editScoredSecondary(s, stranger, 2, 7), s);
    EXPECT_EQ(M::returnScoredSecondary(s, stranger, 2), s);
    EXPECT_EQ(M::setSecondaryScore(s, stranger, 2, 7, true), s);
    EXPECT_EQ(M::recoverScoredSecondary(s, stranger), s);
    EXPECT_EQ(M::moveSecondaryScoreRound(s, stranger, 2, 3), s);
    // Found by mission, status and round drawn when it is not the very element.
    const SecondaryCardEntry lookalike{.missionId = "m", .roundDrawn = 1};
    // The lookalike has no points at all and is still found, so points play no part in the match.
    EXPECT_EQ(M::indexOfCard(s.secondaries, lookalike), 1);
    EXPECT_EQ(M::indexOfCard(s.secondaries, stranger), -1);
}

TEST(ScoreEditMutations, RowEdits) {
    PlayerScore s = PlayerScore::fresh({.label = "S"});
    s.rounds[1].cpAuto = 2;
    s.rounds[1].cpExtra = 1;
    // The new gain replaces both parts: all 4 go to cpAuto and cpExtra becomes 0. Keeping the old
    // extra point would make the round total 5.
    const PlayerScore gained = M::setRoundCpGained(s, 2, 4);
    EXPECT_EQ(gained.rounds[1].cpAuto, 4);
    EXPECT_EQ(gained.rounds[1].cpExtra, 0);
    // Round 6 has no row, so the function is not applied and no row is created.
    EXPECT_EQ(M::withRound(s, 6, [](BattleRoundRow r) { r.primary = 9; return r; }), s);
    // Negative input is stored as 0 here and for the end-of-battle points below.
    EXPECT_EQ(M::setRoundPrimary(s, 3, -2).rounds[2].primary, 0);
    EXPECT_EQ(M::setRoundCpSpent(s, 3, 4).rounds[2].cpSpent, 4);
    EXPECT_EQ(M::setEndOfBattlePrimary(s, -1).endOfBattlePrimary, 0);
}

}  // namespace
}  // namespace tallyhorn
