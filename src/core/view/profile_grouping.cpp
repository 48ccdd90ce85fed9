/*
 * Collects the profiles of a selection tree into unit, weapon and other lists, counts the carriers
 * of the first two, and puts the lists in display order. One recursive walk fills the lists and
 * the counts by profile key; the sorts then run on the finished lists, because both need to see a
 * whole list to place one entry. Merging attached units starts from the host's finished result,
 * folds in each unit's own finished result, and sorts again. The counts tie the steps together:
 * the weapon and unit lists may hold one key several times, while the count under that key is
 * already the total.
 */
#include "core/view/profile_grouping.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string_view>

#include "core/gamedata/game_data_ids.h"
#include "core/roster/lower_case.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

namespace {

// A text shorter than the prefix is handled by substr, which cuts at the end of the text, so the
// comparison simply fails.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The size test has to come first: with a shorter text the unsigned subtraction would wrap and
// substr would throw.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Strips a single trailing "s", so "Marines" and "Marine" compare equal. The result is a view into
// the caller's text and must not outlive it.
std::string_view withoutOneS(std::string_view name) {
    return endsWith(name, "s") ? name.substr(0, name.size() - 1) : name;
}

// Finds how many models a unit profile stands for by looking for its name among the names in the
// selection's breakdown. A name fits when it equals or contains the profile's name, with or
// without a final "s" on either side. Profile "Marines" against the entry "Marine" with 5 fails
// the first two tests, but both shorten to "Marine", so the result is 5. The first fitting entry
// wins, so the breakdown's first-seen order matters.
std::int64_t unitProfileCount(const Profile& profile, const Selection& visited) {
    const std::string_view p = profile.name;
    const std::string_view pS = withoutOneS(p);
    for (const auto& [k, number] : ProfileGrouping::getModelCountBreakdown(visited)) {
        const std::string_view kv = k;
        const std::string_view kS = withoutOneS(kv);
        if (kv == p || kv.find(p) != std::string_view::npos || kS == pS ||
            kS.find(pS) != std::string_view::npos)
            return number;
    }
    // With no fitting name, the profile counts for the selection that carries it.
    return visited.number;
}

// Walks the tree parent first and files every profile by type and name. The order of the tests
// matters: the type decides first, so the name rules below apply just to profiles that are neither
// "Unit" nor a weapon type. Entries of the other list get no count, and countOf gives its fallback
// for them.
void addProfiles(const Selection& selection, GroupedProfiles& out) {
    if (selection.profiles) {
        for (const auto& profile : *selection.profiles) {
            if (profile.typeName == "Unit") {
                // A key not met before starts at zero, so the same profile on several selections
                // sums up: carriers of 1 and 4 give 5. The list still receives one entry for each
                // find.
                out.counts[profileKey(profile)] += unitProfileCount(profile, selection);
                out.unit.push_back(profile);
            } else if (lowerCased(profile.typeName).find("weapon") != std::string::npos) {
                out.counts[profileKey(profile)] += selection.number;
                out.weapons.push_back(profile);
            } else if (RosterUtils::isAttachmentMarkerName(profile.name)) {
                // Leader and support markers say how the unit is built, not what it does.
            } else if (startsWith(profile.name, "Invulnerable Save")) {
                // A star at the end of the name keeps the description; without it the text is
                // blanked and the name alone carries the save.
                if (endsWith(profile.name, "*")) {
                    out.other.push_back(profile);
                } else {
                    // The profile belongs to the selection, which is read only here, so the
                    // blanking is done on a copy.
                    Profile copy = profile;
                    copy.characteristics = {Characteristic("Description", "", "")};
                    out.other.push_back(std::move(copy));
                }
            } else {
                out.other.push_back(profile);
            }
        }
    }
    for (const auto& child : selection.children()) addProfiles(*child, out);
}

// Gives a pointer into the profile, valid as long as the profile is neither changed nor destroyed,
// or null when no characteristic has the name.
const std::string* characteristicValue(const Profile& profile, std::string_view name) {
    for (const auto& c : profile.characteristics)
        if (c.name == name) return &c.value;
    return nullptr;
}

// "Z" stands in for a missing range because it compares after digits and after "Melee", which puts
// such weapons last in the sort.
std::string rangeOf(const Profile& weapon) {
    const std::string* range = characteristicValue(weapon, "Range");
    return range ? *range : std::string("Z");
}

// Reduces a weapon's name to what its firing modes share, so that the modes sort as one group.
// "Plasma Gun - Standard" and "Plasma Gun - Supercharge" both become "plasma gun". A leading arrow
// mark is cut off first, so a marked mode lands in the same group.
std::string baseKeyOf(const Profile& weapon) {
    std::string_view name = weapon.name;
    static constexpr std::string_view arrow = "\xE2\x9E\xA4";   // the per-attack pick mark
    std::string cut;
    if (startsWith(name, arrow)) name = TextUtils::trim(name.substr(arrow.size()));
    cut = std::string(name);
    // The last separator is the one that cuts: "A - B - C" keeps "a - b". A separator at position
    // 0 is left alone, since cutting there would leave an empty key.
    const auto last = cut.rfind(" - ");
    if (last != std::string::npos && last > 0) cut.resize(last);
    return lowerCased(TextUtils::trim(cut));
}

// A lower number sorts earlier: invulnerable saves, then everything without a special prefix, then
// "Leader", then "Damaged".
int priorityOf(const Profile& profile) {
    if (startsWith(profile.name, "Invulnerable Save")) return 1;
    if (startsWith(profile.name, "Leader")) return 3;
    if (startsWith(profile.name, "Damaged")) return 4;
    return 2;
}

// Adds the count to an entry already there, else appends the profile.
void mergeInto(std::vector<Profile>& list, std::unordered_map<std::string, std::int64_t>& counts,
               const Profile& profile, const std::string& key, std::int64_t count) {
    // The counts span all lists, so a key counted anywhere keeps the profile from being appended.
    // The host's other profiles carry no counts; a match with one of those is appended here and
    // left to the id check in sortOtherProfiles.
    auto it = counts.find(key);
    if (it != counts.end()) {
        it->second += count;
        return;
    }
    list.push_back(profile);
    counts.emplace(key, count);
}

}  // namespace

