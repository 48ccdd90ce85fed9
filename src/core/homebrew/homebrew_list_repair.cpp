/*
 * Brings the pack units of a saved army list in line with a pack catalogue whose revision differs
 * from the one stamped on the force. Each unit's selection tree is walked from the top: children
 * are kept, moved or dropped, then fixed model counts are corrected, missing minimums are added,
 * and only then are the children repaired the same way. At each node the steps share a list of
 * matches between children and candidates, while the report collects counts over the whole run. A
 * force is stamped after its units are done, so another run with the same revision skips it.
 */
#include "core/homebrew/homebrew_list_repair.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/entry_path.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/building/entry_candidate_finder.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

std::string lastSegment(const std::string& path) { return std::string(EntryPath::lastOf(path)); }

// Compared before and after a unit's repair to see whether it changed; this works because the
// counters only go up.
std::int64_t counterSum(const HomebrewListRepairReport& report) {
    return report.removed + report.moved + report.added + report.recounted;
}

// Whether a modifier of the entry changes the field named by the constraint's id.
bool modifiesConstraint(const SelectionEntry& entry, const Constraint& constraint) {
    // Without this check, an empty id would match a modifier whose field is empty too.
    if (constraint.id.empty()) return false;
    const auto touches = [&](const Modifier& m) { return m.field == constraint.id; };
    if (std::any_of(entry.modifiers.begin(), entry.modifiers.end(), touches)) return true;
    // Grouped modifiers change the count just as well.
    return std::any_of(entry.modifierGroups.begin(), entry.modifierGroups.end(), [&](const ModifierGroup& g) {
        return std::any_of(g.modifiers.begin(), g.modifiers.end(), touches);
    });
}

void removeChild(Selection& node, const Selection* child) {
    SelectionList& children = node.ensureChildren();
    // Searches by address, since several children may share an entry id. Erasing destroys the
    // selection and all below it, so the caller must read what it needs first.
    const auto at = std::find_if(children.begin(), children.end(),
                                 [child](const std::unique_ptr<Selection>& s) { return s.get() == child; });
    if (at != children.end()) children.erase(at);
}

}  // namespace

// What stays the same throughout one unit's recursion. `root` is the unit itself, however deep the
// node being repaired.
struct HomebrewListRepair::Pass {
    RulesHost& host;
    const Selection* root;
    HomebrewListRepairReport& report;
};

std::string HomebrewListRepairReport::noticeText() const {
    // Keeps the order of first appearance, so a unit name repaired twice is shown once.
    std::vector<std::string> distinct;
    for (const std::string& name : unitNames)
        if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(name);
    constexpr std::size_t shown = 3;
    std::string text = "Adjusted to match the new pack version: ";
    for (std::size_t i = 0; i < distinct.size() && i < shown; ++i) {
        if (i > 0) text += ", ";
        text += distinct[i];
    }
    // With five distinct names, three are listed and " and 2 more" follows.
    if (distinct.size() > shown) text += fmt::format(" and {} more", distinct.size() - shown);
    return text + ". Please check their wargear.";
}

HomebrewListRepairReport HomebrewListRepair::repairIfPackChanged(RulesHost& host, ArmyList& list) {
    HomebrewListRepairReport report;
    const Catalogue* catalogue = host.catalogue();
    if (!catalogue) return report;
    // The names must match because the repair looks entries up in the host's loaded catalogue;
    // another pack's entries would make valid selections look gone.
    if (!isHomebrewCatalogueName(list.catalogue) || list.catalogue != catalogue->name) return report;

    std::unordered_set<std::string> packEntryIds;
    for (const SelectionEntry& entry : catalogue->sharedSelectionEntries) packEntryIds.insert(entry.id);

    // A copy of the forces: the list keeps its own.
    const ForceList forces = list.forces();
    for (const auto& force : forces) {
        // Any difference counts, so going back to a lower revision triggers a repair as well.
        if (force->catalogueRevision == catalogue->revision) continue;
        std::vector<Selection*> units;
        for (const auto& selection : force->selections) units.push_back(selection.get());
        for (Selection* unit : units) {
            if (unit->type != "unit" && unit->type != "model") continue;
            // Units of official catalogues are not the pack's to repair.
            if (!packEntryIds.count(lastSegment(unit->entryId))) continue;
            // A copy: adding selections must not pull the entry from under the repair.
            const SelectionEntry entry = host.getSharedEntryForSelection(*unit);
            if (entry.id.empty()) continue;
            const std::int64_t before = counterSum(report);
            Pass pass{host, unit, report};
            repairNode(pass, *unit, entry);
            if (counterSum(report) != before) report.unitNames.push_back(unit->name);
        }
        // Stamped even when no unit needed a change, otherwise the same check would run again each
        // time.
        force->catalogueRevision = catalogue->revision;
        report.restamped = true;
    }

    if (report.changed())
        Log::info(fmt::format("Homebrew list repair (pack revision {}): {} unit(s), {} removed, {} moved, {} added, {} recounted",
                              catalogue->revision, report.unitNames.size(), report.removed, report.moved,
                              report.added, report.recounted));
    return report;
}

