#pragma once

// The flattening of the data's modifier and condition groups: pure functions of the lists they
// are given, shared by every part of the rules engine and by the code that reads entries itself.

#include <vector>

#include "core/gamedata/modifier.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

// The modifiers followed by those of every "and" or untyped modifier group, each copied with the
// group's conditions, condition groups and repeats after its own.
std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups);
// The same as a shared list; when no group contributes, the modifier list itself is shared.
SharedList<Modifier> flattenModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups);
// The group's conditions, then those of its nested groups, depth first. Local groups excluded.
std::vector<Condition> getAllConditionsFromGroup(const ConditionGroup& group);

}  // namespace tallyhorn
