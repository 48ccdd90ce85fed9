#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/association.h"
#include "core/rules/association_affects.h"
#include "core/rules/entry_associations.h"

namespace tallyhorn {

class ArmyList;
struct Modifier;
struct Selection;
struct SelectionEntry;

// The rules for attaching a leader or supporting unit to a bodyguard unit. The game data
// declares such an attachment as an association whose action is "group"; in a roster it is the
// `attached` id of a top-level selection. Everything here is stateless and changes nothing.
class LeaderAssociationService {
public:
    // Finds the shared catalogue entry of a selection; null when there is none.
    using EntryResolver = std::function<const SelectionEntry*(const Selection&)>;

    // How many attachment partners of the selection match the id (every partner for an empty
    // id or "any"). A partner matches through its entry path, group path or a category.
    static std::int64_t attachmentLinkCount(const ArmyList& list, const Selection& selection,
                                            const std::string& childId);
    // The text shown for the association's role: its label, else "Support" or "Leader".
    static std::string roleLabel(const Association& association);
    // The "group" associations of a unit: its own entry's (entry may be null), then those of
    // each chosen upgrade (number above 0) depth first. Upgrades of number 0 are still walked
    // through. Duplicates are kept.
    // Association links the reader left unresolved count too: they are looked up among the shared
    // associations of the source's catalogue and libraries (those of the list's rules state).
    static std::vector<Association> attachAssociations(const Selection& selection, const SelectionEntry* entry,
                                                       const EntryResolver& resolve,
                                                       const SharedAssociationSource& source);
    // The entry's own first "group" association.
    static std::optional<Association> groupAssociationOf(const SelectionEntry& entry);
    // The candidates, in their order, that at least one of the associations may target.
    static std::vector<const Selection*> eligibleUnitsAny(const std::vector<Association>& associations,
                                                          const std::vector<const Selection*>& candidates,
                                                          const Selection& leader);
    // Whether the leader may be attached to the target under the association's own conditions.
    static bool isEligibleTarget(const Association& association, const Selection& target, const Selection& leader);

    // The affects-path tests of the modifier passes, under the names the attachment code knows
    // them by.
    static bool affectsTraversesAssociations(const std::optional<std::string>& affects) {
        return AssociationAffects::traversesAssociations(affects);
    }
    static bool associationAffectsIncludesSelf(const std::string& affects) {
        return AssociationAffects::includesSelf(affects);
    }
    static std::string normalizeAssociationAffects(const std::string& affects) {
        return AssociationAffects::normalize(affects);
    }
    static bool modifierIsAssociationDriven(const Modifier& modifier) {
        return AssociationAffects::modifierIsAssociationDriven(modifier);
    }
    static bool entryHasAssociationDrivenBuffs(const SelectionEntry& entry) {
        return AssociationAffects::entryHasAssociationDrivenBuffs(entry);
    }
};

}  // namespace tallyhorn
