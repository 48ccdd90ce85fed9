#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"

namespace tallyhorn {

// The order of the category sections in which screens and exports list a roster's units.

// One category of the fixed Warhammer 40,000 order.
struct SystemCategory {
    std::string_view id;    // the game data's category entry id
    std::string_view name;
};

// The Warhammer 40,000 categories in display order. "Vehicle" really has the short id
// "dbd4-63-af05-998" in the game data.
inline constexpr std::array<SystemCategory, 15> kSystemCategories{{
    {"4ac9-fd30-1e3d-b249", "Configuration"},
    {"ac7e-be7b-eb02-4752", "Order of Battle"},
    {"4f3a-f0f7-6647-348d", "Epic Hero"},
    {"9cfd-1c32-585f-7d5c", "Character"},
    {"e338-111e-d0c6-b687", "Battleline"},
    {"cf47-a0d7-7207-29dc", "Infantry"},
    {"ba07-411c-2832-1f79", "Dedicated Transport"},
    {"14a0-40c9-2748-ae6e", "Mounted"},
    {"4c3e-9310-a516-3590", "Beast"},
    {"b00b-5bae-444f-964e", "Swarm"},
    {"2471-e2e0-3f55-d6cb", "Drone"},
    {"9693-cf84-fe69-37a9", "Monster"},
    {"dbd4-63-af05-998", "Vehicle"},
    {"19d7-9c74-2140-5851", "Fortification"},
    {"887b-ab87-92a2-20f5", "Allied Units"},
}};

// kSystemCategories as category entries (hidden false); one list for the whole process.
const std::vector<CategoryEntry>& systemCategoryEntries();

// The order taken from the game data and the forces: the categories of the forces, or, when
// they carry none, those the force entries link; then the primary categories of the root
// entries. Each id once; a known category entry is taken as it is, an unknown id becomes a new
// visible entry with the given name.
std::vector<CategoryEntry> displayCategoriesFromData(const std::vector<ForceEntry>& forceEntries,
                                                     std::span<const CategoryEntry> categoryEntries,
                                                     const ForceList& forces = {},
                                                     const std::vector<SelectionEntry>& rootEntries = {});

// The fixed Warhammer 40,000 order followed by the game data's visible categories whose trimmed
// name starts with "Allies:", as they are and in data order, each id once and none already
// among the fixed ones.
std::vector<CategoryEntry> displayCategoriesFromShared(const std::vector<CategoryEntry>& sharedCategoryEntries);

// The base order of a game: the fixed order for profiles that use it, else the data order.
std::vector<CategoryEntry> displayCategoriesForGame(const GameProfile& profile,
                                                    const std::vector<ForceEntry>& forceEntries,
                                                    const ForceList& forces,
                                                    const std::vector<SelectionEntry>& rootEntries,
                                                    const std::vector<CategoryEntry>& sharedCategoryEntries);

// The base order followed by the primary categories of the roster's top-level units that it
// lacks (by id and by name), in roster order. A null roster gives the base unchanged.
std::vector<CategoryEntry> displayCategoriesForList(const std::vector<CategoryEntry>& base, const ArmyList* list);

}  // namespace tallyhorn
