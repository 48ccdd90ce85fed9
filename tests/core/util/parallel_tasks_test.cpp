// The shared worker threads: every task runs once, calls nest without waiting on each other, and
// the first failure in task order is the one thrown.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace tallyhorn
