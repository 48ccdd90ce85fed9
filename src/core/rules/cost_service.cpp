#include "core/rules/cost_service.h"

#include "core/roster/selection.h"
#include "core/rules/rules_numbers.h"

namespace tallyhorn {

CostService& CostService::instance() {
    static CostService service;
    return service;
}

std::int64_t CostService::calculateSelectionPoints(const Selection& selection) {
    std::int64_t total = 0;
    if (selection.costs) {
        const std::int64_t times = selection.number > 1 ? selection.number : 1;
        for (const auto& cost : *selection.costs) {
            if (cost.name != "pts") continue;
            total += rules_numbers::parseWholeNumber(cost.value).value_or(0) * times;
        }
    }
    for (const auto& child : selection.children()) total += calculateSelectionPoints(*child);
    return total;
}

bool CostService::isDetachmentPointsCostName(std::optional<std::string_view> name) {
    if (!name) return false;
    const auto lower = rules_numbers::toLowerAscii(rules_numbers::trimAscii(*name));
    return lower == "detachment points" || lower == "dp";
}

}  // namespace tallyhorn
