#pragma once

#include "app/shell/app_controller.h"
#include "core/building/unit_builder.h"
#include "core/rules/rules_state.h"

namespace tallyhorn::test {

// Builds a unit of the entry into a force of the list under edit and recomputes the list, the
// way a test or a bench sets a list up before the screens see it: the new selection. (The
// screens add units through the edit session.)
inline Selection& addUnit(AppController& controller, Force& force, const SelectionEntry& entry) {
    Selection& added = addSelectionFromEntry(controller.pipeline().rulesState(), force, entry);
    ListEditing& editing = controller.pipeline();
    editing.recomputeOpenList({}).detach();
    return added;
}

}  // namespace tallyhorn::test
