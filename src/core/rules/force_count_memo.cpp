#include "core/rules/force_count_memo.h"

namespace tallyhorn {

std::int64_t ForceCountMemo::count(const Force* force, const std::string& key,
                                   const std::function<std::int64_t()>& compute) {
    if (depth_ == 0) return compute();
    if (force != force_) {
        counts_.clear();
        force_ = force;
    }
    auto it = counts_.find(key);
    if (it != counts_.end()) return it->second;
    const std::int64_t value = compute();
    counts_.emplace(key, value);
    return value;
}

void ForceCountMemo::clear() {
    counts_.clear();
    force_ = nullptr;
}

}  // namespace tallyhorn
