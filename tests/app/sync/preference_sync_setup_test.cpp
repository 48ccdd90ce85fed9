// The preference sync as the running program has it: registered with its client, started at
// registration, joined by the sign-in and by the sign-out sequence.
#include "app/shell/preference_sync_setup.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/controller_fixture.h"
#include "app/base/service_registry.h"
#include "app/support/fake_clock.h"
#include "app/sync/preference_api_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/account/account_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Counts the cycles that got as far as asking who is signed in (nobody is).
struct CycleCounter {
    int cycles = 0;
    // Leaves the api pointer unset, so a test that registers the service with these dependencies
    // relies on the registration to provide a client. The callback captures this counter, which
    // must therefore outlive the service.
    PreferenceSyncService::Dependencies deps(PreferenceStore* store, Clock* clock) {
        PreferenceSyncService::Dependencies d;
        d.store = store;
        d.clock = clock;
        d.isOnline = [] { return Future<bool>::ready(true); };
        d.accountId = [this] {
            ++cycles;
            // With nobody signed in a cycle has no account to sync for, so the tests can count
            // cycles without any server.
            return Future<std::optional<std::string>>::ready(std::nullopt);
        };
        return d;
    }
};

class PreferenceSyncSetupTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so services left by another test have to go
    // first. The reset in TearDown runs before the fixture's members are destroyed, so a
    // registered service goes while the store and the clock it points to still exist.
    void SetUp() override { ServiceRegistry::shared().reset(); }
    void TearDown() override { ServiceRegistry::shared().reset(); }

    test::FakeClock clock;
    std::unique_ptr<PreferenceStore> store = PreferenceStore::memory(clock);
    CycleCounter counter;
};

// Walks along one fake timeline, with the counter as evidence: 0 cycles at 2,999 ms, 1 at 3,000
// ms, 2 after another 300 s, 3 after a change plus 2 s, and 4 after a resume. After removal the
// count must stay at 4.
TEST_F(PreferenceSyncSetupTest, RegistrationStartsTheTimersAndTheHookAndRemovalUndoesThem) {
    auto& registry = ServiceRegistry::shared();
    PreferenceSyncService& service = registerPreferenceSync(counter.deps(store.get(), &clock));
    EXPECT_NE(registry.find<PreferenceApiService>(), nullptr) << "the client is made when none is registered";
    EXPECT_EQ(registry.find<PreferenceSyncService>(), &service);
    // Compares addresses: the second call returns the service already registered and does not
    // replace it, so references handed out earlier stay valid.
    EXPECT_EQ(&registerPreferenceSync(counter.deps(store.get(), &clock)), &service) << "a second call keeps the first";
    ASSERT_TRUE(static_cast<bool>(store->pushHook())) << "account-scoped changes reach the sync";

    clock.advance(2999ms);
    EXPECT_EQ(counter.cycles, 0);
    clock.advance(1ms);
    EXPECT_EQ(counter.cycles, 1) << "the first cycle 3 s after start";
    clock.advance(300s);
    EXPECT_EQ(counter.cycles, 2) << "then every 300 s";

    // The write itself starts no cycle at once. It reaches the sync through the store's push hook,
    // which then waits 2 s.
    test::awaitFuture(store->setEntry(Prefs::mathhammerTargets, "t1", Json{{"n", 1}}));
    clock.advance(2s);
    EXPECT_EQ(counter.cycles, 3) << "a change is pushed 2 s later";
    service.onResumed();
    // Runs only what is already due, without moving the time, so the fourth cycle cannot come from
    // the periodic timer.
    clock.runPending();
    EXPECT_EQ(counter.cycles, 4) << "a resume syncs";

    registry.remove<PreferenceSyncService>();
    EXPECT_FALSE(static_cast<bool>(store->pushHook())) << "the removed service leaves no hook behind";
    // Covers two full periods of 300 s, so a timer that survived the removal would have raised the
    // count.
    clock.advance(600s);
    EXPECT_EQ(counter.cycles, 4) << "nor timers";
}

