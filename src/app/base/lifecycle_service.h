#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

// The application's lifecycle states as the window reports them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char* lifecycleStateName(AppLifecycleState state);

// Follows the lifecycle states, logs them, and tells its owner (the application controller)
// when the program comes back to the foreground so that it can resume interrupted work.
class LifecycleService {
public:
    // What the owner offers; unset members do nothing (or answer false).
    struct Owner {
        std::function<void(const std::string&)> logToFile;
        std::function<void()> checkForInterruptedOperations;
        std::function<void()> handleAppResumed;
        // Scanning list files, a background sync, or the list sync running.
        std::function<bool()> hasOngoingOperations;
    };

    explicit LifecycleService(Owner owner);

    // Starts and stops observing (the source calls didChangeAppLifecycleState while started).
    void start() { started_ = true; }
    void stop() { started_ = false; }
    bool isStarted() const { return started_; }

    void didChangeAppLifecycleState(AppLifecycleState state);

private:
    bool hasOngoingOperations() const;
    void logBoth(const std::string& line) const;

    Owner owner_;
    bool started_ = false;
};

}  // namespace tallyhorn
