#pragma once

#include "core/reference/reference_unit.h"

#include <QtCore/QMetaType>

// A reference datasheet travels as a route argument of "/reference-unit".
Q_DECLARE_METATYPE(tallyhorn::Unit)
