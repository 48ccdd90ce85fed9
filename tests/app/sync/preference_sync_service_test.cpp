#include "app/sync/preference_sync_service.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/sync/preference_api_service.h"
#include "core/util/log.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

class PreferenceSyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override { stand.installEnvironment(); }
    // Requests a test leaves unanswered fail here, while their client still exists.
    void TearDown() override {
        api.onClose();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The service gets raw pointers to fixture members, so it must be gone before they are. The
    // account and connection callbacks read uid and online at call time, which lets a test switch
    // account or go online under a living service.
    std::unique_ptr<PreferenceSyncService> makeService() {
        PreferenceSyncService::Dependencies deps;
        deps.store = store.get();
        deps.api = &api;
        deps.clock = &clock;
        deps.accountId = [this] { return Future<std::optional<std::string>>::ready(uid); };
        deps.isOnline = [this] { return Future<bool>::ready(online); };
        return std::make_unique<PreferenceSyncService>(deps);
    }
    // Writes n different keys, t0 to t(n-1), and waits for each write, so all n are pending when
    // it returns.
    void dirtyTargets(int n) {
        for (int i = 0; i < n; ++i) waitFor(store->setEntry(Prefs::mathhammerTargets, "t" + std::to_string(i), Json{{"n", i}}));
    }
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    auto& account(const std::string& id) { return stand.sync().account(id); }

    test::FakeClock clock;
    test::MirrorStandIn stand;
    std::string uid = "u1";
    bool online = true;
    test::FixedToken token{"u1"};
    // Takes the addresses of token and clock, which are therefore declared above it.
    PreferenceApiService api{AuthenticatedApiService::Dependencies{&token, nullptr, &clock}};
    std::unique_ptr<PreferenceStore> store = PreferenceStore::memory(clock);
    std::vector<std::string> lines;
    // Declared after lines and so destroyed before it, because its callback appends to that
    // vector.
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::info};
};

// Pushes go out in groups of at most 100, so 250 entries make 100 + 100 + 50, and the log line
// sums up the whole cycle instead of one group.
TEST_F(PreferenceSyncServiceTest, TwoHundredFiftyEntriesGoAsHundredHundredFifty) {
    dirtyTargets(250);
    auto service = makeService();
    waitFor(service->sync());
    EXPECT_EQ(stand.sync().preferencePushSizes, (std::vector<int>{100, 100, 50}));
    EXPECT_TRUE(store->pendingPush().empty());
    EXPECT_EQ(account("u1").preferences.size(), 250u);
    EXPECT_TRUE(logged("Preferences pushed: 250 stored, 0 superseded"));
}

// The first group of 100 is stored, the second is refused and still counts as a push, and the
// third is never tried. That leaves 250 - 100 = 150 entries pending for a later cycle.
TEST_F(PreferenceSyncServiceTest, AFailedGroupStopsTheRestAndKeepsThemDirty) {
    dirtyTargets(250);
    stand.sync().failPreferencePushFrom = 2;
    auto service = makeService();
    waitFor(service->sync());
    EXPECT_EQ(stand.sync().preferencePushes, 2) << "the third group is not sent";
    EXPECT_EQ(store->pendingPush().size(), 150u);
    EXPECT_TRUE(logged("Preferences pushed: 100 stored, 0 superseded"));
}

TEST_F(PreferenceSyncServiceTest, AKeyChangedWhileItsPushIsUnderWayStaysDirty) {
    dirtyTargets(1);
    auto service = makeService();
    stand.sync().onPreferencePush = [&] {
        stand.sync().onPreferencePush = nullptr;
        // Moves time on so that the new write is later than the one already on its way to the
        // server.
        clock.advance(1ms);
        store->setEntry(Prefs::mathhammerTargets, "t0", Json{{"n", 99}}).detach();
    };
    waitFor(service->sync());
    ASSERT_EQ(store->pendingPush().size(), 1u) << "the server's answer to the older push does not confirm it";
    EXPECT_EQ(store->entryOf(Prefs::mathhammerTargets, "t0"), Json({{"n", 99}}));
    // The second cycle carries the newer value, so the server ends with 99 instead of the 0 from
    // the first push.
    waitFor(service->sync());
    EXPECT_TRUE(store->pendingPush().empty());
    EXPECT_EQ(account("u1").preferences["mathhammer.target/t0"].value, nlohmann::json({{"n", 99}}));
}

