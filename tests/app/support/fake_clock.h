#pragma once

#include "app/util/clock.h"

#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace tallyhorn::test {

// A clock whose time moves only when the test says so; timers fire in due order as it advances.
class FakeClock final : public Clock {
public:
    explicit FakeClock(UtcTime start = UtcTime::fromMillis(1'700'000'000'000)) : now_(start) {}

    UtcTime now() const override { return now_; }

    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++lastId_;
        timers_.emplace(std::make_pair(now_.plusMillis(delay.count()), id), std::move(callback));
        return id;
    }

    void cancel(TimerId id) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
    }

    // Moves time forward, running every timer that falls due on the way (also ones they start).
    void advance(std::chrono::milliseconds by) {
        const UtcTime target = now_.plusMillis(by.count());
        while (!timers_.empty() && timers_.begin()->first.first <= target) {
            auto node = timers_.extract(timers_.begin());
            now_ = std::max(now_, node.key().first);
            node.mapped()();
            // A turn of the fake loop ends here: what the timer woke runs before the next one.
            runDueResumptions();
        }
        now_ = target;
        runDueResumptions();
    }
    // Runs what is due now (timers of zero delay).
    void runPending() { advance(std::chrono::milliseconds(0)); }

    void setNow(UtcTime time) { now_ = time; }
    std::size_t pendingTimers() const { return timers_.size(); }

private:
    UtcTime now_;
    TimerId lastId_ = 0;
    std::map<std::pair<UtcTime, TimerId>, std::function<void()>> timers_;
};

}  // namespace tallyhorn::test
