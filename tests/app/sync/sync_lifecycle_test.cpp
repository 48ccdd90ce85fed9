// The sign-in and sync lifecycle on its own, over a real list store and folder repository in a
// temporary data directory, a scripted account and a recording sync service: which sign-ins
// bring a sync service and how the follow-up ends, what a sign-out takes away, what a resume
// does, that a resume or a reconnection while a background sync runs starts no second one, and
// the two stops.
#include "app/sync/sync_lifecycle.h"

#include "app/account/account_session.h"
#include "app/account/scripted_account_session.h"
#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/lists/list_sync.h"
#include "app/lists/store_list_lifecycle.h"
#include "app/support/fake_clock.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Stands in for the sync side of the folders, all in memory. A hand-over replaces `held` whole, so
// a test reads there what the lifecycle passed last. Update times and folder deletions are
// dropped, so nothing here can be checked about them.
class LifecycleFolderTarget : public FolderSyncTarget {
public:
    std::vector<Folder> held;
    int triggers = 0;
    std::vector<Folder> folders() const override { return held; }
    void setFolders(std::vector<Folder> folders) override { held = std::move(folders); }
    void setLastFolderUpdate(UtcTime) override {}
    void triggerFolderSync() override { ++triggers; }
    Future<void> handleFolderDeletion(const QString&) override { return Future<void>::ready(); }
};

// Counts what is asked of it; a background upload waits for `upload` while one is held.
class LifecycleSync : public ListSync {
public:
    // These counts start at zero with each instance, so a test that needs fresh ones puts a new
    // object into the fixture's `sync`.
    int syncs = 0, uploads = 0, timerStarts = 0;
    // Set by a stop and not cleared by a later start: it tells that a stop was asked for, not
    // whether the timer is off now.
    bool stopped = false;
    // Set by hand in a test; `syncAll` leaves it alone, so a running list sync can be posed
    // without holding a future open.
    bool syncing = false;
    std::optional<Promise<void>> upload;
    LifecycleFolderTarget target;

    Future<void> syncAll() override {
        ++syncs;
        return Future<void>::ready();
    }
    Future<void> syncPendingUploads() override {
        ++uploads;
        // The call is counted before the wait, so a test can see one upload begun while its future
        // is still pending.
        return upload ? upload->future() : Future<void>::ready();
    }
    void startSyncTimer() override { ++timerStarts; }
    void stopSyncTimer() override { stopped = true; }
    bool isSyncing() const override { return syncing; }
    FolderSyncTarget* folderTarget() override { return &target; }
};

// The folders reach the sync service the lifecycle holds, as the controller's owner does.
class LifecycleFolderOwner : public FolderRepositoryOwner {
public:
    SyncLifecycle* lifecycle = nullptr;
    FolderSyncTarget* listSyncService() override {
        // Either step may be null: no lifecycle, or one without a sync service. The folder
        // repository then gets no target, as when nobody is signed in.
        ListSync* sync = lifecycle ? lifecycle->syncService() : nullptr;
        return sync ? sync->folderTarget() : nullptr;
    }
    Future<void> initializeSyncServiceIfNeeded() override { return lifecycle->initializeSyncServiceIfNeeded(); }
    void setErrorMessage(const QString&) override {}
    void notifyListeners() override {}
    void refreshArmyListSummaries() override {}
};

