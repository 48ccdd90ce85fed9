#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyhorn {

class DataUpdateGate;

// Says on whose behalf an operation runs. The background sweep hands its own context to its
// work, which passes it down to every gate call it makes, so the sweep's own loads and saves go
// through the gate without waiting for the sweep. Everything else passes an empty context.
class GateContext {
public:
    GateContext() = default;

    bool isEmpty() const { return token_ == nullptr; }

private:
    friend class DataUpdateGate;
    struct SweepToken {};
    explicit GateContext(std::shared_ptr<const SweepToken> token) : token_(std::move(token)) {}
    std::shared_ptr<const SweepToken> token_;
};

// Releases a consumer's place in the gate. Copies share one release: only the first call counts.
class ConsumerRelease {
public:
    ConsumerRelease() = default;
    explicit ConsumerRelease(std::function<void()> release)
        : state_(std::make_shared<std::function<void()>>(std::move(release))) {}

    void operator()() const {
        if (!state_ || !*state_) return;
        auto release = std::move(*state_);
        *state_ = nullptr;
        release();
    }

private:
    std::shared_ptr<std::function<void()>> state_;
};

// Serialises game-data updates against the operations that read or write installed data.
//
// A background sweep (an update the program starts on its own) stages everything, then swaps it
// in through apply phases, each of which waits until no consumer is inside the gate and the user
// interface has been at a safe moment for three polls in a row (or an update started by the user
// has asked to take over). Consumers (loading game data, loading and saving lists) wait while an
// apply phase runs. The sweep's own work never waits for the sweep.
class DataUpdateGate {
public:
    static constexpr std::chrono::milliseconds pollInterval{300};

    explicit DataUpdateGate(Clock& clock = Clock::system());
    DataUpdateGate(const DataUpdateGate&) = delete;
    DataUpdateGate& operator=(const DataUpdateGate&) = delete;

    // Runs `work` as the background sweep with a context of its own; `isSafe` tells whether the
    // user interface is at a point where data may be swapped (a throwing predicate counts as
    // unsafe). Fails with std::logic_error("A background data update is already running") while
    // another sweep runs. The gate is idle again before the result or error reaches the caller.
    template <class T>
    Future<T> runBackground(std::function<Future<T>(GateContext)> work, std::function<bool()> isSafe);

    // Outside the sweep: waits until a running sweep has ended, asking it to apply as soon as no
    // consumer is active. Without a sweep (or from inside it) returns at once.
    Future<void> takeOver(const GateContext& context);

    // Enters as a consumer: waits while an apply phase runs. From inside the sweep it enters at
    // once and holds nothing.
    Future<ConsumerRelease> enterConsumer(GateContext context);

    // Runs `action` as a consumer and leaves the gate after it, also when it fails.
    template <class T>
    Future<T> consumer(const GateContext& context, std::function<Future<T>()> action);

    // Runs `action` as an apply phase. Only the sweep's own phases wait and mark the gate;
    // anywhere else, and nested inside a running phase, the action runs at once.
    template <class T>
    Future<T> applyPhase(const GateContext& context, std::function<Future<T>()> action);

    // Outside the sweep: waits while an apply phase runs.
    Future<void> waitForApply(GateContext context);

    // True only for the context of the running sweep.
    bool inBackgroundSweep(const GateContext& context) const;
    bool isApplying() const { return applyDone_.has_value(); }
    bool isSweepRunning() const { return sweepDone_.has_value(); }
    bool isTakeOverRequested() const { return takeOverRequested_; }
    int consumerCount() const { return consumerCount_; }

private:
    struct SweepCleanup {
        DataUpdateGate* gate;
        ~SweepCleanup() { gate->endSweep(); }
    };
    struct PhaseCleanup {
        DataUpdateGate* gate;
        ~PhaseCleanup() { gate->lower(); }
    };

    GateContext beginSweep(std::function<bool()> isSafe);
    void endSweep();
    Future<void> waitUntilSafeToApply();
    bool safeNow() const;
    void lower();

    Clock& clock_;
    std::optional<Promise<void>> sweepDone_;
    std::shared_ptr<const GateContext::SweepToken> sweepToken_;
    std::function<bool()> isSafe_;
    bool takeOverRequested_ = false;
    std::optional<Promise<void>> applyDone_;
    int consumerCount_ = 0;
    // Consumers waiting for the running phase to end. Lowering the phase admits them at once
    // (their places counted before their resumption runs on a later turn), so a phase that
    // follows cannot start in between and keep them out.
    std::vector<std::shared_ptr<bool>> waitingConsumers_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

template <class T>
Future<T> DataUpdateGate::runBackground(std::function<Future<T>(GateContext)> work, std::function<bool()> isSafe) {
    if (sweepDone_) return Future<T>::failed(std::make_exception_ptr(std::logic_error("A background data update is already running")));
    const GateContext context = beginSweep(std::move(isSafe));
    return [](DataUpdateGate* gate, std::function<Future<T>(GateContext)> work, GateContext context) -> Future<T> {
        SweepCleanup cleanup{gate};
        co_return co_await gate->lifetime_.guard(work(context));
    }(this, std::move(work), context);
}

template <class T>
Future<T> DataUpdateGate::consumer(const GateContext& context, std::function<Future<T>()> action) {
    if (inBackgroundSweep(context)) return action();
    return [](DataUpdateGate* gate, std::function<Future<T>()> action) -> Future<T> {
        // (Not a co_await inside the aggregate initialiser: GCC 12 destroys such a temporary twice.)
        ConsumerRelease release = co_await gate->lifetime_.guard(gate->enterConsumer(GateContext()));
        struct Leave {
            ConsumerRelease release;
            ~Leave() { release(); }
        } leave{release};
        co_return co_await gate->lifetime_.guard(action());
    }(this, std::move(action));
}

template <class T>
Future<T> DataUpdateGate::applyPhase(const GateContext& context, std::function<Future<T>()> action) {
    if (!inBackgroundSweep(context) || applyDone_) return action();
    return [](DataUpdateGate* gate, std::function<Future<T>()> action) -> Future<T> {
        co_await gate->lifetime_.guard(gate->waitUntilSafeToApply());
        gate->applyDone_.emplace();
        PhaseCleanup cleanup{gate};
        co_return co_await gate->lifetime_.guard(action());
    }(this, std::move(action));
}

}  // namespace tallyhorn