// The flush hangs on a promise that the test holds, which shows that the later steps wait for it.
// The identity step then fails on purpose, and the four steps after it must still run in their
// order.
TEST_F(PreferenceSyncSetupTest, SignOutRunsItsStepsInOrderAndGoesOnAfterAFailure) {
    std::vector<std::string> order;
    Promise<void> flush;
    SignOutSteps steps;
    steps.flushPreferences = [&] {
        order.push_back("flush");
        return flush.future();
    };
    steps.signOutIdentity = [&] {
        order.push_back("identity");
        // The text of this exception has to reappear in the log line checked at the end, next to
        // the name of the step.
        return Future<void>::failed(std::make_exception_ptr(std::runtime_error("no route")));
    };
    steps.clearLocalStores = [&] {
        order.push_back("stores");
        return Future<void>::ready();
    };
    steps.resetPreferences = [&] {
        order.push_back("preferences");
        return Future<void>::ready();
    };
    steps.clearCompanionLink = [&] {
        order.push_back("companion link");
        return Future<void>::ready();
    };
    // Unlike the other steps this one returns no future, so it counts as done when the call
    // returns.
    steps.removeListSync = [&] { order.push_back("list sync"); };
    test::CapturedLog log;
    Future<void> done = signOutAccount(steps);
    // The first step is called directly within signOutAccount(), so its entry is there before any
    // event is processed.
    EXPECT_EQ(order, std::vector<std::string>{"flush"}) << "the identity client waits for the flush";
    flush.setValue();
    test::awaitFuture(done);
    EXPECT_EQ(order, (std::vector<std::string>{"flush", "identity", "stores", "preferences", "companion link", "list sync"}));
    EXPECT_TRUE(log.contains("Sign-out step signOutIdentity failed: no route"));
}

TEST_F(PreferenceSyncSetupTest, SignOutOfTheRegisteredServicesFlushesAndResetsThePreferences) {
    auto api = std::make_shared<PreferenceApiService>();
    ServiceRegistry::shared().put(api);
    PreferenceSyncService::Dependencies deps = counter.deps(store.get(), &clock);
    // Replaces the counting callback with a signed-in account, the same u1 that is set as owner
    // below, so that the store belongs to the account signing out.
    deps.accountId = [] { return Future<std::optional<std::string>>::ready(std::string("u1")); };
    deps.isOnline = [] { return Future<bool>::ready(false); };  // the flush's cycle ends at once
    PreferenceSyncService& service = registerPreferenceSync(deps);
    test::awaitFuture(store->setOwner("u1"));
    test::awaitFuture(store->setEntry(Prefs::mathhammerTargets, "t1", Json{{"n", 1}}));
    // Makes sure there was something to push, otherwise the check for an empty list after the
    // sign-out would prove nothing.
    ASSERT_FALSE(store->pendingPush().empty());
    // Called without steps, it works on the registered services. As the service is offline, the
    // pending entry cannot have been pushed; it disappears through the reset.
    test::awaitFuture(signOutAccount());
    EXPECT_EQ(store->ownerUid(), std::nullopt) << "the account's store is reset";
    EXPECT_TRUE(store->pendingPush().empty()) << "a cleared collection leaves nothing to push";
    EXPECT_EQ(ServiceRegistry::shared().find<PreferenceSyncService>(), &service) << "the sync lives on for the next account";
}

class SignedInAccount : public AccountSession {
public:
    std::optional<AccountUser> currentUser() const override { return AccountUser{"u1", false}; }
};

using PreferenceSyncSignInTest = test::ControllerFixture;

// The fake clock is never moved here, so no delayed or periodic cycle can come due and the one
// counted cycle belongs to the sign-in.
TEST_F(PreferenceSyncSignInTest, ASignInStartsOnePreferenceCycle) {
    ServiceRegistry::shared().reset();
    test::FakeClock clock;
    auto store = PreferenceStore::memory(clock);
    CycleCounter counter;
    AppController::Dependencies deps;
    deps.clock = &clock;
    deps.account = std::make_shared<SignedInAccount>();
    auto controller = makeController(deps);
    test::awaitFuture(controller->syncLifecycle().handleUserSignIn({}));  // nothing registered: nothing to start

    // Built and registered by hand instead of through registerPreferenceSync(), which would also
    // start the timers.
    auto service = std::make_shared<PreferenceSyncService>(counter.deps(store.get(), &clock));
    ServiceRegistry::shared().put(service);
    test::awaitFuture(controller->syncLifecycle().handleUserSignIn({}));
    EXPECT_EQ(counter.cycles, 1);
    // Empties the shared registry while the store, the clock and the counter, all locals of this
    // test, still exist. The local service pointer is declared after them and so is released
    // before they are destroyed.
    ServiceRegistry::shared().reset();
}

}  // namespace
}  // namespace tallyhorn
