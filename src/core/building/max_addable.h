#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesEngine;

// How many of the entry may still be added under the receiver without breaking the entry's
// maximum constraints or setting off its error and hide modifiers: the wanted number, lowered
// as far as those require, never below 0.
std::int64_t getMaxAllowedToAdd(RulesEngine& engine, const Selection& receiver, const SelectionEntry& entry,
                                std::int64_t wanted, const Selection& topLevelSection,
                                const SelectionEntry* topLevelSelectionEntry,
                                std::int64_t parentNumber = 1,
                                const std::optional<std::string>& selectionEntryGroupId = std::nullopt);

// The numbers of the selections (and their descendants) whose entry id ends with the id; with a
// group id, only the given selections whose group path contains it (their descendants unfiltered).
std::int64_t countSelectionsRecursively(const SelectionList& selections, std::string_view id,
                                        const std::optional<std::string>& targetGroupId = std::nullopt);

}  // namespace tallyhorn
