#include "ui/widgets/points_unit.h"

#include "core/rules/rules_host.h"
#include "core/rules/points_cost.h"

namespace tallyhorn {
namespace {

const GameSystem* pointsUnitSystem() { return hasRulesHost() ? rulesHost().gameSystem() : nullptr; }

}  // namespace

QString loadedPointsUnit() {
    const std::string_view unit = PointsCost::unitOf(pointsUnitSystem());
    return QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
}

std::string loadedPointsCostName() { return std::string(PointsCost::costNameOf(pointsUnitSystem())); }

}  // namespace tallyhorn
