/*
 * Exercises the gate that holds a background data sweep back until changing the data disturbs
 * nobody. runBackground hands the sweep's work a context, and the work passes it to applyPhase,
 * whose action runs after three safe polls in a row, or on a take-over, with no outside consumer
 * inside. The fixture's action stays open until a test completes applyFinished, so the state
 * during an apply can be looked at. Time moves when a test advances the fake clock, and runPending
 * lets waiters resume after a completion.
 */
#include "app/gamedata/data_update_gate.h"

#include "app/support/fake_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

std::string errorOf(const Future<void>& future) {
    try {
        future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A sweep whose work runs one apply phase; the test completes the phase's action itself.
class DataUpdateGateTest : public ::testing::Test {
protected:
    FakeClock clock;
    DataUpdateGate gate{clock};
    std::vector<bool> safeAnswers;  // answers of the safety predicate in order; then always true
    std::size_t polls = 0;
    // Once the listed answers run out, the comma expression still counts the poll and answers
    // true, so a fixture with an empty list is safe from the first poll.
    bool safe() { return polls < safeAnswers.size() ? safeAnswers[polls++] : (++polls, true); }

    // One promise stands behind the default apply action. TearDown completes it again after tests
    // that already did, so a repeated completion has to be accepted.
    Promise<void> applyFinished;
    bool applyStarted = false;
    UtcTime applyStartedAt;
    GateContext sweepContext;

    std::function<Future<void>(GateContext)> work = [this](GateContext context) -> Future<void> {
        sweepContext = context;
        return gate.applyPhase<void>(context, [this] {
            applyStarted = true;
            applyStartedAt = clock.now();
            return applyFinished.future();
        });
    };

    // Lets every sweep a test left waiting run to its end, so no suspended work outlives the test.
    void TearDown() override {
        // The promise is completed before the take-over, so an apply that starts now ends at once.
        // The take-over skips the wait for safe polls, and one second is more than the 300 ms to
        // the next poll.
        applyFinished.setValue();
        gate.takeOver(GateContext()).detach();
        clock.advance(std::chrono::seconds(1));
    }

    Future<void> startSweep() { return gate.runBackground<void>(work, [this] { return safe(); }); }
    std::int64_t msSinceStart(UtcTime t) const { return (t.micros - start.micros) / 1000; }
    const UtcTime start = clock.now();
};

TEST_F(DataUpdateGateTest, UndisturbedApplyStartsAfterThreeSafePolls) {
    auto sweep = startSweep();
    EXPECT_TRUE(gate.isSweepRunning());
    // Polls fall at 0, 300 and 600 ms, so the third safe answer comes exactly at 600 ms and one
    // millisecond less must not be enough.
    clock.advance(599ms);
    EXPECT_FALSE(applyStarted);
    clock.advance(1ms);
    ASSERT_TRUE(applyStarted);
    EXPECT_EQ(msSinceStart(applyStartedAt), 600);
    EXPECT_TRUE(gate.isApplying());

    applyFinished.setValue();
    clock.runPending();  // the waiters resume on the next turn
    ASSERT_TRUE(sweep.isReady());
    EXPECT_FALSE(sweep.hasError());
    EXPECT_FALSE(gate.isApplying());
    EXPECT_FALSE(gate.isSweepRunning());
}

TEST_F(DataUpdateGateTest, OneUnsafePollRestartsTheCount) {
    safeAnswers = {true, true, false};  // the poll at 600 ms is unsafe: three more are needed
    startSweep().detach();
    clock.advance(10s);
    ASSERT_TRUE(applyStarted);
    // Safe at 0 and 300 ms, unsafe at 600 ms; the count starts over and reaches three at 900, 1200
    // and 1500 ms.
    EXPECT_EQ(msSinceStart(applyStartedAt), 1500);
}

TEST_F(DataUpdateGateTest, FailingPredicateCountsAsUnsafe) {
    // A throwing predicate neither ends the sweep nor lets it through: ten seconds of polls bring
    // no apply, yet a take-over, which needs no safe answer, gets through at the next one.
    auto sweep = gate.runBackground<void>(work, []() -> bool { throw std::runtime_error("no window"); });
    clock.advance(10s);
    EXPECT_FALSE(applyStarted);
    auto takeOver = gate.takeOver(GateContext());
    clock.advance(300ms);
    EXPECT_TRUE(applyStarted);
}

TEST_F(DataUpdateGateTest, ConsumerOutsideHoldsTheApplyEvenWithTakeOver) {
    auto entered = gate.enterConsumer(GateContext());
    ASSERT_TRUE(entered.isReady());
    ConsumerRelease release = entered.result();
    EXPECT_EQ(gate.consumerCount(), 1);

    auto sweep = startSweep();
    auto takeOver = gate.takeOver(GateContext());
    EXPECT_TRUE(gate.isTakeOverRequested());
    // A take-over overrides the safety answers but not a consumer that is still inside, so even
    // thirty seconds change nothing until release() is called.
    clock.advance(30s);
    EXPECT_FALSE(applyStarted);
    EXPECT_FALSE(takeOver.isReady());

    const UtcTime releasedAt = clock.now();
    release();
    clock.advance(300ms);
    ASSERT_TRUE(applyStarted);
    EXPECT_LE(applyStartedAt.micros - releasedAt.micros, 300'000);
    applyFinished.setValue();
    clock.runPending();
    EXPECT_TRUE(takeOver.isReady());
    EXPECT_TRUE(sweep.isReady());
}

TEST_F(DataUpdateGateTest, TakeOverAppliesAtTheNextPollWhenNothingIsSafe) {
    // A hundred unsafe answers at 300 ms apart last about 30 s, far beyond the 1.3 s this test
    // runs, so the apply can come from the take-over alone.
    safeAnswers.assign(100, false);
    startSweep().detach();
    clock.advance(1s);
    EXPECT_FALSE(applyStarted);
    auto takeOver = gate.takeOver(GateContext());
    clock.advance(300ms);
    ASSERT_TRUE(applyStarted);
    EXPECT_FALSE(takeOver.isReady());
    applyFinished.setValue();
    clock.runPending();
    EXPECT_TRUE(takeOver.isReady());
    EXPECT_FALSE(gate.isTakeOverRequested());
}

TEST_F(DataUpdateGateTest, ConsumersAndWaitersOutsideWaitForTheApplyPhase) {
    startSweep().detach();
    clock.advance(600ms);
    ASSERT_TRUE(gate.isApplying());

    bool actionRan = false;
    auto consumer = gate.consumer<int>(GateContext(), [&] {
        actionRan = true;
        return Future<int>::ready(7);
    });
    auto waiter = gate.waitForApply(GateContext());
    auto entered = gate.enterConsumer(GateContext());
    EXPECT_FALSE(actionRan);
    EXPECT_FALSE(waiter.isReady());
    EXPECT_FALSE(entered.isReady());

    applyFinished.setValue();
    clock.runPending();
    EXPECT_TRUE(actionRan);
    ASSERT_TRUE(consumer.isReady());
    EXPECT_EQ(consumer.result(), 7);
    EXPECT_TRUE(waiter.isReady());
    ASSERT_TRUE(entered.isReady());
    EXPECT_EQ(gate.consumerCount(), 1);  // the consumer action left; the plain entry stays
}

TEST_F(DataUpdateGateTest, TheSweepsOwnWorkPassesEveryGate) {
    bool checked = false;
    work = [this, &checked](GateContext context) -> Future<void> {
        return gate.applyPhase<void>(context, [this, context, &checked]() -> Future<void> {
            EXPECT_TRUE(gate.isApplying());
            EXPECT_TRUE(gate.inBackgroundSweep(context));
            EXPECT_FALSE(gate.inBackgroundSweep(GateContext()));
            EXPECT_TRUE(gate.enterConsumer(context).isReady());
            EXPECT_TRUE(gate.waitForApply(context).isReady());
            EXPECT_TRUE(gate.takeOver(context).isReady());
            EXPECT_FALSE(gate.waitForApply(GateContext()).isReady());
            auto own = gate.consumer<int>(context, [] { return Future<int>::ready(1); });
            EXPECT_TRUE(own.isReady());
            bool nestedRan = false;
            // A nested phase runs its action at once; waiting for polls or for the outer phase
            // would leave the sweep waiting on itself.
            auto nested = gate.applyPhase<void>(context, [&nestedRan] {
                nestedRan = true;
                return Future<void>::ready();
            });
            EXPECT_TRUE(nestedRan);
            EXPECT_EQ(gate.consumerCount(), 0);
            checked = true;
            return Future<void>::ready();
        });
    };
    auto sweep = startSweep();
    clock.advance(600ms);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(sweep.isReady());
}

TEST_F(DataUpdateGateTest, AContextOfAnEndedSweepCountsAsOutside) {
    work = [this](GateContext context) -> Future<void> {
        sweepContext = context;
        return Future<void>::ready();
    };
    startSweep().detach();
    EXPECT_FALSE(gate.isSweepRunning());
    EXPECT_FALSE(gate.inBackgroundSweep(sweepContext));

    Promise<void> second;
    gate.runBackground<void>([second](GateContext) { return second.future(); }, [] { return true; }).detach();
    // A sweep is running again, but the kept context belongs to the ended one, so the gate has to
    // tell sweeps apart rather than ask whether any is running.
    EXPECT_FALSE(gate.inBackgroundSweep(sweepContext));
    second.setValue();
}

TEST_F(DataUpdateGateTest, ASecondSweepFailsAndLeavesTheFirstRunning) {
    auto first = startSweep();
    auto second = gate.runBackground<void>([](GateContext) { return Future<void>::ready(); }, [] { return true; });
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(errorOf(second), "A background data update is already running");
    EXPECT_TRUE(gate.isSweepRunning());
    clock.advance(600ms);
    EXPECT_TRUE(applyStarted);
    applyFinished.setValue();
    clock.runPending();
    EXPECT_TRUE(first.isReady());
}

TEST_F(DataUpdateGateTest, ErrorsReachTheCallerAfterTheGateIsRestored) {
    auto sweep = startSweep();
    clock.advance(600ms);
    // The gate's flags must already be down when the caller's callback runs, or a caller that
    // starts a new sweep there would be refused.
    bool stateSeenByCaller = false;
    sweep.onFinished([&] {
        stateSeenByCaller = true;
        EXPECT_FALSE(gate.isApplying());
        EXPECT_FALSE(gate.isSweepRunning());
    });
    // This entry waits on an apply that then fails; the failure has to let it in just as success
    // would.
    auto waiting = gate.enterConsumer(GateContext());
    applyFinished.setError(std::make_exception_ptr(std::runtime_error("disk full")));
    clock.runPending();
    EXPECT_TRUE(stateSeenByCaller);
    EXPECT_EQ(errorOf(sweep), "disk full");
    EXPECT_TRUE(waiting.isReady());

    auto failing = gate.consumer<void>(GateContext(), []() -> Future<void> {
        return Future<void>::failed(std::make_exception_ptr(std::runtime_error("bad list")));
    });
    EXPECT_EQ(errorOf(failing), "bad list");
    EXPECT_EQ(gate.consumerCount(), 1);  // only the entry above, which was never released
}

TEST_F(DataUpdateGateTest, ReleasingTwiceCountsOnce) {
    auto a = gate.enterConsumer(GateContext()).result();
    auto b = gate.enterConsumer(GateContext()).result();
    EXPECT_EQ(gate.consumerCount(), 2);
    a();
    a();
    // The copy is made after a was used and still frees nothing: copies share one used-up state,
    // so the count goes from 2 to 1 and b's entry stays.
    ConsumerRelease copy = a;
    copy();
    EXPECT_EQ(gate.consumerCount(), 1);
    b();
    EXPECT_EQ(gate.consumerCount(), 0);
}

TEST_F(DataUpdateGateTest, OutsideASweepNothingWaitsOrMarks) {
    auto takeOver = gate.takeOver(GateContext());
    EXPECT_TRUE(takeOver.isReady());
    // A request left standing here would make the next sweep skip its safe polls.
    EXPECT_FALSE(gate.isTakeOverRequested());

    bool ran = false;
    auto phase = gate.applyPhase<int>(GateContext(), [&] {
        ran = true;
        EXPECT_FALSE(gate.isApplying());
        return Future<int>::ready(3);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(phase.result(), 3);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tallyhorn
