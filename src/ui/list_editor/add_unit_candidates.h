#pragma once

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class AppController;
class ArmyList;
struct Force;

// One catalogue entry offered for adding to a force.
struct AddUnitCandidate {
    SelectionEntry entry;          // the entry to add
    std::string category;          // name of the category that offers it
    int categoryIndex = 0;         // position of that category among the force's visible ones
    std::int64_t points = 0;       // points of one copy; 0 when unpriced
};

// Gathers, prices and vets the entries a force can take as new units.
class AddUnitCandidates {
public:
    // Every entry of every visible category except "Configuration", category by category.
    // `shown`: the categories the force shows, when the caller has just found them.
    static std::vector<AddUnitCandidate> forForce(AppController& controller, const ArmyList& list, const Force& force,
                                                  const std::vector<CategoryEntry>* shown = nullptr);

    // The entry's points for one copy in the current list: its first non-zero "pts" cost (else
    // that of its first priced child entry, then of the entries of its direct groups), run
    // through the modifier pass on a throw-away selection. Value "0" when nothing is priced.
    static Cost findCostRecursively(AppController& controller, const SelectionEntry& entry);

    // Why the entry cannot be added now: "One per force" for a once-per-force entry already in
    // the list, outside Warhammer 40,000 (whose limits show up as violations instead).
    static std::optional<std::string> blockedReason(const ArmyList& list, const SelectionEntry& entry);

    // The list's points limit as its game profile takes it (battle size, stored limit, none).
    static std::optional<std::int64_t> pointsLimit(const ArmyList& list);
};

}  // namespace tallyhorn
