#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tallyhorn {

// The outcome of `future` when it settles within `limit` on `clock`; nothing when the limit ran
// out first or the future failed (the late outcome is then ignored). The future itself goes on.
template <class T>
Future<std::optional<T>> boundedWait(Clock& clock, Future<T> future, std::chrono::milliseconds limit) {
    Promise<std::optional<T>> promise;
    auto settled = std::make_shared<bool>(false);
    const Clock::TimerId timer = clock.schedule(limit, [promise, settled]() mutable {
        if (*settled) return;
        *settled = true;
        promise.setValue(std::nullopt);
    });
    future.onFinished([promise, settled, future, &clock, timer]() mutable {
        if (*settled) return;
        *settled = true;
        clock.cancel(timer);
        if (future.hasError())
            promise.setValue(std::nullopt);
        else
            promise.setValue(std::optional<T>(future.result()));
    });
    return promise.future();
}

// The same for work without a value: true when it finished in time without an error.
inline Future<std::optional<bool>> boundedWait(Clock& clock, Future<void> future, std::chrono::milliseconds limit) {
    Promise<std::optional<bool>> promise;
    auto settled = std::make_shared<bool>(false);
    const Clock::TimerId timer = clock.schedule(limit, [promise, settled]() mutable {
        if (*settled) return;
        *settled = true;
        promise.setValue(std::nullopt);
    });
    future.onFinished([promise, settled, future, &clock, timer]() mutable {
        if (*settled) return;
        *settled = true;
        clock.cancel(timer);
        promise.setValue(future.hasError() ? std::nullopt : std::optional<bool>(true));
    });
    return promise.future();
}

}  // namespace tallyhorn
