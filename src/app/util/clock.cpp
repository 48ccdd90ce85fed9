/*
 * Runs callbacks on single-shot Qt timers, tracked by id until they fire or are cancelled, and
 * builds a wait in the form of a future on top.
 */
#include "app/util/clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <unordered_map>

namespace tallyhorn {
namespace {

class SystemClock final : public Clock {
public:
    UtcTime now() const override { return UtcTime::fromMillis(QDateTime::currentMSecsSinceEpoch()); }

    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++lastId_;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        // The cast to int holds delays up to 2147483647 ms, about 24.8 days.
        timer->setInterval(static_cast<int>(delay.count()));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
            // Forgotten before the callback runs, so cancelling its own id from inside finds
            // nothing. The timer goes by deleteLater because it is still emitting the signal that
            // runs this lambda.
            timers_.erase(id);
            timer->deleteLater();
            callback();
        });
        timers_.emplace(id, timer);
        timer->start();
        return id;
    }

    void cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        timers_.erase(it);
    }

private:
    TimerId lastId_ = 0;
    std::unordered_map<TimerId, QPointer<QTimer>> timers_;
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Future<void> delay(Clock& clock, std::chrono::milliseconds delay) {
    Promise<void> done;
    // The id is dropped, so this wait cannot be cancelled.
    clock.schedule(delay, [done]() mutable { done.setValue(); });
    return done.future();
}

}  // namespace tallyhorn
