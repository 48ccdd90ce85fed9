#pragma once

#include "core/edit/edit_change.h"

#include <string>
#include <string_view>

namespace tallyhorn {

class ArmyList;
struct Force;
struct Selection;

// What the update passes must do after an edit has been applied.
struct EditPasses {
    bool run = true;              // false: the rules read nothing the edit changed (notes, counters)
    bool validate = false;        // with `run` false: the violations are checked again all the same
    bool save = true;             // false: the list's file already holds the change
    bool reassessHidden = false;  // hidden entries are looked at again (the unit editor's edits)
    bool recalculate = false;     // everything recomputed from the entries (a detachment changed)
    bool syncDisposition = false; // the disposition follows the detachments chosen
    std::string rebuildUnitId;    // a unit reset to its entry before the passes, its sizes refilled
    bool sizeChanged = false;     // with `rebuildUnitId`: a unit-size option changed

    // No update pass; with `validate`, the violations checked again.
    static EditPasses none(bool validate = false) {
        EditPasses passes;
        passes.run = false;
        passes.validate = validate;
        return passes;
    }
};

// One change the screens make to the list under edit. `apply` changes the list and reports
// what it changed; an edit that finds nothing to do (its unit gone, the value already so)
// reports nothing and leaves the list as it was.
class ListEdit {
public:
    virtual ~ListEdit() = default;
    virtual EditChange apply(ArmyList& list) = 0;
    // What the update passes do after it; asked after `apply`.
    virtual EditPasses passes() const { return {}; }
};

namespace list_edit_lookup {
// The top-level unit of the id and its force; nulls when there is none.
Selection* topLevelUnit(ArmyList& list, std::string_view unitId, Force** forceOut = nullptr);
const Selection* topLevelUnit(const ArmyList& list, std::string_view unitId, const Force** forceOut = nullptr);
// The force of the key (its id, else its entry id); null when there is none.
Force* forceByKey(ArmyList& list, std::string_view forceKey);
// The top-level unit that holds the selection of the id (itself when it is one); null when none.
Selection* unitHolding(ArmyList& list, std::string_view selectionId);
// The selection of the id anywhere below `from` (from itself included); null when none.
Selection* findBelow(Selection& from, std::string_view selectionId);
// Names the unit and the units whose rows name it: the unit it is attached to and the units
// attached to it.
// The unit is named for `unitKind`, its neighbours as `unitNeighbourChanged`; a unit no longer
// in the list is named alone, as removed.
void addUnitWithNeighbours(ArmyList& list, EditChange& change, std::string_view unitId,
                           unsigned unitKind = EditChange::unitEdited);
// Puts the named units in list order, units no longer in the list last (by id).
void orderUnitIds(const ArmyList& list, EditChange& change);
}  // namespace list_edit_lookup

}  // namespace tallyhorn
