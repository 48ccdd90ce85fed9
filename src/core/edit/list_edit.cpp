/*
 * Keeps the record of what an edit touched and finds the units and selections that edits refer to
 * by id. EditChange holds row units and view units in two lists, each with kind bits at the same
 * index, and a unit moves from the view list to the row list when both apply. The lookup functions
 * walk the forces and their selection trees and return pointers into the list, owned by it. Units
 * are recorded in the order they are named, so orderUnitIds has to run once naming is done if list
 * order is wanted.
 */
#include "core/edit/list_edit.h"

#include "core/roster/army_list.h"

#include <algorithm>

namespace tallyhorn {

namespace {

// Gives ids.size() when the id is absent, so callers must compare the result with the size before
// using it.
std::size_t indexOf(const std::vector<std::string>& ids, std::string_view id) {
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

}  // namespace

void EditChange::addUnit(const std::string& id, unsigned unitKind) {
    if (id.empty()) return;
    kinds |= unitsChanged;
    // Ids may have been put in the list without kinds. Padding first keeps both vectors the same
    // length, so the push_back calls below land at the same index; such ids count as edited.
    unitKinds.resize(unitIds.size(), unitEdited);
    viewUnitKinds.resize(viewUnitIds.size(), 0);
    // The unit leaves the view list and brings its bits along. Named there for
    // unitValidationChanged (64) and now for unitCostChanged (8), it ends in the row list with 72.
    if (const std::size_t v = indexOf(viewUnitIds, id); v < viewUnitIds.size()) {
        unitKind |= viewUnitKinds[v];
        viewUnitIds.erase(viewUnitIds.begin() + static_cast<std::ptrdiff_t>(v));
        viewUnitKinds.erase(viewUnitKinds.begin() + static_cast<std::ptrdiff_t>(v));
        // The flag stands for a list with something in it, so it goes with the last view unit.
        if (viewUnitIds.empty()) kinds &= ~static_cast<unsigned>(viewUnitsChanged);
    }
    if (const std::size_t at = indexOf(unitIds, id); at < unitIds.size()) {
        unitKinds[at] |= unitKind;
        return;
    }
    unitIds.push_back(id);
    unitKinds.push_back(unitKind);
}

// A kind of 0 is refused because viewKindsOf uses 0 to say that a unit is not named.
void EditChange::addViewUnit(const std::string& id, unsigned unitKind) {
    if (id.empty() || unitKind == 0) return;
    unitKinds.resize(unitIds.size(), unitEdited);
    // The row list wins: the bits are added there and viewUnitsChanged is not raised, which keeps
    // a unit out of both lists at once.
    if (const std::size_t at = indexOf(unitIds, id); at < unitIds.size()) {
        unitKinds[at] |= unitKind;
        return;
    }
    kinds |= viewUnitsChanged;
    viewUnitKinds.resize(viewUnitIds.size(), 0);
    if (const std::size_t v = indexOf(viewUnitIds, id); v < viewUnitIds.size()) {
        viewUnitKinds[v] |= unitKind;
        return;
    }
    viewUnitIds.push_back(id);
    viewUnitKinds.push_back(unitKind);
}

unsigned EditChange::kindsOf(std::string_view id) const {
    // An id without a kind at its index counts as edited, the same default addUnit pads with, so
    // the answer does not depend on whether padding has happened yet.
    for (std::size_t i = 0; i < unitIds.size(); ++i)
        if (unitIds[i] == id) return i < unitKinds.size() ? unitKinds[i] : unitEdited;
    return 0;
}

unsigned EditChange::viewKindsOf(std::string_view id) const {
    // Unlike kindsOf, this stops at the shorter vector, so a view id without a kind reads as not
    // named.
    for (std::size_t i = 0; i < viewUnitIds.size() && i < viewUnitKinds.size(); ++i)
        if (viewUnitIds[i] == id) return viewUnitKinds[i];
    return 0;
}

void EditChange::addSelections(const std::string& unitId, const std::vector<std::string>& selectionIds) {
    if (unitId.empty() || selectionIds.empty()) return;
    auto it = std::find_if(unitSelections.begin(), unitSelections.end(), [&](const UnitSelections& u) { return u.unitId == unitId; });
    // insert may reallocate the vector, so the iterator is taken from its result and not reused
    // from the search.
    if (it == unitSelections.end()) it = unitSelections.insert(unitSelections.end(), UnitSelections{unitId, {}});
    for (const std::string& id : selectionIds)
        if (!id.empty() && std::find(it->selectionIds.begin(), it->selectionIds.end(), id) == it->selectionIds.end())
            it->selectionIds.push_back(id);
}

const std::vector<std::string>* EditChange::selectionsOf(std::string_view unitId) const {
    for (const UnitSelections& u : unitSelections)
        if (u.unitId == unitId) return &u.selectionIds;
    return nullptr;
}

void EditChange::merge(const EditChange& other) {
    for (const UnitSelections& u : other.unitSelections) addSelections(u.unitId, u.selectionIds);
    // The view flag is left out because the other report's view units may already be row units
    // here, in which case their bits join the row list and no view unit is added. addViewUnit
    // raises the flag if one really is.
    kinds |= other.kinds & ~static_cast<unsigned>(viewUnitsChanged);
    for (std::size_t i = 0; i < other.unitIds.size(); ++i)
        addUnit(other.unitIds[i], i < other.unitKinds.size() ? other.unitKinds[i] : unitEdited);
    for (std::size_t i = 0; i < other.viewUnitIds.size() && i < other.viewUnitKinds.size(); ++i)
        addViewUnit(other.viewUnitIds[i], other.viewUnitKinds[i]);
}

// Only the view flag is cleared. unitsChanged stays if it was set, and with no ids left it says
// that units changed without saying which.
void EditChange::clearUnits() {
    unitSelections.clear();
    unitIds.clear();
    unitKinds.clear();
    viewUnitIds.clear();
    viewUnitKinds.clear();
    kinds &= ~static_cast<unsigned>(viewUnitsChanged);
}

namespace list_edit_lookup {

Selection* topLevelUnit(ArmyList& list, std::string_view unitId, Force** forceOut) {
    if (unitId.empty()) return nullptr;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (unit->id == unitId) {
                // Written only on a match: when no unit is found, the caller's pointer keeps its
                // earlier value.
                if (forceOut) *forceOut = force.get();
                return unit.get();
            }
    return nullptr;
}

const Selection* topLevelUnit(const ArmyList& list, std::string_view unitId, const Force** forceOut) {
    Force* force = nullptr;
    // Only looks: the list is not changed.
    const Selection* unit = topLevelUnit(const_cast<ArmyList&>(list), unitId, &force);
    // Here the pointer is set to null when no unit is found, unlike in the overload above.
    if (forceOut) *forceOut = force;
    return unit;
}

Force* forceByKey(ArmyList& list, std::string_view forceKey) {
    for (const auto& force : list.forces())
        if (force->id == forceKey) return force.get();
    return nullptr;
}

// Searches depth first and counts the starting selection itself, so a unit's own id finds the
// unit.
Selection* findBelow(Selection& from, std::string_view selectionId) {
    if (from.id == selectionId) return &from;
    for (const auto& child : from.children())
        if (Selection* found = findBelow(*child, selectionId)) return found;
    return nullptr;
}

Selection* unitHolding(ArmyList& list, std::string_view selectionId) {
    // Without this check an empty id would match any selection whose own id is empty.
    if (selectionId.empty()) return nullptr;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (findBelow(*unit, selectionId)) return unit.get();
    return nullptr;
}

// Names a unit together with the rows that mention it, in both directions of an attachment. If A
// is attached to B, a change to B names B with the given kind and A as a neighbour, and a change
// to A does the reverse. For a unit already gone the given kind is replaced by unitRemoved, and no
// neighbours are looked up.
void addUnitWithNeighbours(ArmyList& list, EditChange& change, std::string_view unitId, unsigned unitKind) {
    Selection* unit = topLevelUnit(list, unitId);
    if (!unit) {
        change.addUnit(std::string(unitId), EditChange::unitRemoved);  // gone: its row goes
        return;
    }
    change.addUnit(unit->id, unitKind);
    // The attachment is an id that may outlive its unit, so it is named only if that unit is still
    // in the list.
    if (unit->attached && topLevelUnit(list, *unit->attached)) change.addUnit(*unit->attached, EditChange::unitNeighbourChanged);
    for (const auto& force : list.forces())
        for (const auto& other : force->selections)
            if (other->attached && *other->attached == unit->id) change.addUnit(other->id, EditChange::unitNeighbourChanged);
}

namespace {

// Puts the ids (with their kinds at the same place) in list order, ids no longer in the list last.
void orderIds(const ArmyList& list, std::vector<std::string>& ids, std::vector<unsigned>& kinds, unsigned missingKind) {
    // Padding comes before the early return, so the vectors match in length even for a single id.
    kinds.resize(ids.size(), missingKind);
    if (ids.size() < 2) return;
    std::vector<std::pair<std::string, unsigned>> ordered;
    ordered.reserve(ids.size());
    std::vector<std::pair<std::string, unsigned>> rest;
    for (std::size_t i = 0; i < ids.size(); ++i) rest.emplace_back(ids[i], kinds[i]);
    // Each id found in the list moves from rest to ordered, so what remains in rest is no longer
    // in the list. With units A, B, C in the list, the ids C, X, A become A, C, X.
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (const auto it = std::find_if(rest.begin(), rest.end(), [&](const auto& r) { return r.first == unit->id; });
                it != rest.end()) {
                ordered.push_back(std::move(*it));
                rest.erase(it);
            }
    // Ids missing from the list have no position to follow, so sorting them by id makes the result
    // independent of the order they were named in.
    std::sort(rest.begin(), rest.end());
    ordered.insert(ordered.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    ids.clear();
    kinds.clear();
    for (auto& [id, kind] : ordered) {
        ids.push_back(std::move(id));
        kinds.push_back(kind);
    }
}

}  // namespace

void orderUnitIds(const ArmyList& list, EditChange& change) {
    orderIds(list, change.unitIds, change.unitKinds, EditChange::unitEdited);
    // The padding kinds differ as in addUnit: a row id without a kind counts as edited, a view id
    // gets 0.
    orderIds(list, change.viewUnitIds, change.viewUnitKinds, 0);
}

}  // namespace list_edit_lookup
}  // namespace tallyhorn