void HomebrewListRepair::repairNode(Pass& pass, Selection& node, const SelectionEntry& entry) {
    // `matches` points into this vector, so it must stay unchanged and alive until the recursion
    // at the end has finished.
    const std::vector<EntryCandidate> candidates = EntryCandidateFinder::childCandidates(pass.host, entry);
    node.ensureChildren();
    Matches matches;

    // Keep each child whose entry is still offered in its group; move it when the entry went to
    // another group; drop it when the entry is gone.
    std::vector<Selection*> children;
    // A snapshot, because the loop removes from and adds to the node's child list.
    for (const auto& child : node.children()) children.push_back(child.get());
    for (Selection* child : children) {
        const std::string childEntryId = lastSegment(child->entryId);
        const EntryCandidate* firstSameId = nullptr;
        const EntryCandidate* inGroup = nullptr;
        // A candidate in the child's own group ends the search. Otherwise the first one with the
        // same id is the target of a move.
        for (const EntryCandidate& candidate : candidates) {
            if (candidate.entry.id != childEntryId) continue;
            if (!firstSameId) firstSameId = &candidate;
            if (sameGroup(child->entryGroupId, candidate.group)) {
                inGroup = &candidate;
                break;
            }
        }
        if (inGroup) {
            matches.emplace_back(child, inGroup);
            continue;
        }
        // Read now, because removeChild destroys the child. A replacement is a new selection and
        // does not inherit the old one's children.
        const std::int64_t number = child->number;
        removeChild(node, child);
        Selection* replacement = nullptr;
        // `matches` holds only the children settled so far, so when a group is too small for all
        // of them, earlier children get the room first.
        if (firstSameId && hasRoom(node, *firstSameId, number, matches))
            replacement = add(pass, node, *firstSameId, number, true);
        if (replacement) {
            matches.emplace_back(replacement, firstSameId);
            ++pass.report.moved;
        } else {
            // Counts a vanished entry, a full target group and a refused add alike.
            ++pass.report.removed;
        }
    }

    // Model counts that the pack made fixed.
    for (const auto& [child, candidate] : matches) {
        if (candidate->entry.type != "model") continue;
        const auto count = fixedCount(candidate->entry);
        if (!count) continue;
        // Counts are totals over the parent's number: a fixed count of 5 under a node of number 2
        // wants 10.
        const std::int64_t wanted = node.number * *count;
        if (child->number == wanted || child->number < 1) continue;
        const std::int64_t old = child->number;
        child->number = wanted;
        rescale(*child, old, wanted);
        ++pass.report.recounted;
    }

    // Minimums: an option's own, or that of a top-level group with nothing chosen in it.
    std::vector<std::string> handledGroups;
    for (const EntryCandidate& candidate : candidates) {
        const std::size_t depth = segments(candidate.group).size();
        // Only ungrouped candidates and those directly in a top-level group are considered, and
        // hidden ones are never added.
        if (depth >= 2 || pass.host.isEntryHidden(candidate.entry, pass.root, false)) continue;
        const auto min = ownMin(candidate.entry);
        std::optional<std::int64_t> wanted;
        // In a group that allows one choice, an option's own minimum is passed over and the
        // group's minimum decides instead. This step only adds entries that are absent; one
        // present below its minimum keeps its number.
        if (min && candidate.groupMax != 1) {
            const bool chosen = std::any_of(matches.begin(), matches.end(), [&](const auto& match) {
                return match.second->entry.id == candidate.entry.id && match.second->group == candidate.group;
            });
            if (!chosen) wanted = node.number * *min;
        } else if (depth == 1 && candidate.groupMin.value_or(0) > 0 &&
                   std::find(handledGroups.begin(), handledGroups.end(), candidate.group) == handledGroups.end()) {
            // The group's first candidate decides for it, even when its add is refused.
            handledGroups.push_back(candidate.group);
            const bool chosen = std::any_of(matches.begin(), matches.end(),
                                            [&](const auto& match) { return match.second->group == candidate.group; });
            if (!chosen) wanted = node.number * *candidate.groupMin;
        }
        if (!wanted) continue;
        if (Selection* added = add(pass, node, candidate, *wanted)) {
            // Recording the addition makes later candidates see the group as chosen, and lets the
            // recursion below repair the new selection too.
            matches.emplace_back(added, &candidate);
            ++pass.report.added;
        }
    }

    // Must come last: each child's number is settled by now, and the wanted counts one level down
    // are multiplied by it.
    for (const auto& [child, candidate] : matches) repairNode(pass, *child, candidate->entry);
}

