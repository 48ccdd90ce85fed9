#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

struct Force;
struct Selection;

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
                if (--memo.depth_ == 0) memo.clearRunCaches();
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
                if (!was) {
                    memo.subtreeCounts_.clear();
                    ++memo.generation_;
                }
            }
        } hold{*this, holdSubtrees_};
        if (!holdSubtrees_) ++generation_;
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
    // A selection inside the tree of the top-level selection `top` was removed: the counts of
    // this run go, the tracked sums only when `top` is not the active selection.
    void removedUnder(const Selection* top) {
        clearRunCaches();
        if (top != active_) dropTracked();
    }

    // ---- Force sums kept up to date while a text import builds one unit at a time ----------
    // While tracking, the sum of a count over a force's top-level selections is held per
    // selection: each is counted once, except the active one (the unit being built, as the
    // import says) and the last one, which are counted afresh at every ask; a selection that
    // stops being active is counted once more then. So each added unit costs the same whatever
    // the force's size. Whoever changes a selection other than the active one makes it active
    // first, or calls clear().
    void beginTracking() { ++tracking_; }
    void endTracking() {
        if (tracking_ > 0 && --tracking_ == 0) dropTracked();
    }
    bool tracking() const { return tracking_ > 0; }

    // The selection now being changed; `items` are the force's top-level selections.
    template <typename List>
    void setActive(const Force* force, const List& items, const Selection* active) {
        if (!tracking() || (active == active_ && force == trackedForce_)) return;
        if (force != trackedForce_ || !snapshotMatches(items)) {
            dropTracked();
            trackedForce_ = force;
        }
        if (activeIndex_ < snapshot_.size() && snapshot_[activeIndex_] == active_)
            for (auto& [key, t] : tracked_)
                if (activeIndex_ < t.per.size()) {
                    const double c = t.countOne(*active_);
                    t.settled += c - t.per[activeIndex_];
                    t.per[activeIndex_] = c;
                }
        active_ = active;
        activeIndex_ = kNone;
        // From the end: the unit being built is most often the last one (a selection stands
        // once in the snapshot).
        for (std::size_t i = snapshot_.size(); i-- > 0;)
            if (snapshot_[i] == active) {
                activeIndex_ = i;
                break;
            }
        if (activeIndex_ != kNone)
            for (auto& [key, t] : tracked_)
                if (activeIndex_ < t.per.size()) {
                    t.settled -= t.per[activeIndex_];
                    t.per[activeIndex_] = 0;
                }
    }

    // The sum of `countOne` over the force's top-level selections under the key; only while
    // tracking (callers ask tracking() first). Counts and cost sums alike: doubles hold whole
    // counts and the halves of costs exactly.
    template <typename List, typename CountOne>
    double trackedSum(const Force* force, const List& items, const std::string& key, CountOne&& countOne) {
        if (force != trackedForce_ || !cheapSnapshotCheck(items)) {
            dropTracked();
            trackedForce_ = force;
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].get() == active_) activeIndex_ = i;
        }
        auto [it, added] = tracked_.try_emplace(key);
        Tracked& t = it->second;
        if (added) t.countOne = countOne;
        // Every selection but the last is settled (or is the active one, held at 0).
        const std::size_t settle = items.empty() ? 0 : items.size() - 1;
        for (std::size_t i = t.per.size(); i < settle; ++i) {
            const Selection* s = items[i].get();
            if (i < snapshot_.size()) {
                if (snapshot_[i] != s) return rebuildAndSum(force, items, key, countOne);
            } else {
                snapshot_.push_back(s);
            }
            const double c = s == active_ ? 0 : static_cast<double>(countOne(*s));
            if (s == active_) activeIndex_ = i;
            t.per.push_back(c);
            t.settled += c;
        }
        double total = t.settled;
        if (!items.empty()) total += static_cast<double>(countOne(*items.back()));
        if (activeIndex_ != kNone && activeIndex_ < t.per.size()) total += static_cast<double>(countOne(*active_));
        return total;
    }

    // Whether a read-only pass is running: answers that read only the roster may be held
    // until `generation()` moves on (the hold ended or its counts were dropped).
    bool holding() const { return holdSubtrees_; }
    std::uint64_t generation() const { return generation_; }

    int depth() const { return depth_; }
    std::size_t cachedCount() const { return counts_.size(); }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Tracked {
        double settled = 0;
        std::vector<double> per;  // by index into the force's selections; the active one 0
        std::function<double(const Selection&)> countOne;
    };
    void clearRunCaches();
    void dropTracked() {
        tracked_.clear();
        snapshot_.clear();
        trackedForce_ = nullptr;
        activeIndex_ = kNone;
    }
    template <typename List>
    bool snapshotMatches(const List& items) const {
        if (items.size() < snapshot_.size()) return false;
        for (std::size_t i = 0; i < snapshot_.size(); ++i)
            if (items[i].get() != snapshot_[i]) return false;
        return true;
    }
    // In constant time: the list still ends its settled part where it did, with a selection
    // after it (a list cut back to its settled part would count its last one twice), and the
    // active selection is where it was.
    template <typename List>
    bool cheapSnapshotCheck(const List& items) const {
        if (items.size() < snapshot_.size() || (!snapshot_.empty() && items.size() == snapshot_.size())) return false;
        if (!snapshot_.empty() && items[snapshot_.size() - 1].get() != snapshot_.back()) return false;
        if (activeIndex_ != kNone && (activeIndex_ >= items.size() || items[activeIndex_].get() != active_)) return false;
        return true;
    }
    template <typename List, typename CountOne>
    double rebuildAndSum(const Force* force, const List& items, const std::string& key, CountOne&& countOne) {
        dropTracked();
        trackedForce_ = force;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == active_) activeIndex_ = i;
        return trackedSum(force, items, key, std::forward<CountOne>(countOne));
    }

    int tracking_ = 0;
    const Force* trackedForce_ = nullptr;
    const Selection* active_ = nullptr;
    std::size_t activeIndex_ = kNone;
    std::vector<const Selection*> snapshot_;  // the settled selections in force order
    std::unordered_map<std::string, Tracked> tracked_;

    int depth_ = 0;
    const Force* force_ = nullptr;
    std::unordered_map<std::string, std::int64_t> counts_;
    bool holdSubtrees_ = false;
    std::uint64_t generation_ = 0;
    // A cache that const counting fills while the hold lasts.
    mutable std::unordered_map<std::string, std::int64_t> subtreeCounts_;
};

}  // namespace tallyhorn
