#pragma once

#include <string>
#include <vector>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesEngine;

// Brings the unit's model selections back within the limits that its size sets for exactly the
// given size-controlled constraints: out-of-range model groups are refilled (only when a size
// option has just been chosen), out-of-range model counts reset to their minimum.
void reconcileSizeModelGroups(RulesEngine& engine, Selection& unit, const SelectionEntry& unitEntry,
                              const std::vector<std::string>& sizeControlledConstraintIds, bool sizeSelectionChanged);

}  // namespace tallyhorn
