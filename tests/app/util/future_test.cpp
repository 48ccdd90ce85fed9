// Futures on the event loop: waiters run on a later turn, never inside the completer; a nested
// event loop still lets waiters through; coroutines of a destroyed owner are never resumed.
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include "app/gamedata/game_data_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using test::awaitFuture;

Future<void> recordAfter(Future<void> wait, std::vector<std::string>& steps, std::string name) {
    co_await wait;
    steps.push_back(name);
}

TEST(FutureTest, WaitersRunAfterTheCompleterReturnsInTheOrderTheyWaited) {
    Promise<void> promise;
    std::vector<std::string> steps;
    auto first = recordAfter(promise.future(), steps, "first");
    auto second = recordAfter(promise.future(), steps, "second");
    promise.future().onFinished([&] { steps.push_back("callback"); });

    promise.setValue();
    steps.push_back("completer returned");
    EXPECT_TRUE(promise.future().isReady());
    EXPECT_FALSE(first.isReady());

    runDueResumptions();
    EXPECT_EQ(steps, (std::vector<std::string>{"completer returned", "first", "second", "callback"}));
    first.result();
    second.result();
}

TEST(FutureTest, TheEventLoopRunsDueWaitersWithoutBeingAsked) {
    Promise<int> promise;
    auto doubled = [](Future<int> in) -> Future<int> { co_return 2 * co_await in; }(promise.future());
    QTimer::singleShot(0, [promise]() mutable { promise.setValue(21); });
    EXPECT_EQ(awaitFuture(doubled, std::chrono::seconds(5)), 42);
}

TEST(FutureTest, AWaiterInANestedEventLoopDoesNotHoldBackTheOthers) {
    // A modal dialog opened by one waiter spins its own loop; work it waits for must still finish.
    Promise<void> outer;
    Promise<void> inner;
    bool innerSeen = false;
    auto modal = [](Future<void> outer, Promise<void> inner, bool& innerSeen) -> Future<void> {
        co_await outer;
        QEventLoop loop;
        inner.future().onFinished([&] {
            innerSeen = true;
            loop.quit();
        });
        QTimer::singleShot(0, [inner]() mutable { inner.setValue(); });
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }(outer.future(), inner, innerSeen);
    QTimer::singleShot(0, [outer]() mutable { outer.setValue(); });
    awaitFuture(modal, std::chrono::seconds(10));
    EXPECT_TRUE(innerSeen);
}

TEST(FutureTest, FailuresNobodyLookedAtAreLoggedButAGoneOwnerIsNot) {
    test::CapturedLog log;
    {
        Promise<void> failing;
        failing.setError(std::make_exception_ptr(std::runtime_error("disk full")));
        auto dropped = failing.future();
    }
    {
        Promise<void> gone;
        gone.setError(std::make_exception_ptr(OwnerGone()));
    }
    EXPECT_TRUE(log.contains("Unobserved failed future: disk full"));
    EXPECT_FALSE(log.contains("owner of this work"));
    EXPECT_THROW(Future<void>().result(), std::logic_error);
}

// An owner whose coroutine waits on outside work, and counts what that coroutine does.
struct Owner {
    struct Counts {
        int resumed = 0;
        int localsDestroyed = 0;
    };
    struct Local {
        std::shared_ptr<Counts> counts;
        ~Local() { ++counts->localsDestroyed; }
    };

    explicit Owner(std::shared_ptr<Counts> counts) : counts(std::move(counts)) {}

    Future<void> work(Future<void> outside) {
        Local local{counts};
        co_await lifetime.guard(outside);
        ++counts->resumed;
        ++touched;  // reads the owner: a freed one would be a use after free
    }

    std::shared_ptr<Counts> counts;
    int touched = 0;
    Lifetime lifetime;
};

TEST(FutureTest, ACoroutineOfADestroyedOwnerIsGivenUpInsteadOfResumed) {
    // Completed while the owner lives but drained after it went, or completed after it went.
    for (const bool completeBeforeDestroy : {true, false}) {
        SCOPED_TRACE(completeBeforeDestroy ? "completed before the owner went" : "completed after");
        auto counts = std::make_shared<Owner::Counts>();
        Promise<void> outside;
        auto owner = std::make_unique<Owner>(counts);
        Future<void> work = owner->work(outside.future());
        std::vector<std::string> steps;
        auto downstream = recordAfter(work, steps, "downstream");

        if (completeBeforeDestroy) outside.setValue();
        owner.reset();
        if (!completeBeforeDestroy) outside.setValue();
        runDueResumptions();

        EXPECT_EQ(counts->resumed, 0);
        // Left as it is: a local's destructor may reach the owner.
        EXPECT_EQ(counts->localsDestroyed, 0);
        ASSERT_TRUE(work.isReady());
        EXPECT_THROW(work.result(), OwnerGone);
        // What waited on the given-up work hears of it as a failure.
        ASSERT_TRUE(downstream.isReady());
        EXPECT_THROW(downstream.result(), OwnerGone);
        EXPECT_TRUE(steps.empty());
    }
}

TEST(FutureTest, ACoroutineOfALivingOwnerResumesThroughTheGuard) {
    auto counts = std::make_shared<Owner::Counts>();
    Owner owner(counts);
    Promise<void> outside;
    auto work = owner.work(outside.future());
    outside.setValue();
    runDueResumptions();
    work.result();
    EXPECT_EQ(counts->resumed, 1);
    EXPECT_EQ(owner.touched, 1);
    EXPECT_EQ(counts->localsDestroyed, 1);
}

// The handler of awaited work as the services and screens write it: a given-up owner passes on,
// every other failure is handled here.
Future<void> handleFailureOf(Future<void> inner, bool& handled) {
    try {
        co_await inner;
    } catch (...) {
        rethrowIfOwnerGone();
        handled = true;
    }
}

TEST(FutureTest, AHandlerLetsAGoneOwnerPassAndHandlesEveryOtherFailure) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool handled;
    };
    const Case cases[] = {
        {"owner gone", std::make_exception_ptr(OwnerGone()), false},
        {"standard error", std::make_exception_ptr(std::runtime_error("offline")), true},
        {"not a standard exception", std::make_exception_ptr(42), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Promise<void> inner;
        bool handled = false;
        Future<void> outer = handleFailureOf(inner.future(), handled);
        inner.setError(c.error);
        runDueResumptions();
        ASSERT_TRUE(outer.isReady());
        EXPECT_EQ(handled, c.handled);
        if (c.handled)
            EXPECT_NO_THROW(outer.result());
        else
            EXPECT_THROW(outer.result(), OwnerGone);
    }
}

}  // namespace
}  // namespace tallyhorn
