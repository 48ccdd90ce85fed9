/*
 * Answers yes-or-no questions about catalogue entries from their costs, modifiers, constraints and
 * names, without changing them. The two recursive cost tests share one helper that also goes down
 * through child entries; the other tests look only at what they are given.
 */
#include "core/building/entry_tests.h"

#include "core/rules/rules_numbers.h"

namespace tallyhorn {

namespace {

bool costAbove(const Cost& cost, std::string_view name) {
    // A value that does not parse counts as 0, so it cannot make the test true.
    return cost.name == name && rules_numbers::parseDecimal(cost.value).value_or(0.0) > 0.0;
}

bool hasNamedCostRecursively(const SelectionEntry& entry, std::string_view name) {
    for (const auto& c : entry.costs)
        if (costAbove(c, name)) return true;
    // Only child entries are followed; costs of entries in groups or behind links are not seen.
    for (const auto& child : entry.selectionEntries)
        if (hasNamedCostRecursively(child, name)) return true;
    return false;
}

}  // namespace

bool entryIsEnhancement(const SelectionEntry& entry) { return hasNamedCostRecursively(entry, "Enhancements"); }

bool nameLooksLikeEnhancementOrUpgrade(std::string_view name) {
    const std::string lower = rules_numbers::toLowerAscii(name);
    return lower.find("enhancement") != std::string::npos || lower.find("upgrade") != std::string::npos;
}

bool entryHasPointsCost(const SelectionEntry& entry) { return hasNamedCostRecursively(entry, "pts"); }

bool hasOwnPointsCost(const SharedList<Cost>& costs) {
    for (const auto& c : costs)
        if (costAbove(c, "pts")) return true;
    return false;
}

bool entryHasErrorModifier(const SelectionEntry& entry) {
    for (const auto& m : entry.modifiers)
        if (m.field == "error") return true;
    return false;
}

bool entryIsCostFree(const SelectionEntry& entry) {
    // Only the entry's own costs are read. An entry without costs is free, and so is one whose
    // costs are 0 or negative.
    for (const auto& c : entry.costs)
        if (rules_numbers::parseDecimal(c.value).value_or(0.0) > 0.0) return false;
    return true;
}

bool isRequiredChildConstraint(const Constraint& c) {
    // The scope is not looked at, so a minimum for a force counts like one for a parent.
    return c.type == "min" && c.field == "selections" && c.value > 0;
}

bool hasRequiredChildConstraint(const SharedList<Constraint>& constraints) {
    for (const auto& c : constraints)
        if (isRequiredChildConstraint(c)) return true;
    return false;
}

bool entryIsOptionalAssociation(const SelectionEntry& entry) {
    return !entry.associations.empty() && !hasRequiredChildConstraint(entry.constraints);
}

bool isSuppressedEntryName(std::string_view name) {
    const std::string_view trimmed = rules_numbers::trimAscii(name);
    return trimmed == "Override points limit?" || trimmed == "Override points limit";
}

}  // namespace tallyhorn
