#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// What the secondary deck needs of the reference's secondary-mission table: each mission's id,
// name, fixed flag and the scoring rows of its objectives. The reference data fills it (one
// adapter from its own records); tests build small tables by hand.
struct DeckScoringRow {
    std::string scoringType = "standard";       // "fixed", "tactical", "standard" or another
    std::optional<std::int64_t> victoryPointsCap;
};

struct DeckObjective {
    std::vector<DeckScoringRow> scoring;        // in row order
};

struct DeckMission {
    std::string id;
    std::string name;
    bool isFixedSecondary = false;
    std::vector<DeckObjective> objectives;
};

struct DeckMissionTable {
    std::vector<DeckMission> missions;          // in reference order

    // The missions the tactical deck deals: every mission not flagged fixed, and a flagged one
    // only when an objective has a "tactical" or "standard" scoring row.
    std::vector<DeckMission> tacticalDeckMissions() const;
    const DeckMission* missionWithId(const std::string& id) const;
};

}  // namespace tallyhorn
