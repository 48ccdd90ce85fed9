#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// A single-threaded future for work that waits on the event loop (timers, other services).
// A function returning Future<T> may be a coroutine: it starts at once, runs up to its first
// co_await on an unfinished future, and resumes when that future completes. Waiters are resumed
// synchronously by whoever completes the future, so everything stays on the one event loop.
//
// A coroutine's parameters are copied into its frame, but what a reference parameter refers to is
// not: coroutines take their arguments by value. Nor are the captures of a coroutine lambda: keep
// such a lambda (or the std::function holding it) alive until its future completes.
//
// GCC 12 destroys twice an aggregate-initialised temporary (a braced or parenthesised struct, a
// lambda whose captures need destroying, an aggregate default argument) that stands in a
// full-expression containing co_await. Name such a value in its own statement first.
template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::function<void()>> waiters;

    void complete() {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto& waiter : pending) waiter();
    }
};

template <class T>
struct PromiseTypeBase {
    std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();

    Future<T> get_return_object() { return Future<T>(state); }
    std::suspend_never initial_suspend() noexcept { return {}; }

    // The result is published only after the body's locals are gone, so a cleanup guard in the
    // coroutine has run before any waiter sees the outcome.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> handle) noexcept {
            auto finished = handle.promise().state;
            handle.destroy();
            finished->complete();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->error = std::current_exception(); }
};

template <class T>
struct PromiseType : PromiseTypeBase<T> {
    template <class U>
    void return_value(U&& v) {
        this->state->value.emplace(std::forward<U>(v));
    }
};

template <>
struct PromiseType<void> : PromiseTypeBase<void> {
    void return_void() { state->value.emplace(); }
};

}  // namespace detail

template <class T>
class Future {
public:
    using promise_type = detail::PromiseType<T>;

    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    static Future ready(detail::StoredValue<T> value = {}) {
        auto state = std::make_shared<detail::FutureState<T>>();
        state->value.emplace(std::move(value));
        state->done = true;
        return Future(state);
    }
    static Future failed(std::exception_ptr error) {
        auto state = std::make_shared<detail::FutureState<T>>();
        state->error = std::move(error);
        state->done = true;
        return Future(state);
    }

    bool isValid() const { return state_ != nullptr; }
    bool isReady() const { return state_ && state_->done; }
    bool hasError() const { return isReady() && state_->error != nullptr; }
    std::exception_ptr error() const { return state_ ? state_->error : nullptr; }

    // The value of a finished future; rethrows its error.
    T result() const {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return *state_->value;
    }

    // Calls `callback` once the future has finished (at once when it already has).
    void onFinished(std::function<void()> callback) const {
        if (state_->done)
            callback();
        else
            state_->waiters.push_back(std::move(callback));
    }

    struct Awaiter {
        std::shared_ptr<detail::FutureState<T>> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            state->waiters.push_back([handle] { handle.resume(); });
        }
        T await_resume() const {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{state_}; }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// The producing side of a Future; copies share one state. Completing twice is ignored.
template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

    Future<T> future() const { return Future<T>(state_); }
    bool isDone() const { return state_->done; }

    template <class... Args>
    void setValue(Args&&... args) {
        if (state_->done) return;
        state_->value.emplace(std::forward<Args>(args)...);
        state_->complete();
    }
    void setError(std::exception_ptr error) {
        if (state_->done) return;
        state_->error = std::move(error);
        state_->complete();
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

}  // namespace tallyhorn
