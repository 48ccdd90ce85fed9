#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/games/deck_mission_table.h"
#include "core/games/game_score_state.h"

namespace tallyhorn {

// The tactical deck of one side: which missions may still be drawn, a random draw, and a
// mission's points cap for an approach.
struct SecondaryDeckService {
    // Picks an index below the count; tests pass their own, the default draws uniformly from a
    // generator seeded by the platform.
    using IndexPicker = std::function<std::size_t(std::size_t count)>;

    // Deck missions whose id no card of the side holds in hand, scored, discarded or retired.
    static std::vector<DeckMission> drawableCandidates(const DeckMissionTable& table, const PlayerScore& score);
    // A new card in hand drawn in that round, or nothing when the deck is exhausted.
    static std::optional<SecondaryCardEntry> drawRandom(const DeckMissionTable& table, const PlayerScore& score,
                                                        std::int64_t round, const IndexPicker& pick = {});
    // The greatest capped row among each objective's rows for the approach ("standard" rows where
    // it has none of that type); nothing when no row taken has a cap.
    static std::optional<std::int64_t> capForCard(const DeckMission& mission, SecondaryApproach approach);
};

}  // namespace tallyhorn
