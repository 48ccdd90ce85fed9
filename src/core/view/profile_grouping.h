#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"

namespace tallyhorn {

struct Selection;

// The profiles of one unit's whole tree sorted into the three tables of a unit tile, with how
// many models or carriers stand behind each unit and weapon profile.
struct GroupedProfiles {
    std::vector<Profile> unit;
    std::vector<Profile> weapons;
    std::vector<Profile> other;
    std::unordered_map<std::string, std::int64_t> counts;   // profileKey -> count

    // The count under the profile's key; `fallback` when there is none.
    std::int64_t countOf(const Profile& profile, std::int64_t fallback = 1) const;
};

// Selection name -> number, first-seen order kept, later writes replace the number.
using ModelCountBreakdown = std::vector<std::pair<std::string, std::int64_t>>;

// Stateless grouping and ordering of a unit's profiles for the roster panel and the overlay.
struct ProfileGrouping {
    static GroupedProfiles getAllProfilesGrouped(const Selection& selection);
    // The host's grouped profiles with every attached unit merged in.
    static GroupedProfiles getMergedProfilesForAttachedGroup(const Selection& host,
                                                             const std::vector<const Selection*>& attached);
    static void sortWeaponProfilesByRange(std::vector<Profile>& weapons);
    // Reorders in place; a profile repeating an id already placed is dropped.
    static void sortOtherProfiles(std::vector<Profile>& profiles);
    static ModelCountBreakdown getModelCountBreakdown(const Selection& selection);
    static std::int64_t getTotalModelCount(const Selection& selection);
    static std::vector<Rule> getAllNestedRules(const Selection& selection);
};

}  // namespace tallyhorn
