#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/association.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"

namespace tallyhorn {

class RulesHost;
struct Selection;

// A place in a unit's entry tree where an upgrade is carried by particular models: an upgrade
// entry with an association whose action is not "group".
struct AssociationSlot {
    SelectionEntry entry;                      // the upgrade's entry
    Association association;                   // the entry's first association that is not "group"
    std::string entryLinkId;                   // the link the entry was reached through; empty when none
    std::string groupPath;                     // "::"-joined ids of the groups passed; empty when none
    std::optional<std::int64_t> max;           // the most copies the unit may take; none: unlimited

    // Link id, "|", entry id, "|", group path.
    std::string key() const;
};

// One row of the per-model editor: how many copies of a slot's upgrade one model selection carries.
struct AssociationOption {
    AssociationSlot slot;
    const Selection* model = nullptr;          // the model selection of the row
    std::int64_t assigned = 0;                 // copies assigned to this model selection
    std::int64_t addable = 0;                  // copies it may still take, never below 0

    const std::string& name() const { return slot.entry.name; }
};

// Per-model upgrade assignments. An assignment lives on the holder, the upgrade's selection
// directly under the unit: its `associatedTo` names the carrying model selections, one id per
// copy, and its number equals the count of ids after each change made here. Stateless; slot
// discovery and new holders read the catalogue through the host it is made with.
class AssociationService {
public:
    explicit AssociationService(RulesHost& host) : host_(host) {}

    // Turns a list into another one for export (the loadout step runs before the rewrite here).
    using ListStep = std::function<ArmyList(const ArmyList&)>;

    // The unit's slots in discovery order; empty when its entry cannot be resolved.
    std::vector<AssociationSlot> slotsForUnit(const Selection& unit);
    // The model selections of the unit (number above 0) that the slot may be assigned to, in tree order.
    static std::vector<const Selection*> eligibleTargets(const Selection& unit, const AssociationSlot& slot);
    // The direct child of the unit that holds the slot's upgrade, or null.
    static Selection* holderFor(Selection& unit, const AssociationSlot& slot);
    static const Selection* holderFor(const Selection& unit, const AssociationSlot& slot);
    // The rows for one model selection: one per slot that may be assigned to it.
    static std::vector<AssociationOption> optionsForModel(const Selection& unit, const Selection& model,
                                                          const std::vector<AssociationSlot>& slots);
    // Adds (delta above 0) or removes (below 0) exactly one copy on the model selection.
    void adjustAssignment(Selection& unit, const AssociationSlot& slot, const Selection& model,
                          std::int64_t delta);
    // Re-fits every holder's assignments to the unit as it is now (slots computed when not
    // given); true when any `associatedTo` changed. Numbers are left alone.
    bool reconcileUnit(Selection& unit, const std::optional<std::vector<AssociationSlot>>& slots = std::nullopt);
    // Keeps the current ids as far as their models still exist and have room, then fills up to
    // `count` from the targets in order.
    static std::vector<std::string> reconcileAssignments(const std::vector<std::string>& current, std::int64_t count,
                                                         const std::vector<const Selection*>& targets);
    // Whether the entry has an association whose action is not "group".
    static bool entryHasAssociation(const SelectionEntry& entry);

    // A copy of the list with each per-model upgrade placed under the models that carry it.
    // The list itself is never changed; when anything fails the error is logged and the input
    // (over its own forces) is returned. The arranged model loadouts are materialised first, by
    // `loadouts` when given, else by ModelLoadoutArrangement.
    ArmyList prepareForExport(const ArmyList& list, const ListStep& loadouts = {});

private:
    RulesHost& host_;
};

}  // namespace tallyhorn