// Member order matters. The data directory comes first because the list store and the folder
// repository work inside it, the owner stands before the repository that refers to it, and the
// lifecycle comes last. It is therefore destroyed first, while the lists, folders and clock it was
// given by pointer still exist.
class SyncLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { makeLifecycle(); }
    // The registry is shared by the whole process, so a service left in it by one test would be
    // found by the next.
    void TearDown() override { ServiceRegistry::shared().remove<ListSync>(); }
    void makeLifecycle() {
        SyncLifecycle::Dependencies deps;
        deps.lists = &lists;
        deps.folders = &folders;
        deps.account = account;
        deps.clock = &clock;
        // Captures the fixture, not the pointer: the service handed out is whatever `sync` holds
        // at the time of the call. A test can therefore swap `sync` before a sign-in, and
        // `madeFor` shows how often and for whom one was made.
        deps.syncFactory = [this](const AccountUser& user) {
            madeFor.push_back(user.uid);
            return sync;
        };
        deps.reloadPreferences = [this] {
            ++preferenceReloads;
            return Future<void>::ready();
        };
        deps.refreshNetworkState = [this] {
            ++networkRefreshes;
            return Future<void>::ready();
        };
        lifecycle = std::make_unique<SyncLifecycle>(std::move(deps));
        owner.lifecycle = lifecycle.get();
    }
    // Replaces the whole folder file. The file closes when the helper returns, so the text is on
    // disk before a test loads it.
    void writeFolders(const QByteArray& text) {
        QFile file(dataDir.filePath(FolderRepository::fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Goes straight to the initialization, without the token refresh and callback of
    // `handleUserSignIn`. It leaves `timerStarts` at 1, the base from which the resume tests
    // count. A failed assertion here ends this helper, not the calling test.
    void signIn() {
        account->user = AccountUser{"uid-1", false};
        awaitFuture(lifecycle->initializeSyncServiceIfNeeded());
        ASSERT_EQ(lifecycle->syncService(), sync.get());
    }

    test::ScopedDataDirectory dataDir;
    test::FakeClock clock;
    // No sync of their own: the lifecycle holds it.
    test::StoreListLifecycle lists{&clock, false};
    LifecycleFolderOwner owner;
    FolderRepository folders{owner, AppDataDirectory::shared(), clock};
    std::shared_ptr<test::ScriptedAccountSession> account = std::make_shared<test::ScriptedAccountSession>();
    std::shared_ptr<LifecycleSync> sync = std::make_shared<LifecycleSync>();
    std::vector<std::string> madeFor;
    int preferenceReloads = 0;
    int networkRefreshes = 0;
    std::unique_ptr<SyncLifecycle> lifecycle;
};

TEST_F(SyncLifecycleTest, OnlyARealUsersSignInStartsSyncAndReloadsTheFolders) {
    struct Case {
        const char* name;
        std::optional<AccountUser> user;
        bool syncs;
    };
    const std::vector<Case> cases = {
        {"a real user", AccountUser{"uid-1", false}, true},
        {"an anonymous user", AccountUser{"anon", true}, false},
        {"nobody", std::nullopt, false},
    };
    for (const Case& c : cases) {
        sync = std::make_shared<LifecycleSync>();
        madeFor.clear();
        // Empties what the real user's case loaded; otherwise its one folder would still be there
        // when the anonymous case expects none.
        folders.folders().assign({});
        makeLifecycle();
        // Written for all three cases, so an empty repository afterwards means the file was not
        // read, not that there was nothing to read.
        writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":["l1"]}])");
        account->user = c.user;
        int completions = 0;
        awaitFuture(lifecycle->handleUserSignIn([&] { ++completions; }));
        EXPECT_EQ(completions, 1) << c.name;
        EXPECT_EQ(lifecycle->syncService(), c.syncs ? sync.get() : nullptr) << c.name;
        EXPECT_EQ(lifecycle->isSyncInitialized.value(), c.syncs) << c.name;
        EXPECT_EQ(madeFor.size(), c.syncs ? 1u : 0u) << c.name;
        EXPECT_EQ(sync->timerStarts, c.syncs ? 1 : 0) << c.name;
        // The folders are read again after the sign-in, for the new account only.
        ASSERT_EQ(folders.folders().value().size(), c.syncs ? 1u : 0u) << c.name;
        if (c.syncs) {
            EXPECT_EQ(folders.folders().value().front().name, "Tournament");
        }
    }
}

TEST_F(SyncLifecycleTest, SignInFollowUpCallsBackOnceWhateverHappens) {
    account->user = AccountUser{"uid-1", false};
    // A token refresh that never answers: after 5 seconds the follow-up gives up.
    account->pendingRefresh.emplace();
    int calls = 0;
    // Lives to the end of the test, so the check after the third sign-in reads the same log.
    test::CapturedLog log;
    auto hanging = lifecycle->handleUserSignIn([&] { ++calls; });
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(hanging.isReady());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.contains("Token refresh timed out during sign in"));
    EXPECT_TRUE(log.contains("Failed to refresh auth token during sign in"));
    EXPECT_EQ(lifecycle->syncService(), nullptr);
    // The answer comes after the follow-up has given up. It must not call back a second time, so
    // `calls` stays at 1.
    account->pendingRefresh->setValue();
    runDueResumptions();
    EXPECT_EQ(calls, 1);

    // With no promise held, the refresh no longer hangs and the next sign-in can go through to a
    // sync service.
    account->pendingRefresh.reset();
    awaitFuture(lifecycle->handleUserSignIn([&] { ++calls; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lifecycle->syncService(), sync.get());

    // While the list sync runs, a second sign-in does not start another.
    sync->syncing = true;
    awaitFuture(lifecycle->handleUserSignIn([&] { ++calls; }));
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(log.contains("Sync already in progress, skipping duplicate sync"));
}

TEST_F(SyncLifecycleTest, AnonymousUserGetsNoSync) {
    account->user = AccountUser{"anon", true};
    // Enters by the early restore of the session, where the table of sign-ins above goes through
    // `handleUserSignIn`.
    awaitFuture(lifecycle->restoreAuthenticationEarly());
    EXPECT_EQ(lifecycle->syncService(), nullptr);
}

TEST_F(SyncLifecycleTest, ANewSyncServiceIsHandedTheFoldersAndTakesTheirChanges) {
    writeFolders(R"([{"id":"f1","name":"Tournament","armyListIds":[]}])");
    awaitFuture(folders.loadFolders());
    lifecycle->triggerFolderSync();  // no sync service yet: nothing to hand
    signIn();
    // The folders were loaded before the service existed, so they can have reached it only by
    // being handed over at the sign-in.
    ASSERT_EQ(sync->target.held.size(), 1u);
    EXPECT_EQ(sync->target.held.front().id, "f1");
    lifecycle->triggerFolderSync();
    // One, not two: the trigger sent before the sign-in was dropped, not kept for later.
    EXPECT_EQ(sync->target.triggers, 1);
}

TEST_F(SyncLifecycleTest, ASignOutRemovesTheSyncServiceAndOnlyItsOwnRegistration) {
    signIn();
    // Registers the very service the lifecycle holds, so the sign-out finds its own entry and
    // removes it.
    ServiceRegistry::shared().put<ListSync>(lifecycle->sharedSyncService());
    lifecycle->onSignedOut();
    EXPECT_TRUE(sync->stopped);
    EXPECT_EQ(lifecycle->syncService(), nullptr);
    EXPECT_FALSE(lifecycle->isSyncInitialized.value());
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), nullptr);

    // A registration of another service (a later account's) stays.
    sync = std::make_shared<LifecycleSync>();
    signIn();
    auto other = std::make_shared<LifecycleSync>();
    ServiceRegistry::shared().put<ListSync>(other);
    // The lifecycle holds `sync` while the registry holds `other`. Removing the entry without
    // comparing the two would take away the other service.
    lifecycle->cleanupSyncService();
    EXPECT_EQ(lifecycle->syncService(), nullptr);
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), other.get());
}

