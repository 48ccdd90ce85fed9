#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/cost_limit.h"

namespace tallyhorn {

class ArmyList;
struct GameSystem;

// The points limit that a roster stores in its cost limits, for game systems whose profile takes
// the limit from the game data (Drumvale). Only cost limits and cost types named "pts" count.
struct PointsLimit {
    // The first "pts" limit whose trimmed value reads as a number above 0, rounded half away
    // from zero; nothing when the game system does not take its limit from the game data.
    static std::optional<std::int64_t> fromCostLimits(std::string_view gameSystemId,
                                                      const std::vector<CostLimit>& costLimits);
    static std::optional<std::int64_t> storedOn(const ArmyList& list);
    // The list's points limit as its game profile takes it: the number in the name of the chosen
    // battle size ("Strike Force (2000 Point limit)"), the stored limit, or none.
    static std::optional<std::int64_t> forList(const ArmyList& list);
    // The cost limits a new list of the game system starts with: one for the first "pts" cost
    // type with a default limit, else none.
    static std::vector<CostLimit> rosterLimitsFor(std::string_view gameSystemId, const GameSystem* gameSystem);
    // Brings the stored limit in line with the game system's default; true when it changed the
    // list's cost limits.
    static bool syncRosterLimits(ArmyList& list, const GameSystem* gameSystem);
    // "<points> pts", or "<points> / <limit> pts"; another unit in place of "pts" when given.
    static std::string label(std::int64_t points, std::optional<std::int64_t> limit, std::string_view unit = "pts");
};

}  // namespace tallyhorn
