#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// A single-threaded future for work that waits on the event loop (timers, other services).
// A function returning Future<T> may be a coroutine: it starts at once, runs up to its first
// co_await on an unfinished future, and resumes when that future completes. Waiters (awaiting
// coroutines, onFinished callbacks) run on a later turn of the event loop, never inside the code
// that completed the future (runDueResumptions runs them now). A failed future that nobody looked
// at logs its error when its last copy goes; a default-constructed (empty) future throws
// std::logic_error on use. A coroutine frame destroyed before it finished (its owner went, see
// Lifetime) fails its future with OwnerGone.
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

// The failure of work whose owner was destroyed before it finished; never reported as unobserved.
class OwnerGone : public std::runtime_error {
public:
    OwnerGone() : std::runtime_error("The owner of this work was destroyed before it finished") {}
};

// Called first in a handler that can catch OwnerGone (catch (...), catch (const std::exception&)):
// work given up with its owner is no failure to handle, and its handler must not touch the owner,
// so OwnerGone goes on to the work's own future. Any other exception is left to the handler.
void rethrowIfOwnerGone();

namespace detail {

// Runs `waiter` on a later turn of the event loop (at once when there is no event loop).
void postResumption(std::function<void()> waiter);
void drain();
// Logs the error of a failed future dropped unobserved.
void reportUnobservedFailure(const std::exception_ptr& error) noexcept;
[[noreturn]] void throwEmptyFuture();

template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct FutureState {
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
    bool done = false;
    bool observed = false;  // someone read the outcome or waits for it
    std::vector<std::function<void()>> waiters;

    FutureState() = default;
    FutureState(const FutureState&) = delete;
    FutureState& operator=(const FutureState&) = delete;
    ~FutureState() {
        if (error && !observed) reportUnobservedFailure(error);
    }

    void complete() {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto& waiter : pending) postResumption(std::move(waiter));
    }
};

template <class T>
struct PromiseTypeBase {
    std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();

    PromiseTypeBase() = default;
    PromiseTypeBase(const PromiseTypeBase&) = delete;
    PromiseTypeBase& operator=(const PromiseTypeBase&) = delete;
    // Reached with the state still here only when the frame is destroyed while suspended.
    ~PromiseTypeBase() {
        if (!state || state->done) return;
        state->error = std::make_exception_ptr(OwnerGone());
        state->complete();
    }

    Future<T> get_return_object() { return Future<T>(state); }
    std::suspend_never initial_suspend() noexcept { return {}; }

    // The result is published only after the body's locals are gone, so a cleanup guard in the
    // coroutine has run before any waiter sees the outcome.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> handle) noexcept {
            auto finished = std::move(handle.promise().state);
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

// Runs now the waiters due on a later turn of the event loop: a fake clock calls it between its
// timers, and a test calls it before it destroys what the waiters work on.
void runDueResumptions();

template <class T>
class [[nodiscard]] Future {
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
    // Asking counts as looking at the outcome.
    bool hasError() const {
        if (state_) state_->observed = true;
        return isReady() && state_->error != nullptr;
    }
    std::exception_ptr error() const {
        if (!state_) return nullptr;
        state_->observed = true;
        return state_->error;
    }

    // The value of a finished future; rethrows its error. Throws std::logic_error when empty or
    // not finished yet.
    T result() const {
        auto& state = checked();
        state.observed = true;
        if (!state.done) throw std::logic_error("Future::result() called before the future finished");
        if (state.error) std::rethrow_exception(state.error);
        if constexpr (!std::is_void_v<T>) return *state.value;
    }

    // Calls `callback` once the future has finished (at once when it already has). The caller
    // takes the outcome in hand: a failure is not reported as unobserved.
    void onFinished(std::function<void()> callback) const {
        auto& state = checked();
        state.observed = true;
        if (state.done)
            callback();
        else
            state.waiters.push_back(std::move(callback));
    }

    // Lets the work run on with nobody waiting; a failure is still logged when it happens.
    void detach() const {}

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
    Awaiter operator co_await() const {
        checked().observed = true;
        return Awaiter{state_};
    }

private:
    detail::FutureState<T>& checked() const {
        if (!state_) detail::throwEmptyFuture();
        return *state_;
    }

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
