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

// The first cost line of the selection's tree that the test accepts, depth first.
template <typename Test>
const Cost* firstLine(const Selection& selection, const Test& test) {
    if (selection.costs)
        for (const auto& cost : *selection.costs)
            if (test(cost)) return &cost;
    for (const auto& child : selection.children())
        if (const Cost* found = firstLine(*child, test)) return found;
    return nullptr;
}

template <typename Test>
const Cost* firstLine(const ArmyList& list, const Test& test) {
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (const Cost* found = firstLine(*s, test)) return found;
    return nullptr;
}

bool namesPoints(std::string_view name, std::string_view typeId) {
    return name == "pts" || typeId == PointsCost::defaultTypeId;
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
    for (const auto& limit : list.costLimits)
        if (namesPoints(limit.name, limit.id)) return CostNames{limit.name};
    if (list.statedCosts)
        for (const auto& cost : *list.statedCosts)
            if (namesPoints(cost.name, cost.typeId)) return CostNames{cost.name};
    if (const Cost* line = firstLine(list, [](const Cost& c) { return namesPoints(c.name, c.typeId); }))
        return CostNames{line->name};

    if (!list.costLimits.empty()) return CostNames{list.costLimits.front().name};
    if (list.statedCosts && !list.statedCosts->empty()) return CostNames{list.statedCosts->front().name};

    if (list.points != 0) {
        std::vector<std::string> tried;
        while (const Cost* line = firstLine(list, [&](const Cost& c) {
                   return std::find(tried.begin(), tried.end(), c.name) == tried.end();
               })) {
            CostNames candidate{line->name};
            if (CostService::calculateTotalPoints(list, candidate) == list.points) return candidate;
            tried.push_back(line->name);
        }
    }
    return CostNames{};
}

std::string_view CostNames::unit() const {
    const std::string_view unit = TextUtils::trim(points);
    return unit.empty() ? std::string_view("pts") : unit;
}

}  // namespace tallyhorn