TEST_F(PreferenceSyncServiceTest, AnotherAccountResetsTheStoreAndTheCursor) {
    dirtyTargets(2);
    auto service = makeService();
    waitFor(service->sync());
    EXPECT_EQ(store->ownerUid(), QString("u1"));
    EXPECT_TRUE(service->cursor().since()) << "a cursor after the first pull";

    // The account id and the token have to change together, or the service would act for u2 with
    // the token of u1.
    uid = "u2";
    token.token = test::tokenFor("u2");
    waitFor(service->sync());
    EXPECT_TRUE(logged("Preferences: signed-in account changed, resetting"));
    EXPECT_EQ(store->ownerUid(), QString("u2"));
    EXPECT_TRUE(account("u2").preferences.empty()) << "account-cleared collections do not follow to the next account";
    EXPECT_FALSE(store->entryOf(Prefs::mathhammerTargets, "t0"));
}

// Three calls arrive while the first cycle runs and are folded into a single rerun. Two fetches in
// total are expected: one from the first cycle and one from the rerun.
TEST_F(PreferenceSyncServiceTest, CallsDuringACycleLeadToExactlyOneMore) {
    dirtyTargets(1);
    auto service = makeService();
    auto first = service->sync();
    service->sync().detach();
    service->sync().detach();
    service->sync().detach();
    waitFor(first);
    // The rerun goes on without anyone waiting; let it finish.
    clock.runPending();
    QElapsedTimer t;
    t.start();
    // The count for the shorter path also includes the batch pushes, so these are subtracted to
    // leave the fetches alone.
    const auto fetchesSoFar = [&] { return stand.server().countRequests("/api/preferences") - stand.server().countRequests("/api/preferences/batch"); };
    while (fetchesSoFar() < 2 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Goes on a little after the second fetch, so that an unwanted third cycle would have time to
    // show up.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fetchesSoFar(), 2);
}

// The limit is checked from both sides: still waiting at 4,999 ms, finished at 5,000 ms. Giving up
// must leave the entry pending, since the server never confirmed it.
TEST_F(PreferenceSyncServiceTest, FlushBeforeSignOutGivesUpAfterFiveSeconds) {
    dirtyTargets(1);
    stand.sync().hangPreferences = true;
    auto service = makeService();
    auto flush = service->flushBeforeSignOut();
    // Lets the flush get its request under way before the clock moves.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clock.advance(4'999ms);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(flush.isReady());
    clock.advance(1ms);
    waitFor(flush, 2000);
    EXPECT_EQ(store->pendingPush().size(), 1u) << "nothing was lost";
    // The unanswered request fails here, while its client still exists.
    service.reset();
    api.onClose();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST_F(PreferenceSyncServiceTest, OfflineChangesWaitForTheFirstCycleOnline) {
    online = false;
    auto service = makeService();
    service->start();
    dirtyTargets(1);
    // Long enough for the delayed push after a change to come due while offline; it must send
    // nothing and keep the entry.
    clock.advance(2s);
    clock.runPending();
    EXPECT_EQ(stand.sync().preferencePushes, 0);
    online = true;
    service->onResumed();
    QElapsedTimer t;
    t.start();
    // Drives real events and the fake clock together, as the resumed cycle may need both. If no
    // push comes within 5 real seconds the loop ends and the count below fails.
    while (stand.sync().preferencePushes == 0 && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock.advance(10ms);
    }
    EXPECT_EQ(stand.sync().preferencePushes, 1);
    service->onClose();
}

}  // namespace
}  // namespace tallyhorn
