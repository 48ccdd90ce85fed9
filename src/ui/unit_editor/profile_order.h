#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/profile.h"

namespace tallyhorn {

// The order in which the unit editor shows an entry's stat blocks: invulnerable saves first,
// leader and damaged blocks last, parents before the blocks typed after them, and the unit's own
// block in front.
class ProfileOrder {
public:
    // 1 "Invulnerable Save...", 3 "Leader...", 4 "Damaged...", else 2.
    static int rank(std::string_view name);
    // Drops repeated ids (the first stays), sorts, puts children after their parents and moves
    // the first profile named like the entry (any case) to the front. `ownFound` tells whether
    // there was one.
    static std::vector<Profile> arrange(std::vector<Profile> profiles, std::string_view entryName, bool* ownFound = nullptr);
    // Each characteristic is a "Description", or "Keywords" with the value "-".
    static bool isDescriptionOnly(const Profile& profile);
};

}  // namespace tallyhorn
