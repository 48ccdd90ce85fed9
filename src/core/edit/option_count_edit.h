#pragma once

#include "core/edit/list_edit.h"
#include "core/gamedata/selection_entry.h"

#include <optional>
#include <string>

namespace tallyhorn {

class RulesHost;

// A control of the unit editor on one option of a unit: a plus or a minus on its count, the
// tick of a single option, or the tick of a choice in a single-choice group. The option's
// parent and its chosen selection are named by id inside the unit and looked up at apply; the
// rules are those of `UnitOptionEdits`. After it the unit is rebuilt from its entry and hidden
// entries are looked at again; a change under a detachment recomputes the whole list.
class OptionCountEdit : public ListEdit {
public:
    enum class Kind { plus, minus, tick, groupChoice };
    struct Target {
        std::string unitId;      // the top-level unit
        std::string parentId;    // the selection the option is a child of (the unit itself or below)
        std::string existingId;  // the option's chosen selection; empty when none is
    };
    OptionCountEdit(RulesHost& host, Kind kind, Target target, SelectionEntry entry);
    // plus: the group path a new selection is stored under.
    OptionCountEdit& inGroup(std::string groupPath);
    // tick, groupChoice: ticked or not; the entry link the option came through.
    OptionCountEdit& ticked(bool ticked, std::optional<std::string> entryLinkId = std::nullopt);

    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return passes_; }

private:
    RulesHost& host_;
    Kind kind_;
    Target target_;
    SelectionEntry entry_;
    std::string groupPath_;
    bool ticked_ = false;
    std::optional<std::string> entryLinkId_;
    EditPasses passes_;
};

}  // namespace tallyhorn
