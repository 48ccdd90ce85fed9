#pragma once

#include <string>
#include <vector>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

struct Force;
struct Selection;

// The Warlord upgrade that some units must hold: automatic additions skip a Warlord that is not
// compulsory, and a new unit with a compulsory Warlord takes it from the force's other units.
// Everything here reads the installed rules host; without one it throws StateError.
class MandatoryWarlord {
public:
    // Whether the Warlord entry is compulsory under the parent: after constraint modifiers, a
    // "min" above 0 on "selections" in scope "parent".
    static bool requiredUnder(const Selection& parent, const SelectionEntry& entry);
    // Whether the unit's own entry links lead to a "Warlord" entry that is compulsory for it.
    static bool mustHold(const Selection& unit);
    // After `added` joined the force: when it holds a compulsory Warlord, removes the optional
    // Warlords of the force's other top-level units and returns their names in force order.
    static std::vector<std::string> claim(Force& force, const Selection& added);
    // Before a new unit claims: when another unit of the force already holds a compulsory
    // Warlord (a second copy of the same character), the new unit's Warlords go instead, so a
    // unit added by the user never makes a second Warlord by itself. True when any went.
    static bool yieldToHolder(Force& force, Selection& added);

    // A Warlord selection, whatever the letter case of its name.
    static bool isWarlord(const Selection& selection);
    // Whether a Warlord somewhere in the subtree is compulsory for its parent.
    static bool holdsMandatoryWarlord(const Selection& selection);
    // Removes the Warlords in the subtree whose parent need not hold them; true when any went.
    static bool removeOptionalWarlords(Selection& selection);
};

}  // namespace tallyhorn
