/*
 * Re-fits a saved army list to the game data loaded in the host and records what changed.
 * repairDataVersion goes through the forces whose stamp differs and hands every unit to a
 * Repairer. A unit whose entry still exists is walked from top to bottom, and one whose entry is
 * gone is swapped for its alias successor or dropped. Both routes write into one shared
 * DataReconcileReport, which lines() and summary() later turn into sentences. A force gets its new
 * stamp after its units are done, and the points limit is synced last.
 */
#include "core/building/data_version_repair.h"

#include "core/building/child_selection_builder.h"
#include "core/building/default_selections.h"
#include "core/building/entry_candidate_finder.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/points_limit.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_host.h"
#include "core/util/log.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

namespace tallyhorn {
namespace {

bool tracksVersions(const ArmyList& list) { return GameProfiles::forSystemId(list.gameSystemId).tracksDataVersion; }

// Returns the text unchanged when the pattern is absent. lines() uses it to turn "Squad: Flamer"
// into "Squad lost Flamer", so the first ": " has to be the one that optionText put in.
std::string replaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// Empty parts are dropped, so "a::::b" gives a and b, and an empty path gives no segments. A
// trailing "::" leaves start equal to the size, which substr still accepts and which yields one
// more empty part.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto at = path.find("::", start);
        const std::string part = path.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!part.empty()) out.push_back(part);
        if (at == std::string::npos) break;
        start = at + 2;
    }
    return out;
}

// The last id of a path: "unit::squad::gun" gives "gun", and a path without a separator is
// returned whole. Entries are matched by this id because saved entry ids carry the path that led
// to them.
std::string leaf(const std::string& path) {
    const auto at = path.rfind("::");
    return at == std::string::npos ? path : path.substr(at + 2);
}

// Whether the selection's group path ends with the given group path.
bool inGroup(const Selection& selection, const std::string& groupPath) {
    // Whole segments are compared, not text, so "a::g2" ends with "g2" while "a::xg2" does not.
    const auto mine = segments(selection.entryGroupId);
    const auto theirs = segments(groupPath);
    // An entry that sits in no group matches only a selection without a group path.
    if (theirs.empty()) return mine.empty();
    // std::equal is given no end for the second range, so a shorter path has to be turned away
    // before the backward comparison runs past its front.
    if (mine.size() < theirs.size()) return false;
    return std::equal(theirs.rbegin(), theirs.rend(), mine.rbegin());
}

// One lookup only: if the new id is itself listed as an old id, that second step is not followed.
std::optional<std::string> aliasOf(const std::map<std::string, std::string>& aliases, const std::string& id) {
    const auto it = aliases.find(id);
    return it == aliases.end() ? std::nullopt : std::optional(it->second);
}

// A snapshot of raw pointers. Loops run over it while the real child list shrinks and grows, and
// it serves as the "before" picture for finding what an add brought in. The selection still owns
// the children.
std::vector<Selection*> childPointers(const Selection& selection) {
    std::vector<Selection*> out;
    for (const auto& child : selection.children()) out.push_back(child.get());
    return out;
}

// The child is destroyed with its place in the list, so callers must read what they need from it,
// such as name and number, beforehand.
void removeChild(Selection& parent, const Selection* child) {
    auto& children = parent.ensureChildren();
    children.erase(std::remove_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; }),
                   children.end());
}

// The ": " is the mark that lines() replaces with " lost " or " now has ", so both places have to
// change together.
std::string optionText(const std::string& unit, const std::string& option) { return unit + ": " + option; }

// Adds a candidate and returns the new child, or null when nothing was added.
// addSelectionToSelection returns nothing, so the new child is found as the one whose address was
// not in the snapshot taken before.
Selection* add(RulesHost& host, Selection& selection, const EntryCandidate& candidate, std::int64_t number, const Selection& unit) {
    const auto before = childPointers(selection);
    selection.ensureChildren();
    AddSelectionOptions options;
    options.selectionEntryGroupId = candidate.group;
    // The link id stays unset for a candidate that was not reached through a link.
    if (!candidate.link.empty()) options.entryLinkId = candidate.link;
    options.numberToAdd = number;
    options.warlordAllowed = true;
    options.topLevelSection = &unit;
    addSelectionToSelection(host, selection, candidate.entry, options);
    for (const auto& child : selection.children())
        if (std::find(before.begin(), before.end(), child.get()) == before.end()) return child.get();
    return nullptr;
}

