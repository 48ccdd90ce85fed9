/*
 * Creates, drives and drops the list sync service as sign-in, time, window resume and reconnection
 * demand. Early restoration, sign-in, reconnection and the periodic reconcile all reach
 * initializeSyncServiceIfNeeded(), which acts only for a real signed-in user. Boolean marks keep
 * overlapping coroutines from repeating each other's work, and the one for background uploads also
 * helps to detect interrupted work on resume. stop() cancels the periodic timer and sets stopped_,
 * which the delayed callbacks check before they act.
 */
#include "app/sync/sync_lifecycle.h"

#include "app/account/account_session.h"
#include "app/base/lifecycle_service.h"
#include "app/base/service_registry.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/lists/list_sync.h"
#include "app/sync/preference_sync_service.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace tallyhorn {
namespace {

constexpr std::chrono::seconds periodicInterval{300};
// Six ticks of 300 seconds make 1800 seconds, so the token is refreshed every 30 minutes.
constexpr int tokenRefreshEveryTicks = 6;

// The future's outcome, or false / nothing when it has not finished within the limit. A late
// result is dropped.
Future<bool> withTimeout(Clock& clock, Future<void> future, std::chrono::milliseconds limit) {
    // Both callbacks below hold a copy of this promise, and whichever comes first settles it. The
    // caller sees true for success, false for a timeout and an exception for a failure.
    Promise<bool> promise;
    // Once the limit has passed, a late result touches nothing: not even the clock, which may be
    // gone by the time the late result's waiter runs.
    auto pending = std::make_shared<bool>(true);
    const Clock::TimerId timer = clock.schedule(limit, [promise, pending]() mutable {
        *pending = false;
        promise.setValue(false);
    });
    future.onFinished([promise, future, &clock, timer, pending]() mutable {
        if (!*pending) return;  // a late outcome is dropped
        *pending = false;
        // The timer is no longer needed once the outcome is in, and by this point the limit has
        // not passed, so the clock is still in use.
        clock.cancel(timer);
        if (future.hasError())
            promise.setError(future.error());
        else
            promise.setValue(true);
    });
    return promise.future();
}

}  // namespace

// The two references cannot be null, so a missing list or folder dependency throws before the
// object exists; a missing clock falls back to the system one.
SyncLifecycle::SyncLifecycle(Dependencies deps)
    : lists_(deps.lists ? *deps.lists : throw std::logic_error("SyncLifecycle needs the saved lists")),
      folders_(deps.folders ? *deps.folders : throw std::logic_error("SyncLifecycle needs the folder repository")),
      clock_(deps.clock ? *deps.clock : Clock::system()),
      account_(std::move(deps.account)),
      syncFactory_(std::move(deps.syncFactory)),
      reloadPreferences_(std::move(deps.reloadPreferences)),
      refreshNetworkState_(std::move(deps.refreshNetworkState)) {
    if (!account_) {
        // The identity client is one for the process: without a registered one an own one is
        // registered, and later lookups find that same client.
        auto& registry = ServiceRegistry::shared();
        // The shared pointer is built on an empty owner, so it points at the registered session
        // without owning it. The registry keeps the ownership, and the session has to stay
        // registered for as long as this object uses it.
        if (AccountSession* registered = registry.find<AccountSession>())
            account_ = std::shared_ptr<AccountSession>(std::shared_ptr<AccountSession>{}, registered);
        else
            registry.put<AccountSession>(account_ = std::make_shared<AccountSession>());
    }
}

SyncLifecycle::~SyncLifecycle() {
    *alive_ = false;
    if (periodicTimer_) clock_.cancel(*periodicTimer_);
}

void SyncLifecycle::triggerFolderSync() {
    // Without a sync service, or with one that has no folder target, the request is dropped.
    if (FolderSyncTarget* target = sync_ ? sync_->folderTarget() : nullptr) target->triggerFolderSync();
}

// ---- Start and end ----------------------------------------------------------------------------

