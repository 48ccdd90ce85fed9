#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

class ConditionEvaluator;

// Decides which rules the roster panel lists under a unit: the unit's own rules, the rules its
// catalogue entry links to, then the rules of its models (marked with the model's name unless
// the rule's name already says it). Hidden rules and attachment markers are left out, and no
// name is listed twice. Reads only.
class VisibleRulesService {
public:
    using RuleOrLink = std::variant<std::reference_wrapper<const Rule>, std::reference_wrapper<const InfoLink>>;
    // True when the rule or rule link is hidden for the selection being shown.
    using VisibilityTest = std::function<bool(const RuleOrLink&)>;

    static std::vector<Rule> visibleRulesFor(const VisibilityTest& isHidden, const Selection& selection,
                                             const SelectionEntry& entry, const std::vector<Rule>& allRules);

    // The test the roster panel uses: the hide modifiers with the selection as the
    // top-level selection. The selection must outlive the test.
    static VisibilityTest engineVisibilityTest(ConditionEvaluator& conditions, const Selection& selection);

    // The rule name extended by the link's first unconditional "append" modifier of the name.
    static std::string _appendedName(const InfoLink& link, const std::string& ruleName);
};

}  // namespace tallyhorn
