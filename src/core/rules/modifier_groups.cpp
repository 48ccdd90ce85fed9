/*
 * Merges the conditions, condition groups and repeats of each contributing group into copies of
 * its modifiers, and gathers nested conditions by recursion. flattenModifiers first checks whether
 * a group adds anything and only then builds a new list through processModifiers. The inputs are
 * not changed.
 */
#include "core/rules/modifier_groups.h"

namespace tallyhorn {
namespace {

template <typename T>
SharedList<T> joined(const SharedList<T>& a, const SharedList<T>& b) {
    // An empty side gives back the other list as it is, so a new vector is built only when both
    // hold items.
    if (b.empty()) return a;
    if (a.empty()) return b;
    std::vector<T> items;
    items.reserve(a.size() + b.size());
    items.insert(items.end(), a.begin(), a.end());
    items.insert(items.end(), b.begin(), b.end());
    return SharedList<T>(std::move(items));
}

// A missing or empty type counts as "and". The modifiers of a group with another type, such as
// "or", are dropped.
bool groupContributes(const ModifierGroup& group) {
    return !group.type || group.type->empty() || *group.type == "and";
}

Modifier copiedFromGroup(const Modifier& modifier, const ModifierGroup& group) {
    Modifier copy = modifier;
    auto conditions = joined(modifier.conditions, group.conditions);
    copy.conditions = conditions.empty() ? SharedList<Condition>() : conditions;
    auto conditionGroups = joined(modifier.conditionGroups, group.conditionGroups);
    copy.conditionGroups = conditionGroups.empty() ? SharedList<ConditionGroup>() : conditionGroups;
    auto repeats = joined(modifier.repeats, group.repeats);
    // When neither side has repeats, the copy keeps the modifier's own value.
    if (!repeats.empty()) copy.repeats = repeats;
    return copy;
}

void collectGroupConditions(const ConditionGroup& group, std::vector<Condition>& out) {
    out.insert(out.end(), group.conditions.begin(), group.conditions.end());
    for (const auto& child : group.conditionGroups) collectGroupConditions(child, out);
}

}  // namespace

std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups) {
    std::vector<Modifier> result(modifiers.begin(), modifiers.end());
    for (const auto& group : groups) {
        if (!groupContributes(group)) continue;
        for (const auto& modifier : group.modifiers) result.push_back(copiedFromGroup(modifier, group));
    }
    return result;
}

SharedList<Modifier> flattenModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups) {
    bool contributes = false;
    // A group without modifiers does not count, as it would add nothing.
    for (const auto& group : groups)
        if (groupContributes(group) && !group.modifiers.empty()) contributes = true;
    // An absent list comes back as the empty list.
    if (!contributes) return modifiers.isAbsent() ? SharedList<Modifier>::empty_list() : modifiers;
    return SharedList<Modifier>(processModifiers(modifiers, groups));
}

std::vector<Condition> getAllConditionsFromGroup(const ConditionGroup& group) {
    std::vector<Condition> out;
    collectGroupConditions(group, out);
    return out;
}

}  // namespace tallyhorn
