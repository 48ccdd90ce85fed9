#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

struct MathhammerConfig;

// Whether the profile belongs to the ranged view ("Range" not "Melee") or the melee view.
bool weaponTypeMatches(const Profile& profile, bool isRanged);

// The plain name (first "➤" removed, trimmed), the base name before the last "-" and the
// variant label after it.
std::string plainProfileName(const Profile& profile);
std::string profileBaseName(const Profile& profile);
std::string profileVariantLabel(const Profile& profile);

// Variant candidates ("➤" profiles) grouped by base name in order; a group never holds two
// profiles with the same suffix. Keys are "<base>::<n>" with a running n.
std::vector<std::pair<std::string, std::vector<Profile>>> groupProfilesByBaseName(const std::vector<Profile>& profiles);

// The shown profiles split for the weapon table: groups of two or more, and the rest.
struct WeaponGrouping {
    std::vector<std::vector<Profile>> profileGroups;
    std::vector<Profile> ungroupedProfiles;
};
WeaponGrouping groupWeaponProfiles(const std::vector<Profile>& weaponProfiles, bool isRanged);

// The weapon choices that decide which profiles a calculation counts.
struct WeaponSelection {
    const WeaponGrouping* grouping = nullptr;
    const std::map<int, int>* selectedVariantIndex = nullptr;   // group index -> variant
    const std::set<std::string>* excludedProfileKeys = nullptr;
};
// The chosen variant of each group, then the ungrouped profiles; excluded ones and those that
// `fires` rejects are left out.
std::vector<Profile> countedWeapons(const WeaponSelection& selection, const std::function<bool(const Profile&)>& fires);
// Whether any profile is outside the exclusions and of the weapon type.
bool hasUsableWeapon(const std::vector<Profile>& weaponProfiles, const std::set<std::string>& excluded, bool isRanged);
// A profile's count: its entry, or 1.
int weaponCount(const InsertionOrderedMap<int>& counts, const Profile& profile);

// The inputs signature of the per-target result cache: every input but the profiles and counts
// themselves, which change only with the attacker ids.
struct SignatureInputs {
    const MathhammerConfig* config = nullptr;
    const std::vector<nlohmann::json>* targets = nullptr;
    int globalFeelNoPain = 0;
    const std::set<std::string>* excludedProfileKeys = nullptr;
    const std::vector<std::pair<int, int>>* selectedVariantIndex = nullptr;   // in insertion order
    std::vector<std::string> attackerIds;
};
std::string breakdownInputsSignature(const SignatureInputs& inputs);

// Name with " (xN)" when N is 2 or more; `baseOnly` uses the base name.
std::string profileDisplayName(const Profile& profile, const InsertionOrderedMap<int>& counts, bool baseOnly = false);
// "24\"" from "24", "24\"" or "24-inch"; "Melee" for any case of melee.
std::string formatRangeDisplay(std::string_view value);
// The value shown and calculated: the edit, else the first characteristic, else "-".
std::string characteristicValue(const Profile& profile, std::string_view name,
                                const std::map<std::string, std::string>& modified);
bool isCharacteristicModified(const Profile& profile, std::string_view name,
                              const std::map<std::string, std::string>& modified);
// The shown label of a breakdown's weapon: a variant's name without its "➤".
std::string weaponLabel(std::string_view name);

}  // namespace tallyhorn
