#pragma once

#include "core/rules/catalogue_reset.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/modifier_pass.h"
#include "core/rules/rules_host.h"
#include "core/rules/selection_counter.h"
#include "core/rules/shared_entry_index.h"

namespace tallyhorn {

// The evaluator of the game data's rule language over the roster under edit. One engine belongs
// to the working state (the host) that created it; it holds no game data of its own, reads the
// host's loaded data and roster, fills the host's shared lists, and writes computed state into
// the roster's selections.
//
// The engine makes its parts over its one host and hands them out; callers use the part whose
// job they need: the index of the loaded data, the counts, the conditions, the reset to the
// catalogue state and the modifier pass.
class RulesEngine {
public:
    explicit RulesEngine(RulesHost& controller);
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    // The shared-entry index, entry resolution and lookups by id over the loaded game data.
    SharedEntryIndex& index() { return index_; }
    // Selection, model and cost counts in the scopes of the data.
    SelectionCounter& counts() { return counts_; }
    // Conditions, modifier conditions and repeats, and hiding.
    ConditionEvaluator& conditions() { return conditions_; }
    // The reset of selections to their catalogue state and the modifier-given categories.
    CatalogueReset& catalogueReset() { return reset_; }
    // The modifier pass and the state it keeps between runs.
    ModifierPass& modifierPass() { return pass_; }

    RulesHost& controller() { return controller_; }

private:
    RulesHost& controller_;
    SharedEntryIndex index_;
    SelectionCounter counts_;
    ConditionEvaluator conditions_;
    // Made before the reset, which retires selections into its profile state.
    ModifierPass pass_;
    CatalogueReset reset_;
};

}  // namespace tallyhorn
