#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/sync/delta_sync_state.h"

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

class PreferenceApiService;
class PreferenceStore;

// Keeps the account-scoped settings in step with the maker's server: each cycle pushes the dirty
// entries (100 rows a request) and then pulls the server's changes since its cursor. One cycle
// runs at a time; calls during a cycle lead to exactly one more.
class PreferenceSyncService {
public:
    struct Dependencies {
        PreferenceStore* store = nullptr;
        PreferenceApiService* api = nullptr;
        Clock* clock = nullptr;  // else Clock::system()
        // The signed-in account's id, or nothing.
        std::function<Future<std::optional<std::string>>()> accountId;
        // Whether the program is online; answers slower than 5 s count as offline.
        std::function<Future<bool>()> isOnline;
    };

    static constexpr int kPushChunk = 100;
    static constexpr std::chrono::seconds kPushDebounce{2};
    static constexpr std::chrono::seconds kPeriod{300};
    static constexpr std::chrono::seconds kFirstSync{3};
    static constexpr std::chrono::seconds kFlushLimit{5};
    static constexpr std::chrono::seconds kOnlineLimit{5};

    explicit PreferenceSyncService(Dependencies deps);
    ~PreferenceSyncService();
    PreferenceSyncService(const PreferenceSyncService&) = delete;
    PreferenceSyncService& operator=(const PreferenceSyncService&) = delete;

    // Installs the push hook, syncs after 3 s and then every 300 s.
    void start();
    // Stops the timers and removes the hook when it is still ours.
    void onClose();
    // The window became active again after being minimised or hidden.
    void onResumed() { sync().detach(); }

    // Starts a cycle, or joins the running one (and asks for one more after it).
    Future<void> sync();
    // Restarts the 2-second push debounce.
    void schedulePush();
    // Pushes what is dirty before the account goes, waiting at most 5 s.
    Future<void> flushBeforeSignOut();
    Future<void> onSignedOut();

    const DeltaSyncState& cursor() const { return cursor_; }

private:
    Future<void> runCycle();
    Future<void> cycle();
    Future<void> push();
    Future<void> pull();
    void cancelPushTimer();
    void armPeriodic();

    Dependencies deps_;
    DeltaSyncState cursor_;
    std::optional<Clock::TimerId> periodicTimer_;
    std::optional<Clock::TimerId> pushTimer_;
    std::optional<Future<void>> running_;
    bool rerun_ = false;
    bool hookInstalled_ = false;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
