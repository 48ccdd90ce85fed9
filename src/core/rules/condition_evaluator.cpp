// Conditions, condition groups and the evaluation of modifiers, repeats and hiding.

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/rules/local_condition_evaluator.h"
#include "core/rules/condition_compare.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/selection_counter.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/size_reconciler.h"
#include "core/util/ascii_case.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// A condition with this childId counts models in evaluateSelectionsCondition, just as one with the
// literal "model" does.
constexpr std::string_view modelCategoryId = "6fc8-d787-7895-ec66";

std::string_view lastPathSegment(std::string_view path) { return EntryPath::lastOf(path); }

}  // namespace

// ---- Conditions ----------------------------------------------------------------------------

bool ConditionEvaluator::evaluateConditionGroup(const ConditionGroup& group, const RuleSubject& subject,
                                         const Selection& top, const ConditionOptions& options) {
    // The accumulators start at the neutral value of their operator, so one pass serves both group
    // types: members giving true and false leave any = true and all = false, and an "and" group
    // fails where another type passes.
    bool any = false;
    bool all = true;
    bool members = false;
    auto take = [&](bool result) {
        members = true;
        any = any || result;
        all = all && result;
    };
    // Every member is evaluated: there is no short cut.
    for (const auto& c : group.conditions)
        take(evaluateCondition(c, subject, top, options));
    // A nested group is folded to one result by its own type before it joins this group's members;
    // the options pass down unchanged.
    for (const auto& g : group.conditionGroups)
        take(evaluateConditionGroup(g, subject, top, options));
    // The siblings are located only when a local group needs them. If the top selection cannot be
    // located, each local group counts as failed, which sinks an "and" group but leaves another
    // type to its remaining members.
    if (!group.localConditionGroups.empty()) {
        const auto location = counts_.locateSelectionSiblings(top);
        for (const auto& local : group.localConditionGroups)
            take(location && LocalConditionEvaluator::evaluate(local, *location->siblings, location->position));
    }
    // A group without members holds whatever its type; without this line an empty "or" group would
    // fail, since any starts as false.
    if (!members) return true;
    return group.type == "and" ? all : any;
}

// Dispatches on the field: selections, forces and associations have their own counts, and anything
// else is looked up as a cost type. A field that is none of these makes the condition false,
// whatever its type.
bool ConditionEvaluator::evaluateCondition(const Condition& condition, const RuleSubject& subject, const Selection& top,
                                    const ConditionOptions& options) {
    const CompactString& field = condition.field;
    if (field == "selections") return evaluateSelectionsCondition(condition, subject, top, options);
    if (field == "forces") return evaluateForcesCondition(condition);
    if (field == "associations") {
        // The top selection is preferred, then the subject's own selection; one with an empty id
        // is passed over. If neither has an id the count is 0, so "instanceOf" fails and
        // "notInstanceOf" holds.
        const Selection* looked = nullptr;
        if (!top.id.empty())
            looked = &top;
        else if (const Selection* s = subject.selection(); s && !s->id.empty())
            looked = s;
        const std::int64_t count = looked ? counts_.attachmentLinkCount(*looked, condition.childId) : 0;
        if (isNumericComparisonType(condition.type)) return compareValues(count, condition.value, condition.type);
        if (condition.type == "instanceOf") return count > 0;
        if (condition.type == "notInstanceOf") return count < 1;
        return false;
    }
    // A cost-type id.
    const auto costName = index_.costTypeNameById(field);
    // A cost can only be compared as a number, so both instance types are false here, the negated
    // one too.
    if (!costName || !isNumericComparisonType(condition.type)) return false;
    const double sum = counts_.sumCostAcrossScope(*costName, condition.scope, subject, top);
    // The sum is rounded to the nearest whole number before it is compared: 99.5 counts as 100 and
    // 99.4 as 99.
    return compareValues(static_cast<std::int64_t>(std::llround(sum)), condition.value, condition.type);
}

