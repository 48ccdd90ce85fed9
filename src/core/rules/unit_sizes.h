#pragma once

// What the data says of unit sizes: discrete size groups and the constraints modifiers change.

#include <string>
#include <vector>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class SharedEntryIndex;

// Whether a group of the entry (or of one of its direct child entries) is a unit-size choice.
bool hasDiscreteUnitSizeGroup(const SelectionEntry& entry);
// The ids of the constraints that modifiers of the selection's entry tree change, first seen first.
std::vector<std::string> collectSizeControlledConstraintIds(SharedEntryIndex& index, const Selection& selection);

}  // namespace tallyhorn
