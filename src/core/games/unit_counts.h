#pragma once

#include <vector>

#include "core/games/game_score_state.h"

namespace tallyhorn {

class ArmyList;

// The units of a list by trimmed name with how many of each it holds, in first-met order: the
// top-level selections of every force, without those whose categories are all "Configuration"
// or "Order of Battle". Empty without a list.
std::vector<UnitCount> snapshotUnitCounts(const ArmyList* list);

}  // namespace tallyhorn
