#pragma once

#include <string>

namespace tallyhorn {

struct GameSystem;

// The points cost type of a game system.
struct PointsCost {
    // The cost type id used when a game system names no "pts" cost type.
    static constexpr const char* defaultTypeId = "51b2-306e-1021-d207";
    // The id of the first cost type named exactly "pts"; the default id without one.
    static std::string typeIdOf(const GameSystem* gameSystem);
};

}  // namespace tallyhorn
