#pragma once

#include <cstdint>

#include "core/building/pass_changes.h"
#include "core/rules/rules_engine_options.h"

namespace tallyhorn {

class ArmyList;
class RulesEngine;
struct Selection;
class UnitWrites;

// Recomputes the list after an edit: attachment chains flattened, modifiers (over the whole list,
// or over one top-level selection when a scope is given), hidden-selection pruning when asked,
// the points total (stored on the list and returned) and, without a scope, the violations
// (the engine's `lastViolations`). The engine evaluates; this decides what runs in which order,
// so that the engine needs none of the building and structure code the passes call.
// The host hears nothing while they run: a list half recomputed is not worth drawing, and the
// one who ran them announces, once, what the edit and the passes changed.
std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope = nullptr,
                             const UpdatePassOptions& options = {});
// The same, naming in `changes` the units whose costs, categories, visibility or validation the
// run changed, and the selections in them: each pass tells a `PassChangeRecord` of the fields it
// writes, and only those are compared.
std::int64_t runUpdatePasses(RulesEngine& engine, ArmyList& list, Selection* modifierScope,
                             const UpdatePassOptions& options, PassChanges& changes);

// Rebuilds a unit from the catalogue and fills its defaults again, as an edit of its options asks
// before the passes run; `writes`, when given, hears of every write made.
void rebuildUnit(RulesEngine& engine, Selection& unit, bool sizeChanged, UnitWrites* writes = nullptr);

}  // namespace tallyhorn
