// Work handed to a worker thread: its result comes back on the event loop, and the application's
// end waits for a worker still running.
#include "app/util/worker_thread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

template <class T>
bool pumpUntilReady(const Future<T>& future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isReady();
}

TEST(WorkerThreadTest, TheResultOrTheFailureComesBackOnTheEventLoop) {
    const std::thread::id loop = std::this_thread::get_id();
    Future<bool> offTheLoop = onWorkerThread<bool>([loop] { return std::this_thread::get_id() != loop; });
    Future<int> failing = onWorkerThread<int>([]() -> int { throw std::runtime_error("no"); });
    ASSERT_TRUE(pumpUntilReady(offTheLoop));
    EXPECT_TRUE(offTheLoop.result());
    ASSERT_TRUE(pumpUntilReady(failing));
    EXPECT_THROW(failing.result(), std::runtime_error);
}

// A worker that ended after its application would post to the freed application object, or run
// on into the static destructors of a process that is ending.
TEST(WorkerThreadDeathTest, TheApplicationsEndWaitsForItsRunningWorkers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto finished = std::make_shared<std::atomic<bool>>(false);
            Future<int> running = onWorkerThread<int>([finished] {
                std::this_thread::sleep_for(200ms);
                finished->store(true);
                return 1;
            });
            delete QCoreApplication::instance();
            std::_Exit(finished->load() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallyhorn
