#pragma once

#include <vector>

#include "core/gamedata/rule.h"

namespace tallyhorn {

class ArmyList;
struct Selection;

// Cost lines as readers of roster files read them: a selection's line is what the selection
// costs in all (its value times its number), and the roster's lines are the totals per cost type,
// so that summing a selection's subtree gives the unit's points and the roster's line the list's.
struct RosterCosts {
    // The selection's own lines, each value times the number (a number below 2 counts once, as the
    // points total counts it); values that are not numbers are written as 0.
    static std::vector<Cost> ofSelection(const Selection& selection);
    // One line per cost type in the order the types first appear, forces and selections in order,
    // depth first. The points line ("pts", typed by the first "pts" line that has a type id) comes
    // first and holds the list's points; it is there even when no selection carries points, but
    // not for a list whose cost lines and limits are all of other cost types. Lines a file read
    // from another builder stated (ArmyList::statedCosts) for types no selection carries follow.
    static std::vector<Cost> rosterTotals(const ArmyList& list);
};

}  // namespace tallyhorn
