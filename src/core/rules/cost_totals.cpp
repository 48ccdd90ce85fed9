/*
 * Sums all cost types of a game system in one walk and sets the sums against the list's cost
 * limits. Each type gets one slot, in the game system's order, and each cost line lands in at most
 * one of them. The sums stay decimal; rounding happens only when a text is made. The points type
 * is summed like the rest but left out of the text and the limit check, so both need the same game
 * system the totals were made with.
 */
#include "core/rules/cost_totals.h"

#include <cmath>

#include <fmt/format.h>

#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_service.h"
#include "core/rules/points_cost.h"
#include "core/rules/rules_numbers.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// The empty totals of the game system's cost types, in its order.
std::vector<CostTotal> costTotalsEmpty(const GameSystem* gameSystem) {
    std::vector<CostTotal> out;
    // Without a game system there are no slots, so the later walk finds nowhere to add and the
    // result stays empty.
    if (!gameSystem) return out;
    for (const auto& type : gameSystem->costTypes) out.push_back(CostTotal{type.id, type.name, type.hidden, 0.0});
    return out;
}

// A line with a type id is matched by that id alone, so a differing name does no harm; the name
// decides only when the line has no id. The points slot ignores ids altogether, which keeps it in
// step with CostService's matching by name.
bool costTotalsCountsFor(const Cost& cost, const CostTotal& total, const CostType* points) {
    // Points keep their own rule: lines of the points type's name.
    if (points && total.typeId == points->id) return cost.name == points->name;
    if (!cost.typeId.empty()) return cost.typeId == total.typeId;
    return cost.name == total.name;
}

void costTotalsAddTree(const Selection& selection, std::vector<CostTotal>& totals, const CostType* points) {
    if (selection.costs) {
        // The same rule as in CostService: own lines times own number, children not multiplied
        // again. Both must change together or the two sums drift apart.
        const double times = selection.number > 1 ? static_cast<double>(selection.number) : 1.0;
        for (const auto& cost : *selection.costs) {
            const double value = rules_numbers::parseDecimal(cost.value).value_or(0.0);
            if (value == 0.0) continue;
            for (auto& total : totals)
                if (costTotalsCountsFor(cost, total, points)) {
                    total.value += value * times;
                    // Stops at the first matching slot, so a line that fits two types is counted
                    // once. A line that fits none is dropped.
                    break;
                }
        }
    }
    for (const auto& child : selection.children()) costTotalsAddTree(*child, totals, points);
}

// Whole totals are shown without a fraction; a divided cost keeps one.
std::string costTotalsNumber(double value) {
    // Two decimals are kept for display, which also hides binary noise: 0.1 + 0.2 shows as 0.3.
    const double rounded = std::round(value * 100.0) / 100.0;
    return rules_numbers::formatNumber(rounded);
}

}  // namespace

std::vector<CostTotal> CostTotals::ofSelection(const Selection& selection, const GameSystem* gameSystem) {
    auto totals = costTotalsEmpty(gameSystem);
    costTotalsAddTree(selection, totals, pointsCostType(gameSystem));
    return totals;
}

std::vector<CostTotal> CostTotals::ofForce(const Force& force, const GameSystem* gameSystem) {
    auto totals = costTotalsEmpty(gameSystem);
    const CostType* points = pointsCostType(gameSystem);
    for (const auto& s : force.selections) costTotalsAddTree(*s, totals, points);
    return totals;
}

std::vector<CostTotal> CostTotals::ofList(const ArmyList& list, const GameSystem* gameSystem) {
    auto totals = costTotalsEmpty(gameSystem);
    const CostType* points = pointsCostType(gameSystem);
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) costTotalsAddTree(*s, totals, points);
    return totals;
}

// Limits with a matching id win over those matched by name, wherever they stand in the list. The
// first match settles it: if its value cannot be read or is negative, the type has no limit and no
// other entry is tried. A value of "0" is a real limit.
std::optional<double> CostTotals::limitOf(const ArmyList& list, const CostTotal& total) {
    const CostLimit* found = nullptr;
    for (const auto& limit : list.costLimits)
        if (!limit.id.empty() && limit.id == total.typeId) {
            found = &limit;
            break;
        }
    // The name counts only for limits without an id; one carrying another type's id is never taken
    // for this type because the names agree.
    if (!found)
        for (const auto& limit : list.costLimits)
            if (limit.id.empty() && limit.name == total.name) {
                found = &limit;
                break;
            }
    if (!found) return std::nullopt;
    const auto value = rules_numbers::parseDecimal(found->value);
    if (!value || *value < 0.0) return std::nullopt;
    return value;
}

std::string CostTotals::otherCostsText(const std::vector<CostTotal>& totals, const GameSystem* gameSystem,
                                       const ArmyList* limits) {
    const CostType* points = pointsCostType(gameSystem);
    std::string text;
    for (const auto& total : totals) {
        // Points, Crusade and detachment amounts are written by CostService itself, so listing
        // them here would show them twice.
        if ((points && total.typeId == points->id) || total.hidden || total.name == "Crusade Points" ||
            CostService::isDetachmentPointsCostName(total.name))
            continue;
        const std::optional<double> limit = limits ? limitOf(*limits, total) : std::nullopt;
        // An unused type is worth showing only against a limit: with a limit of 9, a zero sum
        // gives "0 / 9 Power"; without one it is left out.
        if (total.value == 0.0 && !limit) continue;
        std::string unit(TextUtils::trim(total.name));
        // A type with a blank name falls back to its id, so the number does not stand alone.
        if (unit.empty()) unit = total.typeId;
        const std::string part = limit ? fmt::format("{} / {} {}", costTotalsNumber(total.value), costTotalsNumber(*limit), unit)
                                       : fmt::format("{} {}", costTotalsNumber(total.value), unit);
        text += text.empty() ? part : ", " + part;
    }
    return text;
}

// Hidden cost types are checked too, although otherCostsText leaves them out. Each breach carries
// the full total and the limit it exceeds.
std::vector<CostLimitBreach> CostTotals::breachedLimits(const ArmyList& list, const GameSystem* gameSystem) {
    std::vector<CostLimitBreach> out;
    if (list.costLimits.empty()) return out;
    const CostType* points = pointsCostType(gameSystem);
    for (const auto& total : ofList(list, gameSystem)) {
        if (points && total.typeId == points->id) continue;
        // A total exactly at its limit is no breach. Three lines of 0.1 sum to slightly more than
        // 0.3, and the margin lets them pass a limit of 0.3.
        const auto limit = limitOf(list, total);
        // Sums of decimal costs carry rounding noise: only a real excess counts.
        if (limit && total.value > *limit + 1e-9) out.push_back({total, *limit});
    }
    return out;
}

}  // namespace tallyhorn
