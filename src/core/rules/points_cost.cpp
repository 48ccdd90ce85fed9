/*
 * Answers with the id, name and display unit of the points cost type that pointsCostType finds,
 * each with a fixed fallback when it finds none.
 */
#include "core/rules/points_cost.h"

#include "core/gamedata/game_system.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

std::string PointsCost::typeIdOf(const GameSystem* gameSystem) {
    const CostType* type = pointsCostType(gameSystem);
    return type ? type->id : std::string(defaultTypeId);
}

std::string_view PointsCost::costNameOf(const GameSystem* gameSystem) {
    const CostType* type = pointsCostType(gameSystem);
    return type ? std::string_view(type->name) : std::string_view("pts");
}

std::string_view PointsCost::unitOf(const GameSystem* gameSystem) {
    const std::string_view unit = TextUtils::trim(costNameOf(gameSystem));
    // A name made of blanks alone trims to nothing, so it gives "pts" too.
    return unit.empty() ? std::string_view("pts") : unit;
}

}  // namespace tallyhorn
