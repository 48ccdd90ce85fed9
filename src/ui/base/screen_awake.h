#pragma once

#include <functional>

namespace tallyhorn {

// The process-wide, counted screen wake lock: the first holder switches it on, the last one off.
// The desktop build has no wake lock to switch; the count is kept all the same.
class ScreenAwake {
public:
    static void acquire();
    static void release();
    static int holders();
    // Receives the on/off switches (tests, platforms with a lock).
    static void setApplyHook(std::function<void(bool on)> hook);
    static void resetForTests();
};

}  // namespace tallyhorn
