#pragma once

#include <string>
#include <string_view>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"

namespace tallyhorn {

class RulesHost;

// A new, empty force made from the game system's force entry: the entry's id and name, the
// catalogue's name and the entry's categories.
Force forceFromEntry(const ForceEntry& entry, const std::string& catalogueName);

// Appends a force made from the entry to the list and pre-fills it: Warhammer 40,000 data gets
// its configuration entries (options toggle, detachment, battle size or order of battle, daemon
// toggles), other game systems the catalogue's compulsory root entries, as the host's game data
// gives them. Returns the force.
Force& addForceFromEntry(RulesHost& host, ArmyList& list, const ForceEntry& entry, const std::string& catalogueName);

// Names the force's catalogue by the id and revision of `loaded` when it is the catalogue the
// force was made for: its own name or id is catalogueName, or the caller loaded it under that
// name (catalogues are loaded by file name: "T'au Empire" holds "Xenos - T'au Empire"). Ids and
// revisions the force has already are kept.
void stampForceCatalogue(Force& force, const Catalogue* loaded, std::string_view catalogueName, bool loadedUnderThatName);

}  // namespace tallyhorn
