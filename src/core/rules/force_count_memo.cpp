#include "core/rules/force_count_memo.h"

namespace tallyhorn {

void ForceCountMemo::clear() {
    counts_.clear();
    subtreeCounts_.clear();
    force_ = nullptr;
}

}  // namespace tallyhorn
