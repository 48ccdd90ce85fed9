#pragma once

#include "app/util/future.h"

#include <utility>

namespace tallyhorn {

// A tracer of the steps of long operations. The program never turns it on, so a traced step is
// just the step: nothing is measured, stored or reported.
class PerfTrace {
public:
    bool enabled = false;

    // Runs the step and hands back its future unchanged (failure included).
    template <class Step>
    auto spanAsync(Step&& step) -> decltype(std::forward<Step>(step)()) {
        return std::forward<Step>(step)();
    }
};

}  // namespace tallyhorn
