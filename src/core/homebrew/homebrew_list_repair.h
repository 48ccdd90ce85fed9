#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

class ArmyList;
class RulesHost;
struct EntryCandidate;
struct Selection;

// What one repair of a list did.
struct HomebrewListRepairReport {
    std::vector<std::string> unitNames;  // top-level units whose sub-tree changed, in visiting order
    std::int64_t removed = 0;            // children removed without replacement
    std::int64_t moved = 0;              // children removed and added again under the new group
    std::int64_t added = 0;              // children added to satisfy a minimum
    std::int64_t recounted = 0;          // model children set to a fixed count
    bool restamped = false;              // at least one force took the new catalogue revision

    bool changed() const { return !unitNames.empty(); }
    // "Adjusted to match the new pack version: A, B, C and 2 more. Please check their wargear."
    std::string noticeText() const;
};

// Brings a saved list built on a compiled homebrew catalogue in line with the loaded catalogue
// after its pack changed: children whose options were removed or moved between groups, model
// counts that became fixed and new mandatory options. Each force is then stamped with the loaded
// catalogue's revision, so the repair runs once per pack revision. Changes the list in place and
// writes nothing; synchronous, on the event loop.
class HomebrewListRepair {
public:
    HomebrewListRepair() = delete;

    // Reads the catalogue and rules of the host the list is open in.
    static HomebrewListRepairReport repairIfPackChanged(RulesHost& host, ArmyList& list);

    // The parts below are public for their tests.

    // The path split on "::" without empty parts.
    static std::vector<std::string> segments(const std::string& path);
    // Whether a child stored in `entryGroupId` was chosen in the candidate's group path: the
    // path's segments end with the group's (the parent's own path may come in front); a direct
    // candidate matches only a child stored outside groups.
    static bool sameGroup(const std::string& entryGroupId, const std::string& candidateGroup);
    // The first parent-scoped "min" of at least 1.
    static std::optional<std::int64_t> ownMin(const SelectionEntry& entry);
    // The count when the last parent-scoped "min" and "max" agree on a value of at least 1 and
    // no modifier can change either.
    static std::optional<std::int64_t> fixedCount(const SelectionEntry& entry);
    // Multiplies every descendant's number that is a whole multiple of `from` by to / from.
    static void rescale(Selection& node, std::int64_t from, std::int64_t to);

private:
    struct Pass;
    // Children of one node with the candidate each stands for, in the order they were matched.
    using Matches = std::vector<std::pair<Selection*, const EntryCandidate*>>;

    static void repairNode(Pass& pass, Selection& node, const SelectionEntry& entry);
    static bool hasRoom(const Selection& node, const EntryCandidate& candidate, std::int64_t number,
                        const Matches& matches);
    static Selection* add(Pass& pass, Selection& node, const EntryCandidate& candidate, std::int64_t number,
                          bool userPick = false);
};

}  // namespace tallyhorn
