#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/gamedata/condition.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// Local condition groups: how many of a selection's siblings (the list that holds it, itself
// included) pass all the group's conditions, compared with the group's value.
class LocalConditionEvaluator {
public:
    static bool evaluate(const LocalConditionGroup& group, const SelectionList& siblings, std::size_t position);
    static bool siblingMatches(const Condition& condition, const Selection& sibling, std::size_t siblingPosition,
                               std::size_t selectionPosition);
    // The six numeric comparisons; any other type is false.
    static bool compare(std::int64_t count, std::int64_t threshold, std::string_view type);
};

}  // namespace tallyhorn
