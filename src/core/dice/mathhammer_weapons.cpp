/*
 * Splits weapon profiles into ranged and melee, bundles the marked variants that share a base
 * name, picks the ones a calculation counts, and formats their names and values for display. A
 * grouping from groupWeaponProfiles goes into countedWeapons through a WeaponSelection, whose
 * variant choices are keyed by position in profileGroups, so they fit only the grouping they were
 * made for. Exclusions, counts and edits are keyed by profileKey instead and do not depend on the
 * grouping. breakdownInputsSignature folds the inputs of a calculation into one string that can be
 * compared.
 */
#include "core/dice/mathhammer_weapons.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_config.h"
#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {

namespace {

// Several bytes long in UTF-8, so code that strips the mark must use its size() and not 1.
constexpr std::string_view kVariantMark = "➤";

// On duplicate names the first one wins. The pointer refers into `profile`, so it is valid only
// while that profile lives unchanged; null when the name is absent.
const Characteristic* firstCharacteristic(const Profile& profile, std::string_view name) {
    for (const Characteristic& c : profile.characteristics)
        if (c.name == name) return &c;
    return nullptr;
}

// Only a leading mark makes a candidate, while plainProfileName removes the first mark wherever it
// stands.
bool isVariantCandidate(const Profile& profile) {
    return dice_text::startsWith(dice_text::trim(profile.name), kVariantMark);
}

// The variant label when the plain name holds a "-", else empty: what two members of one group
// may not share.
std::string groupingSuffix(const Profile& profile) {
    // Without a dash the label would be the whole name. Returning empty instead makes all dashless
    // profiles clash with each other, so two of them never share a group.
    const std::string plain = plainProfileName(profile);
    return plain.find('-') == std::string::npos ? std::string() : profileVariantLabel(profile);
}

}  // namespace

bool weaponTypeMatches(const Profile& profile, bool isRanged) {
    const Characteristic* range = firstCharacteristic(profile, "Range");
    // A profile with no Range at all counts as melee.
    const bool melee = !range || range->value == "Melee";
    return isRanged ? !melee : melee;
}

std::string plainProfileName(const Profile& profile) {
    std::string name = profile.name;
    if (const auto at = name.find(kVariantMark); at != std::string::npos) name.erase(at, kVariantMark.size());
    return std::string(dice_text::trim(name));
}

std::string profileBaseName(const Profile& profile) {
    const std::string plain = plainProfileName(profile);
    // Splitting at the last dash keeps earlier hyphens in the base: "Auto-launcher - frag" gives
    // "Auto-launcher".
    const auto dash = plain.rfind('-');
    return dash == std::string::npos ? plain : std::string(dice_text::trim(std::string_view(plain).substr(0, dash)));
}

std::string profileVariantLabel(const Profile& profile) {
    const std::string plain = plainProfileName(profile);
    // A dashless name is its own label, just as it is its own base name.
    const auto dash = plain.rfind('-');
    return dash == std::string::npos ? plain : std::string(dice_text::trim(std::string_view(plain).substr(dash + 1)));
}

std::vector<std::pair<std::string, std::vector<Profile>>> groupProfilesByBaseName(const std::vector<Profile>& profiles) {
    std::vector<std::pair<std::string, std::vector<Profile>>> groups;
    for (const Profile& profile : profiles) {
        // The "::" closes the base name, so the prefix "Plasma::" cannot match a group keyed
        // "Plasma gun::1".
        const std::string prefix = profileBaseName(profile) + "::";
        const std::string suffix = groupingSuffix(profile);
        // A profile joins the first group with its base name that lacks its suffix. The sequence
        // "A - x", "A - y", "A - x" gives A::1 with x and y, then A::2 with the second x; a
        // further "A - y" joins A::2.
        auto fits = [&](const std::pair<std::string, std::vector<Profile>>& group) {
            if (group.first.rfind(prefix, 0) != 0) return false;
            return std::none_of(group.second.begin(), group.second.end(),
                                [&](const Profile& member) { return groupingSuffix(member) == suffix; });
        };
        const auto it = std::find_if(groups.begin(), groups.end(), fits);
        if (it != groups.end()) {
            it->second.push_back(profile);
        } else {
            // The number counts groups of every base name, so keys stay unique: bases A, B and
            // then a second A group give A::1, B::2, A::3.
            groups.emplace_back(prefix + std::to_string(groups.size() + 1), std::vector<Profile>{profile});
        }
    }
    return groups;
}

