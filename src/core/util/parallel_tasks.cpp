#include "core/util/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tallyhorn {
namespace {

// Threads kept for the process's lifetime: a load runs several short parallel steps, and
// starting threads for each took a large share of them. Helpers are only offered to the pool;
// the calling thread works through its own tasks as well, so a call never waits for a helper
// that has not started, and calls made from inside a task (a file read side by side that reads
// its own lists side by side) cannot deadlock.
class Pool {
public:
    static Pool& instance() {
        // Never destroyed: workers may still be waking when the process exits.
        static Pool* pool = started_ = new Pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
        return *pool;
    }
    // The pool once a call has started it, else null.
    static Pool* ifStarted() { return started_.load(); }

    void offer(std::function<void()> job, unsigned copies) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (unsigned i = 0; i < copies; ++i) jobs_.push_back(job);
        }
        if (copies == 1) wake_.notify_one();
        else wake_.notify_all();
    }

    unsigned size() const { return static_cast<unsigned>(workers_.size()); }

    void offerChore(std::function<void()> chore) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chore_ = std::make_shared<const std::function<void()>>(std::move(chore));
            ++choreGeneration_;
        }
        wake_.notify_all();
    }

private:
    explicit Pool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        for (auto& w : workers_) w.detach();
    }

    void work() {
        std::uint64_t choreSeen = 0;
        for (;;) {
            std::function<void()> job;
            std::shared_ptr<const std::function<void()>> chore;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return !jobs_.empty() || choreSeen != choreGeneration_; });
                if (!jobs_.empty()) {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                } else {
                    choreSeen = choreGeneration_;
                    chore = chore_;
                }
            }
            if (job) job();
            else if (chore) (*chore)();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    // The latest chore for every worker, and how many have been offered.
    std::shared_ptr<const std::function<void()>> chore_;
    std::uint64_t choreGeneration_ = 0;
    std::vector<std::thread> workers_;
    static inline std::atomic<Pool*> started_{nullptr};
};

// One call's tasks, shared with the helpers, which may start after the call has returned.
struct Batch {
    const std::vector<std::function<void()>>* tasks = nullptr;
    std::vector<std::exception_ptr> errors;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // under mutex
    std::mutex mutex;
    std::condition_variable finished;

    // Runs tasks until none is left to take.
    void work() {
        std::size_t ran = 0;
        for (std::size_t k = next++; k < errors.size(); k = next++) {
            try {
                (*tasks)[k]();
            } catch (...) {
                errors[k] = std::current_exception();
            }
            ++ran;
        }
        if (ran == 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        done += ran;
        if (done == errors.size()) finished.notify_all();
    }
};

}  // namespace

void runOnEachPoolThread(std::function<void()> chore) {
    if (Pool* pool = Pool::ifStarted()) pool->offerChore(std::move(chore));
}

void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads) {
    if (tasks.empty()) return;
    auto batch = std::make_shared<Batch>();
    batch->tasks = &tasks;
    batch->errors.resize(tasks.size());
    Pool& pool = Pool::instance();
    const auto helpers = static_cast<unsigned>(
        std::min<std::size_t>({static_cast<std::size_t>(std::max(1u, threads)) - 1, tasks.size() - 1, pool.size()}));
    // A helper that starts once every task is taken returns without touching `tasks`.
    if (helpers > 0) pool.offer([batch] { batch->work(); }, helpers);
    batch->work();
    {
        std::unique_lock<std::mutex> lock(batch->mutex);
        batch->finished.wait(lock, [&] { return batch->done == tasks.size(); });
    }
    for (const auto& e : batch->errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace tallyhorn
