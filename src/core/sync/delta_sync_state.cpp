/*
 * Chooses between a delta and a full fetch and remembers which ids are to be sent again. Each
 * recorded answer sets or clears the cursor that since() hands out, and the outcome of each upload
 * or deletion moves its id in or out of the pending sets.
 */
#include "core/sync/delta_sync_state.h"

#include <utility>

namespace tallyhorn {

DeltaSyncState::DeltaSyncState(Clock clock, std::int64_t fullRefreshIntervalMicros)
    : fullRefreshInterval_(fullRefreshIntervalMicros), clock_(std::move(clock)) {}

std::int64_t DeltaSyncState::now() const {
    // An empty clock function falls back to the system clock.
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> DeltaSyncState::since() const {
    if (!serverTime_ || !lastFullFetch_) return std::nullopt;
    // Age is counted from the last full answer, so delta answers renew the cursor but do not
    // postpone the next full fetch.
    if (now() - *lastFullFetch_ < fullRefreshInterval_) return serverTime_;
    return std::nullopt;
}

void DeltaSyncState::recordResponse(bool isDelta, const std::optional<std::string>& serverTime) {
    if (!isDelta) lastFullFetch_ = now();
    if (serverTime && !serverTime->empty())
        serverTime_ = serverTime;
    else
        serverTime_.reset();
}

void DeltaSyncState::upsertResult(const std::string& id, bool success) {
    if (success)
        pendingUpserts_.erase(id);
    else
        pendingUpserts_.insert(id);
}

void DeltaSyncState::deleteResult(const std::string& id, bool success) {
    pendingUpserts_.erase(id);
    if (success)
        pendingDeletes_.erase(id);
    else
        pendingDeletes_.insert(id);
}

void DeltaSyncState::reset() {
    serverTime_.reset();
    lastFullFetch_.reset();
    pendingUpserts_.clear();
    pendingDeletes_.clear();
}

}  // namespace tallyhorn
