#pragma once

#include "core/reference/reference_unit.h"

#include <QtCore/QMetaType>

// A reference datasheet travels as a route argument of "/reference-unit".
Q_DECLARE_METATYPE(tallyhorn::Unit)

namespace tallyhorn {

// Gives the unit editor its reference look-ups: availability from the list's game, the roster
// unit's datasheet through the reference matching, and "/reference-unit" opened with it.
void installUnitReferenceHooks();

}  // namespace tallyhorn
