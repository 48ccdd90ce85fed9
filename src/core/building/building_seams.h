#pragma once

// The few services of the rules engine's second half and of the roster structure rules that
// roster building calls: the effective limits of constraints, the default-selection policy, the
// mandatory Warlord and the shifting of a model's children when its number changes. They are
// kept narrow here so that building does not wait on those services; each does exactly what the
// building operations need of it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/gamedata/constraint.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/rules_engine_options.h"
#include "core/rules/shared_entry_index.h"
#include "core/util/shared_list.h"

namespace tallyhorn {
class RulesEngine;
class RulesHost;
struct GameSystem;
}  // namespace tallyhorn

namespace tallyhorn::building {

// Whatever owns the constraints whose limits are computed: an entry, a group, or a record that
// only carries a modifier list (an entry link).
struct ConstraintOwner {
    const SelectionEntry* entry = nullptr;
    const SelectionEntryGroup* group = nullptr;
    const EntryLink* link = nullptr;

    ConstraintOwner(const SelectionEntry& e) : entry(&e) {}
    ConstraintOwner(const SelectionEntryGroup& g) : group(&g) {}
    ConstraintOwner(const EntryLink& l) : link(&l) {}
};

// The constraints with the modifiers that change their values applied (for the subject and the
// context selection; entries and groups through the ConstraintsService). One result per constraint,
// in order; the data's constraints are not changed.
// Entry links, which the service does not take, count their own modifiers only.
std::vector<Constraint> processConstraintModifiers(RulesEngine& engine, const SharedList<Constraint>& constraints,
                                                   const Selection& subject, ConstraintOwner owner,
                                                   const Selection& context, bool anchorParentOnTarget = false);

// A link's target as the defaults take it: the entry or group the link resolves to, hidden when
// the link itself is hidden (the data hides a link and shows it again through the link's own
// modifiers, which the resolved target carries), so that no default is taken from it.
LinkTarget linkTargetForDefaults(RulesEngine& engine, const EntryLink& link, const LinkLookupOptions& options = {});

// Whether the Warhammer 40,000 default heuristics apply: no active game system, or a Warhammer
// 40,000 one.
bool usesWh40kDefaultHeuristics(const GameSystem* system);

// Whether the entry, under the selection, must be taken: a "min" above 0 on "selections" in
// scope "parent" after constraint modifiers.
bool warlordRequiredUnder(RulesHost& host, const Selection& selection, const SelectionEntry& entry);

// When the new top-level selection holds a Warlord it must hold, removes the optional Warlord
// selections from the force's other units and returns the names of the units that lost one;
// when another unit already holds a compulsory Warlord, the new one's Warlords go instead.
std::vector<std::string> claimWarlord(RulesHost& host, Force& force, Selection& newSelection);

}  // namespace tallyhorn::building
