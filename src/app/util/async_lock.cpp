#include "app/util/async_lock.h"

namespace tallyhorn {

Future<void> AsyncLock::acquire() {
    if (!locked_) {
        locked_ = true;
        return Future<void>::ready();
    }
    Promise<void> promise;
    waiters_.push_back(promise);
    return promise.future();
}

void AsyncLock::release() {
    // The lock passes straight to the next waiter, so nobody who asks later can overtake it.
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    Promise<void> next = waiters_.front();
    waiters_.pop_front();
    next.setValue();
}

}  // namespace tallyhorn
