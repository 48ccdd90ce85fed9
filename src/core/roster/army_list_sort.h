#pragma once

#include <string_view>

#include "core/roster/army_list_metadata.h"

namespace tallyhorn {

// Ordering and search of the saved lists in the list library.
struct ArmyListSort {
    // Negative, zero or positive. sortBy is "detachment", "faction", "force", "gameSystem",
    // "points", "lastModified", or anything else for the name. Descending negates the result;
    // ties are broken by the lower-cased names, A to Z whichever the direction.
    static int compare(const ArmyListMetadata& a, const ArmyListMetadata& b, bool ascending, std::string_view sortBy);
    // Whether the query (already trimmed and lower-cased by the caller) is empty or found in the
    // lower-cased name, faction or detachments.
    static bool matchesQuery(const ArmyListMetadata& metadata, std::string_view query);
};

}  // namespace tallyhorn
