#pragma once

#include <string>

namespace tallyhorn {

// What game-data installation asks of the user interface: a snackbar for a missing connection
// and the screen wake lock held during a download. The defaults do nothing (no window).
class GameDataUiHooks {
public:
    virtual ~GameDataUiHooks() = default;
    virtual void showErrorSnackbar(const std::string& title, const std::string& text) { (void)title, (void)text; }
    virtual void acquireScreenAwake() {}
    virtual void releaseScreenAwake() {}
};

}  // namespace tallyhorn
