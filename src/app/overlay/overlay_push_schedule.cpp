/*
 * Runs the push callback from timers on the given clock: start() sets three early ones and a
 * repeating one that sets its successor, and stop() cancels those whose ids are still kept.
 */
#include "app/overlay/overlay_push_schedule.h"

#include <chrono>

namespace tallyhorn {

OverlayPushSchedule::OverlayPushSchedule(Clock& clock, std::function<void()> push) : clock_(clock), push_(std::move(push)) {}

OverlayPushSchedule::~OverlayPushSchedule() { stop(); }

void OverlayPushSchedule::start() {
    stop();
    running_ = true;
    for (std::size_t i = 0; i < earlyPushesMs.size(); ++i)
        early_[i] = clock_.schedule(std::chrono::milliseconds(earlyPushesMs[i]), [this, i] {
            // An id of 0 means no timer, so a stop() made from inside the push does not cancel a
            // fired one.
            early_[i] = 0;
            push_();
        });
    scheduleRepeat();
}

void OverlayPushSchedule::stop() {
    running_ = false;
    for (auto& id : early_) {
        if (id) clock_.cancel(id);
        id = 0;
    }
    if (repeat_) clock_.cancel(repeat_);
    repeat_ = 0;
}

void OverlayPushSchedule::scheduleRepeat() {
    repeat_ = clock_.schedule(std::chrono::milliseconds(repeatMs), [this] {
        repeat_ = 0;
        // The next one is due 2 s after this one was, whatever the push does meanwhile.
        scheduleRepeat();
        push_();
    });
}

}  // namespace tallyhorn
