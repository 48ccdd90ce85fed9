#include "core/edit/model_edits.h"

#include "core/roster/army_list.h"
#include "core/structure/model_loadout_arrangement.h"

#include <optional>
#include <vector>

namespace tallyhorn {

using namespace list_edit_lookup;

namespace {

// What a unit holds of one per-model upgrade: whether the holder exists, its copies and the
// models they are given to.
struct HolderState {
    bool present = false;
    std::int64_t number = 0;
    std::vector<std::string> modelIds;
    bool operator==(const HolderState&) const = default;

    static HolderState of(const Selection& unit, const AssociationSlot& slot) {
        const Selection* holder = AssociationService::holderFor(unit, slot);
        if (!holder) return {};
        return {true, holder->number, holder->associatedToIds()};
    }
};

// The passes after a change of a unit's models: hidden entries looked at again; a unit that is
// itself a detachment choice recomputes the whole list (case-sensitive, as for option edits).
EditPasses passesAfterModelEdit(const Selection& unit, bool rebuild) {
    EditPasses passes;
    passes.reassessHidden = true;
    if (rebuild) passes.rebuildUnitId = unit.id;
    if (unit.name.find("Detachment") != std::string::npos) {
        passes.recalculate = true;
        passes.syncDisposition = true;
    }
    return passes;
}

}  // namespace

EditChange AssignAssociationEdit::apply(ArmyList& list) {
    EditChange change;
    passes_ = {};
    Selection* unit = topLevelUnit(list, unitId_);
    const Selection* model = unit ? findBelow(*unit, modelId_) : nullptr;
    if (!model || delta_ == 0) return change;
    const HolderState before = HolderState::of(*unit, slot_);
    const Selection* holderBefore = AssociationService::holderFor(*unit, slot_);
    const std::string wasId = holderBefore ? holderBefore->id : std::string();
    AssociationService(host_).adjustAssignment(*unit, slot_, *model, delta_);
    if (HolderState::of(*unit, slot_) == before) return change;
    change.addUnit(unit->id);  // its models changed, not its name: the rows naming it stay
    // The holder that came, changed or went.
    const Selection* holder = AssociationService::holderFor(*unit, slot_);
    change.addSelections(unit->id, {wasId, holder ? holder->id : std::string()});
    passes_ = passesAfterModelEdit(*unit, true);
    return change;
}

EditChange ArrangeLoadoutEdit::apply(ArmyList& list) {
    EditChange change;
    passes_ = {};
    Selection* unit = topLevelUnit(list, unitId_);
    Selection* stack = unit ? findBelow(*unit, stackId_) : nullptr;
    if (!stack) return change;
    const std::optional<std::string> before = stack->loadout;
    using Op = Change::Op;
    switch (change_.op) {
        case Op::swap: ModelLoadoutArrangement::swap(*stack, change_.slotKey, change_.first, change_.second); break;
        case Op::concentrate: ModelLoadoutArrangement::concentrate(*stack); break;
        case Op::spread: ModelLoadoutArrangement::spread(*stack); break;
        case Op::reset: ModelLoadoutArrangement::resetToAutomatic(*stack); break;
    }
    if (stack->loadout == before) return change;
    change.addUnit(unit->id);  // its models changed, not its name: the rows naming it stay
    change.addSelections(unit->id, {stack->id});
    passes_ = passesAfterModelEdit(*unit, false);
    return change;
}

}  // namespace tallyhorn
