#pragma once

#include "core/roster/army_list.h"

#include <string>

namespace tallyhorn {

// The installed game system's folder a list is built on ("drumvale_main"): what the game data
// and the reference made from it are read from. A list keeps its game system's bare id apart
// ("drumvale"); that id answers only when no folder is recorded.
inline const std::string& installedSystemKey(const ArmyList& list) {
    return list.gameSystemName.empty() ? list.gameSystemId : list.gameSystemName;
}

}  // namespace tallyhorn
