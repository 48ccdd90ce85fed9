/*
 * Judges a count against a condition's value: instance checks ask only whether the count is at
 * least one and ignore the value, while every other type goes to LocalConditionEvaluator::compare.
 */
#include "core/rules/condition_compare.h"

#include "core/rules/local_condition_evaluator.h"

namespace tallyhorn {

bool isNumericComparisonType(std::string_view type) {
    return type == "lessThan" || type == "equalTo" || type == "moreThan" || type == "greaterThan" ||
           type == "atLeast" || type == "atMost";
}

bool isInstanceCheckType(std::string_view type) { return type == "instanceOf" || type == "notInstanceOf"; }

bool compareValues(std::int64_t count, std::int64_t value, std::string_view type) {
    if (type == "instanceOf") return count >= 1;
    if (type == "notInstanceOf") return count <= 0;
    return LocalConditionEvaluator::compare(count, value, type);
}

}  // namespace tallyhorn
