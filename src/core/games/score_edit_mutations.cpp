/*
 * Edits a side's score by returning changed copies; the score passed in stays as it was. Secondary
 * points are kept in three places that must move together: the card's roundScores, its scoredVp
 * and the secondary sum of the round's row. The card edits therefore replace the card through
 * replaceCard and then adjust the row by the same difference. They look the card up in the
 * unchanged input, where indexOfCard can still match it by address.
 */
#include "core/games/score_edit_mutations.h"

#include <algorithm>

namespace tallyhorn {
namespace {

RoundScores without(const RoundScores& scores, std::int64_t round) {
    RoundScores out;
    for (const auto& e : scores)
        if (e.first != round) out.push_back(e);
    return out;
}

// Overwrites the points of a round that has an entry, so a caller that wants a sum must add before
// the call.
void put(RoundScores& scores, std::int64_t round, std::int64_t points) {
    for (auto& e : scores)
        if (e.first == round) {
            e.second = points;
            return;
        }
    scores.emplace_back(round, points);
}

// Compares round numbers, as put() appends and the list need not be in round order; empty when
// there are no entries.
std::optional<std::int64_t> highestRound(const RoundScores& scores) {
    std::optional<std::int64_t> best;
    for (const auto& e : scores)
        if (!best || e.first > *best) best = e.first;
    return best;
}

// A card taken back to the state it was drawn in.
SecondaryCardEntry freshCard(const SecondaryCardEntry& card) {
    // Points, round scores and resolution are not copied and fall back to the type's defaults.
    SecondaryCardEntry c;
    c.missionId = card.missionId;
    c.name = card.name;
    c.roundDrawn = card.roundDrawn;
    return c;
}

// The floor stops a negative delta from taking the round below 0: 3 with -5 gives 0.
PlayerScore addSecondary(const PlayerScore& score, std::int64_t round, std::int64_t delta) {
    return ScoreEditMutations::withRound(score, round, [delta](BattleRoundRow r) {
        r.secondary = std::max<std::int64_t>(0, r.secondary + delta);
        return r;
    });
}

}  // namespace

// Adds no row: for a round without one the copy equals the input.
PlayerScore ScoreEditMutations::withRound(const PlayerScore& score, std::int64_t round, const RowChange& change) {
    PlayerScore out = score;
    for (auto& row : out.rounds)
        if (row.round == round) row = change(row);
    return out;
}

PlayerScore ScoreEditMutations::setRoundPrimary(const PlayerScore& score, std::int64_t round, std::int64_t value) {
    return withRound(score, round, [value](BattleRoundRow r) {
        r.primary = std::max<std::int64_t>(0, value);
        return r;
    });
}

PlayerScore ScoreEditMutations::setRoundCpSpent(const PlayerScore& score, std::int64_t round, std::int64_t value) {
    return withRound(score, round, [value](BattleRoundRow r) {
        r.cpSpent = std::max<std::int64_t>(0, value);
        return r;
    });
}

PlayerScore ScoreEditMutations::setRoundCpGained(const PlayerScore& score, std::int64_t round, std::int64_t value) {
    return withRound(score, round, [value](BattleRoundRow r) {
        r.cpAuto = std::max<std::int64_t>(0, value);
        // The edited figure is the whole gain, and cpGainedTotal adds both fields, so an extra
        // part left here would count on top of it.
        r.cpExtra = 0;
        return r;
    });
}

PlayerScore ScoreEditMutations::setEndOfBattlePrimary(const PlayerScore& score, std::int64_t value) {
    PlayerScore out = score;
    out.endOfBattlePrimary = std::max<std::int64_t>(0, value);
    return out;
}

// The address comes first because two cards can agree in mission, status and draw round; the
// fields serve for a copy of a card, such as one from hand(). -1 means no match.
int ScoreEditMutations::indexOfCard(const std::vector<SecondaryCardEntry>& cards, const SecondaryCardEntry& card) {
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (&cards[i] == &card) return static_cast<int>(i);
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].missionId == card.missionId && cards[i].status == card.status && cards[i].roundDrawn == card.roundDrawn)
            return static_cast<int>(i);
    return -1;
}

// The new card takes the old one's position, so an index found before the call still fits
// afterwards.
std::vector<SecondaryCardEntry> ScoreEditMutations::replaceCard(const std::vector<SecondaryCardEntry>& cards,
                                                                const SecondaryCardEntry& oldCard, SecondaryCardEntry newCard) {
    const int i = indexOfCard(cards, oldCard);
    if (i < 0) return cards;
    std::vector<SecondaryCardEntry> out = cards;
    out[static_cast<std::size_t>(i)] = std::move(newCard);
    return out;
}

std::optional<std::int64_t> ScoreEditMutations::latestScoredRound(const SecondaryCardEntry& card) {
    return highestRound(card.roundScores);
}

