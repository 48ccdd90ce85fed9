#pragma once

#include "app/util/clock.h"

#include <array>
#include <functional>

namespace tallyhorn {

// When the list view pushes its state to the stream overlay: soon after attaching (100 ms,
// 500 ms and 1 s, so a page opened beside the view fills at once while the view settles), then
// every 2 s for as long as the view stays attached.
class OverlayPushSchedule {
public:
    OverlayPushSchedule(Clock& clock, std::function<void()> push);
    ~OverlayPushSchedule();
    OverlayPushSchedule(const OverlayPushSchedule&) = delete;
    OverlayPushSchedule& operator=(const OverlayPushSchedule&) = delete;

    // Starts the schedule again from its first push; pushes of an earlier start are cancelled.
    void start();
    // Cancels every push still due.
    void stop();
    bool isRunning() const { return running_; }

    static constexpr std::array<int, 3> earlyPushesMs{100, 500, 1000};
    static constexpr int repeatMs = 2000;

private:
    void scheduleRepeat();

    Clock& clock_;
    std::function<void()> push_;
    std::array<Clock::TimerId, 3> early_{};
    Clock::TimerId repeat_ = 0;
    bool running_ = false;
};

}  // namespace tallyhorn