// Carries the host, the alias map and the report through the repair of one list. It keeps
// references, so all three must outlive it. repairNode serves units whose entry was found,
// replaceOrRemoveUnit the others.
class Repairer {
public:
    Repairer(RulesHost& host, const std::map<std::string, std::string>& aliases, DataReconcileReport& report)
        : host_(host), aliases_(aliases), report_(report) {}

    // Brings one selection in line with its entry, then fills groups that now demand a choice.
    // Each old child is either kept and repaired in turn, replaced through its alias, or removed
    // and reported as lost. Children added here are not walked again, because the loop runs over
    // the snapshot.
    void repairNode(Selection& selection, const SelectionEntry& nodeEntry, Selection& unit, const SelectionEntry& unitEntry) {
        // The pointers chosen and replacement point into this vector, so it must stay unchanged
        // for the whole loop.
        const auto candidates = EntryCandidateFinder::childCandidates(host_, nodeEntry);
        selection.ensureChildren();
        for (Selection* child : childPointers(selection)) {
            const std::string childLeaf = leaf(child->entryId);
            const EntryCandidate* chosen = nullptr;
            // The first candidate with the child's id is the fallback, and one in the child's own
            // group wins. If the entry is offered in groups A and B and the child sits in B, B is
            // taken; if its old group is gone, A is.
            for (const auto& c : candidates) {
                if (c.entry.id != childLeaf) continue;
                if (!chosen) chosen = &c;
                if (inGroup(*child, c.group)) {
                    chosen = &c;
                    break;
                }
            }
            if (chosen) {
                // An entry that still exists but is now hidden for this unit counts as lost. The
                // report line comes first because removal destroys the child's name.
                if (host_.isEntryHidden(chosen->entry, &unit)) {
                    report_.lost.push_back(optionText(unit.name, child->name));
                    removeChild(selection, child);
                } else {
                    repairNode(*child, chosen->entry, unit, unitEntry);
                }
                continue;
            }
            // Aliases are consulted only when the child's own id is no longer offered here.
            const EntryCandidate* replacement = nullptr;
            if (const auto alias = aliasOf(aliases_, childLeaf))
                for (const auto& c : candidates)
                    if (c.entry.id == *alias) {
                        replacement = &c;
                        break;
                    }
            // Copied because the child is gone by the time the replacement is added and the report
            // written.
            const std::string childName = child->name;
            const std::int64_t number = child->number;
            removeChild(selection, child);
            Selection* added = nullptr;
            if (replacement && !host_.isEntryHidden(replacement->entry, &unit)) added = add(host_, selection, *replacement, number, unit);
            if (added)
                report_.replaced.push_back(childName + " is now " + added->name + " (" + unit.name + ")");
            else
                report_.lost.push_back(optionText(unit.name, childName));
        }
        // The minimum is read as the data states it, without applying modifiers. A group that
        // already holds any child is left alone, so this fills empty groups and does not top up
        // partly filled ones.
        for (const auto& group : nodeEntry.selectionEntryGroups) {
            const bool required = std::any_of(group.constraints.begin(), group.constraints.end(),
                                              [](const Constraint& c) { return c.type == "min" && c.value > 0; });
            if (!required || host_.isEntryHidden(group, &unit)) continue;
            const auto& children = selection.children();
            if (std::any_of(children.begin(), children.end(), [&](const auto& c) { return inGroup(*c, group.id); })) continue;
            const auto before = childPointers(selection);
            DefaultFillOptions options;
            // The defaults are scaled to the number of copies of this selection, for example one
            // weapon for each of five models.
            options.parentNumber = selection.number;
            options.topLevelSelectionEntry = &unitEntry;
            addDefaultSelectionsInGroup(host_, selection, group, unit, options);
            for (const auto& child : selection.children())
                if (std::find(before.begin(), before.end(), child.get()) == before.end())
                    report_.gained.push_back(optionText(unit.name, child->name));
        }
    }

