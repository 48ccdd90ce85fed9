#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

// The item keys each model of a stack carries from one option pool, one list per model.
using LoadoutRows = std::vector<std::vector<std::string>>;
// Per-model rows by slot key, in the order the slots were first written.
using StoredLoadout = InsertionOrderedMap<LoadoutRows>;

// The text form of a stack's per-model loadout, as kept in the selection's `loadout` attribute:
// slot entries separated by ";", each "<slot key>=<rows>", rows separated by "|", a row's item
// keys joined by "+". Example: "g:G7=K1+K2|K1|" is three models, the third carrying nothing.
class LoadoutText {
public:
    // Reads stored rows. Never fails: an entry without "=", or with "=" first, is skipped; empty
    // item keys are dropped (so an empty row reads as no items); a later entry with the same key
    // replaces an earlier one. Null or empty text gives an empty map.
    static StoredLoadout parse(std::optional<std::string_view> text);
    // Writes the entries in their order; an empty map gives the empty text.
    static std::string write(const StoredLoadout& entries);
};

}  // namespace tallyhorn