WeaponGrouping groupWeaponProfiles(const std::vector<Profile>& weaponProfiles, bool isRanged) {
    std::vector<Profile> candidates, plain;
    for (const Profile& p : weaponProfiles) {
        if (!weaponTypeMatches(p, isRanged)) continue;
        (isVariantCandidate(p) ? candidates : plain).push_back(p);
    }
    WeaponGrouping out;
    // The keys are dropped here; from now on a group is known by its index. A group is created
    // with one member, so front() below is valid.
    for (auto& [key, members] : groupProfilesByBaseName(candidates)) {
        if (members.size() >= 2) out.profileGroups.push_back(std::move(members));
        else out.ungroupedProfiles.push_back(std::move(members.front()));
    }
    // Lone variants come before the unmarked profiles in the ungrouped list.
    for (Profile& p : plain) out.ungroupedProfiles.push_back(std::move(p));
    return out;
}

std::vector<Profile> countedWeapons(const WeaponSelection& selection, const std::function<bool(const Profile&)>& fires) {
    std::vector<Profile> out;
    if (!selection.grouping) return out;
    // An empty `fires` accepts everything, and it is not called for excluded profiles.
    auto counts = [&](const Profile& p) {
        if (selection.excludedProfileKeys && selection.excludedProfileKeys->count(profileKey(p))) return false;
        return !fires || fires(p);
    };
    const auto& groups = selection.grouping->profileGroups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::size_t chosen = 0;
        if (selection.selectedVariantIndex) {
            const auto it = selection.selectedVariantIndex->find(static_cast<int>(i));
            if (it != selection.selectedVariantIndex->end() && it->second >= 0) chosen = static_cast<std::size_t>(it->second);
        }
        // A missing or negative choice has left 0, and one past the end falls back to 0 too:
        // choice 3 in a group of two takes the first variant. Groups must not be empty.
        if (chosen >= groups[i].size()) chosen = 0;
        // When the chosen variant does not count, the whole group adds nothing; no other variant
        // steps in.
        if (counts(groups[i][chosen])) out.push_back(groups[i][chosen]);
    }
    for (const Profile& p : selection.grouping->ungroupedProfiles)
        if (counts(p)) out.push_back(p);
    return out;
}

// Looks at every profile, whichever variant is selected, so it can be true while countedWeapons
// returns nothing.
bool hasUsableWeapon(const std::vector<Profile>& weaponProfiles, const std::set<std::string>& excluded, bool isRanged) {
    return std::any_of(weaponProfiles.begin(), weaponProfiles.end(), [&](const Profile& p) {
        return !excluded.count(profileKey(p)) && weaponTypeMatches(p, isRanged);
    });
}

// A stored 0 is returned as 0; only a missing entry means 1.
int weaponCount(const InsertionOrderedMap<int>& counts, const Profile& profile) {
    const int* n = counts.find(profileKey(profile));
    return n ? *n : 1;
}

