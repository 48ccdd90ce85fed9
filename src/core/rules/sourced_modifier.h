#pragma once

#include <string>

#include "core/gamedata/modifier.h"

namespace tallyhorn {

// A modifier of a unit's chosen option with the id of the entry that holds it.
struct SourcedModifier {
    std::string entryId;
    Modifier modifier;
};

}  // namespace tallyhorn
