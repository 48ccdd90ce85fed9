#pragma once

#include <optional>
#include <string>

namespace tallyhorn {

struct Modifier;
struct SelectionEntry;

// How a modifier's `affects` path reaches across an attachment (a leader joined to its bodyguard).
// The modifier passes read these to carry such effects over; they look at the data alone.
class AssociationAffects {
public:
    // Whether an `affects` path reaches across an attachment ("group" or "associations" before
    // ".profiles.").
    static bool traversesAssociations(const std::optional<std::string>& affects);
    // Whether such a path also covers the leader's own unit.
    static bool includesSelf(const std::string& affects);
    // The path rewritten to act on the unit's own tree, so profile modifiers can apply it there.
    static std::string normalize(const std::string& affects);
    // Whether the modifier's effect depends on attachments (its path or an "associations" condition).
    static bool modifierIsAssociationDriven(const Modifier& modifier);
    // Whether the entry already expresses its leader buffs through associations, so the engine
    // must not extend them a second time.
    static bool entryHasAssociationDrivenBuffs(const SelectionEntry& entry);
};

}  // namespace tallyhorn