    // Takes the unit out of the force, looks for its alias successor, builds that as a fresh unit
    // at the old position and carries over the options that still fit. Without a visible successor
    // the unit is reported as removed.
    void replaceOrRemoveUnit(Force& force, Selection* unit) {
        auto& units = force.selections;
        const auto at = std::find_if(units.begin(), units.end(), [&](const auto& s) { return s.get() == unit; });
        std::optional<std::size_t> position;
        std::unique_ptr<Selection> old;
        if (at != units.end()) {
            // The index is noted before the erase, and the unit is moved into old so that its name
            // and options can still be read below. It is destroyed when the method returns.
            position = static_cast<std::size_t>(at - units.begin());
            old = std::move(*at);
            units.erase(at);
        }
        if (!old) return;
        const SelectionEntry* successor = nullptr;
        if (const auto alias = aliasOf(aliases_, leaf(old->entryId)))
            for (const auto& entry : host_.sharedData().selectionEntriesFromLinks)
                if (entry.id == *alias && !host_.isEntryHidden(entry)) {
                    successor = &entry;
                    break;
                }
        if (!successor) {
            report_.removed.push_back(old->name);
            return;
        }
        std::vector<Selection*> before;
        for (const auto& s : units) before.push_back(s.get());
        // A copy, so that nothing depends on a pointer into the shared data while the unit is
        // being added.
        const SelectionEntry successorEntry = *successor;
        addSelectionFromEntry(host_, force, successorEntry, [] {});
        auto fresh = std::find_if(units.begin(), units.end(),
                                  [&](const auto& s) { return std::find(before.begin(), before.end(), s.get()) == before.end(); });
        // Nothing was added, so for the user the old unit is simply gone.
        if (fresh == units.end()) {
            report_.removed.push_back(old->name);
            return;
        }
        std::unique_ptr<Selection> moved = std::move(*fresh);
        units.erase(fresh);
        // With units A, B, C and B replaced, the list is A, C, D after the add; D is lifted out
        // and put in at index 1, giving A, D, C. The bound keeps the index within the list.
        const std::size_t target = std::min(position.value_or(0), units.size());
        // Refers to the selection itself, not to the owning pointer, so it stays valid when the
        // pointer moves into the list.
        Selection& newUnit = *moved;
        units.insert(units.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
        report_.replaced.push_back(old->name + " is now " + newUnit.name);

        const SelectionEntry newEntry = host_.getSharedEntryForSelection(newUnit);
        const auto candidates = EntryCandidateFinder::childCandidates(host_, newEntry);
        for (const auto& option : old->children()) {
            const std::string optionLeaf = leaf(option->entryId);
            // An option that kept its id is looked up under that id, a renamed one under its
            // alias.
            const std::string targetId = aliasOf(aliases_, optionLeaf).value_or(optionLeaf);
            const EntryCandidate* candidate = nullptr;
            for (const auto& c : candidates)
                if (c.entry.id == targetId) {
                    candidate = &c;
                    break;
                }
            if (!candidate || host_.isEntryHidden(candidate->entry, &newUnit)) {
                report_.lost.push_back(optionText(newUnit.name, option->name));
                continue;
            }
            auto& kids = newUnit.ensureChildren();
            // The new unit's own defaults may already include the option, which must then not be
            // added twice.
            if (std::any_of(kids.begin(), kids.end(), [&](const auto& k) { return leaf(k->entryId) == targetId; })) continue;
            // In a group that allows one choice, the carried-over option pushes out the default.
            // If the new unit starts with a sword and the old one had an axe, the sword goes and
            // the axe is added.
            if (candidate->groupMax == 1)
                kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto& k) { return inGroup(*k, candidate->group); }),
                           kids.end());
            // The option keeps its number, while its own children come from the defaults of the
            // new entry.
            add(host_, newUnit, *candidate, option->number, newUnit);
        }
    }

private:
    RulesHost& host_;
    const std::map<std::string, std::string>& aliases_;
    DataReconcileReport& report_;
};

}  // namespace

// A mere change of stamp or of points is no edit. The limits are optionals, so a limit that
// appears or disappears counts as a change too.
bool DataReconcileReport::edited() const {
    return !removed.empty() || !lost.empty() || !replaced.empty() || !gained.empty() || limitBefore != limitAfter;
}