// Instance checks are handed on before any option is used, so modelsOnly and the other options
// affect numeric comparisons only.
bool ConditionEvaluator::evaluateSelectionsCondition(const Condition& condition, const RuleSubject& subject,
                                              const Selection& top, const ConditionOptions& options) {
    const bool countLastIdSectionOnly = options.countLastIdSectionOnly;
    const bool isGroupConstraint = options.isGroupConstraint;
    const bool modelsOnly = options.modelsOnly;
    if (isInstanceCheckType(condition.type)) return evaluateInstanceCondition(condition, subject, top);
    if (!isNumericComparisonType(condition.type)) return false;
    // Any one of the three is enough to count models instead of matching selections. The model
    // count takes neither the last-section option nor the group option.
    const bool models = condition.childId == "model" || modelsOnly || condition.childId == modelCategoryId;
    std::int64_t count =
        models ? counts_.countModelsWithScope(subject, condition.scope, top, condition.includeChildSelections)
               : counts_.countMatchingSelectionsInScope(subject, condition.scope, condition.childId, top,
                                                {.includeChildSelections = condition.includeChildSelections,
                                                 .countLastIdSectionOnly = countLastIdSectionOnly,
                                                 .isGroupConstraint = isGroupConstraint});
    // Matches in the association group are added to those of the scope before the comparison: 2 in
    // scope and 3 in the group are compared as 5.
    if (condition.traverseAssociationGroup)
        count += counts_.associationGroupCount(subject, condition.scope, condition.childId, condition.includeChildSelections,
                                       top, condition.childId == "model" || modelsOnly);
    return compareValues(count, condition.value, condition.type);
}

// Each force counts once when the childId is "any", otherwise only forces with that id do. Without
// an army list the count stays 0.
bool ConditionEvaluator::evaluateForcesCondition(const Condition& condition) const {
    // Reads only the forces' ids, which a unit's held violations are kept under.
    const ArmyList* list = host_.armyList();
    std::int64_t count = 0;
    if (list)
        for (const auto& force : list->forces())
            if (condition.childId == "any" || force->id == condition.childId) ++count;
    if (isNumericComparisonType(condition.type)) return compareValues(count, condition.value, condition.type);
    if (condition.type == "instanceOf") return count >= 1;
    if (condition.type == "notInstanceOf") return count == 0;
    return false;
}

// Scope "primary-catalogue" asks about the whole list or the catalogue in use; any other scope is
// an ordinary count that must reach one, or be zero for the negated type.
bool ConditionEvaluator::evaluateInstanceCondition(const Condition& condition, const RuleSubject& subject,
                                            const Selection& top) {
    const bool instanceOf = condition.type == "instanceOf";
    if (condition.scope != "primary-catalogue") {
        std::int64_t count = counts_.countMatchingSelectionsInScope(subject, condition.scope, condition.childId, top,
                                                            {.includeChildSelections = condition.includeChildSelections});
        if (condition.traverseAssociationGroup)
            count += counts_.associationGroupCount(subject, condition.scope, condition.childId,
                                           condition.includeChildSelections, top, false);
        return instanceOf ? count >= 1 : count <= 0;
    }
    // In this scope the id may name a shared entry or category instead of a catalogue; it is then
    // looked for among the selections of all forces of the list.
    if (index_.isSharedEntryOrCategoryId(condition.childId)) {
        // The totals below are counted directly and not as a recorded force count, so a unit that
        // reads them must be validated again next time instead of reusing its held result.
        counts_.markUnrepeatable();
        std::int64_t total = 0;
        if (const ArmyList* list = host_.armyList())
            for (const auto& force : list->forces())
                total += counts_.countMatchingSelections(force->selections, condition.childId);
        return instanceOf ? total >= 1 : total == 0;
    }
    const Catalogue* catalogue = host_.catalogue();
    const std::string catalogueId = catalogue ? catalogue->id : std::string();
    bool inUse = condition.childId == catalogueId;
    // The catalogue in use also answers to the id of its base catalogue, if it names one.
    if (!inUse && catalogue && catalogue->baseCatalogueId) inUse = condition.childId == *catalogue->baseCatalogueId;
    return instanceOf ? inUse : !inUse;
}

// ---- Modifiers -----------------------------------------------------------------------------

