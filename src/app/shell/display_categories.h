#pragma once

#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"

#include <memory>
#include <vector>

namespace tallyhorn {

// The order of the category sections in which screens and exports list a roster's units.
// Warhammer 40,000 uses a fixed list of the game's own categories plus the game data's "Allies:"
// categories; other game systems take the order from the roster and the game data. Either way
// primary categories of the roster's units that the order lacks are appended. (Qt-free.)
struct DisplayCategories {
    // The fifteen fixed Warhammer 40,000 categories, in display order.
    static const std::vector<CategoryEntry>& systemCategories();

    static std::vector<CategoryEntry> fromData(const std::vector<ForceEntry>& forceEntries,
                                               const std::vector<CategoryEntry>& categoryEntries,
                                               const ForceList& forces = {},
                                               const std::vector<SelectionEntry>& rootEntries = {});
    static std::vector<CategoryEntry> fromShared(const std::vector<CategoryEntry>& sharedCategoryEntries);
    static std::vector<CategoryEntry> forGame(const GameProfile& profile, const std::vector<ForceEntry>& forceEntries,
                                              const ForceList& forces, const std::vector<SelectionEntry>& rootEntries,
                                              const std::vector<CategoryEntry>& categoryEntries);
    // The base list with the list's missing primary unit categories appended (none for null).
    static std::vector<CategoryEntry> forList(const std::vector<CategoryEntry>& base, const ArmyList* list);
};

}  // namespace tallyhorn
