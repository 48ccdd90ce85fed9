#pragma once

#include "core/util/shared_list.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct CategoryEntry;
struct Cost;
struct EditChange;
struct Modifier;
struct ModifierGroup;
struct Selection;
struct SelectionEntry;

// What an entry's modifiers read of the roster: the ids their conditions and repeats count, and
// whether they count something no id names. An answer worked out from the entry (hidden, filed
// under a category, priced) can change only when the roster changes in what it reads.
struct RosterReads {
    std::vector<std::string> ids;  // entry, group and category ids counted, and scopes named by id
    bool anything = false;         // counts any selection, or a kind ("model", "unit", ...)
    bool costs = false;            // a cost or a limit
    bool selected = false;         // the selected unit (unit and ancestor scopes, category filing)
    // Read for a selection standing alone (made to price the entry): scopes within it count only it.
    bool alone = false;

    // Adds what those of the modifiers (and their groups) that `counted` names read.
    void addModifiers(const SharedList<Modifier>& modifiers, const SharedList<ModifierGroup>& groups,
                      const std::function<bool(const Modifier&)>& counted);
    bool none() const { return ids.empty() && !anything && !costs && !selected; }
};

// What the modifiers that hide the entry or file it under a category read (no unit of its own:
// scopes named by an entry id count nothing).
RosterReads rosterReadsOf(const SelectionEntry& entry);
RosterReads rosterReadsOf(const CategoryEntry& category);
// What the modifiers of the cost read for a selection of the entry that stands alone (made to
// price it).
RosterReads costReadsOf(const SelectionEntry& entry, const Cost& cost);

// What changes to the list under edit changed in its counts, since they were last followed.
struct RosterTouch {
    bool everything = false;         // the list was counted afresh: nothing earlier holds
    bool costs = false;              // a cost total or a limit differs
    bool selected = false;           // another unit is selected
    bool primaryCategories = false;  // a unit's primary category or force differs, or units came or went
    std::unordered_set<std::string> ids;  // ids whose counts differ

    bool reaches(const RosterReads& reads) const;
    bool empty() const { return !everything && !costs && !selected && !primaryCategories && ids.empty(); }
    // Takes in what a later follow touched.
    void merge(const RosterTouch& later);
};

// The counts of each top-level unit of the list under edit, kept from one change to the next:
// a change names the units it touched, and only those are counted again and compared with what
// they counted before it.
class RosterCounts {
public:
    // Forgets the counts: the next follow counts the whole list and touches everything.
    void reset();
    // Follows a change of `list` (as it stands after it). A replaced list, other forces or changed
    // list details (names, limits) count the list afresh.
    RosterTouch follow(const ArmyList& list, const EditChange& change);

private:
    struct UnitCounts {
        std::string forceKey;
        std::vector<std::string> primary;                                   // its primary category ids
        std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> counts;  // id: number, selections
        std::unordered_map<std::string, double> costs;                      // cost name: total
    };
    static UnitCounts countUnit(const std::string& forceKey, const Selection& unit);
    static void compare(const UnitCounts* before, const UnitCounts* after, RosterTouch& touch);
    static std::vector<std::string> forceKeys(const ArmyList& list);

    const ArmyList* list_ = nullptr;
    bool counted_ = false;
    std::vector<std::string> forces_;
    std::unordered_map<std::string, UnitCounts> units_;
};

}  // namespace tallyhorn
