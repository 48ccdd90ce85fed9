#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/compact_string.h"

namespace tallyhorn {

class RulesState;
struct Selection;
struct SelectionEntry;

// What the unit editor keeps of one selection of the unit it shows, to find after an edit which
// selections came, went or changed, and what a condition could have counted of them.
struct SelectionFacts {
    std::string parentId;
    std::string entryId;
    std::string entryGroupId;
    std::string type;
    std::int64_t number = 0;
    std::vector<std::string> categoryIds;
    // Its costs by cost type (not part of what it is: the passes price it again after any edit).
    std::vector<std::pair<std::string, std::string>> costs;
    bool sameAs(const SelectionFacts& other) const {
        return parentId == other.parentId && entryId == other.entryId && entryGroupId == other.entryGroupId && type == other.type &&
               number == other.number && categoryIds == other.categoryIds;
    }
};
// The unit and everything under it, by selection id.
using UnitFacts = std::unordered_map<std::string, SelectionFacts>;
UnitFacts unitFactsOf(const Selection& unit);

// What the conditions and repeats of a unit's options read: the options, groups and links under
// its entry (links followed), with the profiles and rules they show. After an edit a row of an
// option nobody edited may show something new only through them: it is hidden or shown, its
// control, or the profiles it shows. The costs an option shows are worked out on the option
// alone, and a minimum changes nothing a row shows.
class OptionDependencies {
public:
    OptionDependencies();
    ~OptionDependencies();
    OptionDependencies(OptionDependencies&&) noexcept;
    OptionDependencies& operator=(OptionDependencies&&) noexcept;
    static OptionDependencies of(RulesState& state, const SelectionEntry& unitEntry);

    // Whether each option and group that a condition may hide is hidden for the unit now: one
    // turning is a change of the unit's rows, not of one row.
    std::vector<bool> hiddenNow(RulesState& state, const Selection& unit) const;
    bool hiddenAt(RulesState& state, const Selection& unit, std::size_t at) const;
    // Those of them whose hiding conditions count one of the selections (as it stands or stood),
    // or a cost type that changed: the others are hidden or shown as they were.
    std::vector<std::size_t> hidesTurnedBy(const std::vector<const SelectionFacts*>& selections,
                                           const std::function<bool(const std::string& costType)>& costChanged) const;
    // The options and groups (by entry or group id) whose other conditions may count the
    // selection as it stands (or stood): its entry, its groups, its categories or its kind; with
    // them, those whose conditions count whatever the unit holds, or a cost.
    std::unordered_set<std::string> readersOf(const std::vector<const SelectionFacts*>& selections) const;

private:
    void take(const std::string& field, const std::string& childId, const std::string& reader);
    struct Watched;
    std::vector<Watched> watched_;
    // The watched ones (by index) under what their hiding conditions count.
    using WatchersOf = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;
    WatchersOf watchersOfId_, watchersOfKind_, watchersOfCost_;
    std::vector<std::size_t> watchersOfAny_;
    std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> readers_;  // counted id -> readers
    std::unordered_set<std::string> wideReaders_;                           // read whatever changes
    std::unordered_map<std::string, std::vector<std::string>> kindReaders_;  // "model", "unit", "upgrade"
    friend struct DependencyWalk;
};

}  // namespace tallyhorn
