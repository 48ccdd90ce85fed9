/*
 * Works out how many of something can be added before an owner's "add"/"error" modifier is set
 * off. Both entry points take current counts from the SelectionCounter and lower a running minimum
 * over the modifiers, so the tightest limit wins. errorModifierRoom looks only at "and" groups
 * that do not hold yet, while applyErrorModifierAdjustment also deals with groups that already
 * hold and with loose conditions.
 */
#include "core/building/quantity_adjustment.h"

#include <algorithm>
#include <limits>

#include "core/rules/selection_counter.h"

namespace tallyhorn {

namespace {

// A type outside these four is never met, so an "and" group containing one cannot hold.
bool conditionMet(const Condition& c, std::int64_t n) {
    if (c.type == "greaterThan") return n > c.value;
    if (c.type == "lessThan") return n < c.value;
    if (c.type == "atLeast") return n >= c.value;
    if (c.type == "equalTo") return n == c.value;
    return false;
}

// What an unmet "and" group allows of an add before it would hold: its conditions that count
// what the add raises, and rise with it, bound the add; the others must hold already, since the
// add does not change them. No bound when the add cannot bring the group about.
std::int64_t roomBeforeGroupHolds(SelectionCounter& counts, const ConditionGroup& g, const SelectionList& countIn,
                                  std::span<const RaisedCount> raised) {
    std::int64_t bound = kNoErrorBound;
    for (const auto& c : g.conditions) {
        const std::int64_t n = counts.countMatchingSelections(countIn, c.childId);
        const bool rises = c.type == "greaterThan" || c.type == "atLeast" || c.type == "equalTo";
        const auto r = std::find_if(raised.begin(), raised.end(), [&](const RaisedCount& x) { return x.id == c.childId.view(); });
        if (rises && r != raised.end() && r->perUnit > 0) {
            // The highest count that still fails is the value itself for greaterThan and one less
            // for the others. With atLeast 10, 6 counted and 2 raised per unit, 3 are left and the
            // division rounds down to 1: 8 still fails, a second would reach 10.
            const std::int64_t left = c.type == "greaterThan" ? c.value - n : c.value - 1 - n;
            bound = std::min(bound, left < 0 ? 0 : left / r->perUnit);
        } else if (!conditionMet(c, n)) {
            // One failing condition that the add does not bring about keeps the whole group from
            // holding, so a bound gathered from earlier conditions is dropped.
            return kNoErrorBound;
        }
    }
    return bound;
}

}  // namespace

std::int64_t errorModifierRoom(SelectionCounter& counts, const SharedList<Modifier>& ownerModifiers,
                               const SelectionList& countIn, std::span<const RaisedCount> raised) {
    std::int64_t room = kNoErrorBound;
    if (raised.empty()) return room;
    for (const auto& m : ownerModifiers) {
        if (m.type != "add" || m.field != "error") continue;
        for (const auto& g : m.conditionGroups) {
            if (g.type != "and" || g.conditions.empty()) continue;
            const bool holds = std::all_of(g.conditions.begin(), g.conditions.end(), [&](const Condition& c) {
                return conditionMet(c, counts.countMatchingSelections(countIn, c.childId));
            });
            if (!holds) room = std::min(room, roomBeforeGroupHolds(counts, g, countIn, raised));
        }
    }
    return room;
}

std::int64_t applyErrorModifierAdjustment(SelectionCounter& counts, std::int64_t quantity,
                                          const SharedList<Modifier>& ownerModifiers, const SelectionList& countIn,
                                          std::string_view ownerId) {
    if (quantity < 1) return quantity;
    auto count = [&](const Condition& c) { return counts.countMatchingSelections(countIn, c.childId); };
    auto met = [&](const Condition& c) { return conditionMet(c, count(c)); };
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
                if (satisfied) {
                    // A group that already holds caps the quantity at 1, not 0; a group without
                    // conditions ends up here too.
                    quantity = std::min<std::int64_t>(quantity, 1);
                } else if (!ownerId.empty()) {
                    // Each one added raises the owner's own count by one. With greaterThan 1 on
                    // the owner, none counted and the other conditions met, the quantity is held
                    // to 1.
                    const RaisedCount self[] = {{ownerId, 1}};
                    quantity = std::min(quantity, roomBeforeGroupHolds(counts, g, countIn, self));
                }
            }
        } else if (m.conditionGroups.isPresent()) {
            for (const auto& c : m.conditions) {
                // Not clamped at zero: greaterThan 5 with 7 counted gives -2.
                if (c.type == "greaterThan") quantity = std::min(quantity, c.value - count(c));
                else if (c.type == "atLeast" || c.type == "equalTo") quantity = std::min(quantity, c.value - 1 - count(c));
            }
        }
    }
    return quantity;
}

}  // namespace tallyhorn