void SyncLifecycle::start() { lifecycle().start(); }

void SyncLifecycle::startPeriodicWork() {
    startPeriodicTimer();
    // The first reconcile runs right away instead of at the first tick, and it also starts the
    // 30-minute window that holds back later ones.
    reconcileSyncWithSignIn().detach();
}

void SyncLifecycle::stop() {
    if (stopped_) return;
    // Set before anything else is torn down, so that a second call, for example after
    // stopWithoutLastSync(), returns at once.
    stopped_ = true;
    if (lifecycle_) lifecycle_->stop();
    if (sync_) {
        // The last sync is a best effort: at shutdown a service it asks for may be gone already,
        // and a close (a destructor among them) must not throw.
        try {
            // The sync is detached: closing starts it but does not wait for it to finish.
            sync_->syncAll().detach();
        } catch (const std::exception& e) {
            Log::warning(std::string("The closing list sync could not start: ") + e.what());
        }
        sync_->stopSyncTimer();
    }
    if (periodicTimer_) clock_.cancel(*periodicTimer_);
    periodicTimer_.reset();
}

void SyncLifecycle::stopWithoutLastSync() {
    if (sync_) {
        sync_->stopSyncTimer();
        // The service is dropped before stop() is called, so stop() finds none and skips the
        // closing sync.
        sync_.reset();
    }
    stop();
}

void SyncLifecycle::startPeriodicTimer() {
    // Cancelling first means that a repeated start leaves one timer running, not two.
    if (periodicTimer_) clock_.cancel(*periodicTimer_);
    periodicTimer_ = clock_.schedule(periodicInterval, [this] {
        periodicTimer_.reset();
        if (stopped_) return;
        // The next tick is planned before this one's work, so the rhythm does not depend on how
        // that work ends.
        startPeriodicTimer();
        onPeriodicTick();
    });
}

// ---- Sign-in and sync -------------------------------------------------------------------------

Future<void> SyncLifecycle::restoreAuthenticationEarly() {
    // A second call returns at once and does not wait for the restoration already under way.
    if (isRestoringAuth_) co_return;
    isRestoringAuth_ = true;
    struct Clear {
        bool& flag;
        // The destructor lowers the flag on each way out, whether by an early co_return, an
        // exception or the normal end. Without it a single failure would block all later attempts.
        ~Clear() { flag = false; }
    } clear{isRestoringAuth_};
    Log::info("Attempting early authentication restoration...");
    try {
        Future<std::optional<AccountUser>> restoring = account_->restoreSession();
        const auto user = co_await lifetime_.guard(restoring);
        Log::info(std::string("getCurrentUser result: ") + (user ? "User found" : "No user"));
        if (!user) {
            Log::warning("No authentication found - user will need to log in");
            co_return;
        }
        Log::info(std::string("User authentication state: ") + (user->isAnonymous ? "Anonymous" : "Authenticated"));
        // An anonymous session counts as restored but gets no sync service; only a real user
        // reaches the initialization at the end.
        if (!user->isReal()) {
            Log::info("Anonymous user session restored");
            co_return;
        }
        Log::info("Authentication restored successfully for authenticated user");
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error during early authentication restoration: {}", e.what()));
        // A failed restoration ends here, as there is no confirmed user to create a service for.
        co_return;
    }
    Future<void> initializing = initializeSyncServiceIfNeeded();
    co_await lifetime_.guard(initializing);
}