std::string breakdownInputsSignature(const SignatureInputs& in) {
    using nlohmann::json;
    // `config` must not be null, while the other pointers may be.
    const MathhammerConfig& c = *in.config;
    // The values are told apart by position alone. A config field that affects the result has to
    // be listed here, or changing it leaves the signature the same.
    json list = json::array({c.isRanged, c.stationary, c.charged, c.cover, c.overwatch, c.lethalHits,
                             c.devastatingWounds, c.damageReroll, c.attackReroll, c.is11eRules, c.hitModifier,
                             c.woundModifier, c.apModifier, c.damageModifier, c.skillModifier, c.strengthModifier,
                             c.attacksModifier, c.criticalHitOn, c.criticalWoundOn, c.hitRerollLevel,
                             c.woundRerollLevel, c.singleRerollStage, c.singleRerollCount, c.flipStage, c.flipCount,
                             c.rerollOneDamage, c.sustainedHits, c.indirectFire, c.withinRange,
                             c.woundModifierCondition});
    list.push_back(json(c.addedKeywords));
    list.push_back(json(c.modifiedCharacteristics));
    std::vector<json> targets = in.targets ? *in.targets : std::vector<json>{};
    // Sorting a copy by order id makes the signature independent of the order in which the targets
    // are listed. The sort is stable, so targets without an id keep their relative order.
    std::stable_sort(targets.begin(), targets.end(), [](const json& a, const json& b) {
        return a.value("_orderId", std::string()) < b.value("_orderId", std::string());
    });
    list.push_back(json(targets));
    list.push_back(in.globalFeelNoPain);
    list.push_back(in.excludedProfileKeys ? json(*in.excludedProfileKeys) : json::array());  // a set is sorted
    // Null and empty selections both give "{}". Pairs keep their given order, as in "{2: 0, 0:
    // 1}", so the same choices in another order give another signature.
    std::string variants = "{";
    if (in.selectedVariantIndex) {
        bool first = true;
        for (const auto& [group, variant] : *in.selectedVariantIndex) {
            if (!first) variants += ", ";
            first = false;
            variants += std::to_string(group) + ": " + std::to_string(variant);
        }
    }
    list.push_back(variants + "}");
    list.push_back(json(in.attackerIds));
    // The default error handler throws on invalid UTF-8 in a string; this one substitutes a
    // replacement character.
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string profileDisplayName(const Profile& profile, const InsertionOrderedMap<int>& counts, bool baseOnly) {
    const int count = weaponCount(counts, profile);
    std::string name = baseOnly ? profileBaseName(profile) : profile.name;
    if (count >= 2) name += " (x" + std::to_string(count) + ")";
    return name;
}

std::string formatRangeDisplay(std::string_view value) {
    const std::string_view trimmed = dice_text::trim(value);
    if (trimmed.empty()) return {};
    if (dice_text::toLower(trimmed) == "melee") return "Melee";
    // Takes the first run of digits: in "Up to 18 in" it spans positions 6 and 7 and gives 18 with
    // an inch mark. Text without digits is returned trimmed.
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(trimmed[i]))) continue;
        std::size_t end = i;
        while (end < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[end]))) ++end;
        return std::string(trimmed.substr(i, end - i)) + "\"";
    }
    return std::string(trimmed);
}

std::string characteristicValue(const Profile& profile, std::string_view name,
                                const std::map<std::string, std::string>& modified) {
    // Edits are keyed "<profileKey>::<name>", the same form isCharacteristicModified looks up. An
    // edit to an empty string still wins over the profile's value.
    const auto it = modified.find(profileKey(profile) + "::" + std::string(name));
    if (it != modified.end()) return it->second;
    const Characteristic* c = firstCharacteristic(profile, name);
    return c ? c->value : "-";
}

bool isCharacteristicModified(const Profile& profile, std::string_view name,
                              const std::map<std::string, std::string>& modified) {
    const Characteristic* c = firstCharacteristic(profile, name);
    // An edit counts as a modification even if it equals the original value or the profile lacks
    // the characteristic.
    return (c && c->isModified) || modified.count(profileKey(profile) + "::" + std::string(name));
}

std::string weaponLabel(std::string_view name) {
    const std::string_view trimmed = dice_text::trim(name);
    // Trimming happens only along with a leading mark; other names come back as given, outer
    // spaces included.
    if (dice_text::startsWith(trimmed, kVariantMark)) return std::string(dice_text::trim(trimmed.substr(kVariantMark.size())));
    return std::string(name);
}

}  // namespace tallyhorn
