#pragma once

#include "core/rules/constraint_violation.h"
#include "core/rules/unit_writes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

class ArmyList;

// What one run of the update passes changed, unit by unit: the top-level units whose costs,
// categories, visibility, profile values or validation came out different from what they were when the run
// began, and the selections in each that changed. Units the run left as they were are not named.
struct PassChanges {
    enum Kind : unsigned {
        cost = 1u << 0,        // a cost line or a count anywhere in the unit
        categories = 1u << 1,  // the unit's own categories (what a force's category list reads)
        visibility = 1u << 2,  // hidden flags, children pruned or restored, profiles, children's categories
        validation = 1u << 3,  // the violations that name the unit
        profiles = 1u << 4,    // a characteristic's value in a profile anywhere in the unit
        shown = 1u << 5,       // the unit's own hidden flag (whether a force shows it)
        attachment = 1u << 6,  // the unit it is attached to (a chain of attachments re-pointed)
    };
    struct Unit {
        std::string id;
        unsigned kinds = 0;
        // The selections of the unit (the unit itself among them) whose own outputs or children
        // changed, and those added to it, in the order they were first written; empty when the
        // unit is new, gone, or named for its validation alone.
        std::vector<std::string> selectionIds;
    };
    std::vector<Unit> units;  // in list order; units the run took out of the list last
    // How many units the passes wrote into and so had to look at again; the others were not.
    std::size_t unitsWritten = 0;
    // How many units were written out whole, before and after, to be compared: none, as only
    // the fields the passes told of are.
    std::size_t unitsCompared = 0;

    // Names a unit with kinds (merged with what it is already named for).
    void add(std::string_view id, unsigned kinds);
    // Names a selection of a named unit as changed (once).
    void addSelection(std::string_view unitId, std::string_view selectionId);
    // The kinds a unit is named for; 0 when it is not.
    unsigned kindsOf(std::string_view id) const;
    // The selections named under a unit; empty when none are (or the unit is not named).
    const std::vector<std::string>& selectionsOf(std::string_view id) const;
    // Whether any unit is named for the kind.
    bool any(Kind kind) const;
    bool empty() const { return units.empty(); }
};

// The record one run of the update passes keeps of what it wrote. The passes tell it of each
// field of a selection before they first write it; it keeps that field as it was then and, when
// the run is over, compares only the fields told of (a cost reset and given back by the same
// modifier is no change). Selections no pass wrote are not looked at; validation is judged from
// the violations before and after.
class PassChangeRecord final : public UnitWrites {
public:
    // `violations` are those the list had before the run (absent: not validated).
    PassChangeRecord(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations);
    ~PassChangeRecord() override;
    PassChangeRecord(const PassChangeRecord&) = delete;
    PassChangeRecord& operator=(const PassChangeRecord&) = delete;

    void write(const Selection& selection, unsigned fields) override;

    // What the run changed, given the list and its violations after it (absent: not validated,
    // so validation is not named).
    PassChanges finish(const ArmyList& list, const std::optional<std::vector<ConstraintViolation>>& violations) const;

    struct Before;

private:
    std::vector<std::string> unitIds_;  // the top-level units when the run began, in list order
    std::vector<Before> written_;       // in the order the passes first wrote into them
    std::unordered_map<const Selection*, std::size_t> writtenAt_;
    std::optional<std::vector<ConstraintViolation>> violations_;
};

}  // namespace tallyhorn
