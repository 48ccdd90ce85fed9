#include "core/util/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace tallyhorn {

void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads) {
    std::vector<std::exception_ptr> errors(tasks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < tasks.size(); k = next++) {
            try {
                tasks[k]();
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < helpers; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace tallyhorn
