#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct Force;
struct GameSystem;
struct Selection;

// The total of one cost type of the game system over a selection tree, a force or a list.
struct CostTotal {
    std::string typeId;                        // the cost type's id
    std::string name;                          // the cost type's name as the data writes it (" Build Slots")
    bool hidden = false;                       // the data does not show this cost type
    double value = 0.0;                        // the unrounded sum
};

// A total that is above the list's limit for its cost type.
struct CostLimitBreach {
    CostTotal total;
    double limit = 0.0;
};

// Totals of every cost type of the game system. Cost lines count for the type whose id they
// carry (by name when they carry no id), times their selection's number when above 1; children
// are not multiplied by their parent's number. The points type is totalled by the cost lines'
// name, as the points totals are.
struct CostTotals {
    // One total per cost type of the game system, in its order (none without a game system).
    static std::vector<CostTotal> ofSelection(const Selection& selection, const GameSystem* gameSystem);
    static std::vector<CostTotal> ofForce(const Force& force, const GameSystem* gameSystem);
    static std::vector<CostTotal> ofList(const ArmyList& list, const GameSystem* gameSystem);
    // The totals shown beside the points: the cost types other than the points type, crusade
    // points and detachment points, that the data does not hide and that are not 0. "2 Build
    // Slots, 1 Crew"; with `limits`, a type that has a limit of 0 or more on the list is shown
    // against it ("2 / 3 Build Slots") even at 0.
    static std::string otherCostsText(const std::vector<CostTotal>& totals, const GameSystem* gameSystem,
                                      const ArmyList* limits = nullptr);
    // The list's limit for the cost type (its id, else its name): a number of 0 or more; none
    // when absent, unreadable or negative (no limit).
    static std::optional<double> limitOf(const ArmyList& list, const CostTotal& total);
    // The totals of cost types other than the points type that are above the list's limit.
    static std::vector<CostLimitBreach> breachedLimits(const ArmyList& list, const GameSystem* gameSystem);
};

}  // namespace tallyhorn
