/*
 * Applies small edits to a list's own details: counters, named notes and single fields such as its
 * name. Each apply compares the old and new state and returns an empty change when nothing
 * differs. Counter and note edits go through the owner's methods and are judged by a copy taken
 * beforehand, while the single fields share setDetail. A counter edit can also land on a selection
 * inside a unit, and then names that unit instead of the list's details.
 */
#include "core/edit/detail_edits.h"

#include "core/roster/army_list.h"

namespace tallyhorn {

using namespace list_edit_lookup;

namespace {

// One counter operation on a list's or a unit's counters through their own methods, which
// keep the name rules.
template <class Owner>
void runCounterOp(Owner& owner, CounterEdit::Op op, const std::string& name, std::int64_t value, const std::string& replacing) {
    switch (op) {
        case CounterEdit::Op::increment: owner.incrementCounter(name); break;
        case CounterEdit::Op::decrement: owner.decrementCounter(name); break;
        case CounterEdit::Op::duplicate: owner.duplicateCounter(name); break;
        case CounterEdit::Op::remove: owner.removeCounter(name); break;
        case CounterEdit::Op::set:
            // This is how a rename works: setting "Kills" in place of "Score" drops "Score" first.
            // When both names are equal the removal is skipped and only the set runs.
            if (!replacing.empty() && replacing != name) owner.removeCounter(replacing);
            owner.setCounter(name, value);
            break;
    }
}

// One detail of the list set to a value: a change of the list's details only when it differs.
template <class T, class V>
EditChange setDetail(T& field, const V& value) {
    EditChange change;
    if (field == value) return change;
    field = value;
    change.kinds |= EditChange::listDetailsChanged;
    return change;
}

}  // namespace

// The public constructor takes no value or replaced name, so this factory fills them in
// afterwards; the other operations leave them at 0 and empty.
CounterEdit CounterEdit::set(std::string unitId, std::string name, std::int64_t value, std::string replacing) {
    CounterEdit edit(std::move(unitId), Op::set, std::move(name));
    edit.value_ = value;
    edit.replacing_ = std::move(replacing);
    return edit;
}

EditChange CounterEdit::apply(ArmyList& list) {
    EditChange change;
    if (unitId_.empty()) {
        // This must be a copy, since the operation changes the counters in place. Comparing
        // afterwards means an operation that had no effect is not reported.
        const auto before = list.counters;
        runCounterOp(list, op_, name_, value_, replacing_);
        if (list.counters != before) change.kinds |= EditChange::listDetailsChanged;
        return change;
    }
    // A counter may sit on a selection inside a unit: the unit's row shows it.
    Selection* unit = unitHolding(list, unitId_);
    // The unit found above is the top-level one, needed for the report; the counters belong to the
    // selection with the id itself. The two are the same object when the id is the unit's own.
    Selection* target = unit ? findBelow(*unit, unitId_) : nullptr;
    // An id that is no longer in the list makes the edit a no-op with an empty change.
    if (!target) return change;
    const auto before = target->counters;
    runCounterOp(*target, op_, name_, value_, replacing_);
    if (target->counters != before) {
        change.addUnit(unit->id);
        // Naming the selection tells screens which part of the unit's build to redraw; without it
        // the whole unit counts as possibly different.
        change.addSelections(unit->id, {target->id});
    }
    return change;
}

NamedNoteEdit NamedNoteEdit::set(std::string title, std::string text, std::string replacing) {
    NamedNoteEdit edit(Op::set, std::move(title));
    edit.text_ = std::move(text);
    edit.replacing_ = std::move(replacing);
    return edit;
}

EditChange NamedNoteEdit::apply(ArmyList& list) {
    EditChange change;
    const auto before = list.notes;
    switch (op_) {
        case Op::set:
            // As with counters, the old note goes first on a rename, and an unchanged title
            // removes nothing.
            if (!replacing_.empty() && replacing_ != title_) list.removeNamedNote(replacing_);
            list.setNamedNote(title_, text_);
            break;
        case Op::duplicate: list.duplicateNamedNote(title_); break;
        case Op::remove: list.removeNamedNote(title_); break;
    }
    if (list.notes != before) change.kinds |= EditChange::listDetailsChanged;
    return change;
}

EditChange SetDispositionEdit::apply(ArmyList& list) { return setDetail(list.disposition, disposition_); }

EditChange RenameListEdit::apply(ArmyList& list) { return setDetail(list.name, name_); }

EditChange SetInstalledSystemEdit::apply(ArmyList& list) { return setDetail(list.gameSystemName, key_); }

// An unset stamp equals an already unset field, so thawing a list that is not frozen reports no
// change.
EditChange SetFrozenStampEdit::apply(ArmyList& list) { return setDetail(list.frozenAt, stamp_); }

EditChange SetCompanionForceEdit::apply(ArmyList& list) { return setDetail(list.druForce, tie_); }

}  // namespace tallyhorn
