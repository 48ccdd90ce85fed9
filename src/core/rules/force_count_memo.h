#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>

namespace tallyhorn {

struct Force;

// The rules engine's per-force cache of selection counts. It is active only inside the outermost
// run(): passes that ask the same count for many entries of one force (hidden-selection pruning,
// validation, the editor's lists) compute it once. Nothing survives the outermost run.
class ForceCountMemo {
public:
    // Runs the body with the cache active and returns its result; runs nest, and only the end of
    // the outermost one (also by an exception) empties the cache.
    template <typename Body>
    decltype(auto) run(Body&& body) {
        ++depth_;
        struct Leave {
            ForceCountMemo& memo;
            ~Leave() {
                if (--memo.depth_ == 0) memo.clear();
            }
        } leave{*this};
        return body();
    }

    // The count under the key within the force, computed only when not cached. Outside any run
    // nothing is cached; a count for another force drops every cached count first.
    template <typename Compute>
    std::int64_t count(const Force* force, const std::string& key, Compute&& compute) {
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

    // As run(), for a pass that changes nothing in the roster tree (validation): counts inside
    // one selection's tree are held as well while it runs.
    template <typename Body>
    decltype(auto) runReadOnly(Body&& body) {
        struct Hold {
            ForceCountMemo& memo;
            bool was;
            ~Hold() {
                memo.holdSubtrees_ = was;
                if (!was) memo.subtreeCounts_.clear();
            }
        } hold{*this, holdSubtrees_};
        holdSubtrees_ = true;
        return run(std::forward<Body>(body));
    }

    // The count of `childId` inside the tree of the selection at `selection` (whose entry path is
    // `entryPath`: a probe made on the stack for one entry and then another is told apart) under
    // the counting flags, computed only when not held (outside runReadOnly() nothing is held).
    template <typename Compute>
    std::int64_t subtreeCount(const void* selection, std::string_view entryPath, std::string_view childId,
                              unsigned flags, Compute&& compute) const {
        if (!holdSubtrees_) return compute();
        std::string key(reinterpret_cast<const char*>(&selection), sizeof selection);
        key += static_cast<char>(flags);
        key += childId;
        key += '|';
        key += entryPath;
        auto it = subtreeCounts_.find(key);
        if (it != subtreeCounts_.end()) return it->second;
        const std::int64_t value = compute();
        subtreeCounts_.emplace(std::move(key), value);
        return value;
    }

    // Drops every cached count (a selection was removed).
    void clear();

    int depth() const { return depth_; }
    std::size_t cachedCount() const { return counts_.size(); }

private:
    int depth_ = 0;
    const Force* force_ = nullptr;
    std::unordered_map<std::string, std::int64_t> counts_;
    bool holdSubtrees_ = false;
    // A cache that const counting fills while the hold lasts.
    mutable std::unordered_map<std::string, std::int64_t> subtreeCounts_;
};

}  // namespace tallyhorn
