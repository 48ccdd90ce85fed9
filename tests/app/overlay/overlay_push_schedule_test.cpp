// When the list view pushes to the stream overlay, on a clock the test moves by hand.
#include "app/overlay/overlay_push_schedule.h"

#include <gtest/gtest.h>

#include "app/support/fake_clock.h"

#include <vector>

namespace tallyhorn::test {
namespace {

struct PushScheduleTest : ::testing::Test {
    FakeClock clock;
    std::vector<std::int64_t> pushedAt;  // ms since the test's start
    const std::int64_t start = clock.now().millis();
    OverlayPushSchedule schedule{clock, [this] { pushedAt.push_back(clock.now().millis() - start); }};
};

TEST_F(PushScheduleTest, EarlyPushesThenEveryTwoSecondsUntilStopped) {
    schedule.start();
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(pushedAt.empty()) << "nothing before 100 ms";
    clock.advance(std::chrono::milliseconds(6901));
    EXPECT_EQ(pushedAt, (std::vector<std::int64_t>{100, 500, 1000, 2000, 4000, 6000}));
    schedule.stop();
    EXPECT_FALSE(schedule.isRunning());
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(pushedAt.size(), 6u) << "a stopped schedule pushes no more";
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(PushScheduleTest, ARestartBeginsAgainWithoutDoublingThePushes) {
    schedule.start();
    clock.advance(std::chrono::milliseconds(600));
    schedule.start();  // attached again 600 ms in: the first start's 1 s and 2 s pushes are gone
    clock.advance(std::chrono::milliseconds(2600));
    EXPECT_EQ(pushedAt, (std::vector<std::int64_t>{100, 500, 700, 1100, 1600, 2600}));
}

TEST_F(PushScheduleTest, APushThatStopsTheScheduleEndsIt) {
    OverlayPushSchedule* self = nullptr;
    int pushes = 0;
    OverlayPushSchedule stopping(clock, [&] {
        if (++pushes == 4) self->stop();  // the view closes during its 2 s push
    });
    self = &stopping;
    stopping.start();
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(pushes, 4);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(PushScheduleTest, DestroyingTheScheduleCancelsWhatIsDue) {
    {
        OverlayPushSchedule shortLived(clock, [this] { pushedAt.push_back(-1); });
        shortLived.start();
    }
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(pushedAt.empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tallyhorn::test