bool ConditionEvaluator::evaluateModifier(const Modifier& modifier, const RuleSubject& subject, const Selection& top,
                                   const ConditionOptions& options) {
    // A modifier without conditions applies unconditionally.
    if (modifier.conditions.empty() && modifier.conditionGroups.empty()) return true;
    bool conditionsHold = true;
    for (const auto& c : modifier.conditions)
        if (!evaluateCondition(c, subject, top, options)) {
            conditionsHold = false;
            break;
        }
    // Conditions and groups must both hold. Each loop stops at its first failure, but the groups
    // are still evaluated after a condition has failed.
    bool groupsHold = true;
    for (const auto& g : modifier.conditionGroups)
        if (!evaluateConditionGroup(g, subject, top, options)) {
            groupsHold = false;
            break;
        }
    return conditionsHold && groupsHold;
}

// Adds up, over the repeats, how many whole steps of the repeat's value fit into its count.
// Counting starts from the anchor; the subject matters only for scope "model".
std::int64_t ConditionEvaluator::evaluateRepeat(const Modifier& modifier, const RuleSubject& subject,
                                                const Selection& anchor, bool isGroupConstraint,
                                                const Selection* topLevelSelection) {
    const Selection& top = topLevelSelection ? *topLevelSelection : anchor;
    // The log level is read once and messages are built only under it, so a normal run does not
    // pay for formatting them.
    const bool trace = Log::debugEnabled();
    if (trace) Log::debug("Evaluating repeats for " + anchor.name);
    std::int64_t total = 0;
    for (const auto& repeat : modifier.repeats) {
        if (trace)
            Log::debug(fmt::format("Processing repeat - Scope: {}, ChildId: {}, Value: {}, RoundUp: {}, Include Child "
                                   "Selections: {}",
                                   repeat.scope, repeat.childId, repeat.value, repeat.roundUp,
                                   repeat.includeChildSelections));
        std::int64_t count = 0;
        // A model repeat passes the anchor as the top-level selection too, even when the caller
        // gave another one.
        if (repeat.childId == "model") {
            count = counts_.countModelsWithScope(anchor, repeat.scope, anchor, repeat.includeChildSelections);
        } else if (repeat.scope == "model" && subject.isSelection() && subject.selection() != &anchor) {
            const Force* force = counts_.forceOf(subject, top);
            // A static empty list lets the conditional below yield a reference in both cases, so
            // the force's selections are not copied.
            static const SelectionList none;
            const Selection& parent = counts_.getParentSelection(subject, force ? force->selections : none, top);
            // A parent with an empty id means that none was found; the count is then taken below
            // the anchor and is not divided.
            if (!parent.id.empty()) {
                count = counts_.countMatchingSelections(parent, repeat.childId,
                                                {.includeChildSelections = repeat.includeChildSelections});
                // The count is shared out over the parent's number and rounded down: 10 matches
                // under a parent of 5 give 2, and 9 give 1. A number of 0 cannot divide, so the
                // count then stays whole.
                if (parent.number > 0)
                    count = static_cast<std::int64_t>(std::floor(static_cast<double>(count) / parent.number));
            } else {
                count = counts_.countMatchingSelections(anchor, repeat.childId,
                                                {.includeChildSelections = repeat.includeChildSelections});
            }
        } else {
            count = counts_.countMatchingSelectionsInScope(anchor, repeat.scope, repeat.childId, top,
                                                   {.includeChildSelections = repeat.includeChildSelections,
                                                    .isGroupConstraint = isGroupConstraint});
        }
        // Added before the division into steps, so both parts round together: 3 in scope and 2 in
        // the association group make one step of 5.
        if (repeat.traverseAssociationGroup)
            count += counts_.associationGroupCount(anchor, repeat.scope, repeat.childId, repeat.includeChildSelections, top,
                                           repeat.childId == "model");
        if (trace) Log::debug(fmt::format("Count result: {}", count));
        // A step of 0 (also what an absent value reads as) cannot divide: it fires no times, as
        // does a negative step, which no data means.
        std::int64_t steps = 0;
        if (repeat.value > 0) {
            // A count of 7 with a value of 5 gives a ratio of 1.4, so one step, or two when
            // rounding up.
            const double ratio = static_cast<double>(count) / static_cast<double>(repeat.value);
            steps = static_cast<std::int64_t>(repeat.roundUp ? std::ceil(ratio) : std::floor(ratio));
            // A negative count must not take away steps that other repeats have earned.
            if (steps < 0) steps = 0;
        }
        if (trace)
            Log::debug(fmt::format("{}: {} / {} = {}", repeat.roundUp ? "Rounding up" : "Rounding down", count,
                                   repeat.value, steps));
        total += steps;
        if (trace) Log::debug(fmt::format("Current total repeat count: {}", total));
    }
    if (trace) Log::debug(fmt::format("Final repeat count for {}: {}", anchor.name, total));
    return total;
}

