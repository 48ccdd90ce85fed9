// The online-state stream: each change the monitor notices is checked and delivered in the order
// noticed, a reported loss only after the lookup confirms it.
#include "app/account/connectivity_utils.h"

#include "app/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>

#include <gtest/gtest.h>


namespace tallyhorn {
namespace {

// A monitor the test tells of changes.
class ManualMonitor : public ConnectivityMonitor {
public:
    void listen(Listener listener) override { listener_ = std::move(listener); }
    void notify(std::vector<ConnectionKind> kinds) {
        if (listener_) listener_(std::move(kinds));
    }
    bool listening() const { return static_cast<bool>(listener_); }

private:
    Listener listener_;
};

bool onlineChangesPumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void pumpABit() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

class OnlineChangesTest : public ::testing::Test {
protected:
    OnlineChangesTest() {
        auto owned = std::make_unique<ManualMonitor>();
        monitor = owned.get();
        changes = std::make_unique<OnlineChanges>(std::move(owned), clock, [this](std::string) {
            ++lookups;
            Promise<bool> answer;
            answers.push_back(answer);
            return answer.future();
        });
        QObject::connect(changes.get(), &OnlineChanges::changed, [this](bool online) { seen.push_back(online); });
    }

    test::FakeClock clock;
    ManualMonitor* monitor = nullptr;
    std::unique_ptr<OnlineChanges> changes;
    std::vector<Promise<bool>> answers;  // one per lookup, in order
    int lookups = 0;
    std::vector<bool> seen;
};

TEST_F(OnlineChangesTest, EachChangeIsDeliveredAfterItsOwnCheckInTheOrderNoticed) {
    ASSERT_TRUE(monitor->listening()) << "the stream listens from the start";
    monitor->notify({ConnectionKind::wifi});
    ASSERT_TRUE(onlineChangesPumpUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0]);
    EXPECT_EQ(lookups, 0) << "a reported connection costs no lookup";

    // A loss waits for its lookup; a connection noticed meanwhile waits behind it.
    monitor->notify({ConnectionKind::none});
    monitor->notify({ConnectionKind::ethernet});
    pumpABit();
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_EQ(answers.size(), 1u);
    answers[0].setValue(false);  // the probe host has no address: offline
    ASSERT_TRUE(onlineChangesPumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

    // A loss whose host still resolves is no loss; a lookup that hangs past 2 seconds is one,
    // and so is a failed one.
    struct Case {
        const char* name;
        std::function<void(Promise<bool>&)> answer;
        bool online;
    };
    const Case cases[] = {
        {"host resolves", [](Promise<bool>& p) { p.setValue(true); }, true},
        {"lookup hangs", [this](Promise<bool>&) { clock.advance(std::chrono::seconds(2)); }, false},
        {"lookup fails", [](Promise<bool>& p) { p.setError(std::make_exception_ptr(std::runtime_error("dns"))); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = seen.size();
        monitor->notify({});
        ASSERT_EQ(answers.size(), static_cast<std::size_t>(lookups));
        c.answer(answers.back());
        ASSERT_TRUE(onlineChangesPumpUntil([&] { return seen.size() == before + 1; }));
        EXPECT_EQ(seen.back(), c.online);
    }
}

TEST_F(OnlineChangesTest, TheSharedStreamCanBeReplaced) {
    auto owned = std::make_unique<ManualMonitor>();
    ManualMonitor* manual = owned.get();
    auto stream = std::make_unique<OnlineChanges>(std::move(owned), clock, [](std::string) { return Future<bool>::ready(true); });
    OnlineChanges* raw = stream.get();
    ConnectivityUtils::setOnlineChanges(std::move(stream));
    EXPECT_EQ(&ConnectivityUtils::onlineChanges(), raw);
    std::vector<bool> shared;
    QObject::connect(&ConnectivityUtils::onlineChanges(), &OnlineChanges::changed, [&](bool online) { shared.push_back(online); });
    manual->notify({ConnectionKind::vpn});
    ASSERT_TRUE(onlineChangesPumpUntil([&] { return shared.size() == 1; }));
    EXPECT_TRUE(shared[0]);
    QPointer<OnlineChanges> watched(raw);
    ConnectivityUtils::setOnlineChanges(nullptr);
    EXPECT_TRUE(watched.isNull()) << "a replaced stream is deleted with its subscriptions";
}

}  // namespace
}  // namespace tallyhorn
