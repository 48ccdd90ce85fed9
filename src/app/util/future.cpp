#include "app/util/future.h"

#include "core/util/log.h"


namespace tallyhorn::detail {

// Waiters still run inside the completer: deferring them to a later turn of the event loop
// changes the order the data-update gate and the stores rely on, and is left for a change of
// its own. This is the one place that decides it.
void postResumption(std::function<void()> waiter) { waiter(); }

void drain() {}

void reportUnobservedFailure(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Log::error(std::string("Unobserved failed future: ") + e.what());
    } catch (...) {
        Log::error("Unobserved failed future: unknown error");
    }
}

void throwEmptyFuture() { throw std::logic_error("Use of an empty Future (default-constructed, never given a state)"); }

}  // namespace tallyhorn::detail

namespace tallyhorn {

void runDueResumptions() { detail::drain(); }

}  // namespace tallyhorn
