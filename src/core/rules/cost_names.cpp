#include "core/rules/cost_names.h"

#include <algorithm>
#include <vector>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_service.h"
#include "core/rules/points_cost.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

void collectLines(const Selection& selection, std::vector<const Cost*>& out) {
    if (selection.costs)
        for (const auto& cost : *selection.costs) out.push_back(&cost);
    for (const auto& child : selection.children()) collectLines(*child, out);
}

}  // namespace

CostNames CostNames::of(const GameSystem* gameSystem) {
    return CostNames{std::string(PointsCost::costNameOf(gameSystem)), gameSystem};
}

CostNames CostNames::of(const ArmyList& list, const GameSystem* gameSystem) {
    return gameSystem ? of(gameSystem) : ofList(list);
}

// A list does not record its game system's points cost type, only the cost lines it carries. The
// points type is the game system's first type named "pts" (every 40k system, under the default
// points type id), else its first visible one (Gaslands' " Cans" beside " Build Slots"). So, in
// turn:
// - a line named "pts", or of the default points type id: that name;
// - the first roster-level line: files of other builders write a cost limit and a total for every
//   cost type, in the game system's order;
// - the selections' cost type whose total is the list's saved points, which the update passes
//   wrote with the game system at hand. The order of an entry's lines tells nothing (Gaslands
//   writes Cans first in some entries and Build Slots first in others);
// - "pts".
CostNames CostNames::ofList(const ArmyList& list) {
    std::vector<const Cost*> lines;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) collectLines(*s, lines);
    const auto isPoints = [](const std::string& name, const std::string& typeId) {
        return name == "pts" || typeId == PointsCost::defaultTypeId;
    };
    for (const auto& limit : list.costLimits)
        if (isPoints(limit.name, limit.id)) return CostNames{limit.name};
    if (list.statedCosts)
        for (const auto& cost : *list.statedCosts)
            if (isPoints(cost.name, cost.typeId)) return CostNames{cost.name};
    for (const Cost* cost : lines)
        if (isPoints(cost->name, cost->typeId)) return CostNames{cost->name};

    if (!list.costLimits.empty()) return CostNames{list.costLimits.front().name};
    if (list.statedCosts && !list.statedCosts->empty()) return CostNames{list.statedCosts->front().name};

    if (list.points != 0) {
        std::vector<std::string> tried;
        for (const Cost* cost : lines) {
            if (std::find(tried.begin(), tried.end(), cost->name) != tried.end()) continue;
            tried.push_back(cost->name);
            CostNames candidate{cost->name};
            if (CostService::calculateTotalPoints(list, candidate) == list.points) return candidate;
        }
    }
    return CostNames{};
}

std::string_view CostNames::unit() const {
    const std::string_view unit = TextUtils::trim(points);
    return unit.empty() ? std::string_view("pts") : unit;
}

}  // namespace tallyhorn
