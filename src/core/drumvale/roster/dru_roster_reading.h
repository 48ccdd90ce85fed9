#pragma once

// How the Drumvale views read a roster: the faction a list is shown under, the line of a unit's
// picks, which profiles an upgrade brought, and which pick carries each profile.

#include "core/gamedata/game_profiles.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The last "::" part of an entry id (the whole id without one).
std::string druEntryLeaf(std::string_view entryId);

// The catalogue name of the first force that has one, else the list's own catalogue name.
std::string druListFaction(const ArmyList& list);

// "Blade · 2x Shield": the unit's named children in order, a child's number in front when it is
// 2 or more and differs from the unit's own; empty without named children.
std::string druPicksLine(const Selection& unit);

// The leaves of the entry ids of the unit's direct children, in order (the portrait's picks).
std::vector<std::string> druPickIds(const Selection& unit);

// Whether a profile (by name) came with an upgrade: a child chosen in an option group named like
// the profile's upgrade term, or below such a child. Always false without such groups.
std::function<bool(const std::string& profileName)> druFromUpgrade(const Selection& unit, const SelectionEntry* entry,
                                                                   const GameProfile& profile);

// Profile name to the entry-id leaf of the first descendant (depth first, children in order)
// that carries a profile of that name; the unit's own profiles are not looked at.
std::map<std::string, std::string> druPickOfProfiles(const Selection& unit);

// The names of a selection's children that are not blank, in order.
std::vector<std::string> druChildNames(const Selection& selection);

}  // namespace tallyhorn
