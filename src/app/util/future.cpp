#include "app/util/future.h"

#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <deque>

namespace tallyhorn::detail {
namespace {

// The waiters due on a later turn of the event loop, in completion order; one queued call
// drains them all.
struct ResumptionQueue {
    std::deque<std::function<void()>> due;
    bool drainPosted = false;
};

ResumptionQueue& queue() {
    static ResumptionQueue q;
    return q;
}

void drainQueue() {
    auto& q = queue();
    q.drainPosted = false;
    // Waiters queued while draining run on this turn as well: they were completed before it
    // ends, and a later turn would only add latency. Each is taken off the queue before it runs,
    // so a nested event loop inside a waiter drains the rest without running one twice.
    while (!q.due.empty()) {
        auto waiter = std::move(q.due.front());
        q.due.pop_front();
        waiter();
    }
}

}  // namespace

void drain() { drainQueue(); }

void postResumption(std::function<void()> waiter) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // No event loop to defer to (a worker thread, a program without one): run it now.
        waiter();
        return;
    }
    auto& q = queue();
    q.due.push_back(std::move(waiter));
    if (q.drainPosted) return;
    q.drainPosted = true;
    QTimer::singleShot(0, app, [] { drainQueue(); });
}

void reportUnobservedFailure(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Log::error(std::string("Unobserved failed future: ") + e.what());
    } catch (...) {
        Log::error("Unobserved failed future: unknown error");
    }
}

void throwEmptyFuture() { throw std::logic_error("Use of an empty Future (default-constructed, never given a state)"); }

}  // namespace tallyhorn::detail

namespace tallyhorn {

void runDueResumptions() { detail::drain(); }

}  // namespace tallyhorn
