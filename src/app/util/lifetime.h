#pragma once

#include "app/util/future.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace tallyhorn {

// The lifetime of an object whose coroutines run on after a call returns (a service, a
// controller, a screen). Such a coroutine awaits through guard(): when what it waits for finishes
// after the owner is gone, the coroutine is not resumed and its own future fails with OwnerGone,
// so nothing runs on a freed owner and whoever waits on the work hears that it was given up.
// The abandoned frame is left as it is, not destroyed: the locals of this code base's coroutines
// often reach their owner in their destructors (counters, release guards). Declare the Lifetime
// as the owner's last member, so it ends before the members its coroutines use.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() = default;

    // Not an aggregate: it stands in the full-expression of a co_await, where GCC 12 destroys an
    // aggregate-initialised temporary twice.
    template <class T>
    struct GuardedAwaiter {
        GuardedAwaiter(typename Future<T>::Awaiter awaiter, std::weak_ptr<const bool> alive)
            : inner(std::move(awaiter)), owner(std::move(alive)) {}
        typename Future<T>::Awaiter inner;
        std::weak_ptr<const bool> owner;
        bool await_ready() const noexcept { return inner.await_ready(); }
        // Only coroutines returning a Future can be guarded: their future is failed when given up.
        template <class R>
        void await_suspend(std::coroutine_handle<detail::PromiseType<R>> handle) {
            inner.state->waiters.push_back([handle, owner = owner] {
                if (!owner.expired()) {
                    handle.resume();
                    return;
                }
                if (auto state = handle.promise().state; state && !state->done) {
                    state->error = std::make_exception_ptr(OwnerGone());
                    state->complete();
                }
            });
        }
        T await_resume() const { return inner.await_resume(); }
    };

    // `co_await lifetime.guard(future)` in place of `co_await future`.
    template <class T>
    GuardedAwaiter<T> guard(const Future<T>& future) const {
        return GuardedAwaiter<T>(future.operator co_await(), alive_);
    }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace tallyhorn
