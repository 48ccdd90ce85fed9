// The entry copies of the shared-entry index: links merged into their targets, duplicates
// dropped and invulnerable saves named.

#include "core/rules/entry_copies.h"

#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "core/rules/modifier_groups.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/rules_placeholders.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Puts a's items before b's. When one side is empty the other is returned as it is, without
// building a new list; when both are empty, a present list is preferred over an absent one.
template <typename T>
SharedList<T> joinedList(const SharedList<T>& a, const SharedList<T>& b) {
    if (b.empty()) return a.isPresent() ? a : (b.isPresent() ? b : a);
    if (a.empty()) return b;
    std::vector<T> items;
    items.reserve(a.size() + b.size());
    items.insert(items.end(), a.begin(), a.end());
    items.insert(items.end(), b.begin(), b.end());
    return SharedList<T>(std::move(items));
}

// Fills `out` and returns true only when the profile really changes. A profile already rewritten
// comes out equal and gives false, so running this again is harmless.
bool rewriteInvulnerableSave(const Profile& profile, Profile& out) {
    if (profile.name.find("Invulnerable Save") == std::string::npos) return false;
    std::string text;
    for (const auto& c : profile.characteristics)
        if (c.name == "Description") {
            text = c.value;
            break;
        }
    // Collects each digit directly followed by a plus: "4+ against ranged attacks, 5+ otherwise"
    // yields "4+" and "5+".
    std::vector<std::string> matches;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9' && text[i + 1] == '+') matches.push_back(text.substr(i, 2));
    if (matches.empty()) return false;
    const std::string label = "Invulnerable Save " + matches.front();
    const std::string lower = rules_numbers::toLowerAscii(text);
    // A second save or one of these words means the save has conditions. Then only the name
    // changes, to "Invulnerable Save 4+*" for the text above, and the description stays because it
    // holds those conditions.
    const bool qualified = matches.size() > 1 || lower.find("exclud") != std::string::npos ||
                           lower.find("cannot") != std::string::npos || lower.find("ranged") != std::string::npos ||
                           lower.find("melee") != std::string::npos;
    out = profile;
    if (qualified) {
        out.name = label + "*";
    } else {
        out.name = label;
        // An unconditional save is told in full by its label, so the label replaces all
        // characteristics.
        out.characteristics.clear();
        out.characteristics.emplace_back("Description", "9b8f-694b-e5e-b573", label);
    }
    return out != profile;
}

// The separator keeps the two ids apart: without it, "ab" with "c" and "a" with "bc" would give
// the same key.
std::string pairKey(const SelectionEntry& e) {
    std::string key = e.id;
    key.push_back('\x1f');
    key += e.entryLinkid;
    return key;
}

}  // namespace

void formatInvulnerableSavesInPlace(SelectionEntry& entry) {
    if (entry.profiles.isAbsent()) return;
    // The profiles are copied only at the first change, so an entry with nothing to rewrite keeps
    // its shared list untouched.
    std::optional<std::vector<Profile>> rewritten;
    for (std::size_t i = 0; i < entry.profiles.size(); ++i) {
        Profile changed;
        if (!rewriteInvulnerableSave(entry.profiles[i], changed)) continue;
        if (!rewritten) rewritten.emplace(entry.profiles.begin(), entry.profiles.end());
        (*rewritten)[i] = std::move(changed);
    }
    if (rewritten) entry.profiles = SharedList<Profile>(std::move(*rewritten));
}


SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry) {
    SelectionEntry copy = entry;
    formatInvulnerableSavesInPlace(copy);
    return copy;
}

std::vector<SelectionEntry> dedupByIdAndEntryLink(const std::vector<SelectionEntry>& entries) {
    std::vector<SelectionEntry> out;
    out.reserve(entries.size());
    std::unordered_set<std::string> keys;
    keys.reserve(entries.size());
    // insert() reports whether the key was new, so later duplicates are skipped while the first
    // keeps its place.
    for (const auto& e : entries)
        if (keys.insert(pairKey(e)).second) out.push_back(e);
    return out;
}

SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                                std::span<const SelectionEntry> candidates) {
    for (const auto& candidate : candidates)
        if (candidate.id == link.targetId) return mergeLinkIntoTarget(link, &candidate);
    return mergeLinkIntoTarget(link, nullptr);
}

// Starts from a copy of the target, so its id, name and other plain fields stay; only the lists
// and `entryLinkid` take anything from the link. In the joined lists the target's items come
// first.
SelectionEntry mergeLinkIntoTarget(const EntryLink& link, const SelectionEntry* target) {
    if (!target) return defaultEntry();
    SelectionEntry result = *target;
    if (!link.categoryLinks.empty()) {
        bool primary = false;
        for (const auto& c : link.categoryLinks)
            if (c.primary) primary = true;
        std::vector<CategoryLink> links(target->categoryLinks.begin(), target->categoryLinks.end());
        // A primary category on the link takes over from the target's: target A (primary) with
        // link B (primary) gives A, B (primary). Without a primary on the link, the target's flags
        // stay.
        if (primary)
            for (auto& c : links) c.primary = false;
        links.insert(links.end(), link.categoryLinks.begin(), link.categoryLinks.end());
        result.categoryLinks = SharedList<CategoryLink>(std::move(links));
    }
    // Modifiers inside groups are flattened into the plain list on both sides, and the groups are
    // then emptied so that the same modifiers are not carried twice.
    result.modifiers = joinedList(flattenModifiers(target->modifiers, target->modifierGroups),
                                  flattenModifiers(link.modifiers, link.modifierGroups));
    result.modifierGroups = SharedList<ModifierGroup>::empty_list();
    result.constraints = joinedList(target->constraints, link.constraints);
    result.entryLinks = joinedList(target->entryLinks, link.entryLinks);
    result.costs = joinedList(target->costs, link.costs);
    result.profiles = joinedList(target->profiles, link.profiles);
    // With nothing on the link, the copy already holds the target's entries.
    if (!link.selectionEntries.empty()) result.selectionEntries = joinedList(target->selectionEntries, link.selectionEntries);
    if (target->associations.empty() && link.associations.empty())
        result.associations = SharedList<Association>();
    else
        result.associations = joinedList(target->associations, link.associations);
    // The id stays the target's, so this field is what tells apart two links to one target, as the
    // key in dedupByIdAndEntryLink needs.
    result.entryLinkid = link.id;
    // The counting loop serves only the log message, so it is skipped unless debug logging is on.
    if (result.name.empty() && Log::debugEnabled()) {
        std::size_t conditional = 0;
        for (const auto& m : result.modifiers)
            if (!m.conditions.empty()) ++conditional;
        Log::debug(fmt::format("Empty-name entry resolved: {} constraints, {} profiles, {} entries, {} links, {} "
                               "conditional modifiers",
                               result.constraints.size(), result.profiles.size(), result.selectionEntries.size(),
                               result.entryLinks.size(), conditional));
    }
    return result;
}

}  // namespace tallyhorn
