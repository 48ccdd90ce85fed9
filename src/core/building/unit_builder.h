#pragma once

#include <functional>

#include "core/gamedata/selection_entry.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// Turns a catalogue entry (as resolved by the caller; a linked entry carries its link id in
// `entryLinkid`) into a new top-level selection of the force, filled with its required and
// default children or with its saved unit default, and claims the Warlord. The callback runs
// once, after the selection is in the force. Returns the new selection. The caller runs the
// update passes afterwards.
Selection& addSelectionFromEntry(Force& force, const SelectionEntry& entry,
                                 const std::function<void()>& onAdded = {});

}  // namespace tallyhorn
