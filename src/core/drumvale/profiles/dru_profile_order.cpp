/*
 * Puts profiles in display order by giving each an integer rank and sorting on it. The rank comes
 * from the type name first; what is not a unit, weapon or wargear is ranked by its Timing
 * characteristic. The sort moves pairs of rank and input index, and the profiles are copied once,
 * into the result.
 */
#include "core/drumvale/profiles/dru_profile_order.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace tallyhorn {

namespace {

std::string lowerTrimmed(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives 0 to 5 for the known timings and 6, after reaction, both when no characteristic is named
// exactly "Timing" and when its value is another word. The whole trimmed value must match, in any
// letter case: " Passive " is 1, "passive ability" is 6.
int timingRank(const Profile& profile) {
    static constexpr std::pair<std::string_view, int> ranks[] = {{"faction", 0}, {"passive", 1}, {"movement", 2},
                                                                 {"action", 3},  {"stance", 4},  {"reaction", 5}};
    const auto timing = std::find_if(profile.characteristics.begin(), profile.characteristics.end(),
                                     [](const Characteristic& c) { return c.name == "Timing"; });
    if (timing == profile.characteristics.end()) return 6;
    const std::string value = lowerTrimmed(timing->value);
    for (const auto& [name, rank] : ranks)
        if (value == name) return rank;
    return 6;
}

}  // namespace

int druProfileRank(const Profile& profile, bool fromUpgrade) {
    std::string type = profile.typeName;
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "unit") return 0;
    // Any type name containing the word counts, so "Ranged Weapons" ranks 1, while unit and
    // wargear must match in full.
    if (type.find("weapon") != std::string::npos) return 1;
    if (type == "wargear") return 2;
    // The offset of 100 exceeds the largest timing rank: a movement ability is 12, or 112 from an
    // upgrade. The flag matters just here, so an upgrade's weapon still ranks 1.
    return (fromUpgrade ? 110 : 10) + timingRank(profile);
}

std::vector<Profile> druOrderedProfiles(const std::vector<Profile>& profiles, const std::function<bool(const Profile&)>& fromUpgrade) {
    std::vector<std::pair<int, std::size_t>> order;
    order.reserve(profiles.size());
    // The predicate is tested before it is called, because calling an empty std::function throws.
    for (std::size_t i = 0; i < profiles.size(); ++i)
        order.emplace_back(druProfileRank(profiles[i], fromUpgrade && fromUpgrade(profiles[i])), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Profile> out;
    out.reserve(profiles.size());
    for (const auto& [rank, index] : order) out.push_back(profiles[index]);
    return out;
}

}  // namespace tallyhorn
