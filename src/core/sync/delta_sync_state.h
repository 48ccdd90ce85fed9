#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tallyhorn {

// The delta cursor of one collection synced by delta fetches (preferences, match history, the
// hobby collection), with the ids whose upload or deletion has to be sent again. Memory only:
// the first fetch after a start is always a full one.
class DeltaSyncState {
public:
    // Microseconds since 1970-01-01 UTC; tests pass a fake.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t defaultFullRefreshMicros = std::int64_t{6} * 3600 * 1000 * 1000;

    explicit DeltaSyncState(Clock clock = {}, std::int64_t fullRefreshIntervalMicros = defaultFullRefreshMicros);

    // The cursor to send, or nothing for a full fetch (no cursor yet, no full answer yet, or the
    // last full answer is six hours old or older).
    std::optional<std::string> since() const;
    // Records an answer: a full one restarts the six hours; an empty server time drops the cursor.
    void recordResponse(bool isDelta, const std::optional<std::string>& serverTime);
    void upsertResult(const std::string& id, bool success);
    // A deleted item needs no upload; a failed (or untried) deletion is kept to send again.
    void deleteResult(const std::string& id, bool success);
    void reset();

    const std::set<std::string>& pendingUpserts() const { return pendingUpserts_; }
    const std::set<std::string>& pendingDeletes() const { return pendingDeletes_; }
    const std::optional<std::string>& serverTime() const { return serverTime_; }
    const std::optional<std::int64_t>& lastFullFetch() const { return lastFullFetch_; }

private:
    std::int64_t now() const;

    std::int64_t fullRefreshInterval_;
    Clock clock_;
    std::optional<std::string> serverTime_;
    std::optional<std::int64_t> lastFullFetch_;
    std::set<std::string> pendingUpserts_;
    std::set<std::string> pendingDeletes_;
};

}  // namespace tallyhorn
