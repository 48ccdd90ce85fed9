#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tallyhorn {

// Every way the process is asked to end reaches the same orderly end. SIGTERM, SIGINT and SIGHUP
// (the session ending, a service manager stopping the program, Ctrl+C) quit the event loop as
// closing the window does, so that main tears the program down in order. A second signal of them
// ends the process at once. A path out that skips main altogether (the toolkit's own exit when
// its display connection breaks) runs the last write before the process ends. One per process.
class ShutdownGuard {
public:
    // Runs on an exit that skips main's return; given none, nothing runs then.
    explicit ShutdownGuard(std::function<void()> lastWrite = {});
    ~ShutdownGuard();
    ShutdownGuard(const ShutdownGuard&) = delete;
    ShutdownGuard& operator=(const ShutdownGuard&) = delete;

    // The signal that asked the program to end, or 0 while none did.
    static int receivedSignal();

private:
    void onSignal();

    std::function<void()> lastWrite_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tallyhorn