TEST_F(SyncLifecycleTest, AResumeOrReconnectionWhileABackgroundSyncRunsStartsNoSecond) {
    signIn();
    sync->upload.emplace();
    auto reconnected = lifecycle->onConnectivityRestored();
    // The network state is already refreshed while the upload still hangs, so the refresh does not
    // wait for it.
    EXPECT_EQ(networkRefreshes, 1);
    EXPECT_EQ(sync->uploads, 1);
    ASSERT_FALSE(reconnected.isReady()) << "the background upload is still running";

    // Another reconnection and a resume meanwhile: no second upload, no full sync, no rescan.
    awaitFuture(lifecycle->onConnectivityRestored());
    // Counts the releases of held navigation, which must come even when the resume skips its sync.
    int navigationChecks = 0;
    lifecycle->setNavigationSafetyCheck([&] { ++navigationChecks; });
    auto resumed = lifecycle->handleAppResumed();
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(resumed.isReady());
    EXPECT_EQ(preferenceReloads, 1);
    EXPECT_EQ(sync->uploads, 1);
    EXPECT_EQ(sync->syncs, 0);
    // Still the one start from the sign-in; a full resume would make it 2.
    EXPECT_EQ(sync->timerStarts, 1);
    EXPECT_FALSE(lists.listStore().listsLoaded().value());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(navigationChecks, 1) << "held navigation is released all the same";

    // Once the upload is done, a resume rescans and syncs everything.
    sync->upload->setValue();
    // Lets the work waiting on the upload continue; until it has, the lifecycle may still count
    // the background sync as running.
    runDueResumptions();
    ASSERT_TRUE(reconnected.isReady());
    lifecycle->handleAppResumed().detach();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(lists.listStore().listsLoaded().value());
    EXPECT_EQ(sync->syncs, 1);
    EXPECT_EQ(sync->timerStarts, 2);
}

