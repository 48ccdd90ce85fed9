/*
 * Joins units attached to each other into one temporary selection and caches the grouped profiles
 * of whatever the panels ask for. Attachment groups are read from the force,
 * buildCombinedSelection turns the members of one group into a copy and records who they were, and
 * groupedProfilesFor uses that record to merge the real members' profiles. Both caches use object
 * addresses as keys, so each lookup needs a second proof: a content fingerprint for the profiles,
 * a weak pointer for the combined selections. sweep belongs after a build, since it drops what was
 * not asked for since the sweep before.
 */
#include "core/view/roster_grouping.h"

#include <functional>
#include <set>
#include <string_view>

#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

namespace {

// The running value is shifted into itself, so order counts and the same values mixed in another
// sequence give another result. Strings go through std::hash, whose values hold within one run of
// the program and must not be stored.
void mix(std::uint64_t& h, std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }
void mix(std::uint64_t& h, std::string_view s) { mix(h, std::hash<std::string_view>{}(s)); }

// Covers what the grouping reads, and a few fields more. Costs, rules, categories, notes and
// counters are left out, so a change in one of those alone does not cause a new grouping.
void fingerprintInto(const Selection& s, std::uint64_t& h) {
    mix(h, s.id);
    mix(h, s.name);
    mix(h, s.entryId);
    mix(h, s.type);
    mix(h, static_cast<std::uint64_t>(s.number));
    if (s.profiles) {
        mix(h, s.profiles->size());
        for (const auto& p : *s.profiles) {
            mix(h, p.id);
            mix(h, p.name);
            mix(h, p.typeName);
            for (const auto& c : p.characteristics) {
                mix(h, c.name);
                mix(h, c.value);
                mix(h, static_cast<std::uint64_t>(c.isModified));
            }
        }
    }
    // The number of children marks where one level ends, so moving a child to another depth
    // changes the result even when the texts follow in the same order.
    mix(h, s.children().size());
    for (const auto& child : s.children()) fingerprintInto(*child, h);
}

}  // namespace

std::uint64_t selectionFingerprint(const Selection& selection) {
    std::uint64_t h = 1469598103934665603ull;
    fingerprintInto(selection, h);
    return h;
}

// One shared object that lasts as long as the program, so groups may keep its address. Its empty
// id tells it from a roster unit.
const Selection& unknownUnitPlaceholder() {
    static const Selection placeholder("", "Unknown Unit", "", 0);
    return placeholder;
}

RosterGrouping::RosterGrouping() = default;
RosterGrouping::~RosterGrouping() = default;

// Makes a group when the first unit naming a host turns up. The host, or the placeholder, is the
// front member, which the callers rely on.
AttachmentGroups RosterGrouping::attachmentGroups(const Force& force) {
    AttachmentGroups groups;
    for (const auto& selection : force.selections) {
        if (!selection->attached || selection->attached->empty()) continue;
        const std::string& target = *selection->attached;
        AttachmentGroup* group = nullptr;
        for (auto& g : groups)
            if (g.attachedToId == target) group = &g;
        if (!group) {
            const Selection* host = &unknownUnitPlaceholder();
            for (const auto& candidate : force.selections)
                if (candidate->id == target) {
                    host = candidate.get();
                    break;
                }
            // Appending may move the groups in memory, so the pointer is taken afterwards and not
            // kept beyond this selection.
            groups.push_back({target, {host}});
            group = &groups.back();
        }
        group->members.push_back(selection.get());
    }
    return groups;
}

