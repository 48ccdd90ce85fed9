// Futures resume their waiters on a later turn of the event loop, in completion order, never
// inside the code that completes them; failures dropped unobserved are logged; an empty future
// refuses use.
#include "app/util/future.h"

#include "app/gamedata/game_data_test_support.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

Future<int> awaitAndAdd(Future<int> source, int add, std::vector<std::string>* trace, std::string name) {
    const int value = co_await source;
    trace->push_back(name);
    co_return value + add;
}

TEST(FutureTest, WaitersResumeOnALaterTurnInCompletionOrder) {
    std::vector<std::string> trace;
    Promise<int> a, b;
    auto fromB = awaitAndAdd(b.future(), 10, &trace, "b");
    auto fromA = awaitAndAdd(a.future(), 1, &trace, "a");
    bool callbackRan = false;
    a.future().onFinished([&] {
        callbackRan = true;
        trace.push_back("callback");
    });

    a.setValue(1);
    b.setValue(2);
    EXPECT_TRUE(trace.empty()) << "no waiter runs inside the completer";
    EXPECT_FALSE(fromA.isReady());
    EXPECT_FALSE(callbackRan);

    QCoreApplication::processEvents();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "callback", "b"}));
    ASSERT_TRUE(fromA.isReady());
    EXPECT_EQ(fromA.result(), 2);
    EXPECT_EQ(fromB.result(), 12);
}

// A completer that fails several requests in a loop (a client closing) finishes its loop before
// any of the woken requests runs its own handling (a retry that would call back into it).
TEST(FutureTest, ACompleterIsNotReEnteredByTheWorkItWakes) {
    std::vector<Promise<int>> requests(3);
    bool closing = false;
    int seenWhileClosing = 0;
    std::vector<Future<int>> handlers;
    for (auto& request : requests)
        handlers.push_back([](Future<int> reply, bool* closing, int* seen) -> Future<int> {
            try {
                co_return co_await reply;
            } catch (const std::runtime_error&) {
                if (*closing) ++*seen;
                co_return -1;
            }
        }(request.future(), &closing, &seenWhileClosing));

    closing = true;
    for (auto& request : requests) request.setError(std::make_exception_ptr(std::runtime_error("closed")));
    closing = false;
    runDueResumptions();
    EXPECT_EQ(seenWhileClosing, 0);
    for (const auto& handler : handlers) EXPECT_EQ(handler.result(), -1);
}

TEST(FutureTest, ReadyFuturesDoNotSuspendAndEmptyOnesRefuseUse) {
    std::vector<std::string> trace;
    auto direct = awaitAndAdd(Future<int>::ready(4), 1, &trace, "ready");
    ASSERT_TRUE(direct.isReady()) << "awaiting a finished future goes straight on";
    EXPECT_EQ(direct.result(), 5);

    Future<int> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_THROW(empty.result(), std::logic_error);
    EXPECT_THROW(empty.onFinished([] {}), std::logic_error);

    Promise<int> pending;
    EXPECT_THROW(pending.future().result(), std::logic_error) << "not finished yet";
    pending.setValue(1);
}

TEST(FutureTest, AFailureDroppedUnobservedIsLoggedAndAnObservedOneIsNot) {
    test::CapturedLog log;
    {
        Promise<void> dropped;
        dropped.setError(std::make_exception_ptr(std::runtime_error("nobody looked")));
    }
    EXPECT_TRUE(log.contains("Unobserved failed future: nobody looked"));

    {
        Promise<void> seen;
        auto future = seen.future();
        future.onFinished([] {});
        seen.setError(std::make_exception_ptr(std::runtime_error("handled")));
        runDueResumptions();
        EXPECT_TRUE(future.hasError());
    }
    EXPECT_FALSE(log.contains("handled"));
}

}  // namespace
}  // namespace tallyhorn
