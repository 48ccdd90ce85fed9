/*
 * Applies whole-unit changes to an army list. Each apply finds its unit by id, or its force by
 * index, changes the list in place and returns an EditChange naming what has to be shown anew; a
 * failed lookup returns an empty change and leaves the list alone. Neighbours are gathered from
 * the attachments as they stand at the moment of the call, so where that call sits relative to the
 * mutation decides which rows are reported.
 */
#include "core/edit/unit_edits.h"

#include "core/roster/army_list.h"
#include "core/building/unit_builder.h"
#include "core/rules/attached_leader_limit.h"

#include <algorithm>

namespace tallyhorn {

using namespace list_edit_lookup;

EditChange AddUnitEdit::apply(ArmyList& list) {
    EditChange change;
    // With two forces, indexes 0 and 1 pass; 2 returns here and addedId_ keeps its earlier value.
    if (forceIndex_ >= list.forces().size()) return change;
    Selection& added = addSelectionFromEntry(host_, *list.forces()[forceIndex_], entry_);
    addedId_ = added.id;
    change.addUnit(addedId_, EditChange::unitAdded);
    change.kinds |= EditChange::structureChanged;
    return change;
}

EditChange DuplicateUnitEdit::apply(ArmyList& list) {
    EditChange change;
    Force* force = nullptr;
    Selection* unit = topLevelUnit(list, unitId_, &force);
    if (!unit) return change;
    Selection& copy = force->addSelection(unit->clone());
    copyId_ = copy.id;
    // A copied leader joins its source's bodyguard only while the Leaders' rules allow one more;
    // otherwise it stands alone, for the player to attach elsewhere.
    if (copy.attached && !copy.attached->empty())
        if (const Selection* host = topLevelUnit(list, *copy.attached);
            host && !AttachedLeaderLimit::allows(AttachedLeaderLimit::leadersOf(list, *host)))
            copy.attached.reset();
    // The copy is shown beside its source (the screens group units by their category); an
    // attached copy is named by its host's row too.
    addUnitWithNeighbours(list, change, unitId_, EditChange::unitNeighbourChanged);
    addUnitWithNeighbours(list, change, copyId_, EditChange::unitAdded);
    change.kinds |= EditChange::structureChanged;
    return change;
}

EditChange RemoveUnitEdit::apply(ArmyList& list) {
    EditChange change;
    Force* force = nullptr;
    Selection* unit = topLevelUnit(list, unitId_, &force);
    if (!unit) return change;
    // Taken before the removal: afterwards nothing tells who named the unit.
    addUnitWithNeighbours(list, change, unitId_, EditChange::unitRemoved);
    force->removeSelection(unit);
    change.kinds |= EditChange::structureChanged;
    return change;
}

EditChange RenameUnitEdit::apply(ArmyList& list) {
    EditChange change;
    Selection* unit = topLevelUnit(list, unitId_);
    if (!unit) return change;
    // Taken as a copy because rename overwrites the name. The stored result is compared rather
    // than name_, since the text may be adjusted or refused on the way in.
    const std::string before = unit->name;
    unit->rename(name_);
    if (unit->name == before) return change;
    addUnitWithNeighbours(list, change, unitId_);
    change.addSelections(unit->id, {unit->id});
    return change;
}

EditChange SetUnitNotesEdit::apply(ArmyList& list) {
    EditChange change;
    Selection* unit = topLevelUnit(list, unitId_);
    if (!unit) return change;
    const auto before = unit->notes;
    unit->setNotes(text_);
    if (unit->notes != before) {
        change.addUnit(unitId_);
        change.addSelections(unitId_, {unitId_});
    }
    return change;
}

EditChange AttachUnitEdit::apply(ArmyList& list) {
    EditChange change;
    Selection* leader = topLevelUnit(list, leaderId_);
    if (!leader) return change;
    // No attachment and an empty id count as the same, so detaching a leader that follows nobody
    // ends at the next line with nothing reported.
    const std::string before = leader->attached.value_or(std::string());
    if (before == targetId_) return change;
    // The target is looked up before anything is written, so an unknown id leaves the old
    // attachment in place.
    if (!targetId_.empty() && !topLevelUnit(list, targetId_)) return change;
    addUnitWithNeighbours(list, change, leaderId_);  // the old host
    if (targetId_.empty()) leader->attached.reset();
    else leader->attached = targetId_;
    addUnitWithNeighbours(list, change, leaderId_);  // the new one
    return change;
}

EditChange ToggleDeployedEdit::apply(ArmyList& list) {
    EditChange change;
    Force* force = nullptr;
    Selection* unit = topLevelUnit(list, unitId_, &force);
    if (!unit) return change;
    unit->toggleDeployed();
    change.addUnit(unit->id);
    if (!pair_) return change;
    for (const auto& other : force->selections) {
        const bool leads = other->attached && *other->attached == unit->id;
        const bool led = unit->attached && !unit->attached->empty() && other->id == *unit->attached;
        if (!leads && !led) continue;
        // The new state is copied, not toggled: if the unit becomes deployed while its partner
        // already was, both end up deployed instead of swapping.
        other->deployed = unit->deployed;
        change.addUnit(other->id);
    }
    return change;
}

}  // namespace tallyhorn
