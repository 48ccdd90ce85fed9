#pragma once

// The entry copies the shared-entry index makes: links merged into their targets, duplicates
// dropped and invulnerable saves named. Pure functions of what they are given.

#include <span>
#include <vector>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

// The first candidate whose id is the link's target, merged with the link; the hidden placeholder
// entry when no candidate matches.
SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link, std::span<const SelectionEntry> candidates);
// The link merged into the given target (absent: the placeholder).
SelectionEntry mergeLinkIntoTarget(const EntryLink& link, const SelectionEntry* target);
// The first entry of each (id, entryLinkid) pair, order kept.
std::vector<SelectionEntry> dedupByIdAndEntryLink(const std::vector<SelectionEntry>& entries);
// The entry with its invulnerable-save profiles named after their save.
SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry);
// The same in place, without a copy when no profile changes.
void formatInvulnerableSavesInPlace(SelectionEntry& entry);

}  // namespace tallyhorn
