// The shared worker threads: every task runs once, calls nest without waiting on each other, and
// the first failure in task order is the one thrown; a chore reaches every worker once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/util/parallel_tasks.h"

namespace tallyhorn {
namespace {

TEST(ParallelTasks, EveryTaskRunsOnceAndNestedCallsFinish) {
    // More outer tasks than threads, each running a batch of its own, several times over so that
    // helpers of earlier calls are still starting while later calls run.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(40 * 30);
        std::vector<std::function<void()>> outer;
        for (int o = 0; o < 40; ++o) {
            outer.push_back([&, o] {
                std::vector<std::function<void()>> inner;
                for (int i = 0; i < 30; ++i) inner.push_back([&, o, i] { ++runs[static_cast<std::size_t>(o * 30 + i)]; });
                runTasks(inner, 4);
            });
        }
        runTasks(outer, 64);
        for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << round << " " << k;
    }
    runTasks({}, 8);  // nothing to run
}

TEST(ParallelTasks, TheFirstFailureInTaskOrderIsThrownOnceAllHaveRun) {
    for (unsigned threads : {1u, 3u, 16u}) {
        std::atomic<int> ran{0};
        std::vector<std::function<void()>> tasks;
        for (int i = 0; i < 50; ++i) {
            tasks.push_back([&, i] {
                ++ran;
                if (i == 7 || i == 30) throw std::runtime_error("task " + std::to_string(i));
            });
        }
        try {
            runTasks(tasks, threads);
            ADD_FAILURE() << "no failure on " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "task 7") << threads;
        }
        EXPECT_EQ(ran.load(), 50) << threads;
    }
}

// A chore runs once on each worker (never on the caller) when the worker is between tasks, and
// tasks offered meanwhile still all run.
TEST(ParallelTasks, AChoreRunsOnceOnEachWorkerBetweenTasks) {
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency()) - 1;
    if (workers == 0) GTEST_SKIP() << "one core: the pool has no worker";
    std::mutex mutex;
    std::map<std::thread::id, int> choresBy;
    std::atomic<int> chores{0};
    auto chore = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++choresBy[std::this_thread::get_id()];
        ++chores;
    };
    for (int round = 1; round <= 3; ++round) {
        std::vector<std::atomic<int>> runs(200);
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < runs.size(); ++i) tasks.push_back([&runs, i] { ++runs[i]; });
        runTasks(tasks, workers + 1);  // starts the pool on the first round
        runOnEachPoolThread(chore);
        runTasks(tasks, workers + 1);
        for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 2) << round << " " << k;
        // Waits for the idle workers to get to it (a bound, not a measure: the machine may be busy).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (chores.load() < int(workers) * round && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(chores.load(), int(workers) * round);
        EXPECT_EQ(choresBy.size(), workers);
        EXPECT_EQ(choresBy.count(std::this_thread::get_id()), 0u);
        for (const auto& [thread, count] : choresBy) EXPECT_EQ(count, round);
    }
}

}  // namespace
}  // namespace tallyhorn
