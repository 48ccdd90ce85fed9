#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/gamedata/condition.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

class ArmyList;
struct Modifier;
struct Selection;
struct SelectionEntry;

// The units a top-level selection is joined with through attachments (`attached`), and which
// profile modifiers of a unit are mirrored onto the units it is joined with: the game data often
// writes an ability that improves a whole attached group as a modifier on one unit's own tree.
class AttachedBuffService {
public:
    // The top-level selections of all forces (force and list order) that the selection is
    // attached to, or that are attached to it; the selection itself (same object or id) excluded.
    static std::vector<const Selection*> attachmentPartners(const ArmyList& list, const Selection& selection);
    // Every other top-level selection connected to the selection through attachments, in either
    // direction and transitively, only through links to existing top-level selections.
    static std::vector<const Selection*> attachmentGroupMembers(const ArmyList& list, const Selection& selection);

    // Whether a "Description" of one of the selection's profiles says the ability acts on the
    // bearer's whole unit ("in this unit", "the bearer's unit", ...).
    static bool declaresUnitScope(const Selection& selection);
    // An upgrade's ".forces." buff with a local scope, carried by a unit that has partners and
    // worded for the whole unit.
    static bool isExtendableLocalForcesUnitBuff(const Modifier& modifier, const Selection& selection,
                                                const Selection& topLevelSelection, const ArmyList& list);
    // A "root-entry" buff of an upgrade worded for the whole unit.
    static bool isUnitScopeUpgradeBuff(const Modifier& modifier, const Selection& selection);
    // A buff of the unit's own entry that holds only under a chosen detachment.
    static bool isDetachmentGatedLeaderBuff(const Modifier& modifier, const Selection& selection,
                                            const Selection& topLevelSelection, const ArmyList& list);
    // The last entry-path segments of the children of every top-level selection named "...Detachment...".
    static std::unordered_set<std::string> selectedDetachmentEntryIds(const ArmyList& list);
    // "self.entries.recursive." ... ".profiles.Ranged Weapons".
    static bool isRecursiveRangedWeaponAffects(const std::optional<std::string>& affects);
    // Whether the recipient's entry already grants the same buff (type, field, value, profile type)
    // under one of the same force- or roster-wide conditions.
    static bool partnerSourcesEquivalentBuff(const SelectionEntry& entry, const Modifier& modifier);
    // Adds the non-empty child ids of the force- and roster-scoped conditions, nested groups included.
    static void collectArmyScopedConditionChildIds(const SharedList<Condition>& conditions,
                                                   const SharedList<ConditionGroup>& groups,
                                                   std::set<std::string>& out);
    // The profile type after the one ".profiles." of the path; absent for none or more than one.
    static std::optional<std::string> profileTarget(const std::optional<std::string>& affects);
};

}  // namespace tallyhorn
