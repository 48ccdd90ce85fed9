#pragma once

// The placeholders that stand in for what a lookup of the rules engine did not find: callers test
// their empty id instead of a null.

#include <string>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// The hidden placeholder entry of failed entry lookups (a fresh object).
SelectionEntry defaultEntry();
// A hidden placeholder group with the name and no entries (a fresh object).
SelectionEntryGroup placeholderGroup(std::string name);
// The empty placeholder selection (empty id, number 0) that stands in for a missing one.
const Selection& emptySelection();

}  // namespace tallyhorn