TEST_F(SyncLifecycleTest, ResumingRescansThenSyncsThenChecksNavigation) {
    signIn();
    ASSERT_EQ(sync->timerStarts, 1);
    int navigationChecks = 0;
    lifecycle->setNavigationSafetyCheck([&] { ++navigationChecks; });
    lifecycle->handleAppResumed().detach();
    // Steps to 499 ms and then 1 ms more to pin the delay: nothing is synced before 500 ms, and
    // the rescan and sync are done at 500. The navigation check follows one second later, at 1500
    // ms.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(sync->syncs, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(lists.listStore().listsLoaded().value());
    EXPECT_EQ(sync->syncs, 1);
    EXPECT_EQ(sync->timerStarts, 2);
    EXPECT_EQ(navigationChecks, 0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(navigationChecks, 1);
}

TEST_F(SyncLifecycleTest, AnOfflineAccountRunsNoBackgroundUpload) {
    signIn();
    // Set after the sign-in, so a sync service exists and the zero uploads come from being
    // offline, not from having no service.
    account->offline = true;
    awaitFuture(lifecycle->onConnectivityRestored());
    EXPECT_EQ(networkRefreshes, 0);
    EXPECT_EQ(sync->uploads, 0);
}

TEST_F(SyncLifecycleTest, StoppingStartsOneLastSyncAndEndsTheTimers) {
    signIn();
    lifecycle->start();
    lifecycle->startPeriodicWork();
    lifecycle->stop();
    // A second stop must add nothing: `syncs` stays at 1.
    lifecycle->stop();
    EXPECT_EQ(sync->syncs, 1);
    EXPECT_TRUE(sync->stopped);
    clock.advance(std::chrono::seconds(300) * 2);
    EXPECT_EQ(lifecycle->periodicTicks(), 0);
    // A resume after the stop does nothing.
    lifecycle->handleAppResumed().detach();
    // Longer than the 1.5 seconds a full resume takes up to its navigation check, so a late step
    // would have shown itself.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(preferenceReloads, 0);
}

TEST_F(SyncLifecycleTest, AtTheProgramsEndTheSyncServiceGoesWithoutALastSync) {
    signIn();
    lifecycle->startPeriodicWork();
    // Unlike `stop`, this starts no sync, so `syncs` stays at 0, and the lifecycle lets go of the
    // service.
    lifecycle->stopWithoutLastSync();
    EXPECT_EQ(sync->syncs, 0);
    EXPECT_TRUE(sync->stopped);
    EXPECT_EQ(lifecycle->syncService(), nullptr);
    clock.advance(std::chrono::seconds(300));
    EXPECT_EQ(lifecycle->periodicTicks(), 0);
}

// A slow key store or identity service can outlast the lifecycle (the program ends first): the
// work that was waiting is given up, so nothing runs on the destroyed lifecycle and no sync
// service is made for it.
TEST_F(SyncLifecycleTest, WorkStillWaitingWhenTheLifecycleGoesIsGivenUp) {
    // `start` begins work that hangs on a promise, and `finishTheWait` fulfils that promise once
    // the lifecycle is gone. Both capture the fixture, so they use the lifecycle made for their
    // own round.
    struct Case {
        const char* name;
        std::function<Future<void>()> start;
        std::function<void()> finishTheWait;
    };
    const std::vector<Case> cases = {
        {"the early restore of the session",
         [this] {
             account->pendingRestore.emplace();
             return lifecycle->restoreAuthenticationEarly();
         },
         [this] {
             // A real user appears just as the wait ends, so work that went on would have reason
             // to make a sync service.
             account->user = AccountUser{"uid-1", false};
             account->pendingRestore->setValue(account->user);
         }},
        {"the follow-up of a sign-in",
         [this] {
             account->user = AccountUser{"uid-1", false};
             account->pendingRefresh.emplace();
             return lifecycle->handleUserSignIn({});
         },
         [this] { account->pendingRefresh->setValue(); }},
        {"a reconnection's background upload",
         [this] {
             // This case needs a service before it can wait on an upload, so one is made before
             // the lifecycle goes.
             signIn();
             sync->upload.emplace();
             return lifecycle->onConnectivityRestored();
         },
         [this] { sync->upload->setValue(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLifecycle();
        // The account and `sync` are shared by the cases, so the user and the promises of the
        // round before are cleared first.
        account->user.reset();
        account->pendingRestore.reset();
        account->pendingRefresh.reset();
        sync->upload.reset();
        madeFor.clear();
        Future<void> work = c.start();
        ASSERT_FALSE(work.isReady());
        // 0 for the first two cases and 1 for the reconnection, which signs in first. The last
        // check therefore compares with this count and not with zero.
        const std::size_t made = madeFor.size();
        // Cleared before the lifecycle is destroyed, so the folder repository's owner is not left
        // with a dangling pointer.
        owner.lifecycle = nullptr;
        lifecycle.reset();
        c.finishTheWait();
        runDueResumptions();
        // Goes past the 5 second limit of the token refresh, so a timer left from the follow-up
        // would fire within the test.
        clock.advance(std::chrono::seconds(10));
        ASSERT_TRUE(work.isReady());
        // The future must end, and end with an error: whoever waits on it is neither left hanging
        // nor told that the work succeeded.
        ASSERT_TRUE(work.hasError());
        EXPECT_THROW(std::rethrow_exception(work.error()), OwnerGone);
        EXPECT_EQ(madeFor.size(), made) << "no sync service is made for a lifecycle that is gone";
    }
}

}  // namespace
}  // namespace tallyhorn
