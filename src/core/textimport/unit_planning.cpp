// Planning one pass over one imported unit. This first cut plans nothing: every unit keeps the
// datasheet's defaults, which is what the driver's rounds then converge from.
#include <chrono>

#include "core/roster/selection.h"
#include "core/textimport/unit_convergence.h"

namespace tallyhorn {

UnitPlan UnitConvergence::planActions(Selection& unit, const UnitRecipe& recipe, bool quiet) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t calls = matcherCalls_;
    struct Account {
        UnitConvergence& self;
        std::chrono::steady_clock::time_point start;
        std::int64_t calls;
        ~Account() {
            self.stats_.planningSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            self.stats_.matcherCalls += self.matcherCalls_ - calls;
            ++self.stats_.plans;
        }
    } account{*this, start, calls};
    (void)recipe;
    (void)quiet;
    UnitPlan plan;
    plan.unit = &unit;
    return plan;
}

}  // namespace tallyhorn