// Starts from the item's own flag and lets each hide modifier that holds overwrite it in list
// order, so the last one that holds decides.
bool ConditionEvaluator::isHiddenByModifiers(bool hidden, const std::string& name,
                                             std::span<const Modifier> modifiers, const RuleSubject& subject,
                                             const Selection* top, bool ignoreVisibilityToggles) {
    // Items with these names are shown whatever their flag or modifiers say.
    if (name == "Detachment" || name == "Detachments") return false;
    bool result = hidden;
    const Selection& judged = top ? *top : emptySelection();
    for (const auto& m : modifiers) {
        if (m.type != "set" || m.field != "hidden") continue;
        // Skipped before it is evaluated, so that the state of a visibility toggle cannot change
        // the result in either direction.
        if (ignoreVisibilityToggles && modifierGatedOnVisibilityToggle(m)) continue;
        // Any value other than "true", in whatever case, shows the item.
        if (evaluateModifier(m, subject, judged)) result = equalsIgnoringAsciiCase(m.value, "true");
    }
    return result;
}

// Shared by entries and groups, whose nested modifier groups are flattened into one list before
// they are judged. An answer is kept only while the counter's force count memo is holding.
template <typename Item>
bool ConditionEvaluator::isEntryOrGroupHidden(const Item& item, bool group, const Selection* top, bool ignore) {
    auto evaluate = [&] {
        return isHiddenByModifiers(item.hidden, item.name, flattenModifiers(item.modifiers, item.modifierGroups).items(),
                                   item, top, ignore);
    };
    const ForceCountMemo& memo = counts_.forceCountMemo;
    // Outside a holding run the roster may change between two calls, so the kept answers are
    // dropped and the item is judged afresh.
    if (!memo.holding()) {
        hiddenMemo_.clear();
        return evaluate();
    }
    // Without hide modifiers there is nothing to hold.
    if (item.modifiers.empty() && item.modifierGroups.empty()) return evaluate();
    // The key carries all that the caller feeds into the judgement. The ids of the top selection
    // stand beside its address, so that another selection found at the same address is told apart.
    HiddenMemo::Key key{item.modifiers.identity(),
                        item.modifierGroups.identity(),
                        top,
                        item.id,
                        item.name,
                        top ? top->id : std::string(),
                        top ? top->entryId : std::string(),
                        group,
                        item.hidden,
                        ignore};
    if (const auto held = hiddenMemo_.find(memo.generation(), key)) return *held;
    const bool hidden = evaluate();
    hiddenMemo_.put(key, hidden, item.modifiers, item.modifierGroups);
    return hidden;
}

bool ConditionEvaluator::isEntryHidden(const SelectionEntry& item, const Selection* top, bool ignore) {
    return isEntryOrGroupHidden(item, false, top, ignore);
}
bool ConditionEvaluator::isEntryHidden(const SelectionEntryGroup& item, const Selection* top, bool ignore) {
    return isEntryOrGroupHidden(item, true, top, ignore);
}
// This kind and those below have no memo: they are judged on each call, from their own modifiers
// alone.
bool ConditionEvaluator::isEntryHidden(const CategoryEntry& item, const Selection* top, bool ignore) {
    return isHiddenByModifiers(item.hidden, item.name, item.modifiers.items(), item, top, ignore);
}
bool ConditionEvaluator::isEntryHidden(const Profile& item, const Selection* top, bool ignore) {
    return isHiddenByModifiers(item.hidden, item.name, item.modifiers.items(), item, top, ignore);
}
bool ConditionEvaluator::isEntryHidden(const Rule& item, const Selection* top, bool ignore) {
    return isHiddenByModifiers(item.hidden, item.name, item.modifiers.items(), item, top, ignore);
}
bool ConditionEvaluator::isEntryHidden(const InfoLink& item, const Selection* top, bool ignore) {
    return isHiddenByModifiers(item.hidden, item.name, item.modifiers.items(), item, top, ignore);
}
bool ConditionEvaluator::isEntryHidden(const InfoGroup& item, const Selection* top, bool ignore) {
    return isHiddenByModifiers(item.hidden, item.name, item.modifiers.items(), item, top, ignore);
}

