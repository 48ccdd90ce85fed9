#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// A selection of a list named by ids: resolved at use, empty once the unit or the list is gone.
struct SelectionRef {
    std::string listId;       // the list the selection belongs to
    std::string selectionId;  // the selection's own id
    bool empty() const { return selectionId.empty(); }
    bool operator==(const SelectionRef&) const = default;
};

// What one change of the list under edit touched, for screens to follow.
struct EditChange {
    enum Kind : unsigned {
        listReplaced = 1u << 0,       // another list object is under edit (or none)
        unitsChanged = 1u << 1,       // units were added, removed or edited (`unitIds` when known)
        pointsChanged = 1u << 2,      // the list's total changed
        violationsChanged = 1u << 3,  // the violations were published again
        selectedChanged = 1u << 4,    // the selected unit is another one (or none)
        listDetailsChanged = 1u << 5, // the list's own name, notes, counters or limits changed
        // The forces, or the categories a force may show, may differ: units added, removed or
        // moved, a unit's categories or its own hidden flag changed (as the edit and the passes
        // recorded), the list's details, or everything recomputed by a caller naming no change.
        // Entries of the catalogue shown or hidden by the counts of what units hold are the
        // followers' to find from the units named.
        structureChanged = 1u << 6,
        // Units whose rows show nothing new changed in what other views of them show (`viewUnitIds`).
        viewUnitsChanged = 1u << 7,
    };
    // How one named unit changed; a unit may be named for several.
    enum UnitKind : unsigned {
        unitEdited = 1u << 0,              // the edit changed the unit itself: anything it shows may differ
        unitAdded = 1u << 1,               // the unit is new in the list
        unitRemoved = 1u << 2,             // the unit is gone
        unitCostChanged = 1u << 3,         // the update passes changed a cost or a count in it
        unitCategoriesChanged = 1u << 4,   // the update passes changed its own categories
        unitVisibilityChanged = 1u << 5,   // the update passes hid, showed, pruned or restored something in it
        unitValidationChanged = 1u << 6,   // the violations that name it differ
        unitNeighbourChanged = 1u << 7,    // its row names a unit that changed (its leader or its host)
        unitProfilesChanged = 1u << 8,     // the update passes changed a characteristic's value in it
    };
    unsigned kinds = 0;
    // With `unitsChanged`: the top-level units whose rows may show something new (added, removed,
    // edited, or changed by the update passes in cost, categories or visibility, and the rows that
    // name a renamed, moved or re-priced unit), in list order, removed ones last. Empty when
    // another list came under edit.
    std::vector<std::string> unitIds;
    // How each unit of `unitIds` changed (`UnitKind` bits), at the same place.
    std::vector<unsigned> unitKinds;
    // With `viewUnitsChanged`: the top-level units whose rows show nothing new, yet whose other
    // views may: a characteristic's value (the list view's tiles, datasheets, the unit editor's
    // profiles) or the violations that name them (a row's warning mark follows the violations in
    // place). A unit stands in one of the two lists, never both; in list order.
    std::vector<std::string> viewUnitIds;
    std::vector<unsigned> viewUnitKinds;  // at the same place
    // The selections inside a named unit that the edit or the update passes changed (the unit's
    // own id among them when its own outputs did), unit by unit: what a screen showing the unit's
    // build redraws. A unit named in either list and absent here may differ anywhere.
    struct UnitSelections {
        std::string unitId;
        std::vector<std::string> selectionIds;  // in the order they were named
    };
    std::vector<UnitSelections> unitSelections;
    bool has(Kind kind) const { return (kinds & kind) != 0; }
    bool empty() const { return kinds == 0; }
    // The `UnitKind` bits a unit is named for in `unitIds`; 0 when it is not named there.
    unsigned kindsOf(std::string_view id) const;
    // The `UnitKind` bits a unit is named for in `viewUnitIds`; 0 when it is not named there.
    unsigned viewKindsOf(std::string_view id) const;
    // Whether the unit is named in either list.
    bool names(std::string_view id) const { return kindsOf(id) != 0 || viewKindsOf(id) != 0; }

    // Names a top-level unit as changed (once; kinds named again are added). A unit named for
    // its other views before is named for its row from here on, with those kinds.
    void addUnit(const std::string& id, unsigned unitKind = unitEdited);
    // Names a unit whose row shows nothing new; one named for its row stays so, the kinds added.
    void addViewUnit(const std::string& id, unsigned unitKind);
    // Names selections changed inside a unit (each once); the unit itself is named apart.
    void addSelections(const std::string& unitId, const std::vector<std::string>& selectionIds);
    // The selections named inside the unit; null when none are (the unit may differ anywhere).
    const std::vector<std::string>* selectionsOf(std::string_view unitId) const;
    // Takes in what another report names.
    void merge(const EditChange& other);
    // Forgets every named unit.
    void clearUnits();
};

}  // namespace tallyhorn
