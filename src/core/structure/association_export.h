#pragma once

#include <cstdint>
#include <functional>

#include "core/roster/army_list.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// Rewrites per-model upgrades for export: inside the program an upgrade carried by particular
// models is one holder selection under the unit naming the models in `associatedTo`; exports
// show it under each carrying model instead, with model selections split so that each part
// carries exactly the upgrades assigned to it.
class AssociationMaterializer {
public:
    using UnitStep = std::function<void(Selection&)>;

    // A deep copy of the list (forces and top-level selections keep their ids) in which each
    // top-level selection is first given to `beforeRewrite` and then rewritten. The list itself
    // is not changed.
    static ArmyList materialize(const ArmyList& list, const UnitStep& beforeRewrite);

private:
    static void materializeUnit(Selection& unit);
    static Selection& splitOut(Selection& unit, Selection& target, std::int64_t count);
    static void distributeChildren(Selection& source, Selection& copy, std::int64_t total, std::int64_t part);
    static SelectionList* findOwnerOf(Selection& node, const Selection& selection);
    static Selection* findById(Selection& node, const std::string& id);
};

}  // namespace tallyhorn
