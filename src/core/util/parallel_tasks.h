#pragma once

#include <functional>
#include <vector>

namespace tallyhorn {

// Runs every task on up to `threads` threads, this one among them, each task once, taken in
// order as threads come free. Once all have stopped, the first failure in task order is thrown.
void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads);

// Has each of the pool's threads run `chore` once, when it is next between tasks; returns
// without waiting. A chore not yet run by a thread is replaced by a later one. For per-thread
// upkeep such as handing back the memory that thread's allocator heap holds.
void runOnEachPoolThread(std::function<void()> chore);

}  // namespace tallyhorn
