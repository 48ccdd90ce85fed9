#pragma once

#include <string>

namespace tallyhorn {

// A number in fixed-point form with exactly `decimals` decimals, rounded to the nearest with a
// tie going up (0.125 with 2 decimals is "0.13"); never "-0.00". The one formatter of the
// calculator's shown figures.
std::string formatFixed(double value, int decimals);

}  // namespace tallyhorn
