#include "core/edit/list_edit.h"

#include "core/roster/army_list.h"

#include <algorithm>

namespace tallyhorn {

void EditChange::addUnit(const std::string& id, unsigned unitKind) {
    if (id.empty()) return;
    kinds |= unitsChanged;
    unitKinds.resize(unitIds.size());
    const auto it = std::find(unitIds.begin(), unitIds.end(), id);
    if (it == unitIds.end()) {
        unitIds.push_back(id);
        unitKinds.push_back(unitKind);
    } else {
        unitKinds[static_cast<std::size_t>(it - unitIds.begin())] |= unitKind;
    }
}

unsigned EditChange::kindsOf(std::string_view id) const {
    for (std::size_t i = 0; i < unitIds.size(); ++i)
        if (unitIds[i] == id) return i < unitKinds.size() ? unitKinds[i] : unitEdited;
    return 0;
}

void EditChange::merge(const EditChange& other) {
    kinds |= other.kinds;
    for (std::size_t i = 0; i < other.unitIds.size(); ++i)
        addUnit(other.unitIds[i], i < other.unitKinds.size() ? other.unitKinds[i] : unitEdited);
}

void EditChange::clearUnits() {
    unitIds.clear();
    unitKinds.clear();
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

void addUnitWithNeighbours(ArmyList& list, EditChange& change, std::string_view unitId, unsigned unitKind) {
    Selection* unit = topLevelUnit(list, unitId);
    if (!unit) {
        change.addUnit(std::string(unitId), EditChange::unitRemoved);  // gone: its row goes
        return;
    }
    change.addUnit(unit->id, unitKind);
    if (unit->attached && topLevelUnit(list, *unit->attached)) change.addUnit(*unit->attached, EditChange::unitNeighbourChanged);
    for (const auto& force : list.forces())
        for (const auto& other : force->selections)
            if (other->attached && *other->attached == unit->id) change.addUnit(other->id, EditChange::unitNeighbourChanged);
}

void orderUnitIds(const ArmyList& list, EditChange& change) {
    change.unitKinds.resize(change.unitIds.size(), EditChange::unitEdited);
    if (change.unitIds.size() < 2) return;
    std::vector<std::pair<std::string, unsigned>> ordered;
    ordered.reserve(change.unitIds.size());
    std::vector<std::pair<std::string, unsigned>> rest;
    for (std::size_t i = 0; i < change.unitIds.size(); ++i) rest.emplace_back(change.unitIds[i], change.unitKinds[i]);
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (const auto it = std::find_if(rest.begin(), rest.end(), [&](const auto& r) { return r.first == unit->id; });
                it != rest.end()) {
                ordered.push_back(std::move(*it));
                rest.erase(it);
            }
    std::sort(rest.begin(), rest.end());
    ordered.insert(ordered.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    change.unitIds.clear();
    change.unitKinds.clear();
    for (auto& [id, kind] : ordered) {
        change.unitIds.push_back(std::move(id));
        change.unitKinds.push_back(kind);
    }
}

}  // namespace list_edit_lookup
}  // namespace tallyhorn
