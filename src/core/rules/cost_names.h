#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

class ArmyList;
struct GameSystem;

// What a list's costs are called: the name its points cost lines carry, which picks the lines that
// points totals count, and the game system whose other cost types cost texts show beside the
// points. Made from the list's own game system, never from whatever game system is loaded: a saved
// list summarised on the home screen may belong to another game system than the one in the editor.
struct CostNames {
    std::string points = "pts";              // the name of the points cost lines ("pts", " Cans")
    const GameSystem* gameSystem = nullptr;  // whose other cost types the texts add; none: points only

    // The game system's points cost type; "pts" without one.
    static CostNames of(const GameSystem* gameSystem);
    // Read from the list's own data, for a saved list summarised without its game system.
    static CostNames ofList(const ArmyList& list);
    // The game system's when there is one (the list's own, as a rules state of the list holds it),
    // else read from the list.
    static CostNames of(const ArmyList& list, const GameSystem* gameSystem);

    // The word shown after a points value: the name trimmed ("pts", "Cans").
    std::string_view unit() const;
};

}  // namespace tallyhorn
