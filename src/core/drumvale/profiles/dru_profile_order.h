#pragma once

#include "core/gamedata/profile.h"

#include <functional>
#include <vector>

namespace tallyhorn {

// The fixed order in which every Drumvale view lists an owner's profiles: the stat line, then
// weapons, wargear, abilities by timing (faction, passive, movement, action, stance, reaction,
// other), and the abilities of upgrades after all of those.
// 0 unit, 1 weapon, 2 wargear, 10-16 ability, 110-116 upgrade ability.
int druProfileRank(const Profile& profile, bool fromUpgrade = false);

// The same profiles sorted by rank; equal ranks keep their input order. Without a predicate no
// profile counts as coming from an upgrade.
std::vector<Profile> druOrderedProfiles(const std::vector<Profile>& profiles,
                                        const std::function<bool(const Profile&)>& fromUpgrade = {});

}  // namespace tallyhorn
