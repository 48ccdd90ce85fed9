#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/structure/loadout_text.h"

namespace tallyhorn {

struct Selection;

// One option pool of a model stack with its distribution over the stack's models.
struct LoadoutSlot {
    std::string key;                           // "g:<group id>" or "u:<item key>"
    std::vector<const Selection*> pool;        // the pooled children, the live roster objects
    LoadoutRows rows;                          // per model, the item keys it carries, sorted

    // The entry group the slot's items are chosen from (for the column title); none for a slot
    // of ungrouped children.
    std::optional<std::string> groupId() const;
    // Model i's cell: "-" when it carries nothing from this slot, else its items by name with
    // counts above 1 ("2x Plasma pistol + Power fist").
    std::string cellLabel(std::int64_t i) const;
};

}  // namespace tallyhorn
