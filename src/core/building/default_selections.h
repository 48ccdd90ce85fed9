#pragma once

#include <cstdint>
#include <string>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesHost;

// The named arguments of addDefaultSelectionsInGroup.
struct DefaultFillOptions {
    bool minFillOnly = false;                  // only reach minimums
    std::string parentGroupId;                 // "::"-joined ids of the enclosing groups
    std::int64_t parentNumber = 1;             // the receiver's number; per-parent counts scale by it
    const SelectionEntry* topLevelSelectionEntry = nullptr; // the entry the receiver was made from
    // What the enclosing groups still have room for (99: no limit): a nested group's defaults
    // count towards every group around it, so none may take past what those allow.
    std::int64_t enclosingRoom = 99;
};

// Fills one option group of the receiver with the selections the game data asks for without the
// user choosing them, then the groups nested in it. The Warhammer 40,000 path runs its phases
// when the default heuristics apply; other game systems take the short generic path.
void addDefaultSelectionsInGroup(RulesHost& host, Selection& receiver, const SelectionEntryGroup& group,
                                 const Selection& topLevelSelection, const DefaultFillOptions& options = {});

}  // namespace tallyhorn