Future<void> SyncLifecycle::initializeSyncServiceIfNeeded() {
    // An existing service is kept, and without a factory there is nothing to create, so both cases
    // end before anything is logged.
    if (sync_ || !syncFactory_) co_return;
    Log::info("Checking sync service initialization status");
    if (isInitializingSync_) {
        Log::info("Sync service initialization already in progress");
        co_return;
    }
    const auto user = account_->currentUser();
    if (!user || !user->isReal()) {
        Log::info("User not logged in or anonymous, skipping sync service init");
        co_return;
    }
    isInitializingSync_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{isInitializingSync_};
    try {
        Log::info("Creating new ListSyncService instance");
        auto created = syncFactory_(*user);
        // The factory may decline by returning nothing; sync_ then stays empty and a later call
        // tries again.
        if (!created) co_return;
        // Stored before init() is awaited, so that other methods find the service meanwhile. The
        // local copy keeps it alive if a sign-out clears sync_ during the wait.
        sync_ = created;
        isSyncInitialized.set(true);
        // A failed init leaves the service in place, as a later sync may still succeed.
        Future<void> initialising = created->init();
        co_await lifetime_.guard(initialising);
        // Reached only after init() succeeds: an exception skips the timer and the folders but
        // leaves the service and its mark set.
        created->startSyncTimer();
        Log::info("ListSyncService initialized successfully");
        const auto& folders = folders_.folders().value();
        // Folders that were loaded before the service existed are handed over here; an empty list
        // is not passed on.
        if (FolderSyncTarget* target = created->folderTarget(); target && !folders.empty()) {
            target->setFolders(folders);
            Log::info(fmt::format("Updated sync service with {} folders", folders.size()));
        }
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error initializing sync service: {}", e.what()));
    }
}

void SyncLifecycle::onSignedOut() {
    if (sync_) sync_->stopSyncTimer();
    // A registration of the signed-out account's service goes with it.
    if (sync_ && ServiceRegistry::shared().find<ListSync>() == sync_.get()) ServiceRegistry::shared().remove<ListSync>();
    // Cleared last, because the registry check above compares against this pointer.
    sync_.reset();
    isSyncInitialized.set(false);
}

void SyncLifecycle::onPeriodicTick() {
    ++periodicTicks_;
    // The counter is raised first, so the refresh falls on ticks 6, 12, 18 and so on, and not on
    // the first one.
    if (periodicTicks_ % tokenRefreshEveryTicks == 0) refreshTokenPeriodically().detach();
    reconcileSyncWithSignIn().detach();
}

Future<void> SyncLifecycle::refreshTokenPeriodically() {
    try {
        Log::info("Performing periodic token refresh");
        // Done before the user check, so the flag is reset on each refresh, even with nobody
        // signed in.
        account_->resetOfflineFlag();
        const auto user = account_->currentUser();
        if (!user || !user->isReal()) {
            Log::info("No user logged in, skipping periodic token refresh");
            co_return;
        }
        Future<void> refreshing = account_->refreshIdToken();
        co_await lifetime_.guard(refreshing);
        Log::info("Periodic token refresh successful");
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error during periodic token refresh: {}", e.what()));
    }
}

Future<void> SyncLifecycle::reconcileSyncWithSignIn() {
    // At most one run at a time and one per 30 minutes.
    if (reconcilingSync_) co_return;
    const UtcTime now = clock_.now();
    // The limit is 1,800,000 ms. After a run at minute 0, the ticks at minutes 5 to 25 return
    // here, and one at exactly 30 minutes passes because the comparison is strict.
    if (lastSyncReconcile_ && now.millis() - lastSyncReconcile_->millis() < 30 * 60 * 1000) co_return;
    reconcilingSync_ = true;
    // The time is noted before the work, so a failed run also uses up its 30 minutes.
    lastSyncReconcile_ = now;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{reconcilingSync_};
    try {
        const auto user = account_->currentUser();
        if (user && user->isReal()) {
            // An existing service is left as it is; this branch only makes up for one that was not
            // created earlier.
            if (!sync_) {
                Log::info("User logged in but sync service not initialized, initializing...");
                Future<void> initializing = initializeSyncServiceIfNeeded();
                co_await lifetime_.guard(initializing);
            }
        } else if (!account_->hasStoredToken()) {
            // Without a stored token nobody is signed in; with one the identity service was out
            // of reach, and the sync service stays.
            Log::info("User not logged in or anonymous, cleaning up sync service...");
            cleanupSyncService();
        }
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error reconciling sync with sign-in: {}", e.what()));
    }
}

