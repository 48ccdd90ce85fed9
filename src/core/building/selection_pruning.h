#pragma once

#include "core/gamedata/selection_entry.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

class RulesEngine;
class UnitWrites;
struct Selection;

// Removal of the options that the data now hides (by a modifier, a hidden group, or a hidden
// entry on the link path) from below a top-level selection.
class SelectionPruning {
public:
    // Removes the hidden descendants of the top-level selection in place (never the selection
    // itself) and tells whether any was removed; the engine judges what is hidden. `writes`, when
    // given, hears of the selection before the first removal.
    static bool assessHidden(RulesEngine& engine, Selection& topLevelSelection,
                             const SharedList<SelectionEntryGroup>& sharedGroups, UnitWrites* writes = nullptr);
    // Lets go of the shared groups indexed by the last call (the index keeps them alive, and
    // with them much of the catalogue they came from); the next call indexes again.
    static void forgetIndexedGroups();
};

}  // namespace tallyhorn
