#pragma once

#include "app/util/future.h"
#include "app/util/utc_time.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace tallyhorn {

// Time and timers of the event loop behind one interface, so that debounces, polls and time
// stamps can be driven by a fake clock in tests.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    virtual UtcTime now() const = 0;
    // Runs `callback` on the event loop once `delay` has passed (0: on a later turn of the loop).
    virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    // Cancels a scheduled callback that has not run yet; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // The wall clock with Qt timers; used on the thread of the event loop (the application's).
    static Clock& system();
};

// A future that completes once `delay` has passed on `clock`.
Future<void> delay(Clock& clock, std::chrono::milliseconds delay);

}  // namespace tallyhorn
