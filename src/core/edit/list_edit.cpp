#include "core/edit/list_edit.h"

#include "core/roster/army_list.h"

#include <algorithm>

namespace tallyhorn {

void EditChange::addUnit(const std::string& id) {
    if (id.empty()) return;
    kinds |= unitsChanged;
    if (std::find(unitIds.begin(), unitIds.end(), id) == unitIds.end()) unitIds.push_back(id);
}

void EditChange::merge(const EditChange& other) {
    kinds |= other.kinds;
    for (const auto& id : other.unitIds) addUnit(id);
}

namespace list_edit_lookup {

Selection* topLevelUnit(ArmyList& list, std::string_view unitId, Force** forceOut) {
    if (unitId.empty()) return nullptr;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (unit->id == unitId) {
                if (forceOut) *forceOut = force.get();
                return unit.get();
            }
    return nullptr;
}

Force* forceByKey(ArmyList& list, std::string_view forceKey) {
    for (const auto& force : list.forces())
        if (force->id == forceKey) return force.get();
    return nullptr;
}

Selection* findBelow(Selection& from, std::string_view selectionId) {
    if (from.id == selectionId) return &from;
    for (const auto& child : from.children())
        if (Selection* found = findBelow(*child, selectionId)) return found;
    return nullptr;
}

Selection* unitHolding(ArmyList& list, std::string_view selectionId) {
    if (selectionId.empty()) return nullptr;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (findBelow(*unit, selectionId)) return unit.get();
    return nullptr;
}

void addUnitWithNeighbours(ArmyList& list, EditChange& change, std::string_view unitId) {
    Selection* unit = topLevelUnit(list, unitId);
    if (!unit) {
        change.addUnit(std::string(unitId));  // gone: its row goes
        return;
    }
    change.addUnit(unit->id);
    if (unit->attached && topLevelUnit(list, *unit->attached)) change.addUnit(*unit->attached);
    for (const auto& force : list.forces())
        for (const auto& other : force->selections)
            if (other->attached && *other->attached == unit->id) change.addUnit(other->id);
}

void orderUnitIds(const ArmyList& list, EditChange& change) {
    if (change.unitIds.size() < 2) return;
    std::vector<std::string> ordered;
    ordered.reserve(change.unitIds.size());
    std::vector<std::string> rest = change.unitIds;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (const auto it = std::find(rest.begin(), rest.end(), unit->id); it != rest.end()) {
                ordered.push_back(*it);
                rest.erase(it);
            }
    std::sort(rest.begin(), rest.end());
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    change.unitIds = std::move(ordered);
}

}  // namespace list_edit_lookup
}  // namespace tallyhorn
