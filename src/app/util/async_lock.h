#pragma once

#include "app/util/future.h"

#include <cstddef>
#include <deque>

namespace tallyhorn {

// A mutual-exclusion lock for coroutines on the one event loop: waiters get it in the order in
// which they asked (first come, first served). Not re-entrant: a holder that asks again waits
// for itself for ever. Use:
//     co_await lock.acquire();
//     AsyncLock::Held held(lock);   // released when `held` goes, also on an error
class AsyncLock {
public:
    // Releases the lock its owner acquired when it goes.
    class Held {
    public:
        explicit Held(AsyncLock& lock) : lock_(&lock) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { lock_->release(); }

    private:
        AsyncLock* lock_;
    };

    // Completes once every earlier asker has released the lock; the caller then holds it.
    Future<void> acquire();
    // Hands the lock to the next waiter, or frees it.
    void release();

    bool isLocked() const { return locked_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    bool locked_ = false;
    std::deque<Promise<void>> waiters_;
};

}  // namespace tallyhorn
