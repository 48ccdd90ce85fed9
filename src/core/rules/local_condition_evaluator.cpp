#include "core/rules/local_condition_evaluator.h"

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
        const std::string& id = condition.childId;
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
    std::int64_t count = 0;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        bool passes = true;
        for (const auto& condition : group.conditions)
            if (!siblingMatches(condition, *siblings[i], i, position)) {
                passes = false;
                break;
            }
        if (passes) ++count;
    }
    const std::int64_t divisor = group.repeats < 1 ? 1 : group.repeats;
    if (divisor > 1) count /= divisor;
    return compare(count, group.value, group.type);
}

}  // namespace tallyhorn
