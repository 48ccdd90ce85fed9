/*
 * Turns a slot's keys back into something to show: the group id is cut from the slot key, and a
 * model's row is counted by item key and named through the pooled children.
 */
#include "core/structure/model_loadout_slot.h"

#include <fmt/format.h>

#include "core/roster/selection.h"
#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {

std::optional<std::string> LoadoutSlot::groupId() const {
    if (key.rfind("g:", 0) == 0) return key.substr(2);
    return std::nullopt;
}

std::string LoadoutSlot::cellLabel(std::int64_t i) const {
    // The negative test comes first, as the cast would turn -1 into a huge index.
    if (i < 0 || static_cast<std::size_t>(i) >= rows.size() || rows[static_cast<std::size_t>(i)].empty()) return "-";
    InsertionOrderedMap<std::int64_t> counts;
    for (const auto& itemKey : rows[static_cast<std::size_t>(i)]) {
        if (auto* count = counts.find(itemKey)) ++*count;
        else counts.set(itemKey, 1);
    }
    std::string label;
    for (const auto& [itemKey, count] : counts) {
        // The key itself stands in when no pooled child matches; otherwise the first match
        // supplies the name.
        std::string name = itemKey;
        for (const Selection* child : pool)
            if (ModelLoadoutArrangement::itemKey(*child) == itemKey) {
                name = child->name;
                break;
            }
        if (!label.empty()) label += " + ";
        label += count > 1 ? fmt::format("{}x {}", count, name) : name;
    }
    return label;
}

}  // namespace tallyhorn