std::int64_t GroupedProfiles::countOf(const Profile& profile, std::int64_t fallback) const {
    auto it = counts.find(profileKey(profile));
    return it == counts.end() ? fallback : it->second;
}

GroupedProfiles ProfileGrouping::getAllProfilesGrouped(const Selection& selection) {
    GroupedProfiles out;
    addProfiles(selection, out);
    // This has to wait for the whole walk, since a unit profile may sit deeper in the tree than
    // the save it makes redundant. Starred saves go too, as the test looks at the start of the
    // name.
    if (RosterUtils::unitProfilesCarryUnconditionalInvuln(out.unit)) {
        std::erase_if(out.other, [](const Profile& p) { return startsWith(p.name, "Invulnerable Save"); });
    }
    sortWeaponProfilesByRange(out.weapons);
    sortOtherProfiles(out.other);
    return out;
}

// The host's entries and counts come first, and each attached unit adds to them. With nothing
// attached the host's result is returned as it is.
GroupedProfiles ProfileGrouping::getMergedProfilesForAttachedGroup(const Selection& host,
                                                                   const std::vector<const Selection*>& attached) {
    GroupedProfiles result = getAllProfilesGrouped(host);
    if (attached.empty()) return result;
    auto merged = result.counts;
    for (const Selection* unit : attached) {
        const GroupedProfiles own = getAllProfilesGrouped(*unit);
        // The unit's own count is already a total, while its list repeats the key for each
        // carrier. A sword carried by selections of 1 and 2 appears twice with a count of 3;
        // adding on both finds would give 6, so each key is taken once per unit.
        std::set<std::string> seen;
        // Other profiles have no count, so they enter the merged counts as 1.
        auto ownCount = [&](const std::string& key) {
            auto it = own.counts.find(key);
            return it == own.counts.end() ? std::int64_t(1) : it->second;
        };
        for (const auto* group : {&own.unit, &own.weapons}) {
            auto& target = group == &own.unit ? result.unit : result.weapons;
            for (const auto& profile : *group) {
                std::string key = profileKey(profile);
                if (!seen.insert(key).second) continue;
                mergeInto(target, merged, profile, key, ownCount(key));
            }
        }
        for (const auto& profile : own.other) {
            // The count was filed before the renaming below, so it has to be looked up under the
            // old key.
            const std::string originalKey = profileKey(profile);
            Profile taken = profile;
            // The unit's name goes behind the profile's name, as in "Aura (Captain)", so that the
            // reader can tell whose it is. A profile named like its unit already says so.
            if (profile.name != unit->name) taken.name = profile.name + " (" + unit->name + ")";
            std::string key = profileKey(taken);
            if (!seen.insert(key).second) continue;
            mergeInto(result.other, merged, taken, key, ownCount(originalKey));
        }
    }
    // The merged entries were appended at the end of lists already sorted, so both lists need
    // sorting again.
    sortWeaponProfilesByRange(result.weapons);
    sortOtherProfiles(result.other);
    result.counts = std::move(merged);
    return result;
}

