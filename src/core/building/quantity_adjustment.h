#pragma once

#include <cstdint>

#include "core/gamedata/modifier.h"
#include "core/roster/selection.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

class SelectionCounter;

// The quantity lowered so that adding it does not by itself set off one of the owner's
// "add"/"error" modifiers, counting in the given list. May be 0 or negative.
std::int64_t applyErrorModifierAdjustment(SelectionCounter& counts, std::int64_t quantity,
                                          const SharedList<Modifier>& ownerModifiers, const SelectionList& countIn);

}  // namespace tallyhorn
