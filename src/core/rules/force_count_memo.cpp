/*
 * Empties the run caches, and on a full clear the tracked sums as well.
 */
#include "core/rules/force_count_memo.h"

namespace tallyhorn {

void ForceCountMemo::clearRunCaches() {
    counts_.clear();
    subtreeCounts_.clear();
    force_ = nullptr;
    ++generation_;
}

void ForceCountMemo::clear() {
    clearRunCaches();
    dropTracked();
}

}  // namespace tallyhorn
