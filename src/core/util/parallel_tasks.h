#pragma once

#include <functional>
#include <vector>

namespace tallyhorn {

// Runs every task on up to `threads` threads, this one among them, each task once, taken in
// order as threads come free. Once all have stopped, the first failure in task order is thrown.
void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads);

}  // namespace tallyhorn
