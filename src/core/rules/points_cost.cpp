#include "core/rules/points_cost.h"

#include "core/gamedata/game_system.h"

namespace tallyhorn {

std::string PointsCost::typeIdOf(const GameSystem* gameSystem) {
    if (gameSystem) {
        for (const auto& type : gameSystem->costTypes)
            if (type.name == "pts") return type.id;
    }
    return defaultTypeId;
}

}  // namespace tallyhorn
