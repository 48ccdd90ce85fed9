#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "app/util/utc_time.h"

#include <functional>
#include <memory>
#include <optional>

namespace tallyhorn {

class AccountSession;
struct AccountUser;
class FolderRepository;
class LifecycleService;
class ListLifecycle;
class ListSync;

// The account's sign-in and the list sync service that follows it: the session restored at start,
// the sync service made for a real user (and handed the folders) and ended at sign-out, the
// follow-up of a sign-in, the periodic token refresh and sign-in check, and the work after a
// resume or a reconnection. The application controller owns it, starts it in its start and stops
// it at its close; registered with the controller, the screens find it in the registry.
class SyncLifecycle {
public:
    using SyncFactory = std::function<std::shared_ptr<ListSync>(const AccountUser&)>;

    struct Dependencies {
        ListLifecycle* lists = nullptr;           // required: the saved lists (scanned again at a resume)
        FolderRepository* folders = nullptr;      // required: handed to a new sync service, reloaded after a sign-in
        std::shared_ptr<AccountSession> account;  // else the registered one, else an own one, then registered
        Clock* clock = nullptr;                   // else Clock::system()
        SyncFactory syncFactory;                  // makes the sync service for a user; none: no sync
        // Read the settings again after a resume.
        std::function<Future<void>()> reloadPreferences;
        // Refresh what depends on the network (the export visibility) after a reconnection.
        std::function<Future<void>()> refreshNetworkState;
    };

    explicit SyncLifecycle(Dependencies deps);
    ~SyncLifecycle();
    SyncLifecycle(const SyncLifecycle&) = delete;
    SyncLifecycle& operator=(const SyncLifecycle&) = delete;

    // Whether a sync service is set up for the signed-in user; screens follow it to pick up the
    // service a sign-in brings or a sign-out takes away.
    RxValueCell<bool> isSyncInitialized{false};

    ListSync* syncService() const { return sync_.get(); }
    // The same service as a shared owner, for registering it in the service registry.
    std::shared_ptr<ListSync> sharedSyncService() const { return sync_; }
    // The cloud identity client (the given or registered one, or an own one, then registered).
    AccountSession& account() const { return *account_; }
    // Hands the folders to the list sync service, when sync is set up.
    void triggerFolderSync();

    // ---- Start and end (the controller's) ----------------------------------------------------
    // Starts observing the window's states.
    void start();
    // Starts the periodic timer and a first check of sync against the sign-in.
    void startPeriodicWork();
    // Stops the observer and the timers after starting a last sync (a best effort). Once only.
    void stop();
    // At the program's end: the sync service goes without a last sync (the services a closing
    // sync needs may be gone already), then as stop().
    void stopWithoutLastSync();

    // ---- Sign-in and sync --------------------------------------------------------------------
    Future<void> restoreAuthenticationEarly();
    Future<void> initializeSyncServiceIfNeeded();
    void onSignedOut();
    // Removes the sync service at sign-out (the same as onSignedOut).
    void cleanupSyncService() { onSignedOut(); }
    // After a successful sign-in: refreshes the token (5 s limit), starts sync for a real user
    // and reloads the folders; `onComplete` runs once at the end, whatever happened.
    Future<void> handleUserSignIn(std::function<void()> onComplete);
    Future<void> handleAppResumed();
    Future<void> onConnectivityRestored();
    int periodicTicks() const { return periodicTicks_; }
    // The lifecycle observer (started by start()): the window reports its state changes to it.
    LifecycleService& lifecycle();
    // Run one second after a resume's work, to release navigation held meanwhile (the navigation
    // service sets it).
    void setNavigationSafetyCheck(std::function<void()> check) { navigationSafetyCheck_ = std::move(check); }

private:
    void onPeriodicTick();
    void startPeriodicTimer();
    Future<void> runBackgroundSync();
    Future<void> refreshTokenPeriodically();
    Future<void> reconcileSyncWithSignIn();
    void checkForInterruptedOperations();
    void scheduleNavigationSafetyCheck();

    ListLifecycle& lists_;
    FolderRepository& folders_;
    Clock& clock_;
    std::shared_ptr<AccountSession> account_;
    SyncFactory syncFactory_;
    std::function<Future<void>()> reloadPreferences_;
    std::function<Future<void>()> refreshNetworkState_;
    std::shared_ptr<ListSync> sync_;
    std::unique_ptr<LifecycleService> lifecycle_;
    std::function<void()> navigationSafetyCheck_;
    // False once the service is gone; timers and resumed work test it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<Clock::TimerId> periodicTimer_;
    int periodicTicks_ = 0;
    bool isRestoringAuth_ = false;
    bool isInitializingSync_ = false;
    bool isBackgroundSyncing_ = false;
    bool isHandlingConnectivityRestore_ = false;
    bool reconcilingSync_ = false;
    std::optional<UtcTime> lastSyncReconcile_;
    bool stopped_ = false;
    // Last: the coroutines above wait through it, so none resumes on a destroyed lifecycle.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