std::vector<std::string> DataReconcileReport::lines() const {
    std::vector<std::string> out;
    for (const auto& name : removed) out.push_back("Removed " + name + ", which is no longer available.");
    for (const auto& text : replaced) out.push_back(text + ".");
    for (const auto& text : lost) out.push_back(replaceFirst(text, ": ", " lost ") + ".");
    for (const auto& text : gained) out.push_back(replaceFirst(text, ": ", " now has ") + ".");
    // The old limit is mentioned only if there was one. No sentence is written when no limit
    // remains.
    if (limitAfter && limitAfter != limitBefore) {
        std::string line = "Points limit is now " + std::to_string(*limitAfter);
        if (limitBefore) line += ", was " + std::to_string(*limitBefore);
        out.push_back(line + ".");
    }
    // Needs both values. repairDataVersion sets neither, so this sentence depends on a caller that
    // fills them in.
    if (pointsBefore && pointsAfter && *pointsBefore != *pointsAfter)
        out.push_back("Points are now " + std::to_string(*pointsAfter) + ", were " + std::to_string(*pointsBefore) + ".");
    return out;
}

// Five lines with a max of 3 give the first three sentences followed by "And 2 more changes."
std::string DataReconcileReport::summary(std::size_t max) const {
    const auto all = lines();
    std::string text;
    const std::size_t shown = std::min(all.size(), max);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? " " : "") + all[i];
    if (all.size() > max) {
        const std::size_t rest = all.size() - max;
        text += " And " + std::to_string(rest) + " more " + (rest == 1 ? "change" : "changes") + ".";
    }
    return text;
}

void stampDataVersion(ArmyList& list, const std::optional<std::string>& version) {
    if (!version || version->empty() || !tracksVersions(list)) return;
    for (const auto& force : list.forces()) force->catalogueRevision = *version;
}

bool isDataVersionStale(const ArmyList& list, const std::optional<std::string>& version) {
    if (!version || version->empty() || list.isFrozen() || !tracksVersions(list)) return false;
    for (const auto& force : list.forces())
        if (force->catalogueRevision != *version) return true;
    return false;
}

DataReconcileReport repairDataVersion(RulesHost& host, ArmyList& list, const std::map<std::string, std::string>& aliasIds,
                                      const std::optional<std::string>& version) {
    DataReconcileReport report;
    // Past this check the version is known to be present and not empty, which the dereferences
    // below rely on.
    if (!isDataVersionStale(list, version)) return report;
    Repairer repairer(host, aliasIds, report);
    for (const auto& force : list.forces()) {
        if (force->catalogueRevision == *version) continue;
        // replaceOrRemoveUnit erases from and inserts into the force's list, so the loop runs over
        // a copy of the pointers.
        std::vector<Selection*> units;
        for (const auto& s : force->selections) units.push_back(s.get());
        for (Selection* unit : units) {
            // A copy: replacing a unit may rebuild the index the reference points into.
            const SelectionEntry entry = host.getSharedEntryForSelection(*unit);
            // An empty id means that no entry was found for the unit in the current data.
            if (!entry.id.empty())
                repairer.repairNode(*unit, entry, *unit, entry);
            else
                repairer.replaceOrRemoveUnit(*force, unit);
        }
        force->catalogueRevision = *version;
        report.versionChanged = true;
    }
    // Read before the sync overwrites it. Both limits are put in the report only if the sync
    // changed something, so an untouched limit does not make edited() true.
    const auto limitBefore = PointsLimit::storedOn(list);
    if (PointsLimit::syncRosterLimits(list, host.gameSystem())) {
        report.limitBefore = limitBefore;
        report.limitAfter = PointsLimit::storedOn(list);
    }
    if (report.edited())
        Log::info("Data reconcile (version " + *version + "): " + std::to_string(report.removed.size()) + " unit(s) removed, " +
                  std::to_string(report.replaced.size()) + " replaced, " + std::to_string(report.lost.size()) +
                  " pick(s) removed, " + std::to_string(report.gained.size()) + " default(s) added");
    return report;
}

}  // namespace tallyhorn
