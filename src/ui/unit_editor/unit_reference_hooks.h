#pragma once

#include "ui/reference/reference_unit_argument.h"

namespace tallyhorn {

// Gives the unit editor its reference look-ups: availability from the list's game, the roster
// unit's datasheet through the reference matching, and "/reference-unit" opened with it.
void installUnitReferenceHooks();

}  // namespace tallyhorn