std::vector<std::string> HomebrewListRepair::segments(const std::string& path) {
    return EntryPath::nonEmptySegmentsOf(path);
}

bool HomebrewListRepair::sameGroup(const std::string& entryGroupId, const std::string& candidateGroup) {
    const std::vector<std::string> stored = segments(entryGroupId);
    const std::vector<std::string> wanted = segments(candidateGroup);
    // An ungrouped candidate matches only an ungrouped child; without this line the empty path
    // would match every group.
    if (wanted.empty()) return stored.empty();
    // Compares from the end, as the stored path may have extra leading segments. Stored a, b, c
    // matches wanted b, c but not a, b.
    return stored.size() >= wanted.size() && std::equal(wanted.rbegin(), wanted.rend(), stored.rbegin());
}

std::optional<std::int64_t> HomebrewListRepair::ownMin(const SelectionEntry& entry) {
    // The first parent-scoped minimum of at least 1 wins; lower ones count as having no minimum.
    for (const Constraint& c : entry.constraints)
        if (c.type == "min" && c.scope == "parent" && c.value >= 1) return c.value;
    return std::nullopt;
}

std::optional<std::int64_t> HomebrewListRepair::fixedCount(const SelectionEntry& entry) {
    const Constraint* min = nullptr;
    const Constraint* max = nullptr;
    for (const Constraint& c : entry.constraints) {
        if (c.scope != "parent") continue;
        if (c.type == "min") min = &c;
        if (c.type == "max") max = &c;
    }
    // Fixed means that minimum and maximum are equal and at least 1. If a type occurs more than
    // once, the last one read is used.
    if (!min || !max || min->value < 1 || min->value != max->value) return std::nullopt;
    // A modifier may give either limit another value, so the number written here cannot be imposed
    // on the list.
    if (modifiesConstraint(entry, *min) || modifiesConstraint(entry, *max)) return std::nullopt;
    return min->value;
}

bool HomebrewListRepair::hasRoom(const Selection& node, const EntryCandidate& candidate, std::int64_t number,
                                 const Matches& matches) {
    // No group maximum, or no group at all, means no limit.
    if (!candidate.groupMax || candidate.group.empty()) return true;
    std::int64_t taken = 0;
    for (const auto& [child, matched] : matches)
        if (matched->group == candidate.group) taken += child->number;
    // The maximum applies per parent: with a node of number 5 and a maximum of 1, 3 taken leaves
    // room for 2 but not for 3.
    return number + taken <= node.number * *candidate.groupMax;
}

Selection* HomebrewListRepair::add(Pass& pass, Selection& node, const EntryCandidate& candidate, std::int64_t number,
                                   bool userPick) {
    // The new child is found by comparing the child list before and after the call.
    std::unordered_set<const Selection*> before;
    for (const auto& child : node.children()) before.insert(child.get());
    AddSelectionOptions options;
    options.selectionEntryGroupId = candidate.group;
    if (!candidate.link.empty()) options.entryLinkId = candidate.link;
    options.numberToAdd = number;
    options.topLevelSection = pass.root;
    options.warlordAllowed = userPick;
    addSelectionToSelection(pass.host, node, candidate.entry, options);
    // Returns the first child that was not there before. Null means no new child appeared, which
    // callers treat as a refused add.
    for (const auto& child : node.children())
        if (!before.count(child.get())) return child.get();
    return nullptr;
}

void HomebrewListRepair::rescale(Selection& node, std::int64_t from, std::int64_t to) {
    // Guards the remainder and division below against a zero divisor.
    if (from == 0) return;
    for (const auto& child : node.children()) {
        // Only whole multiples are scaled. Going from 10 to 5, a child of 20 becomes 10, while one
        // of 3 stays as it is. Deeper levels use the same two numbers, since their counts are
        // totals too.
        if (child->number % from == 0) child->number = to * (child->number / from);
        rescale(*child, from, to);
    }
}

}  // namespace tallyhorn