namespace {
// One matching childId at any depth is enough, whatever the type of the groups around it.
bool groupTestsAny(const ConditionGroup& group, const IdSet& ids) {
    for (const auto& c : group.conditions)
        if (ids.count(c.childId)) return true;
    for (const auto& g : group.conditionGroups)
        if (groupTestsAny(g, ids)) return true;
    return false;
}
}  // namespace

// Only the childId is looked at, not how the condition compares. One toggle condition among
// several marks the whole modifier, which isHiddenByModifiers then skips if asked to ignore
// toggles.
bool ConditionEvaluator::modifierGatedOnVisibilityToggle(const Modifier& modifier) {
    const auto& ids = index_.visibilityToggleEntryIds();
    if (ids.empty()) return false;
    for (const auto& c : modifier.conditions)
        if (ids.count(c.childId)) return true;
    for (const auto& g : modifier.conditionGroups)
        if (groupTestsAny(g, ids)) return true;
    return false;
}

bool ConditionEvaluator::isConstraintTargetingModifier(std::string_view type, std::string_view field) const {
    // The index look-up goes in as a callback, which is how the static check learns whether a
    // field is a cost type's id.
    return SizeReconciler::isConstraintTargetingModifier(
        type, field, [this](std::string_view id) { return index_.costTypeNameById(id).has_value(); });
}

namespace {
// Gathers the last id segment of every descendant with a number above 0. The selection itself is
// not added, and the children of one with number 0 are still visited.
void collectChosen(const Selection& selection, IdSet& chosen) {
    for (const auto& child : selection.children()) {
        if (child->number > 0) chosen.insert(std::string(lastPathSegment(child->entryId)));
        collectChosen(*child, chosen);
    }
}
}  // namespace

std::vector<Modifier> ConditionEvaluator::collectUnitConstraintModifiers(const Selection& selection,
                                                                  std::string_view excludedEntryId) {
    std::vector<Modifier> result;
    for (auto& m : collectUnitConstraintModifiersBySource(selection))
        if (m.entryId != excludedEntryId) result.push_back(std::move(m.modifier));
    return result;
}

// Walks the catalogue tree of the unit's entry, not the selections, so the result comes in the
// order of the data.
std::vector<SourcedModifier> ConditionEvaluator::collectUnitConstraintModifiersBySource(
    const Selection& selection) {
    std::vector<SourcedModifier> result;
    const SelectionEntry& entry = index_.getSharedEntryForSelection(selection);
    if (entry.id.empty()) return result;
    IdSet chosen;
    collectChosen(selection, chosen);
    // With nothing chosen no entry could match, so the walk of the catalogue tree is spared.
    if (chosen.empty()) return result;
    // The two visitors call each other: this one is declared first so that the group visitor can
    // capture it, and it must be assigned before the walk starts.
    std::function<void(const SelectionEntry&)> visitEntry;
    std::function<void(const SelectionEntryGroup&)> visitGroup = [&](const SelectionEntryGroup& g) {
        for (const auto& e : g.selectionEntries) visitEntry(e);
        for (const auto& sub : g.selectionEntryGroups) visitGroup(sub);
    };
    visitEntry = [&](const SelectionEntry& e) {
        if (chosen.count(e.id)) {
            // A modifier is kept only if its field names a constraint of the very entry that holds
            // the modifier.
            IdSet constraintIds;
            for (const auto& c : e.constraints) constraintIds.insert(c.id);
            for (const auto& m : flattenModifiers(e.modifiers, e.modifierGroups))
                if (isConstraintTargetingModifier(m.type, m.field) && constraintIds.count(m.field))
                    result.push_back({e.id, m});
        }
        // Children are visited even when this entry is not chosen, since a chosen id may lie
        // deeper.
        for (const auto& child : e.selectionEntries) visitEntry(child);
        for (const auto& g : e.selectionEntryGroups) visitGroup(g);
    };
    visitEntry(entry);
    return result;
}

}  // namespace tallyhorn
