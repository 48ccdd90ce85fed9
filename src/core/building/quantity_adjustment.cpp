#include "core/building/quantity_adjustment.h"

#include <algorithm>

#include "core/rules/selection_counter.h"

namespace tallyhorn {

std::int64_t applyErrorModifierAdjustment(SelectionCounter& counts, std::int64_t quantity,
                                          const SharedList<Modifier>& ownerModifiers, const SelectionList& countIn) {
    if (quantity < 1) return quantity;
    auto count = [&](const Condition& c) { return counts.countMatchingSelections(countIn, c.childId); };
    auto met = [&](const Condition& c) {
        const std::int64_t n = count(c);
        if (c.type == "greaterThan") return n > c.value;
        if (c.type == "lessThan") return n < c.value;
        if (c.type == "atLeast") return n >= c.value;
        if (c.type == "equalTo") return n == c.value;
        return false;
    };
    for (const auto& m : ownerModifiers) {
        if (m.type != "add" || m.field != "error") continue;
        if (m.conditions.empty() && m.conditionGroups.empty()) continue;
        if (!m.conditionGroups.empty()) {
            for (const auto& g : m.conditionGroups) {
                if (g.type != "and") continue;
                bool satisfied = true;
                for (const auto& c : g.conditions)
                    if (!met(c)) {
                        satisfied = false;
                        break;
                    }
                if (satisfied) quantity = std::min<std::int64_t>(quantity, 1);
            }
        } else if (m.conditionGroups.isPresent()) {
            for (const auto& c : m.conditions) {
                if (c.type == "greaterThan") quantity = std::min(quantity, c.value - count(c));
                else if (c.type == "atLeast" || c.type == "equalTo") quantity = std::min(quantity, c.value - 1 - count(c));
            }
        }
    }
    return quantity;
}

}  // namespace tallyhorn