Future<void> SyncLifecycle::handleUserSignIn(std::function<void()> onComplete) {
    // The callback runs once, at the end, however the follow-up ends.
    struct Complete {
        std::function<void()> callback;
        // Running the callback from the destructor covers the early returns below as well as the
        // normal end, so no exit needs to call it itself.
        ~Complete() {
            if (callback) callback();
        }
    } complete{std::move(onComplete)};
    try {
        Log::info("Handling user sign in process");
        // A running sync ends the follow-up here, before the token refresh and the folder reload;
        // the callback still runs.
        if (sync_ && sync_->isSyncing()) {
            Log::warning("Sync already in progress, skipping duplicate sync");
            co_return;
        }
        bool refreshed = false;
        try {
            // A timeout gives false and a failed refresh throws; both leave refreshed false, and
            // the check after the block ends the sign-in follow-up.
            Future<bool> refreshing = withTimeout(clock_, account_->refreshIdToken(), std::chrono::seconds(5));
            refreshed = co_await lifetime_.guard(refreshing);
            if (!refreshed) Log::warning("Token refresh timed out during sign in");
        } catch (const std::exception& e) {
            Log::warning(fmt::format("Token refresh failed during sign in: {}", e.what()));
        }
        if (!refreshed) {
            Log::error("Failed to refresh auth token during sign in");
            co_return;
        }
        Log::info("Successfully refreshed auth token");
        // The new account's settings come along; nobody waits for them.
        if (auto* preferences = ServiceRegistry::shared().find<PreferenceSyncService>()) preferences->sync().detach();
        const auto user = account_->currentUser();
        if (!user || !user->isReal()) {
            Log::warning("User not logged in or is anonymous");
            co_return;
        }
        Log::info("User authenticated successfully");
        // The service is initialized before the folders are loaded, so the reload comes after the
        // service has had its chance to start.
        Future<void> initializing = initializeSyncServiceIfNeeded();
        co_await lifetime_.guard(initializing);
        Log::info("Army lists loaded after sign in sync");
        Future<void> loadingFolders = folders_.loadFolders();
        co_await lifetime_.guard(loadingFolders);
        Log::info("Folders refreshed after sync");
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error handling user sign in: {}", e.what()));
    }
}

Future<void> SyncLifecycle::runBackgroundSync() {
    // Having no service, an upload already running or the offline state are all normal reasons to
    // do nothing, so none of them is logged.
    if (!sync_ || isBackgroundSyncing_ || account_->isOffline()) co_return;
    isBackgroundSyncing_ = true;
    // The local copy keeps the service alive during the upload, even if a sign-out clears sync_
    // meanwhile.
    auto sync = sync_;
    try {
        Future<void> uploading = sync->syncPendingUploads();
        co_await lifetime_.guard(uploading);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Background sync failed: {}", e.what()));
    }
    // Lowered after both success and a logged failure; if it stayed set, later uploads would be
    // skipped and a resume would take it for interrupted work.
    isBackgroundSyncing_ = false;
}

// ---- Resume and reconnection ------------------------------------------------------------------

LifecycleService& SyncLifecycle::lifecycle() {
    // Built on first use and then reused; stop() looks at the pointer directly, so closing does
    // not create one just to stop it.
    if (!lifecycle_) {
        LifecycleService::Owner owner;
        owner.logToFile = [this](const std::string& line) { lists_.listStore().logToFile(QString::fromStdString(line)); };
        owner.checkForInterruptedOperations = [this] { checkForInterruptedOperations(); };
        owner.handleAppResumed = [this] { handleAppResumed().detach(); };
        owner.hasOngoingOperations = [this] {
            // List loading, background uploads and a full sync are tracked in three different
            // places, and any one of them counts as ongoing work.
            return lists_.listStore().isLoadingLists() || isBackgroundSyncing_ || (sync_ && sync_->isSyncing());
        };
        lifecycle_ = std::make_unique<LifecycleService>(std::move(owner));
    }
    return *lifecycle_;
}

