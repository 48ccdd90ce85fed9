/*
 * Sorts stat blocks for display in four passes: repeated ids are dropped, the rest sorted,
 * children pulled up behind their parents, and the entry's own block moved to the front. The order
 * of the passes matters, since each rearranges the result of the one before and the last overrides
 * rank.
 */
#include "ui/unit_editor/profile_order.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tallyhorn {

namespace {
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The casts are needed because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

int ProfileOrder::rank(std::string_view name) {
    if (startsWith(name, "Invulnerable Save")) return 1;
    if (startsWith(name, "Leader")) return 3;
    if (startsWith(name, "Damaged")) return 4;
    return 2;
}

std::vector<Profile> ProfileOrder::arrange(std::vector<Profile> profiles, std::string_view entryName, bool* ownFound) {
    std::vector<Profile> unique;
    std::set<std::string> seen;
    for (auto& p : profiles)
        if (seen.insert(p.id).second) unique.push_back(std::move(p));

    // A profile counts as a parent when its name is the type name of some profile.
    std::set<std::string> typeNames;
    for (const auto& p : unique) typeNames.insert(p.typeName);
    std::stable_sort(unique.begin(), unique.end(), [&](const Profile& a, const Profile& b) {
        const int ra = rank(a.name);
        const int rb = rank(b.name);
        if (ra != rb) return ra < rb;
        const bool pa = typeNames.count(a.name) > 0;
        const bool pb = typeNames.count(b.name) > 0;
        // Parents go first within a rank, so the grouping below meets them before their children
        // of that rank.
        if (pa != pb) return pa;
        return a.name < b.name;
    });

    // Sorted blocks P, Q, a (type Q), b (type P) come out as P, b, Q, a. Only blocks later in the
    // sorted order are pulled up, and a pulled block does not gather children of its own.
    std::vector<Profile> grouped;
    std::vector<bool> emitted(unique.size(), false);
    for (std::size_t i = 0; i < unique.size(); ++i) {
        if (emitted[i]) continue;
        emitted[i] = true;
        grouped.push_back(unique[i]);
        for (std::size_t j = i + 1; j < unique.size(); ++j) {
            if (emitted[j] || unique[j].typeName != unique[i].name) continue;
            emitted[j] = true;
            grouped.push_back(unique[j]);
        }
    }

    bool found = false;
    for (std::size_t i = 0; i < grouped.size(); ++i) {
        if (!equalsIgnoringCase(grouped[i].name, entryName)) continue;
        // Rotating moves just this block and keeps the others in order: A, B, C with C matching
        // becomes C, A, B.
        std::rotate(grouped.begin(), grouped.begin() + static_cast<std::ptrdiff_t>(i),
                    grouped.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        found = true;
        break;
    }
    if (ownFound) *ownFound = found;
    return grouped;
}

// A profile without characteristics also gives true.
bool ProfileOrder::isDescriptionOnly(const Profile& profile) {
    return std::all_of(profile.characteristics.begin(), profile.characteristics.end(), [](const Characteristic& c) {
        return c.name == "Description" || (c.name == "Keywords" && c.value == "-");
    });
}

}  // namespace tallyhorn
