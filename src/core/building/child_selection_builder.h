#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class RulesHost;

// A new selection made from a catalogue entry: fresh id, the entry's name, type, categories,
// visible profiles (deep copies), copied costs, shared publication, page, info links and
// constraints, visible rules, and an empty child list. Entry path, number and group path are
// the caller's; the host judges which profiles and rules are hidden.
std::unique_ptr<Selection> buildSelectionFromEntry(RulesHost& host, const SelectionEntry& entry, std::string entryId,
                                                   std::int64_t number, std::string entryGroupId);

// The named arguments of addSelectionToSelection.
struct AddSelectionOptions {
    std::optional<std::string> entryLinkId;    // the link through which the entry was reached
    std::int64_t numberToAdd = 1;
    std::string selectionEntryGroupId;         // the group (path) the entry was chosen from
    bool skipDefaults = false;                 // add the child without default children
    const Selection* topLevelSection = nullptr; // the unit; limits default numbers when given
    bool warlordAllowed = false;               // "Warlord" may be added without the required test
};

// Adds the entry as a child selection of the receiver and fills the new child with its own
// default children, recursively.
void addSelectionToSelection(RulesHost& host, Selection& receiver, const SelectionEntry& entry,
                             const AddSelectionOptions& options = {});

}  // namespace tallyhorn
