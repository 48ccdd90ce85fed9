#include "core/dice/dice_format.h"

#include <cmath>

#include <fmt/format.h>

namespace tallyhorn {

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return fmt::format("{}", value);
    const double scale = std::pow(10.0, decimals);
    // Products like 0.125 * 100 land just below the half; a nudge of a few ulps keeps the tie.
    const double scaled = value * scale;
    double rounded = std::floor(scaled + 0.5 + std::abs(scaled) * 4 * 2.220446049250313e-16);
    if (rounded == 0) rounded = 0;  // drops the sign of a negative zero
    return fmt::format("{:.{}f}", rounded / scale, decimals);
}

}  // namespace tallyhorn
