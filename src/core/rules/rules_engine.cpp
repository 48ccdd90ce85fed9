#include "core/rules/rules_engine.h"

#include "core/rules/points_cost.h"

namespace tallyhorn {
namespace {

template <typename T>
SharedList<T> joined(const SharedList<T>& a, const SharedList<T>& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    std::vector<T> items;
    items.reserve(a.size() + b.size());
    items.insert(items.end(), a.begin(), a.end());
    items.insert(items.end(), b.begin(), b.end());
    return SharedList<T>(std::move(items));
}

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
    if (!repeats.empty()) copy.repeats = repeats;
    return copy;
}

void collectGroupConditions(const ConditionGroup& group, std::vector<Condition>& out) {
    out.insert(out.end(), group.conditions.begin(), group.conditions.end());
    for (const auto& child : group.conditionGroups) collectGroupConditions(child, out);
}

}  // namespace

RulesEngine::RulesEngine(RulesHost& controller) : controller_(controller) {}

std::vector<Modifier> RulesEngine::processModifiers(const SharedList<Modifier>& modifiers,
                                                    const SharedList<ModifierGroup>& groups) {
    std::vector<Modifier> result(modifiers.begin(), modifiers.end());
    for (const auto& group : groups) {
        if (!groupContributes(group)) continue;
        for (const auto& modifier : group.modifiers) result.push_back(copiedFromGroup(modifier, group));
    }
    return result;
}

SharedList<Modifier> RulesEngine::flattenModifiers(const SharedList<Modifier>& modifiers,
                                                   const SharedList<ModifierGroup>& groups) {
    bool contributes = false;
    for (const auto& group : groups)
        if (groupContributes(group) && !group.modifiers.empty()) contributes = true;
    if (!contributes) return modifiers.isAbsent() ? SharedList<Modifier>::empty_list() : modifiers;
    return SharedList<Modifier>(processModifiers(modifiers, groups));
}

std::vector<Condition> RulesEngine::getAllConditionsFromGroup(const ConditionGroup& group) {
    std::vector<Condition> out;
    collectGroupConditions(group, out);
    return out;
}

SelectionEntry RulesEngine::defaultEntry() {
    SelectionEntry entry("", "Default Entry", true, "");
    entry.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return entry;
}

SelectionEntryGroup RulesEngine::placeholderGroup(std::string name) {
    SelectionEntryGroup group;
    group.name = std::move(name);
    group.hidden = true;
    group.selectionEntries = SharedList<SelectionEntry>::empty_list();
    group.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return group;
}

const Selection& RulesEngine::emptySelection() {
    static const Selection empty = [] {
        Selection s("", "", "", 0);
        return s;
    }();
    return empty;
}

const std::string& RulesEngine::ptsTypeId() {
    const GameSystem* system = controller_.gameSystem();
    // A new game system may sit at the address of a freed one; each load rebuilds the shared
    // lists and so raises their generation.
    const std::uint64_t generation = controller_.sharedData().generation;
    if (!ptsTypeIdValid_ || system != ptsTypeIdSystem_ || generation != ptsTypeIdGeneration_) {
        ptsTypeIdSystem_ = system;
        ptsTypeIdGeneration_ = generation;
        ptsTypeIdCache_ = PointsCost::typeIdOf(system);
        ptsTypeIdValid_ = true;
    }
    return ptsTypeIdCache_;
}

bool RulesEngine::isCostTypeField(std::string_view field) {
    if (field.empty()) return false;
    if (field == PointsCost::defaultTypeId) return true;
    if (field == ptsTypeId()) return true;
    const GameSystem* system = controller_.gameSystem();
    if (!system) return false;
    for (const auto& type : system->costTypes)
        if (type.id == field) return true;
    return false;
}

std::optional<std::string> RulesEngine::costTypeNameById(std::string_view id) const {
    const GameSystem* system = controller_.gameSystem();
    if (!system) return std::nullopt;
    for (const auto& type : system->costTypes)
        if (type.id == id) return type.name;
    return std::nullopt;
}

const Force& RulesEngine::firstForce() const {
    static const Force empty;
    const ArmyList* list = controller_.armyList();
    if (!list || list->forces().empty()) return empty;
    return *list->forces().front();
}

namespace {
bool treeHolds(const Selection& root, const Selection* target) {
    if (&root == target) return true;
    for (const auto& child : root.children())
        if (treeHolds(*child, target)) return true;
    return false;
}
}  // namespace

const Force* RulesEngine::forceOf(const RuleSubject& subject, const Selection& topLevelSelection) const {
    const ArmyList* list = controller_.armyList();
    if (!list || list->forces().empty()) return nullptr;
    const auto& forces = list->forces();
    if (forces.size() == 1) return forces.front().get();
    // The top-level selection is at the top of its force: identity first, then id.
    for (const auto& force : forces)
        for (const auto& top : force->selections)
            if (top.get() == &topLevelSelection) return force.get();
    if (!topLevelSelection.id.empty()) {
        for (const auto& force : forces)
            for (const auto& top : force->selections)
                if (top->id == topLevelSelection.id) return force.get();
    }
    if (const Selection* s = subject.selection()) {
        for (const auto& force : forces)
            for (const auto& top : force->selections)
                if (treeHolds(*top, s)) return force.get();
    }
    return forces.front().get();
}

}  // namespace tallyhorn