void SyncLifecycle::scheduleNavigationSafetyCheck() {
    clock_.schedule(std::chrono::seconds(1), [this, alive = alive_] {
        // The shared mark must be tested first: once it is false the object is gone, and reading
        // stopped_ would touch freed memory.
        if (*alive && !stopped_ && navigationSafetyCheck_) navigationSafetyCheck_();
    });
}

Future<void> SyncLifecycle::handleAppResumed() {
    // The window comes back first; the work follows half a second later.
    const std::shared_ptr<bool> alive = alive_;
    Future<void> waiting = delay(clock_, std::chrono::milliseconds(500));
    co_await lifetime_.guard(waiting);
    // The program may have been stopped during the half second, and then none of the resume work
    // starts.
    if (!*alive || stopped_) co_return;
    // The sign-in is restored before the lists are loaded, because this step can create the sync
    // service that the end of this method uses.
    Future<void> restoring = restoreAuthenticationEarly();
    co_await lifetime_.guard(restoring);
    if (reloadPreferences_) {
        Future<void> reloading = reloadPreferences_();
        co_await lifetime_.guard(reloading);
    }
    ListStore& store = lists_.listStore();
    // With loading or an upload still under way, the reload and the sync are skipped, and only the
    // navigation check follows.
    if (store.isLoadingLists() || isBackgroundSyncing_) {
        scheduleNavigationSafetyCheck();
        co_return;
    }
    Future<void> loading = store.loadArmyLists(true);
    co_await lifetime_.guard(loading);
    // Checked only now, because the waits above may have created or removed the service; a sync
    // already running is not doubled.
    if (sync_ && !sync_->isSyncing()) {
        Log::info("Triggering sync on app resume");
        sync_->startSyncTimer();
        sync_->syncAll().detach();
    }
    scheduleNavigationSafetyCheck();
}

void SyncLifecycle::checkForInterruptedOperations() {
    ListStore& store = lists_.listStore();
    // A mark still set on return means the work was cut off while in the background.
    if (!store.isLoadingLists() && !isBackgroundSyncing_) return;
    Log::info("Detected interrupted operations, attempting recovery");
    store.logToFile("Detected interrupted operations, attempting recovery");
    Log::info("Resuming interrupted operations");
    if (store.isLoadingLists()) {
        Log::info("Resuming interrupted list loading");
        // Returns at once while the earlier scan still runs; that scan simply goes on.
        store.loadArmyLists(true).detach();
    }
    // The mark can outlast the service if a sign-out came in between, so the pointer is checked as
    // well.
    if (isBackgroundSyncing_ && sync_) {
        Log::info("Resuming interrupted sync");
        sync_->syncAll().detach();
    }
}

Future<void> SyncLifecycle::onConnectivityRestored() {
    if (isHandlingConnectivityRestore_) co_return;
    isHandlingConnectivityRestore_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{isHandlingConnectivityRestore_};
    // A restored network does not have to mean that the account is back online; if it is still
    // offline, nothing is refreshed.
    if (account_->isOffline()) co_return;
    Log::info("Connectivity restored — refreshing network-dependent state");
    try {
        if (refreshNetworkState_) {
            Future<void> refreshing = refreshNetworkState_();
            co_await lifetime_.guard(refreshing);
        }
    } catch (const std::exception& e) {
        // A failed refresh is only logged, and the sync service still gets its chance below.
        Log::error(fmt::format("Error handling connectivity restore: {}", e.what()));
    }
    // Comes before the upload because runBackgroundSync() does nothing while there is no service.
    Future<void> initializing = initializeSyncServiceIfNeeded();
    co_await lifetime_.guard(initializing);
    if (!isBackgroundSyncing_) {
        Future<void> syncing = runBackgroundSync();
        co_await lifetime_.guard(syncing);
    }
}

}  // namespace tallyhorn
