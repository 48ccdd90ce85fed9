#pragma once

#include "core/building/association_slots.h"
#include "core/edit/list_edit.h"

#include <cstdint>
#include <string>

namespace tallyhorn {

// The edits of which models of a unit carry what, from the unit editor's per-model rows. Each
// names the unit and the selection inside it by id, looked up at apply, and reports the unit.

// One copy of a per-model upgrade given to (delta above 0) or taken from (below 0) a model
// selection of the unit. The unit is rebuilt from its entry afterwards, as after an option edit.
class AssignAssociationEdit : public ListEdit {
public:
    // A new holder is made from the host's game data.
    AssignAssociationEdit(RulesHost& host, std::string unitId, AssociationSlot slot, std::string modelId, std::int64_t delta)
        : host_(host), unitId_(std::move(unitId)), slot_(std::move(slot)), modelId_(std::move(modelId)), delta_(delta) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return passes_; }

private:
    RulesHost& host_;
    std::string unitId_;
    AssociationSlot slot_;
    std::string modelId_;
    std::int64_t delta_;
    EditPasses passes_;
};

// A rearrangement of a model stack's loadout table: two models of one column swapped, the
// unusual loadouts concentrated or spread, or the automatic distribution restored.
class ArrangeLoadoutEdit : public ListEdit {
public:
    struct Change {
        enum class Op { swap, concentrate, spread, reset };
        Op op = Op::reset;
        std::string slotKey;       // swap: the column
        std::int64_t first = -1;   // swap: the two models' indexes
        std::int64_t second = -1;

        // The models `first` and `second` exchange their rows of the column.
        static Change swapping(std::string slotKey, std::int64_t first, std::int64_t second) {
            return {Op::swap, std::move(slotKey), first, second};
        }
        // The whole stack rearranged (concentrate, spread or reset).
        static Change of(Op op) { return {op, {}, -1, -1}; }
    };
    ArrangeLoadoutEdit(std::string unitId, std::string stackId, Change change)
        : unitId_(std::move(unitId)), stackId_(std::move(stackId)), change_(std::move(change)) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return passes_; }

private:
    std::string unitId_;
    std::string stackId_;
    Change change_;
    EditPasses passes_;
};

}  // namespace tallyhorn
