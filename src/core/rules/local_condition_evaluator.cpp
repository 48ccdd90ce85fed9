#include "core/rules/local_condition_evaluator.h"

#include <algorithm>

namespace tallyhorn {

bool LocalConditionEvaluator::compare(std::int64_t c, std::int64_t v, std::string_view type) {
    if (type == "lessThan") return c < v;
    if (type == "equalTo") return c == v;
    if (type == "moreThan" || type == "greaterThan") return c > v;
    if (type == "atLeast") return c >= v;
    if (type == "atMost") return c <= v;
    return false;
}

bool LocalConditionEvaluator::siblingMatches(const Condition& condition, const Selection& sibling,
                                             std::size_t siblingPosition, std::size_t selectionPosition) {
    auto isInstance = [&] {
        if (condition.childId == "any") return true;
        const std::string& path = sibling.entryId;
        const std::string_view id = condition.childId;
        return path.size() >= id.size() && path.compare(path.size() - id.size(), id.size(), id) == 0;
    };
    if (condition.type == "instanceOf") return isInstance();
    if (condition.type == "notInstanceOf") return !isInstance();
    if (condition.type == "before") return siblingPosition < selectionPosition;
    if (condition.type == "after") return siblingPosition > selectionPosition;
    return false;
}

bool LocalConditionEvaluator::evaluate(const LocalConditionGroup& group, const SelectionList& siblings,
                                       std::size_t position) {
    const std::int64_t divisor = group.repeats < 1 ? 1 : group.repeats;
    // "before" and "after" bound the siblings that can pass; any other type but the two instance
    // checks passes none.
    std::size_t lo = 0, hi = siblings.size();
    for (const auto& condition : group.conditions) {
        if (condition.type == "before") hi = std::min(hi, position);
        else if (condition.type == "after") lo = std::max(lo, position + 1);
        else if (condition.type != "instanceOf" && condition.type != "notInstanceOf") hi = 0;
    }
    // The count only grows, so the comparison is settled once it cannot change: a unit priced by
    // how many of its kind stand before it stops at the nearest few instead of scanning the whole
    // force, which kept a long list's import quadratic. The nearest siblings are looked at first.
    const std::string_view type = group.type;
    const bool settlesTrue = type == "atLeast" || type == "moreThan" || type == "greaterThan";
    const bool settlesFalse = type == "lessThan" || type == "atMost";
    const bool settlesAbove = type == "equalTo";
    if (!settlesTrue && !settlesFalse && !settlesAbove) return false;
    std::int64_t count = 0;
    auto settled = [&] {
        const std::int64_t c = count / divisor;
        if (settlesTrue) return compare(c, group.value, type);
        if (settlesFalse) return !compare(c, group.value, type);
        return c > group.value;
    };
    auto passes = [&](std::size_t i) {
        for (const auto& condition : group.conditions)
            if (!siblingMatches(condition, *siblings[i], i, position)) return false;
        return true;
    };
    if (lo < hi) {
        const std::size_t start = position < lo ? lo : position >= hi ? hi - 1 : position;
        // Outwards from the selection's own place: below it, then above it.
        for (std::size_t i = start + 1; i-- > lo;)
            if (passes(i) && (++count, settled())) return compare(count / divisor, group.value, type);
        for (std::size_t i = start + 1; i < hi; ++i)
            if (passes(i) && (++count, settled())) return compare(count / divisor, group.value, type);
    }
    return compare(count / divisor, group.value, type);
}

}  // namespace tallyhorn
