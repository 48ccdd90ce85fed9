#pragma once

#include <functional>

#include "core/gamedata/selection_entry.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesHost;

// Turns a catalogue entry (as resolved by the caller; a linked entry carries its link id in
// `entryLinkid`) into a new top-level selection of the force, filled with its required and
// default children or with its saved unit default, and claims the Warlord. The callback runs
// once, after the selection is in the force. Returns the new selection. The caller runs the
// update passes afterwards. The unit is built from the host's game data, which sees it as the
// selected selection while it is built.
Selection& addSelectionFromEntry(RulesHost& host, Force& force, const SelectionEntry& entry,
                                 const std::function<void()>& onAdded = {});

}  // namespace tallyhorn
