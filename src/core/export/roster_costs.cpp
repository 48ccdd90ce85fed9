#include "core/export/roster_costs.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/export/roster_json.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"
#include "core/rules/rules_numbers.h"

namespace tallyhorn {
namespace {

constexpr const char* kPointsName = "pts";

double costTimes(const Selection& s) { return s.number > 1 ? static_cast<double>(s.number) : 1.0; }

double costAmount(const Cost& c, const Selection& s) {
    return rules_numbers::parseDecimal(c.value).value_or(0.0) * costTimes(s);
}

// A cost type is known by its id; lines without one by their name.
std::string_view costKey(const Cost& c) { return c.typeId.empty() ? std::string_view(c.name) : c.typeId.view(); }

struct CostTotal {
    std::string key;
    Cost line;
    double sum = 0;
};

void addTotals(const Selection& s, std::vector<CostTotal>& totals) {
    if (s.costs)
        for (const auto& c : *s.costs) {
            const std::string_view key = costKey(c);
            auto it = std::find_if(totals.begin(), totals.end(), [&](const CostTotal& t) { return t.key == key; });
            if (it == totals.end()) it = totals.insert(totals.end(), CostTotal{std::string(key), Cost{c.name, c.typeId, ""}, 0});
            it->sum += costAmount(c, s);
        }
    for (const auto& child : s.children()) addTotals(*child, totals);
}

}  // namespace

std::vector<Cost> RosterCosts::ofSelection(const Selection& selection) {
    std::vector<Cost> out;
    if (!selection.costs) return out;
    out.reserve(selection.costs->size());
    for (const auto& c : *selection.costs)
        out.push_back(Cost{c.name, c.typeId, rules_numbers::formatNumber(costAmount(c, selection))});
    return out;
}

std::vector<Cost> RosterCosts::rosterTotals(const ArmyList& list) {
    std::vector<CostTotal> totals;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) addTotals(*s, totals);
    const std::string pointsType = RosterJson::findCostTypeId(list).value_or("");
    // A game system that prices in something else (Gaslands' Cans) has no points line: its
    // lists carry cost lines or limits, none of them "pts".
    const auto stated = list.statedCosts.value_or(std::vector<Cost>{});
    const bool otherCostsOnly =
        (!totals.empty() || !list.costLimits.empty() || !stated.empty()) &&
        std::none_of(totals.begin(), totals.end(), [](const CostTotal& t) { return t.line.name == kPointsName; }) &&
        std::none_of(list.costLimits.begin(), list.costLimits.end(),
                     [](const CostLimit& l) { return l.name == kPointsName; }) &&
        std::none_of(stated.begin(), stated.end(), [](const Cost& c) { return c.name == kPointsName; });
    std::vector<Cost> out;
    if (!otherCostsOnly) out.push_back(Cost{kPointsName, pointsType, fmt::format("{}", list.points)});
    for (const auto& t : totals) {
        // Points lines are the list's points, however they are typed.
        if (t.line.name == kPointsName && (t.line.typeId.empty() || t.line.typeId == pointsType)) continue;
        Cost line = t.line;
        line.value = rules_numbers::formatNumber(t.sum);
        out.push_back(std::move(line));
    }
    // Lines a file read from another builder stated for cost types no selection carries stay.
    for (const Cost& c : stated) {
        const std::string_view key = costKey(c);
        if (c.name == kPointsName) {
            // The list's points are the points line; the file's type id names it when none here does.
            if (out.front().typeId.empty()) out.front().typeId = c.typeId;
            continue;
        }
        if (std::none_of(out.begin(), out.end(), [&](const Cost& o) { return costKey(o) == key; })) out.push_back(c);
    }
    return out;
}

}  // namespace tallyhorn
