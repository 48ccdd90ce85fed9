#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tallyhorn {

// Frees large immutable objects (a replaced game-data model) on a worker thread of its own, so
// that the thread that replaced them does not wait for the teardown. Only a last reference is
// moved: an object that something else still holds is dropped where it is, and whoever holds it
// frees it later as usual. The objects must be safe to destroy on another thread (nothing may
// keep plain pointers into them once they are handed over).
class BackgroundRelease {
public:
    BackgroundRelease() = default;
    // Frees whatever is still queued, then ends the worker.
    ~BackgroundRelease();
    BackgroundRelease(const BackgroundRelease&) = delete;
    BackgroundRelease& operator=(const BackgroundRelease&) = delete;

    // Takes the reference; true when it was the last one and its object is freed on the worker.
    bool release(std::shared_ptr<const void> object);

    // Waits until everything handed over so far is freed.
    void waitIdle();

    // Objects handed over and not yet freed.
    std::size_t pending() const;
    // Objects handed over so far, freed or not.
    std::size_t handedOver() const;

    // Called on the worker each time it has freed everything queued and handed the pages back,
    // with the number of objects handed over and freed so far, for the threads the worker
    // cannot reach: the blocks it freed go back to the heaps of the threads that allocated them.
    void setWhenDrained(std::function<void(std::size_t freed)> hook);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<const void>> queue_;
    std::function<void(std::size_t)> whenDrained_;
    std::size_t handedOver_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tallyhorn
