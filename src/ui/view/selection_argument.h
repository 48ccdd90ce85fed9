#pragma once

#include <QtCore/QMetaType>

#include <memory>

#include "core/roster/selection.h"

// A unit handed to a screen by route arguments: a copy, so the screen never holds a pointer into
// a roster that may change under it.
Q_DECLARE_METATYPE(std::shared_ptr<const tallyhorn::Selection>)
