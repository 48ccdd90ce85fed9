#include "app/sync/manual_sync.h"

#include "sync_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::waitFor;

class ManualSyncTest : public ::testing::Test {
protected:
    void SetUp() override { stand.installEnvironment(); }
    // Closes the device's client first, then gives the event loop up to 50 short rounds, so that
    // callbacks still queued run while the fixture members they may touch exist.
    void TearDown() override {
        device.api.onClose();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The callbacks capture the fixture and read its members when called, not when the flow is
    // made. A test can therefore change token or holdToken after this call, but the flow must not
    // outlive the fixture.
    std::unique_ptr<ManualSync> makeFlow() {
        ManualSync::Dependencies deps;
        deps.sync = device.service.get();
        deps.clock = &clock;
        // Takes one scripted answer per call from the front, and says online once the script is
        // used up. With {true, false} the first check passes, the second fails and a third would
        // pass again.
        deps.isOnline = [this] {
            const bool answer = onlineAnswers.empty() ? true : onlineAnswers.front();
            if (!onlineAnswers.empty()) onlineAnswers.erase(onlineAnswers.begin());
            return Future<bool>::ready(answer);
        };
        // Records the flag of the latest request only. With holdToken set, the caller gets a
        // future that stays pending until the test fulfils heldToken.
        deps.refreshToken = [this](bool force) {
            forcedRefresh = force;
            if (holdToken) return heldToken.future();
            return Future<std::optional<std::string>>::ready(token);
        };
        deps.ui.openDialog = [this] { ++opened; };
        deps.ui.closeDialog = [this] { ++closed; };
        deps.ui.setStatus = [this](const QString& s) { statuses.push_back(s); };
        deps.ui.notify = [this](const QString& kind, const QString& title, const QString& message, std::chrono::milliseconds d) {
            notices.push_back({kind, title, message, d});
        };
        return std::make_unique<ManualSync>(std::move(deps));
    }

    struct Notice {
        QString kind, title, message;
        std::chrono::milliseconds duration;
    };
    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Initialised with clock, so it has to be declared after it: members are built in declaration
    // order.
    Device device{"u1", clock};
    std::vector<bool> onlineAnswers;
    std::optional<std::string> token = test::tokenFor("u1");
    bool holdToken = false;
    bool forcedRefresh = false;
    Promise<std::optional<std::string>> heldToken;
    int opened = 0, closed = 0;
    std::vector<QString> statuses;
    std::vector<Notice> notices;
};

// The position of the false answer picks the ending: {false} stops the run at the first connection
// check, while {true, false} passes that one and loses the connection at the second, which gives a
// different title and message.
TEST_F(ManualSyncTest, EachEndingGetsItsOneNotice) {
    struct Case {
        const char* name;
        std::vector<bool> online;
        bool withToken;
        bool expected;
        const char* title;
        const char* message;
    } cases[] = {
        {"offline", {false}, true, false, "Sync Failed", "No internet connection. Please connect to the internet and try again."},
        {"no token", {true, true}, false, false, "Authentication Error", "Please sign in again to continue syncing."},
        {"lost connection", {true, false}, true, false, "Network Error",
         "Unable to connect to sync server. Please check your internet connection."},
        {"success", {true, true}, true, true, "Sync Complete", "Your lists have been synchronized"},
    };
    for (const auto& c : cases) {
        onlineAnswers = c.online;
        token = c.withToken ? std::optional<std::string>(test::tokenFor("u1")) : std::nullopt;
        notices.clear();
        opened = closed = 0;
        stand.server().clearRequests();
        clock.advance(11s);
        auto flow = makeFlow();
        EXPECT_EQ(waitFor(flow->run()), c.expected) << c.name;
        // ASSERT rather than EXPECT, because the lines below index notices[0], which would be out
        // of range if no notice came.
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].title, c.title) << c.name;
        EXPECT_EQ(notices[0].message, c.message) << c.name;
        EXPECT_EQ(notices[0].duration, c.expected ? 3000ms : 4000ms) << c.name;
        EXPECT_EQ(opened, 1) << c.name;
        // The dialog may be closed more than once in a run, so only a lower bound is checked.
        EXPECT_GE(closed, 1) << c.name;
        EXPECT_TRUE(flow->done()) << c.name;
        // Converted to std::string because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string(c.name) == "offline") {
            EXPECT_TRUE(stand.server().requests().empty()) << "no request is made";
        }
    }
    // The flag is not reset between cases, so this sees the value from the last token request of
    // the whole loop.
    EXPECT_TRUE(forcedRefresh);
}

