#pragma once

#include <string>

namespace tallyhorn {

class InstalledDataIndex;

// The word shown after a list's points on screens that have no game system loaded (the home
// screen's tiles): the built-in games' own unit, else the points cost type of the installed
// game-system file ("Cans"), read from its cost types and remembered while the file is unchanged.
class InstalledCostUnit {
public:
    // `gameSystemId` decides whether the game is a built-in one; `gameSystemName` is the list's
    // installed key ("gaslands_main" or "gaslands"). "pts" when nothing can be read.
    // `installed`: what the installed files hold; without one, the registered installed systems'.
    static std::string of(const std::string& gameSystemId, const std::string& gameSystemName, InstalledDataIndex* installed = nullptr);
};

}  // namespace tallyhorn