// Sorts whole groups of related modes rather than single weapons. A group stands at its smallest
// range, and ranges compare as text, in which a leading digit comes before "Melee".
void ProfileGrouping::sortWeaponProfilesByRange(std::vector<Profile>& weapons) {
    if (weapons.empty()) return;
    struct Item {
        std::string groupKey;
        std::string range;
        std::size_t position;
    };
    std::vector<Item> items;
    items.reserve(weapons.size());
    std::map<std::string, std::string> groupRange;
    for (std::size_t i = 0; i < weapons.size(); ++i) {
        std::string range = rangeOf(weapons[i]);
        // The melee flag is part of the key, so a spear that can be thrown and also used in melee
        // makes two groups, "false::spear" and "true::spear", which can stand apart.
        std::string key = std::string(range == "Melee" ? "true" : "false") + "::" + baseKeyOf(weapons[i]);
        auto [it, inserted] = groupRange.emplace(key, range);
        // Compared before the range is moved into the item below; after that move the text may no
        // longer be used.
        if (!inserted && range < it->second) it->second = range;
        items.push_back({std::move(key), std::move(range), i});
    }
    // Equal ranges fall back to the group key, which keeps two groups from interleaving, and then
    // to the old position, which keeps modes in their given order. Every key was entered above, so
    // the lookups here insert nothing.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const std::string& ra = groupRange[a.groupKey];
        const std::string& rb = groupRange[b.groupKey];
        if (ra != rb) return ra < rb;
        if (a.groupKey != b.groupKey) return a.groupKey < b.groupKey;
        return a.position < b.position;
    });
    std::vector<Profile> sorted;
    sorted.reserve(weapons.size());
    for (const auto& item : items) sorted.push_back(std::move(weapons[item.position]));
    weapons = std::move(sorted);
}

// Sorts indices first and builds the new list at the end, because the sets hold views into the
// strings of the old list, which must stay in place until then.
void ProfileGrouping::sortOtherProfiles(std::vector<Profile>& profiles) {
    if (profiles.empty()) return;
    std::set<std::string_view> typeNames;
    for (const auto& p : profiles) typeNames.insert(p.typeName);
    std::vector<std::size_t> order(profiles.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
        const Profile& a = profiles[ia];
        const Profile& b = profiles[ib];
        const int pa = priorityOf(a), pb = priorityOf(b);
        if (pa != pb) return pa < pb;
        // A profile whose name serves as another profile's type acts as a heading and goes before
        // its peers of the same priority, so its followers can be gathered behind it.
        const bool ha = typeNames.count(a.name) > 0, hb = typeNames.count(b.name) > 0;
        if (ha != hb) return ha;
        return a.name < b.name;
    });
    std::vector<std::size_t> placed;
    std::set<std::string> placedIds;
    // Each profile newly placed pulls forward those whose type is its name. With "Psychic" an
    // ability and "Smite" of type "Psychic", Smite lands right behind Psychic. This reaches one
    // level: a follower's own followers are placed when their turn comes.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Profile& p = profiles[order[i]];
        if (!placedIds.insert(p.id).second) continue;
        placed.push_back(order[i]);
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Profile& follower = profiles[order[j]];
            if (follower.typeName != p.name || placedIds.count(follower.id)) continue;
            placedIds.insert(follower.id);
            placed.push_back(order[j]);
        }
    }
    std::set<std::string_view> names;
    for (std::size_t i : placed) names.insert(profiles[i].name);
    // Types that are neither "Abilities" nor the name of a placed profile get a section of their
    // own after the rest, in order of type name. ProfileTableModel::of sets its headings where the
    // type changes, so each section must stay in one piece.
    auto sectioned = [&](const Profile& p) { return p.typeName != "Abilities" && !names.count(p.typeName); };
    std::vector<Profile> result;
    result.reserve(placed.size());
    std::map<std::string, std::vector<std::size_t>> byType;
    for (std::size_t i : placed) {
        if (sectioned(profiles[i])) byType[profiles[i].typeName].push_back(i);
        else result.push_back(profiles[i]);
    }
    for (auto& [type, indices] : byType)
        for (std::size_t i : indices) result.push_back(profiles[i]);
    profiles = std::move(result);
}

// Records the root when it is a model, and everything below it whatever its type. A repeated name
// overwrites the number instead of adding to it: children "Marine" 4 and then "Marine" 1 leave 1.
// Use getTotalModelCount for sums.
ModelCountBreakdown ProfileGrouping::getModelCountBreakdown(const Selection& selection) {
    ModelCountBreakdown out;
    auto record = [&out](const std::string& name, std::int64_t number) {
        for (auto& entry : out)
            if (entry.first == name) {
                entry.second = number;
                return;
            }
        out.emplace_back(name, number);
    };
    if (selection.type == "model") record(selection.name, selection.number);
    for (const auto& child : selection.children()) {
        record(child->name, child->number);
        for (const auto& [name, number] : getModelCountBreakdown(*child)) record(name, number);
    }
    return out;
}

// Adds the numbers as they stand, without multiplying by a parent's number: a unit holding models
// of 1 and 4 gives 5.
std::int64_t ProfileGrouping::getTotalModelCount(const Selection& selection) {
    std::int64_t total = selection.type == "model" ? selection.number : 0;
    for (const auto& child : selection.children()) total += getTotalModelCount(*child);
    return total;
}

// A selection's rules stand before those of its children, and repeats are kept.
std::vector<Rule> ProfileGrouping::getAllNestedRules(const Selection& selection) {
    std::vector<Rule> out(selection.rules.begin(), selection.rules.end());
    for (const auto& child : selection.children()) {
        auto nested = getAllNestedRules(*child);
        out.insert(out.end(), nested.begin(), nested.end());
    }
    return out;
}

}  // namespace tallyhorn
