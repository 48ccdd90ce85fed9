// The scoring rules derived from a side's rows and cards: caps of 45 per kind of victory points
// over the game, 15 per round, 20 per fixed mission, the bonus added after the caps, a final
// score entered by hand replacing it all, and command points never shown below 0.

#include <algorithm>

#include "core/games/game_score_state.h"
#include "core/util/outside_numbers.h"

namespace tallyhorn {
namespace {

constexpr std::int64_t gameCap = 45;
constexpr std::int64_t scoreArithmeticRoundLimit = 15;
constexpr std::int64_t fixedMissionCap = 20;

}  // namespace

// Raw sum with the end-of-battle points included; the room calculations below rely on this and
// subtract what they do not want counted.
std::int64_t PlayerScore::primaryTotal() const {
    // Rows come from peers and servers: the sum is held in range however many there are.
    std::int64_t sum = clampedOutsideInteger(endOfBattlePrimary);
    for (const auto& r : rounds) sum = boundedOutsideSum(sum, clampedOutsideInteger(r.primary));
    return sum;
}

std::int64_t PlayerScore::cappedPrimaryTotal() const { return std::min(primaryTotal(), gameCap); }

std::int64_t PlayerScore::secondaryTotal() const {
    std::int64_t sum = 0;
    for (const auto& r : rounds) sum = boundedOutsideSum(sum, clampedOutsideInteger(r.secondary));
    return sum;
}

std::int64_t PlayerScore::cappedSecondaryTotal() const { return std::min(secondaryTotal(), gameCap); }

// An override skips the caps and the bonus. Otherwise primary 50, secondary 30 and bonus 10 give
// 45 + 30 + 10 = 85.
std::int64_t PlayerScore::totalScore() const {
    if (finalScoreOverride) return clampedOutsideInteger(*finalScoreOverride);
    return boundedOutsideSum(boundedOutsideSum(cappedPrimaryTotal(), cappedSecondaryTotal()), clampedOutsideInteger(bonusPoints));
}

// Looks at the raw sums, since the capped ones cannot exceed 45; exactly 45 is not capped.
bool PlayerScore::isCapped() const { return primaryTotal() > gameCap || secondaryTotal() > gameCap; }

std::int64_t PlayerScore::cp() const { return std::max<std::int64_t>(0, cpGainedTotal() - cpSpentTotal()); }

std::int64_t PlayerScore::cpGainedTotal() const {
    std::int64_t sum = 0;
    for (const auto& r : rounds)
        sum = boundedOutsideSum(sum, boundedOutsideSum(clampedOutsideInteger(r.cpAuto), clampedOutsideInteger(r.cpExtra)));
    return sum;
}

std::int64_t PlayerScore::cpSpentTotal() const {
    std::int64_t sum = 0;
    for (const auto& r : rounds) sum = boundedOutsideSum(sum, clampedOutsideInteger(r.cpSpent));
    return sum;
}

// Returns a copy. A round without a row yields one with its number and the other fields at their
// defaults, so callers need no check.
BattleRoundRow PlayerScore::roundFor(std::int64_t round) const {
    for (const auto& r : rounds)
        if (r.round == round) return r;
    return BattleRoundRow{.round = round};
}

// Takes this round's present points out of the total, as a new value replaces them: total 40 with
// 8 here leaves 45 - 32 = 13, under the limit of 15.
std::int64_t PlayerScore::maxPrimaryFor(std::int64_t round) const {
    const std::int64_t room = gameCap - (primaryTotal() - roundFor(round).primary);
    return std::max<std::int64_t>(0, std::min(room, scoreArithmeticRoundLimit));
}

// Leaves out both this round and the end-of-battle points, and applies no round limit: total 40
// with 8 here and 5 at the end gives 45 - 27 = 18.
std::int64_t PlayerScore::primaryRoomWithEndOfBattle(std::int64_t round) const {
    return std::max<std::int64_t>(0, gameCap - (primaryTotal() - roundFor(round).primary - endOfBattlePrimary));
}

std::int64_t PlayerScore::maxEndOfBattlePrimary() const {
    return std::max<std::int64_t>(0, gameCap - (primaryTotal() - endOfBattlePrimary));
}

// Room for further points on top of those scored. With 10 in the round and 38 in the game, min(5,
// 7) gives 5; a fixed mission already at 17 lowers it to 3.
std::int64_t PlayerScore::maxSecondaryAddFor(const SecondaryCardEntry& card, std::int64_t round) const {
    std::int64_t room = std::min(scoreArithmeticRoundLimit - roundFor(round).secondary, gameCap - secondaryTotal());
    if (approach == SecondaryApproach::fixed) room = std::min(room, fixedMissionCap - card.scoredVp.value_or(0));
    return std::max<std::int64_t>(0, room);
}

// Setting replaces the card's own points in this round, so they are added back: room 3 with 4
// scored here allows 7.
std::int64_t PlayerScore::maxSecondarySetFor(const SecondaryCardEntry& card, std::int64_t round) const {
    return maxSecondaryAddFor(card, round) + card.scoreForRound(round).value_or(0);
}

// The entries are copies, so ScoreEditMutations::indexOfCard has to match them by their fields and
// not by address.
std::vector<SecondaryCardEntry> PlayerScore::hand() const {
    std::vector<SecondaryCardEntry> out;
    for (const auto& c : secondaries)
        if (c.status == SecondaryCardStatus::inHand) out.push_back(c);
    return out;
}

std::vector<SecondaryCardEntry> PlayerScore::discardPile() const {
    std::vector<SecondaryCardEntry> out;
    for (const auto& c : secondaries)
        if (c.status == SecondaryCardStatus::discarded || c.status == SecondaryCardStatus::scored) out.push_back(c);
    return out;
}

// Any approach but tactical needs a card in hand.
bool PlayerScore::secondariesReady() const {
    if (approachPending) return false;
    if (approach == SecondaryApproach::tactical) return true;
    return std::any_of(secondaries.begin(), secondaries.end(),
                       [](const auto& c) { return c.status == SecondaryCardStatus::inHand; });
}

// Absent parts stay empty but keep their separators. Detachment order counts: A|B and B|A give
// different keys.
std::string PlayerScore::factionKey() const {
    std::string joined;
    for (std::size_t i = 0; i < detachments.size(); ++i) {
        if (i) joined += '|';
        joined += detachments[i];
    }
    return "fac:" + faction.value_or("") + "::" + joined + "::" + disposition.value_or("");
}

std::string cappedScoreLabel(std::int64_t value, std::int64_t cap) {
    return value > cap ? std::to_string(cap) + "*" : std::to_string(value);
}

}  // namespace tallyhorn
