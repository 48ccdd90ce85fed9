#pragma once

#include <optional>
#include <vector>

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesEngine;

// What the unit editor asks about catalogue entries before the user picks them: whether an
// option is one of the unit's model-count choices, and what an option tile should show as its
// cost. Nothing here changes the list; display costs are computed on a throw-away selection.
class UnitSizeOptions {
public:
    // Whether the option belongs to the size group of the unit that the top-level selection
    // stands for. Missing ids, an unknown unit or a unit without a size group give false.
    static bool isUnitSizeOption(RulesEngine& engine, const SelectionEntry& option,
                                 const Selection& topLevelSelection);
    // The unit's group of model-count alternatives: its own groups (subgroups included) first,
    // then the groups of its direct child entries; nothing when none qualifies.
    static std::optional<SelectionEntryGroup> unitSizeOptionGroup(const SelectionEntry& unit);
    // The entry's costs after the modifiers of non-points cost types that hold for the entry on
    // its own. Points modifiers are left out on purpose: they depend on the list around it.
    static std::vector<Cost> effectiveEntryCostsForDisplay(RulesEngine& engine, const SelectionEntry& entry);
    // The entry's effective costs plus those of the children it must always bring along (their
    // mandatory minimums multiplied out, at most four levels down), one total per cost type in
    // first-met order.
    static std::vector<Cost> aggregateEntryCostsForDisplay(RulesEngine& engine, const SelectionEntry& entry,
                                                           const Selection& topLevelSelection);
};

}  // namespace tallyhorn
