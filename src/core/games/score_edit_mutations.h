#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/games/game_score_state.h"

namespace tallyhorn {

// Pure edits of one side's score that keep a card's per-round points and the rounds' secondary
// points in step. None applies a cap: callers bound values with the score's limits first. A card
// is found in the side's list by identity (an element of that very list) or else by mission id,
// status and round drawn; an edit of a card that is not there returns the score unchanged.
struct ScoreEditMutations {
    using RowChange = std::function<BattleRoundRow(const BattleRoundRow&)>;

    static PlayerScore withRound(const PlayerScore& score, std::int64_t round, const RowChange& change);
    static PlayerScore setRoundPrimary(const PlayerScore& score, std::int64_t round, std::int64_t value);
    static PlayerScore setRoundCpSpent(const PlayerScore& score, std::int64_t round, std::int64_t value);
    // Folds the round's extra point into cpAuto.
    static PlayerScore setRoundCpGained(const PlayerScore& score, std::int64_t round, std::int64_t value);
    static PlayerScore setEndOfBattlePrimary(const PlayerScore& score, std::int64_t value);

    static PlayerScore editScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card, std::int64_t round,
                                           std::int64_t vp);
    static PlayerScore setSecondaryScore(const PlayerScore& score, const SecondaryCardEntry& card, std::int64_t round,
                                         std::int64_t vp, bool markScored);
    static PlayerScore returnScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card, std::int64_t round);
    static PlayerScore recoverScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card);
    static PlayerScore moveSecondaryScoreRound(const PlayerScore& score, const SecondaryCardEntry& card,
                                               std::int64_t fromRound, std::int64_t toRound);

    // The list with the new card in the old card's place; the same list when the old is not found.
    static std::vector<SecondaryCardEntry> replaceCard(const std::vector<SecondaryCardEntry>& cards,
                                                       const SecondaryCardEntry& oldCard, SecondaryCardEntry newCard);
    static int indexOfCard(const std::vector<SecondaryCardEntry>& cards, const SecondaryCardEntry& card);
    static std::optional<std::int64_t> latestScoredRound(const SecondaryCardEntry& card);
};

}  // namespace tallyhorn
