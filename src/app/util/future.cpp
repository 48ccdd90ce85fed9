#include "app/util/future.h"

#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <deque>

namespace tallyhorn::detail {

namespace {

// The waiters due on one thread, drained by an event posted to that thread's loop. A waiter never
// runs inside the code that completed its future: a completer (closing a client, a gate opening)
// finishes its own step before anyone it woke goes on.
struct ResumptionQueue {
    std::deque<std::function<void()>> due;
    bool posted = false;
    // The application the drain was posted under: a new one (tests make several) has lost it.
    const QCoreApplication* postedUnder = nullptr;
    // Receives the posted drain; lives in the thread that owns the queue.
    std::unique_ptr<QObject> target;
    ~ResumptionQueue();
};

// Set once the thread's queue is destroyed: at exit (the toolkit calls exit on a lost display) the
// thread's objects go before the exit hooks run, and a hook that completes a future (the last
// write of the lists) must not queue into the freed queue. No turn of the loop comes any more, so
// what would have been queued is dropped.
thread_local bool queueGone = false;

ResumptionQueue::~ResumptionQueue() { queueGone = true; }

ResumptionQueue& queue() {
    thread_local ResumptionQueue perThread;
    return perThread;
}

void drainQueue(ResumptionQueue& q) {
    // Cleared first: a waiter that spins a nested event loop (a modal dialog) posts a new drain
    // for what it queues instead of waiting for this one to end.
    q.posted = false;
    while (!q.due.empty()) {
        auto waiter = std::move(q.due.front());
        q.due.pop_front();
        waiter();
    }
}

}  // namespace

void postResumption(std::function<void()> waiter) {
    // Without an event loop there is no later turn to wait for.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        waiter();
        return;
    }
    if (queueGone) return;
    ResumptionQueue& q = queue();
    q.due.push_back(std::move(waiter));
    if (q.posted && q.postedUnder == app) return;
    if (!q.target) q.target = std::make_unique<QObject>();
    q.posted = true;
    q.postedUnder = app;
    QMetaObject::invokeMethod(q.target.get(), [] { drainQueue(queue()); }, Qt::QueuedConnection);
}

void drain() {
    if (!queueGone) drainQueue(queue());
}

void reportUnobservedFailure(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const OwnerGone&) {
        // Work given up with its owner: nobody is left to tell.
    } catch (const std::exception& e) {
        Log::error(std::string("Unobserved failed future: ") + e.what());
    } catch (...) {
        Log::error("Unobserved failed future: unknown error");
    }
}

void throwEmptyFuture() { throw std::logic_error("Use of an empty Future (default-constructed, never given a state)"); }

}  // namespace tallyhorn::detail

namespace tallyhorn {

void rethrowIfOwnerGone() {
    try {
        throw;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
    }
}

void runDueResumptions() { detail::drain(); }

}  // namespace tallyhorn
