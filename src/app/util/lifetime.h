#pragma once

#include "app/util/future.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace tallyhorn {

// The lifetime of an object whose coroutines run on after a call returns (a service, a
// controller, a screen). Such a coroutine awaits through guard(): when what it waits for finishes
// after the owner is gone, its frame is destroyed instead of resumed, so nothing runs on a freed
// owner, and the coroutine's own future fails with OwnerGone. The frame's locals are destroyed
// then: they must not reach the owner in their destructors. Declare the Lifetime as the owner's
// last member, so it ends before the members its coroutines use.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() = default;

    template <class T>
    struct GuardedAwaiter {
        typename Future<T>::Awaiter inner;
        std::weak_ptr<const bool> owner;
        bool await_ready() const noexcept { return inner.await_ready(); }
        void await_suspend(std::coroutine_handle<> handle) {
            inner.state->waiters.push_back([handle, owner = owner] {
                if (owner.expired())
                    handle.destroy();
                else
                    handle.resume();
            });
        }
        T await_resume() const { return inner.await_resume(); }
    };

    // `co_await lifetime.guard(future)` in place of `co_await future`.
    template <class T>
    GuardedAwaiter<T> guard(const Future<T>& future) const {
        return GuardedAwaiter<T>{future.operator co_await(), alive_};
    }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace tallyhorn
