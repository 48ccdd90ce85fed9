/*
 * Flattens everything that can be chosen under a catalogue entry into one list, depth first. Two
 * helpers call each other: a group hands its links to the link helper, and a link that leads to a
 * group hands the resolved group back. The group path and the limits in force travel down with the
 * calls, so a candidate leaves with those of the place where it was found. Results are appended to
 * one vector that the whole walk shares.
 */
#include "core/building/entry_candidate_finder.h"

#include <variant>

#include "core/rules/profile_resolution.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_engine.h"

namespace tallyhorn {

namespace {

struct Limits {
    std::optional<std::int64_t> max;
    std::optional<std::int64_t> min;
    std::string exclusivePrefix;
};

std::optional<std::int64_t> limitOf(const SelectionEntryGroup& group, std::string_view type) {
    // The first constraint of this type with scope "parent" decides. If its value is negative the
    // group has no limit of that type, and a later constraint is not read.
    for (const auto& c : group.constraints)
        if (c.type == type && c.scope == "parent") return c.value >= 0 ? std::optional(c.value) : std::nullopt;
    return std::nullopt;
}

// The limits of a group met inside the given ones: its own, else the enclosing; a single-choice
// group starts an exclusive prefix unless an outer one is in force.
Limits limitsFor(const SelectionEntryGroup& group, const std::string& path, const Limits& outer) {
    const auto max = limitOf(group, "max");
    const auto min = limitOf(group, "min");
    Limits limits{max ? max : outer.max, min ? min : outer.min, outer.exclusivePrefix};
    // This tests the group's own maximum, not an inherited one. With an outer maximum of 3 and
    // none here, the limit stays 3 and no prefix starts; a group "a" with maximum 1 sets the
    // prefix "a", and a group "a::b" inside it keeps "a".
    if (limits.exclusivePrefix.empty() && max && *max == 1) limits.exclusivePrefix = path;
    return limits;
}

void collectGroup(RulesHost& host, const SelectionEntryGroup& group, const std::string& path, const Limits& limits,
                  std::vector<EntryCandidate>& out);

void collectLink(RulesHost& host, const EntryLink& link, const std::string& path, const Limits& limits,
                 std::vector<EntryCandidate>& out) {
    // Each link has its own try, so a failure inside a linked group is caught at the innermost
    // link around it, and candidates already appended stay in the list.
    try {
        const SharedGameData& shared = host.sharedData();
        LinkTarget target = host.rules().index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* entry = std::get_if<SelectionEntry>(&target)) {
            if (entry->id.empty()) return;  // nothing behind the link
            out.push_back({resolveProfiles(host, *entry, shared.sharedProfiles, shared.sharedSelectionEntries,
                                           shared.sharedInfoGroups, shared.sharedRules),
                           path, link.id, limits.max, limits.min, limits.exclusivePrefix});
        } else if (auto* group = std::get_if<SelectionEntryGroup>(&target)) {
            const SelectionEntryGroup resolved = resolveProfiles(host, *group, shared.sharedProfiles,
                                                                 shared.sharedSelectionEntries, shared.sharedInfoGroups,
                                                                 shared.sharedRules);
            // The path takes the target group's id, not the link's. Entries that stand directly in
            // the group come out with an empty link.
            const std::string own = EntryCandidateFinder::joinGroupPath(path, resolved.id);
            collectGroup(host, resolved, own, limitsFor(resolved, own, limits), out);
        }
    } catch (const std::exception&) {
        // A broken link offers nothing; the other candidates still count.
    }
}

void collectGroup(RulesHost& host, const SelectionEntryGroup& group, const std::string& path, const Limits& limits,
                  std::vector<EntryCandidate>& out) {
    for (const auto& entry : group.selectionEntries)
        out.push_back({entry, path, {}, limits.max, limits.min, limits.exclusivePrefix});
    for (const auto& link : group.entryLinks) collectLink(host, link, path, limits, out);
    for (const auto& sub : group.selectionEntryGroups) {
        const std::string own = EntryCandidateFinder::joinGroupPath(path, sub.id);
        collectGroup(host, sub, own, limitsFor(sub, own, limits), out);
    }
}

}  // namespace

std::string toString(const EntryCandidate& candidate) {
    return candidate.entry.name + " (group: " + candidate.group + ", link: " + candidate.link + ")";
}

std::optional<std::int64_t> EntryCandidateFinder::groupMinOf(const SelectionEntryGroup& group) {
    return limitOf(group, "min");
}

std::optional<std::int64_t> EntryCandidateFinder::groupMaxOf(const SelectionEntryGroup& group) {
    return limitOf(group, "max");
}

std::string EntryCandidateFinder::joinGroupPath(const std::string& path, const std::string& id) {
    // An empty part adds no separator: "" and "a" give "a", "a" and "" give "a", "a" and "b" give
    // "a::b".
    if (path.empty()) return id;
    return id.empty() ? path : path + "::" + id;
}

std::vector<EntryCandidate> EntryCandidateFinder::childCandidates(RulesHost& host, const SelectionEntry& entry) {
    std::vector<EntryCandidate> out;
    // Direct children stand in no group, so they carry no path, limits or prefix.
    for (const auto& child : entry.selectionEntries) out.push_back({child, {}, {}, std::nullopt, std::nullopt, {}});
    for (const auto& group : entry.selectionEntryGroups)
        collectGroup(host, group, group.id, limitsFor(group, group.id, Limits{}), out);
    for (const auto& link : entry.entryLinks) collectLink(host, link, {}, Limits{}, out);
    return out;
}

}  // namespace tallyhorn
