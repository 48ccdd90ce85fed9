/*
 * Copies the unit and cost name that PointsCost gives for a game system into strings that own
 * their text.
 */
#include "ui/widgets/points_unit.h"

#include "core/rules/points_cost.h"

namespace tallyhorn {

QString pointsUnitOf(const GameSystem* system) {
    const std::string_view unit = PointsCost::unitOf(system);
    return QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
}

std::string pointsCostNameOf(const GameSystem* system) { return std::string(PointsCost::costNameOf(system)); }

}  // namespace tallyhorn