// The time limit only adds a notice and does not cancel the run. At 19,999 ms nothing has been
// shown, at 20,000 ms the timeout notice appears, and once the token arrives the same run still
// finishes with true and a second notice.
TEST_F(ManualSyncTest, ASlowPreparationShowsTheTimeOutThenTheClosingNotice) {
    holdToken = true;
    auto flow = makeFlow();
    auto result = flow->run();
    // Lets queued steps of the run execute before the fake time moves.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    clock.advance(19'999ms);
    EXPECT_TRUE(notices.empty());
    clock.advance(1ms);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Sync Timeout");
    EXPECT_EQ(notices[0].message, "Sync preparation took too long. Please try again.");
    heldToken.setValue(test::tokenFor("u1"));
    EXPECT_TRUE(waitFor(result)) << "the sync went on";
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].title, "Sync Complete");
}

TEST_F(ManualSyncTest, SyncNowSyncsTheListsWhileAutomaticSyncIsOff) {
    // The setting promises that the manual button stays the one trigger when automatic sync is off.
    waitFor(device.service->setAutomaticSyncEnabled(false));
    device.save(clock, "l1", test::roster("l1", "Alpha"));
    // Shows that the list is still only local before the manual run, so its presence on the server
    // afterwards must come from the flow.
    EXPECT_EQ(waitFor(device.service->syncSingleListOnly("l1")), SyncResult::noChange) << "no automatic upload";
    auto flow = makeFlow();
    EXPECT_TRUE(waitFor(flow->run()));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.back().title, "Sync Complete");
    // Stops here if the list is absent, since at() on the next line needs the key to exist.
    ASSERT_EQ(stand.sync().account("u1").lists.count("l1"), 1u) << "the list went up";
    EXPECT_EQ(stand.sync().account("u1").lists.at("l1").name, "Alpha");
    EXPECT_FALSE(device.service->automaticSyncEnabled()) << "the switch stays off";
}

// Here onlineAnswers stays empty, so the flow's own checks say online and the failure comes from
// further down: either the service's separate connection check or a manifest request that gets no
// answer.
TEST_F(ManualSyncTest, ASyncThatSyncedNoListDoesNotSayComplete) {
    struct Case {
        const char* name;
        bool serviceOnline;  // the list pass's own connection check
        bool hangManifest;
        const char* title;
    } cases[] = {
        {"connection gone at the list pass", false, false, "Network Error"},
        {"the sync server does not answer", true, true, "Sync Error"},
    };
    for (const auto& c : cases) {
        device.online = c.serviceOnline;
        stand.sync().hangManifests = c.hangManifest;
        device.write("l1", test::roster("l1", "Alpha"));  // a list the server has never seen
        notices.clear();
        clock.advance(11s);
        auto flow = makeFlow();
        auto result = flow->run();
        // Gives the run time to reach the hanging request before the clock jumps, and leaves early
        // if it has already ended, as the case without a hang may.
        for (int i = 0; i < 50 && !result.isReady(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One second past the manifest limit, so the unanswered request counts as timed out
        // without a real wait.
        clock.advance(ListSyncService::kManifestLimit + 1s);
        EXPECT_FALSE(waitFor(result)) << c.name;
        ASSERT_FALSE(notices.empty()) << c.name;
        EXPECT_EQ(notices.back().title, c.title) << c.name;
        // Looks through the whole list, because a success notice followed by an error would pass
        // the check on the last entry alone.
        for (const auto& n : notices) EXPECT_NE(n.title, "Sync Complete") << c.name;
        EXPECT_TRUE(stand.sync().account("u1").lists.empty()) << c.name;
        EXPECT_FALSE(device.service->lastSyncProblem().value().empty()) << c.name << ": the settings show why";
    }
    stand.sync().hangManifests = false;
}

}  // namespace
}  // namespace tallyhorn
