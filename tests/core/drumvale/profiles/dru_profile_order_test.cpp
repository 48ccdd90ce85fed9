// The order of a Drumvale owner's profiles: stat line, weapons, wargear, abilities by timing,
// then the abilities of upgrades; equal ranks keep their order.
#include "core/drumvale/profiles/dru_profile_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

Profile profile(std::string name, std::string typeName, std::vector<Characteristic> characteristics = {}) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    p.characteristics = std::move(characteristics);
    return p;
}

// An empty timing still produces a Timing characteristic, which differs from an ability built
// through profile() with no characteristics at all.
Profile ability(std::string name, std::string timing) { return profile(std::move(name), "Ability", {{"Timing", "t", std::move(timing)}}); }

std::vector<std::string> namesOf(const std::vector<Profile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.name);
    return out;
}

// Lower ranks come first. Timings take 10 to 15 and anything unrecognised 16, while coming from an
// upgrade adds 100, so a Reaction goes from 15 to 115; the unit's stat line stays at 0 either way.
// Type names and timings ignore case, and timings also ignore surrounding spaces. "Unit Weapon"
// ranks as a weapon, not a unit. Of two Timing entries the first decides: Action before Faction
// gives 13.
TEST(DruProfileRankTest, TypesAndTimings) {
    struct {
        Profile profile;
        bool fromUpgrade;
        int rank;
    } cases[] = {
        {profile("u", "Unit"), false, 0},
        {profile("u", "unit"), true, 0},
        {profile("w", "Melee Weapons"), false, 1},
        {profile("w", "Unit Weapon"), false, 1},
        {profile("g", "WARGEAR"), false, 2},
        {profile("g", "Wargear Item"), false, 16},  // only the exact name is wargear
        {ability("a", "Faction"), false, 10},
        {ability("a", " passive "), false, 11},
        {ability("a", "MOVEMENT"), false, 12},
        {ability("a", "Action"), false, 13},
        {ability("a", "Stance"), false, 14},
        {ability("a", "Reaction"), true, 115},
        {ability("a", "Sometimes"), false, 16},
        {profile("a", "Ability"), true, 116},
        {profile("a", "Ability", {{"Cost", "c", "1"}, {"Timing", "t", "Action"}, {"Timing", "t", "Faction"}}), false, 13},
        {profile("a", "Ability", {{"timing", "t", "Faction"}}), false, 16},  // the name is matched exactly
    };
    for (const auto& c : cases) EXPECT_EQ(druProfileRank(c.profile, c.fromUpgrade), c.rank) << c.profile.typeName;
}

TEST(DruOrderedProfilesTest, StableOrderWithUpgradesLast) {
    // Three pairs tie without upgrades and must keep their input order: Blade and Bow at 1, Banner
    // Call and Oath at 10, Plain and Horn Blast at 16.
    const std::vector<Profile> profiles = {ability("Counter", "Reaction"), profile("Blade", "Melee Weapons"), ability("Banner Call", "Faction"),
                                           ability("Oath", "Faction"),   ability("Plain", ""),                 profile("Spearmen", "Unit"),
                                           profile("Horn Blast", "Ability"), profile("Bow", "Ranged Weapons")};
    EXPECT_EQ(namesOf(druOrderedProfiles(profiles)),
              (std::vector<std::string>{"Spearmen", "Blade", "Bow", "Banner Call", "Oath", "Counter", "Plain", "Horn Blast"}));
    // Marking these two lifts Banner Call from 10 to 110 and Horn Blast from 16 to 116. Both now
    // follow Plain at 16, and their timings still order them among themselves.
    const auto upgrade = [](const Profile& p) { return p.name == "Banner Call" || p.name == "Horn Blast"; };
    EXPECT_EQ(namesOf(druOrderedProfiles(profiles, upgrade)),
              (std::vector<std::string>{"Spearmen", "Blade", "Bow", "Oath", "Counter", "Plain", "Banner Call", "Horn Blast"}));
    EXPECT_TRUE(druOrderedProfiles({}).empty());
}

}  // namespace
}  // namespace tallyhorn
