#include "app/util/worker_thread.h"

#include <condition_variable>
#include <mutex>

namespace tallyhorn {
namespace {

struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    // The application whose end waits for the workers (one post routine per application).
    const QCoreApplication* waitedBy = nullptr;
};

// Never destroyed: a worker of a process that ends without its application may still count.
Workers& workers() {
    static Workers* w = new Workers;
    return *w;
}

// Runs as the application is destroyed, before anything of it goes.
void waitAtApplicationEnd() {
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    w.ended.wait(lock, [&] { return w.running == 0; });
    w.waitedBy = nullptr;
}

}  // namespace

namespace detail {

void workerStarted(QCoreApplication* app) {
    Workers& w = workers();
    bool first = false;
    {
        const std::lock_guard lock(w.mutex);
        ++w.running;
        first = w.waitedBy != app;
        w.waitedBy = app;
    }
    if (first) qAddPostRoutine(&waitAtApplicationEnd);
}

void workerEnded() noexcept {
    Workers& w = workers();
    {
        const std::lock_guard lock(w.mutex);
        --w.running;
    }
    w.ended.notify_all();
}

}  // namespace detail

}  // namespace tallyhorn
