#include "core/util/background_release.h"
#include "core/util/memory_return.h"

#include <utility>

namespace tallyhorn {

BackgroundRelease::~BackgroundRelease() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool BackgroundRelease::release(std::shared_ptr<const void> object) {
    // With one reference left no other thread can copy it, so the count cannot rise again.
    if (!object || object.use_count() != 1) return false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(object));
        ++handedOver_;
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return true;
}

void BackgroundRelease::setWhenDrained(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(mutex_);
    whenDrained_ = std::move(hook);
}

void BackgroundRelease::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::size_t BackgroundRelease::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

std::size_t BackgroundRelease::handedOver() const {
    std::lock_guard lock(mutex_);
    return handedOver_;
}

void BackgroundRelease::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to free
        std::shared_ptr<const void> next = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        next.reset();
        lock.lock();
        if (queue_.empty()) {
            // A freed model is tens of megabytes: give its pages back rather than keep them for
            // reuse, once the queue is drained rather than after every object.
            std::function<void(std::size_t)> hook = whenDrained_;
            const std::size_t freed = handedOver_;
            lock.unlock();
            returnFreedMemory();
            if (hook) hook(freed);
            lock.lock();
        }
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace tallyhorn
