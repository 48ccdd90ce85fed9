#include "core/textimport/unit_places.h"

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

Selection* UnitPlaces::find(const ArmyList& list, const std::string& id) {
    const auto& forces = list.forces();
    if (const auto it = places_.find(id); it != places_.end()) {
        const auto [f, p] = it->second;
        if (f < forces.size() && p < forces[f]->selections.size() && forces[f]->selections[p]->id == id)
            return forces[f]->selections[p].get();
    }
    // Every unit passed on the way is remembered too: a first question for the list's first unit
    // would otherwise scan the force again for each unit asked after it.
    for (std::size_t f = 0; f < forces.size(); ++f) {
        const auto& selections = forces[f]->selections;
        for (std::size_t p = selections.size(); p-- > 0;) {
            places_[selections[p]->id] = {f, p};
            if (selections[p]->id == id) return selections[p].get();
        }
    }
    places_.erase(id);
    return nullptr;
}

}  // namespace tallyhorn
