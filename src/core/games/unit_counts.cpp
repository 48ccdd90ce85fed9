/*
 * Flattens an army list into unit names with counts by walking the top-level selections of each
 * force and merging equal names across forces.
 */
#include "core/games/unit_counts.h"

#include <algorithm>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// Detachment and battle-size picks sit at the top level but are not units.
bool isConfiguration(const Selection& s) {
    // std::all_of is true for an empty range, so without this check a selection with no categories
    // would be dropped as configuration.
    if (!s.categories || s.categories->empty()) return false;
    return std::all_of(s.categories->begin(), s.categories->end(),
                       [](const Category& c) { return c.name == "Configuration" || c.name == "Order of Battle"; });
}

}  // namespace

std::vector<UnitCount> snapshotUnitCounts(const ArmyList* list) {
    std::vector<UnitCount> out;
    if (!list) return out;
    for (const auto& force : list->forces()) {
        for (const auto& s : force->selections) {
            if (isConfiguration(*s)) continue;
            const std::string name(TextUtils::trim(s->name));
            if (name.empty()) continue;
            // A number below 1 counts as one unit: selections of one name numbered 0 and 3 add up
            // to 4.
            const std::int64_t n = std::max<std::int64_t>(1, s->number);
            auto it = std::find_if(out.begin(), out.end(), [&](const UnitCount& u) { return u.name == name; });
            if (it == out.end())
                out.push_back(UnitCount{name, n});
            else
                it->count += n;
        }
    }
    return out;
}

}  // namespace tallyhorn
