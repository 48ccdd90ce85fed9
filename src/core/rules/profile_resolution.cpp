/*
 * Builds copies of entries and groups in which the profiles and rules reached through info links
 * and info groups sit directly in the entry's own lists. The constructor indexes the shared lists
 * by id; resolveChanged looks an entry's links up there, merges what it finds with the entry's own
 * items and recurses into the child entries. It returns nothing when there is nothing to change,
 * so a parent can keep its existing child list, and resolve turns that answer into a plain copy.
 * The free functions at the end build a resolver for a single call.
 */
#include "core/rules/profile_resolution.h"

#include <unordered_set>

#include "core/rules/rules_host.h"
#include "core/util/name_utils.h"

namespace tallyhorn {
namespace {

// The keys are views of the items' ids and the values point into the vector, so adding, removing
// or reordering items while the index is in use would leave both dangling.
template <typename T>
std::unordered_map<std::string_view, const T*> firstById(const std::vector<T>& items) {
    std::unordered_map<std::string_view, const T*> index;
    index.reserve(items.size());
    for (const auto& item : items) index.emplace(item.id, &item);  // emplace keeps the first
    return index;
}

// Depth first: a group's own profiles come before those of its nested groups. The order counts,
// because the caller keeps the first profile of an id.
void collectInfoGroupProfiles(const InfoGroup& group, std::vector<Profile>& out) {
    out.insert(out.end(), group.profiles.begin(), group.profiles.end());
    for (const auto& nested : group.infoGroups) collectInfoGroupProfiles(nested, out);
}

// Tells whether flattening would add something: a group without a type, or of type "and", that has
// at least one modifier. When no group qualifies, the profile is taken over as it is and
// processModifiers is not called.
bool groupsContribute(const SharedList<ModifierGroup>& groups) {
    for (const auto& g : groups)
        if ((!g.type || g.type->empty() || *g.type == "and") && !g.modifiers.empty()) return true;
    return false;
}

}  // namespace

ProfileResolver::ProfileResolver(RulesHost& host, const std::vector<Profile>& sharedProfiles,
                                 const std::vector<InfoGroup>& sharedInfoGroups, const std::vector<Rule>& sharedRules)
    : host_(host), profiles_(firstById(sharedProfiles)), infoGroups_(firstById(sharedInfoGroups)),
      rules_(firstById(sharedRules)) {}

SelectionEntry ProfileResolver::resolve(const SelectionEntry& entry) const {
    auto changed = resolveChanged(entry);
    if (changed) return std::move(*changed);
    SelectionEntry copy = entry;
    // Absent lists come back empty, as a resolved entry always has both.
    if (copy.profiles.isAbsent()) copy.profiles = SharedList<Profile>::empty_list();
    if (copy.rules.isAbsent()) copy.rules = SharedList<Rule>::empty_list();
    return copy;
}

// Each of the three lists has its own changed flag, and the copy gets a new list only where the
// flag is set; the others stay shared with the given entry. An absent profile or rule list is
// reason enough for a copy, even with no flag set.
std::optional<SelectionEntry> ProfileResolver::resolveChanged(const SelectionEntry& entry) const {
    std::vector<Profile> linkedProfiles;
    std::vector<Rule> linkedRules;
    for (const auto& link : entry.infoLinks) {
        if (link.type == "profile") {
            // Asked before the lookup, so a hidden link does not leave a placeholder either.
            if (host_.isEntryHidden(link)) continue;
            auto it = profiles_.find(link.targetId);
            if (it != profiles_.end()) {
                linkedProfiles.push_back(*it->second);
            } else {
                // A link whose target is not loaded still shows up under its own name. It takes
                // the link's id, so two links with different ids to the same missing target both
                // get past the duplicate check on ids below.
                Profile placeholder;
                placeholder.name = link.name;
                placeholder.hidden = link.hidden;
                placeholder.id = link.id;
                linkedProfiles.push_back(std::move(placeholder));
            }
        } else if (link.type == "rule") {
            // Unlike a profile link, a hidden rule link is not dropped here; its hidden state is
            // carried over to the rule.
            auto it = rules_.find(link.targetId);
            Rule rule = it != rules_.end() ? *it->second : Rule(link.id, link.name, "...", link.hidden);
            if (link.hidden || !link.modifiers.empty()) {
                rule.hidden = link.hidden || rule.hidden;
                // The rule is a local copy, and its modifiers go into a new vector, so the shared
                // rule stays as loaded. The link's modifiers follow the rule's own.
                std::vector<Modifier> modifiers(rule.modifiers.begin(), rule.modifiers.end());
                modifiers.insert(modifiers.end(), link.modifiers.begin(), link.modifiers.end());
                rule.modifiers = SharedList<Modifier>(std::move(modifiers));
            }
            // The first unconditional append to the name is worked in at once, because duplicates
            // are found by name below. Two links to a rule "Ward" with the values "4" and "5" give
            // "Ward 4" and "Ward 5", and both stay; without this the second would be dropped.
            for (const auto& m : link.modifiers) {
                if (m.type == "append" && m.field == "name" && m.conditions.empty()) {
                    if (!m.value.empty()) rule.name = rule.name + " " + m.value;
                    break;
                }
            }
            linkedRules.push_back(std::move(rule));
        } else if (link.type == "infoGroup") {
            auto it = infoGroups_.find(link.targetId);
            if (it == infoGroups_.end()) continue;
            const InfoGroup& group = *it->second;
            // The group, the link and each profile are judged separately; a hidden group or link
            // drops the whole set, a hidden profile only itself.
            if (host_.isEntryHidden(group)) continue;
            if (host_.isEntryHidden(link)) continue;
            for (const auto& p : group.profiles)
                if (!host_.isEntryHidden(p)) linkedProfiles.push_back(p);
        }
    }
    std::vector<Profile> groupProfiles;
    for (const auto& group : entry.infoGroups) collectInfoGroupProfiles(group, groupProfiles);

    // Rules: own then linked, attachment markers dropped, first of each name.
    bool rulesChanged = !linkedRules.empty();
    std::vector<Rule> rules;
    {
        std::unordered_set<std::string> names;
        auto take = [&](const Rule& rule) {
            // A dropped rule has to set the flag too, or the entry's old list, with the unwanted
            // rule still in it, would be kept at the end.
            if (isAttachmentMarkerName(rule.name) || !names.insert(rule.name).second) {
                rulesChanged = true;
                return;
            }
            rules.push_back(rule);
        };
        for (const auto& r : entry.rules) take(r);
        for (const auto& r : linkedRules) take(r);
    }

    // Children.
    bool childrenChanged = false;
    std::vector<SelectionEntry> children;
    if (!entry.selectionEntries.empty()) {
        children.reserve(entry.selectionEntries.size());
        for (const auto& child : entry.selectionEntries) {
            // Unchanged children are copied into the vector as well, so that it is complete and in
            // order if a sibling turns out changed. If none does, the vector is thrown away and
            // the old list stays.
            auto resolved = resolveChanged(child);
            if (resolved) {
                childrenChanged = true;
                children.push_back(std::move(*resolved));
            } else {
                children.push_back(child);
            }
        }
    }

    // Profiles: own, linked, info-group; first of each id; modifier groups flattened.
    bool profilesChanged = !linkedProfiles.empty() || !groupProfiles.empty();
    std::vector<Profile> profiles;
    {
        std::unordered_set<std::string> ids;
        auto take = [&](const Profile& p) {
            if (!ids.insert(p.id).second) {
                profilesChanged = true;
                return;
            }
            if (groupsContribute(p.modifierGroups)) {
                // The flattened modifiers go onto a copy; the profile in the entry or shared list
                // keeps its own.
                Profile copy = p;
                copy.modifiers = SharedList<Modifier>(host_.processModifiers(p.modifiers, p.modifierGroups));
                profilesChanged = true;
                profiles.push_back(std::move(copy));
            } else {
                profiles.push_back(p);
            }
        };
        for (const auto& p : entry.profiles) take(p);
        for (const auto& p : linkedProfiles) take(p);
        for (const auto& p : groupProfiles) take(p);
    }

    if (!rulesChanged && !childrenChanged && !profilesChanged && entry.profiles.isPresent() && entry.rules.isPresent())
        return std::nullopt;
    SelectionEntry copy = entry;
    copy.profiles = profilesChanged ? SharedList<Profile>(std::move(profiles))
                                    : (entry.profiles.isPresent() ? entry.profiles : SharedList<Profile>::empty_list());
    copy.rules = rulesChanged ? SharedList<Rule>(std::move(rules))
                              : (entry.rules.isPresent() ? entry.rules : SharedList<Rule>::empty_list());
    if (childrenChanged) copy.selectionEntries = SharedList<SelectionEntry>(std::move(children));
    return copy;
}

// Unlike an entry, a group always gets a new list of entries, whether or not a child changed. An
// absent list of subgroups stays absent.
SelectionEntryGroup ProfileResolver::resolve(const SelectionEntryGroup& group) const {
    SelectionEntryGroup copy = group;
    std::vector<SelectionEntry> entries;
    entries.reserve(group.selectionEntries.size());
    for (const auto& e : group.selectionEntries) entries.push_back(resolve(e));
    copy.selectionEntries = SharedList<SelectionEntry>(std::move(entries));
    if (group.selectionEntryGroups.isPresent()) {
        std::vector<SelectionEntryGroup> groups;
        groups.reserve(group.selectionEntryGroups.size());
        for (const auto& g : group.selectionEntryGroups) groups.push_back(resolve(g));
        copy.selectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
    }
    return copy;
}

// Indexes all three shared lists for this one call; for many entries a single ProfileResolver
// saves that work.
SelectionEntry resolveProfiles(RulesHost& host, const SelectionEntry& entry, const std::vector<Profile>& sharedProfiles,
                               const SharedList<SelectionEntry>&, const std::vector<InfoGroup>& sharedInfoGroups,
                               const std::vector<Rule>& sharedRules) {
    ProfileResolver resolver(host, sharedProfiles, sharedInfoGroups, sharedRules);
    return resolver.resolve(entry);
}

SelectionEntryGroup resolveProfiles(RulesHost& host, const SelectionEntryGroup& group, const std::vector<Profile>& sharedProfiles,
                                    const SharedList<SelectionEntry>&, const std::vector<InfoGroup>& sharedInfoGroups,
                                    const std::vector<Rule>& sharedRules) {
    ProfileResolver resolver(host, sharedProfiles, sharedInfoGroups, sharedRules);
    return resolver.resolve(group);
}

}  // namespace tallyhorn