// Needs at least one member. The copy takes the first member's id, entry id and number, so a
// search of the list by the combined id finds that member; its name joins them all, as in "Squad +
// Captain".
CombinedSelection RosterGrouping::buildCombinedSelection(const std::vector<const Selection*>& members) {
    const Selection& first = *members.front();
    auto combined = std::make_shared<Selection>(first.id, first.name, first.entryId, first.number);
    combined->type = first.type;
    for (std::size_t i = 1; i < members.size(); ++i) combined->name += " + " + members[i]->name;

    std::vector<Category> categories;
    std::set<std::string> categoryNames;
    std::vector<Profile> profiles;
    std::vector<Cost> costs;
    std::vector<Rule> rules;
    std::set<std::string> ruleNames;
    std::string notes;
    CounterMap counters;
    bool deployed = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Selection& m = *members[i];
        if (m.categories)
            for (const auto& c : *m.categories)
                if (categoryNames.insert(c.name).second) categories.push_back(c.deepCopy());
        if (m.profiles)
            for (const auto& p : *m.profiles) {
                Profile copy = p;
                // The first member's profiles keep their names; those of the others say whose they
                // are.
                if (i > 0 && p.name != m.name) copy.name = p.name + " (" + m.name + ")";
                profiles.push_back(std::move(copy));
            }
        if (m.costs) costs.insert(costs.end(), m.costs->begin(), m.costs->end());
        for (const auto& r : m.rules)
            if (ruleNames.insert(r.name).second) rules.push_back(r);
        if (m.notes && !m.notes->empty()) {
            if (!notes.empty()) notes += "\n\n";
            notes += m.name + ": " + *m.notes;
        }
        if (m.counters)
            for (const auto& [name, value] : *m.counters) {
                // Writes the form RosterPanelModel::parseCounterKey takes apart again, such as
                // "Wounds (Captain)", so the two must change together. Members that share a name
                // and a counter add up under one key.
                std::string key = name + " (" + m.name + ")";
                const std::int64_t* existing = counters.find(key);
                counters.set(key, (existing ? *existing : 0) + value);
            }
        deployed = deployed || m.isDeployed();
    }
    // Children: the further members' first, then the first member's; copies with their ids kept
    // so usage ids and counters stay those of the roster.
    auto& children = combined->ensureChildren();
    auto copyChildren = [&children](const Selection& m) {
        for (const auto& child : m.children()) children.push_back(child->clone(true));
    };
    for (std::size_t i = 1; i < members.size(); ++i) copyChildren(*members[i]);
    copyChildren(first);
    // An empty list is turned back into no list, so the copy looks like a selection that had no
    // children.
    if (children.empty()) combined->selections.reset();
    combined->categories = std::move(categories);
    combined->profiles = std::move(profiles);
    combined->costs = std::move(costs);
    combined->rules = SharedList<Rule>(std::move(rules));
    if (!notes.empty()) combined->notes = std::move(notes);
    if (!counters.empty()) combined->counters = std::move(counters);
    combined->deployed = deployed;

    // Drop records of combined selections that are gone before the address can be reused.
    std::erase_if(combined_, [](const auto& item) { return item.second.self.expired(); });
    // The record holds a weak pointer, so it does not keep the combined selection alive. The
    // members are plain pointers into the roster.
    combined_[combined.get()] = Combined{combined, members};
    return combined;
}

// An address found in the map proves little by itself, so the recorded object must also still
// exist and be this one.
bool RosterGrouping::isCombined(const Selection& selection) const {
    auto it = combined_.find(&selection);
    return it != combined_.end() && !it->second.self.expired() && it->second.self.lock().get() == &selection;
}

std::vector<const Selection*> RosterGrouping::membersOf(const Selection& selection) const {
    auto it = combined_.find(&selection);
    if (it != combined_.end() && it->second.self.lock().get() == &selection) return it->second.members;
    return {&selection};
}

// The returned reference holds until this selection is grouped again or its entry is swept or
// cleared.
const GroupedProfiles& RosterGrouping::groupedProfilesFor(const Selection& selection) {
    const std::uint64_t fingerprint = selectionFingerprint(selection);
    auto& entry = profiles_[&selection];
    entry.used = true;
    if (entry.profiles && entry.fingerprint == fingerprint) return *entry.profiles;
    ++computed_;
    const auto members = membersOf(selection);
    GroupedProfiles grouped;
    // A combined selection is grouped from its recorded members and not from its own merged
    // profiles, so that each member's counts are worked out on its own tree.
    if (isCombined(selection) && members.size() >= 2)
        grouped = ProfileGrouping::getMergedProfilesForAttachedGroup(
            *members.front(), std::vector<const Selection*>(members.begin() + 1, members.end()));
    else
        grouped = ProfileGrouping::getAllProfilesGrouped(selection);
    entry.fingerprint = fingerprint;
    entry.profiles = std::make_unique<GroupedProfiles>(std::move(grouped));
    return *entry.profiles;
}

// Two steps give each entry a grace of one round: one used in the first build survives that sweep
// with its mark taken off, and goes at the next sweep unless it was asked for in between.
void RosterGrouping::sweep() {
    std::erase_if(profiles_, [](const auto& item) { return !item.second.used; });
    for (auto& [key, entry] : profiles_) entry.used = false;
    std::erase_if(combined_, [](const auto& item) { return item.second.self.expired(); });
}

// The records of combined selections stay, as those may still be held; expired ones go at the next
// build or sweep.
void RosterGrouping::clear() {
    profiles_.clear();
}

}  // namespace tallyhorn
