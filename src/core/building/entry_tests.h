#pragma once

// Small tests on catalogue entries that the building operations use to choose and refuse
// default selections.

#include <string_view>

#include "core/gamedata/constraint.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

// A cost named "Enhancements" above 0 on the entry or any child entry, recursively.
bool entryIsEnhancement(const SelectionEntry& entry);
// The name, lower-cased, contains "enhancement" or "upgrade".
bool nameLooksLikeEnhancementOrUpgrade(std::string_view name);
// A cost named "pts" above 0 on the entry or any child entry, recursively.
bool entryHasPointsCost(const SelectionEntry& entry);
// A cost named "pts" above 0 among the entry's own costs.
bool hasOwnPointsCost(const SharedList<Cost>& costs);
// One of the entry's own modifiers has the field "error".
bool entryHasErrorModifier(const SelectionEntry& entry);
// No cost of any name above 0.
bool entryIsCostFree(const SelectionEntry& entry);
// The entry has associations and none of its own constraints is a required child.
bool entryIsOptionalAssociation(const SelectionEntry& entry);
// A "min" on "selections" above 0.
bool isRequiredChildConstraint(const Constraint& constraint);
bool hasRequiredChildConstraint(const SharedList<Constraint>& constraints);
// The name trimmed is "Override points limit" or "Override points limit?".
bool isSuppressedEntryName(std::string_view name);

}  // namespace tallyhorn
