#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

struct GameSystem;

// The points cost type of a game system: the cost type named "pts", or, when the game system has
// none, its first cost type that is not hidden.
struct PointsCost {
    // The cost type id used when a game system has no points cost type.
    static constexpr const char* defaultTypeId = "51b2-306e-1021-d207";
    // The id of the points cost type; the default id without one.
    static std::string typeIdOf(const GameSystem* gameSystem);
    // The name that cost lines of the points cost type carry ("pts", " Cans"); a view into the
    // game system, or "pts" without a points cost type.
    static std::string_view costNameOf(const GameSystem* gameSystem);
    // The word shown after a points value: the cost type's name trimmed ("pts", "Cans").
    static std::string_view unitOf(const GameSystem* gameSystem);
};

}  // namespace tallyhorn
