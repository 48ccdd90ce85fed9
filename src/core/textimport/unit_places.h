#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

namespace tallyhorn {

class ArmyList;
struct Selection;

// Where each top-level unit of the import's list stands, by id. The import asks for its units by
// id many times per unit (the update passes may replace a selection), and a scan of the whole
// force per question grows with the square of the units. A remembered place is checked before it
// is used; a unit not found there is looked for from the end of each force, where the unit being
// built stands, and the places of the units passed on the way are kept.
class UnitPlaces {
public:
    // The unit with that id, or null.
    Selection* find(const ArmyList& list, const std::string& id);

private:
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> places_;  // force, position
};

}  // namespace tallyhorn
