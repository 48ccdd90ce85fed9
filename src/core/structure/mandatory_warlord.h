#pragma once

#include <string>
#include <vector>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

class RulesHost;
struct Force;
struct Selection;

// The Warlord upgrade that some units must hold: automatic additions skip a Warlord that is not
// compulsory, and a new unit with a compulsory Warlord takes it from the force's other units.
// Everything but the name test reads the game data and rules of the host it is made with.
class MandatoryWarlord {
public:
    explicit MandatoryWarlord(RulesHost& host) : host_(host) {}

    // Whether the Warlord entry is compulsory under the parent: after constraint modifiers, a
    // "min" above 0 on "selections" in scope "parent".
    bool requiredUnder(const Selection& parent, const SelectionEntry& entry);
    // Whether the unit's own entry links lead to a "Warlord" entry that is compulsory for it.
    bool mustHold(const Selection& unit);
    // After `added` joined the force: when it holds a compulsory Warlord, removes the optional
    // Warlords of the force's other top-level units and returns their names in force order.
    std::vector<std::string> claim(Force& force, const Selection& added);
    // Before a new unit claims: when another unit of the force already holds a compulsory
    // Warlord (a second copy of the same character), the new unit's Warlords go instead, so a
    // unit added by the user never makes a second Warlord by itself. True when any went.
    bool yieldToHolder(Force& force, Selection& added);

    // A Warlord selection, whatever the letter case of its name.
    static bool isWarlord(const Selection& selection);
    // Whether a Warlord somewhere in the subtree is compulsory for its parent.
    bool holdsMandatoryWarlord(const Selection& selection);
    // Removes the Warlords in the subtree whose parent need not hold them; true when any went.
    bool removeOptionalWarlords(Selection& selection);

private:
    RulesHost& host_;
};

}  // namespace tallyhorn
