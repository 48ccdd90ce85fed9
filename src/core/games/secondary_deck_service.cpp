/*
 * Deals one side's tactical secondaries: the table yields the missions that belong in the deck,
 * those the side still holds are struck out, and one of the rest becomes a new card. Nothing is
 * kept between calls and the score is only read, so the caller must add a drawn card to the side's
 * list before the next draw, or the same mission can come up twice.
 */
#include "core/games/secondary_deck_service.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace tallyhorn {

std::vector<DeckMission> DeckMissionTable::tacticalDeckMissions() const {
    std::vector<DeckMission> out;
    for (const auto& m : missions) {
        // A fixed secondary is still dealt when one of its rows is tactical or standard; a mission
        // that is not fixed is dealt even without rows.
        bool dealt = !m.isFixedSecondary;
        for (const auto& o : m.objectives)
            for (const auto& row : o.scoring)
                if (row.scoringType == "tactical" || row.scoringType == "standard") dealt = true;
        if (dealt) out.push_back(m);
    }
    return out;
}

const DeckMission* DeckMissionTable::missionWithId(const std::string& id) const {
    for (const auto& m : missions)
        if (m.id == id) return &m;
    return nullptr;
}

std::vector<DeckMission> SecondaryDeckService::drawableCandidates(const DeckMissionTable& table, const PlayerScore& score) {
    std::unordered_set<std::string> held;
    for (const auto& c : score.secondaries)
        if (c.status != SecondaryCardStatus::recycled) held.insert(c.missionId);
    std::vector<DeckMission> out;
    for (auto& m : table.tacticalDeckMissions())
        if (!held.contains(m.id)) out.push_back(std::move(m));
    return out;
}

std::optional<SecondaryCardEntry> SecondaryDeckService::drawRandom(const DeckMissionTable& table, const PlayerScore& score,
                                                                   std::int64_t round, const IndexPicker& pick) {
    const auto candidates = drawableCandidates(table, score);
    if (candidates.empty()) return std::nullopt;
    std::size_t index = 0;
    if (pick) {
        // An answer past the end is held to the last candidate: 7 out of 3 gives index 2. The
        // empty check above keeps size() - 1 from wrapping.
        index = std::min(pick(candidates.size()), candidates.size() - 1);
    } else {
        std::mt19937 engine(std::random_device{}());
        index = std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(engine);
    }
    SecondaryCardEntry card;
    card.missionId = candidates[index].id;
    card.name = candidates[index].name;
    card.roundDrawn = round;
    return card;
}

std::optional<std::int64_t> SecondaryDeckService::capForCard(const DeckMission& mission, SecondaryApproach approach) {
    const std::string wanted = approach == SecondaryApproach::fixed ? "fixed" : "tactical";
    std::optional<std::int64_t> best;
    for (const auto& o : mission.objectives) {
        const bool hasWanted = std::any_of(o.scoring.begin(), o.scoring.end(), [&](const auto& r) { return r.scoringType == wanted; });
        // The choice is made per objective. For tactical, an objective with a tactical cap of 5
        // and a standard cap of 8 offers 5; another with only a standard cap of 6 offers 6, so the
        // result is 6.
        const std::string type = hasWanted ? wanted : "standard";
        for (const auto& r : o.scoring)
            if (r.scoringType == type && r.victoryPointsCap && (!best || *r.victoryPointsCap > *best)) best = r.victoryPointsCap;
    }
    return best;
}

}  // namespace tallyhorn