PlayerScore ScoreEditMutations::editScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card,
                                                    std::int64_t round, std::int64_t vp) {
    // A card that is not on this side would otherwise still move the round's points.
    if (indexOfCard(score.secondaries, card) < 0) return score;
    const std::int64_t cur = card.scoreForRound(round).value_or(0);
    const std::int64_t next = std::max<std::int64_t>(0, vp);
    const std::int64_t delta = next - cur;
    if (next == cur) return score;
    RoundScores scores = card.roundScores;
    // Zero or less drops the entry rather than storing 0, so highestRound no longer sees the round
    // as scored.
    if (vp < 1)
        scores = without(scores, round);
    else
        put(scores, round, next);
    SecondaryCardEntry replacement = card;
    // Card and row move by the difference, not by the new value: a card at 8 with 5 in this round,
    // set to 3, has delta -2 and ends at 6, and a row of 12 ends at 10.
    replacement.scoredVp = std::max<std::int64_t>(0, card.scoredVp.value_or(0) + delta);
    replacement.roundScores = std::move(scores);
    PlayerScore out = score;
    out.secondaries = replaceCard(score.secondaries, card, std::move(replacement));
    return addSecondary(out, round, delta);
}

PlayerScore ScoreEditMutations::setSecondaryScore(const PlayerScore& score, const SecondaryCardEntry& card,
                                                  std::int64_t round, std::int64_t vp, bool markScored) {
    const int i = indexOfCard(score.secondaries, card);
    if (i < 0) return score;
    PlayerScore out = editScoredSecondary(score, card, round, vp);
    // Applies even when the points did not change; i is still right because the edit replaced the
    // card in place.
    if (markScored) {
        auto& c = out.secondaries[static_cast<std::size_t>(i)];
        c.status = SecondaryCardStatus::scored;
        c.roundResolved = round;
    }
    return out;
}

PlayerScore ScoreEditMutations::returnScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card,
                                                      std::int64_t round) {
    if (indexOfCard(score.secondaries, card) < 0) return score;
    const std::int64_t pts = card.scoreForRound(round).value_or(0);
    RoundScores scores = without(card.roundScores, round);
    SecondaryCardEntry replacement;
    // With no points left in other rounds the card starts over as drawn. Otherwise it keeps those
    // points, and its resolved round becomes the highest one remaining.
    if (scores.empty()) {
        replacement = freshCard(card);
    } else {
        replacement = card;
        replacement.scoredVp = std::max<std::int64_t>(0, card.scoredVp.value_or(0) - pts);
        replacement.roundResolved = highestRound(scores);
        replacement.roundScores = std::move(scores);
    }
    PlayerScore out = score;
    out.secondaries = replaceCard(score.secondaries, card, std::move(replacement));
    return addSecondary(out, round, -pts);
}

PlayerScore ScoreEditMutations::recoverScoredSecondary(const PlayerScore& score, const SecondaryCardEntry& card) {
    const int i = indexOfCard(score.secondaries, card);
    if (card.status != SecondaryCardStatus::scored || i < 0) return score;
    // The resolved round is preferred; without it the highest round with points is used. With
    // neither, only the status changes.
    const std::optional<std::int64_t> round = card.roundResolved ? card.roundResolved : latestScoredRound(card);
    PlayerScore out = round ? returnScoredSecondary(score, card, *round) : score;
    auto& now = out.secondaries[static_cast<std::size_t>(i)];
    if (now.status != SecondaryCardStatus::inHand) now.status = SecondaryCardStatus::inHand;
    return out;
}

PlayerScore ScoreEditMutations::moveSecondaryScoreRound(const PlayerScore& score, const SecondaryCardEntry& card,
                                                        std::int64_t fromRound, std::int64_t toRound) {
    if (fromRound == toRound) return score;
    const int i = indexOfCard(score.secondaries, card);
    if (i < 0) return score;
    const SecondaryCardEntry& found = score.secondaries[static_cast<std::size_t>(i)];
    const std::int64_t pts = found.scoreForRound(fromRound).value_or(0);
    if (pts <= 0) return score;
    RoundScores scores = without(found.roundScores, fromRound);
    std::int64_t existing = 0;
    for (const auto& e : scores)
        if (e.first == toRound) existing = e.second;
    // Points already in the target round are added to: 5 moved from round 2 onto 4 in round 3 make
    // 9. scoredVp stays, as the card's sum is the same.
    put(scores, toRound, existing + pts);
    SecondaryCardEntry replacement = found;
    replacement.roundResolved = highestRound(scores);
    replacement.roundScores = std::move(scores);
    PlayerScore out = score;
    out.secondaries = replaceCard(score.secondaries, found, std::move(replacement));
    out = addSecondary(out, fromRound, -pts);
    return withRound(out, toRound, [pts](BattleRoundRow r) {
        r.secondary += pts;
        return r;
    });
}

}  // namespace tallyhorn
