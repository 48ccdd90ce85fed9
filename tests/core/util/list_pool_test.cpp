// Lists built while a pool's scope is open lie in the pool's chunks; a chunk goes back to the
// heap once its pool has moved on and the last of its lists is dropped, on whatever thread and in
// whatever order that happens.

#include "core/util/list_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/util/shared_list.h"

namespace tallyhorn {
namespace {

// Items that count themselves, so that a test sees each destroyed exactly once.
struct Tally {
    static inline std::atomic<int> live{0};
    int value;
    explicit Tally(int v) : value(v) { ++live; }
    Tally(const Tally& o) : value(o.value) {
        if (o.value < 0) throw std::runtime_error("copy of a negative value");
        ++live;
    }
    Tally(Tally&& o) noexcept : value(o.value) { ++live; }
    ~Tally() { --live; }
    bool operator==(const Tally&) const = default;
};

SharedList<Tally> tallies(int first, int count) {
    SharedList<Tally>::Builder b;
    b.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) b.emplace_back(first + i);
    return SharedList<Tally>(std::move(b));
}

std::uintptr_t addressOf(const SharedList<Tally>& list) { return reinterpret_cast<std::uintptr_t>(list.identity()); }

TEST(ListPool, ListsOfAScopeLieInReadingOrderAndOnlyThere) {
    const int liveBefore = Tally::live;
    const std::size_t held = ListPool::chunksHeld();
    {
        ListPool::Scope scope;
        const std::vector<SharedList<Tally>> lists{tallies(0, 1), tallies(1, 3), tallies(4, 2), tallies(6, 5)};
        EXPECT_EQ(ListPool::chunksHeld(), held + 1) << "a few small lists share one chunk";
        for (std::size_t i = 1; i < lists.size(); ++i)
            EXPECT_GT(addressOf(lists[i]), addressOf(lists[i - 1])) << "list " << i << " lies after the one before";
        EXPECT_LT(addressOf(lists.back()) - addressOf(lists.front()), std::uintptr_t{1024})
            << "one after the next, not scattered";

        // A list too large for a chunk comes from the heap and holds no chunk.
        const SharedList<Tally> large = tallies(0, static_cast<int>(ListPool::kLargestBlock / sizeof(Tally)) + 1);
        EXPECT_EQ(ListPool::chunksHeld(), held + 1);
        EXPECT_EQ(large.back().value, static_cast<int>(ListPool::kLargestBlock / sizeof(Tally)));
        // Items aligned past the pool's blocks keep their alignment (the lists above end off it).
        struct alignas(2 * ListPool::kAlign) Wide {
            std::int64_t v;
            bool operator==(const Wide&) const = default;
        };
        const SharedList<Wide> wide({Wide{1}, Wide{2}, Wide{3}});
        for (const Wide& w : wide) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&w) % alignof(Wide), 0u);
        EXPECT_EQ(wide[2].v, 3);
        // Empty lists hold no chunk either: they all share one block that is never freed.
        EXPECT_EQ(SharedList<Tally>(std::vector<Tally>{}).identity(), SharedList<Tally>::empty_list().identity());
    }
    EXPECT_EQ(ListPool::chunksHeld(), held);
    EXPECT_EQ(Tally::live, liveBefore);

    // Without a scope no list comes from a pool.
    const SharedList<Tally> plain = tallies(0, 4);
    EXPECT_EQ(ListPool::chunksHeld(), held);
    EXPECT_EQ(ListPool::current(), nullptr);
}

// A chunk is given back exactly when both its pool has left it and its last list is dropped,
// whichever comes last: lists dropped while the scope is open, after it closed, one kept long
// after the rest, and lists spread over many chunks dropped in any order.
TEST(ListPool, AChunkGoesBackWhenItsPoolHasLeftItAndItsLastListIsDropped) {
    enum class Drop { InScope, AfterScope, AllButOneThenThatOne, BackToFront };
    struct Case {
        const char* what;
        int lists;
        int itemsEach;
        Drop drop;
    };
    const std::vector<Case> cases{
        {"dropped while the scope is open", 20, 3, Drop::InScope},
        {"dropped after the scope closed", 20, 3, Drop::AfterScope},
        {"one kept after the rest", 20, 3, Drop::AllButOneThenThatOne},
        {"over many chunks, last first", 3000, 40, Drop::BackToFront},
        {"over many chunks, one kept", 3000, 40, Drop::AllButOneThenThatOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int liveBefore = Tally::live;
        const std::size_t held = ListPool::chunksHeld();
        std::vector<SharedList<Tally>> lists;
        {
            ListPool::Scope scope;
            for (int i = 0; i < c.lists; ++i) lists.push_back(tallies(i * c.itemsEach, c.itemsEach));
            ASSERT_GT(ListPool::chunksHeld(), held);
            if (c.drop == Drop::InScope) {
                lists.clear();
                EXPECT_GT(ListPool::chunksHeld(), held) << "the chunk in use stays while the pool uses it";
            }
        }
        const std::size_t chunks = ListPool::chunksHeld() - held;
        if (c.drop == Drop::AfterScope) lists.clear();
        if (c.drop == Drop::BackToFront)
            while (!lists.empty()) lists.pop_back();
        if (c.drop == Drop::AllButOneThenThatOne) {
            const std::size_t kept = lists.size() / 2;
            SharedList<Tally> one = lists[kept];
            lists.clear();
            EXPECT_EQ(ListPool::chunksHeld(), held + 1) << "a kept list holds its own chunk and no other of " << chunks;
            ASSERT_EQ(one.size(), static_cast<std::size_t>(c.itemsEach));
            for (int i = 0; i < c.itemsEach; ++i)
                EXPECT_EQ(one[static_cast<std::size_t>(i)].value, static_cast<int>(kept) * c.itemsEach + i);
        }
        EXPECT_EQ(ListPool::chunksHeld(), held);
        EXPECT_EQ(Tally::live, liveBefore);
    }
}

// A reader inside another reader's scope adds its lists to the outer pool, which keeps its chunk
// when the inner scope closes.
TEST(ListPool, AScopeInsideAnotherUsesTheOuterPool) {
    const std::size_t held = ListPool::chunksHeld();
    {
        ListPool::Scope outer;
        ListPool* pool = ListPool::current();
        ASSERT_NE(pool, nullptr);
        const SharedList<Tally> first = tallies(0, 2);
        std::optional<SharedList<Tally>> inner;
        {
            ListPool::Scope nested;
            EXPECT_EQ(ListPool::current(), pool);
            inner = tallies(2, 2);
        }
        EXPECT_EQ(ListPool::current(), pool);
        const SharedList<Tally> last = tallies(4, 2);
        EXPECT_EQ(ListPool::chunksHeld(), held + 1);
        EXPECT_GT(addressOf(*inner), addressOf(first));
        EXPECT_GT(addressOf(last), addressOf(*inner));
    }
    EXPECT_EQ(ListPool::current(), nullptr);
    EXPECT_EQ(ListPool::chunksHeld(), held);
}

// A build that fails part-way, or a builder dropped unused, inside a scope leaves nothing held
// once the scope closes; so does an exception that leaves the scope itself.
TEST(ListPool, AReadThatThrowsLeavesNothingHeld) {
    const int liveBefore = Tally::live;
    const std::size_t held = ListPool::chunksHeld();
    {
        ListPool::Scope scope;
        const Tally a(1), b(2), bad(-1), d(4);
        EXPECT_THROW(SharedList<Tally>({a, b, bad, d}), std::runtime_error);
        {
            SharedList<Tally>::Builder dropped;
            for (int i = 0; i < 40; ++i) dropped.emplace_back(i);  // grown several times
        }
    }
    EXPECT_EQ(ListPool::chunksHeld(), held);
    EXPECT_EQ(Tally::live, liveBefore);

    try {
        ListPool::Scope scope;
        const SharedList<Tally> built = tallies(0, 3);
        SharedList<Tally>::Builder partial;
        partial.emplace_back(7);
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ListPool::current(), nullptr);
    EXPECT_EQ(ListPool::chunksHeld(), held);
    EXPECT_EQ(Tally::live, liveBefore);
}

// Lists read on one thread are dropped on others (game data is let go in the background), some
// while the reading thread's pool still hands out blocks from the same chunk: each chunk goes
// back once, after its last list, and every item is destroyed once.
TEST(ListPool, ListsDroppedOnOtherThreadsWhileThePoolReadsOnGiveEveryChunkBackOnce) {
    constexpr int kDroppers = 4;
    constexpr int kLists = 6000;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        const int liveBefore = Tally::live;
        const std::size_t held = ListPool::chunksHeld();
        std::atomic<long> sum{0};
        std::vector<std::thread> droppers;
        // Each dropper takes its share as the reader publishes it, in batches, and drops it.
        std::vector<std::vector<std::vector<SharedList<Tally>>>> batches(kDroppers);
        constexpr int kBatches = 10;
        for (auto& b : batches) b.resize(kBatches);
        std::atomic<int> published{0};
        for (int t = 0; t < kDroppers; ++t)
            droppers.emplace_back([&, t] {
                for (int k = 0; k < kBatches; ++k) {
                    while (published.load(std::memory_order_acquire) <= k) std::this_thread::yield();
                    auto mine = std::move(batches[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
                    long s = 0;
                    for (const auto& list : mine) s += list.back().value;
                    sum += s;
                    // Dropped here, on this thread.
                }
            });
        std::vector<SharedList<Tally>> keptByReader;
        {
            ListPool::Scope scope;
            for (int k = 0; k < kBatches; ++k) {
                for (int i = 0; i < kLists / kBatches; ++i) {
                    const int n = k * (kLists / kBatches) + i;
                    auto list = tallies(n, 1 + n % 5);
                    if (n % 7 == 0) keptByReader.push_back(list);  // a second holder on this thread
                    batches[static_cast<std::size_t>(n % kDroppers)][static_cast<std::size_t>(k)].push_back(std::move(list));
                }
                published.store(k + 1, std::memory_order_release);
            }
        }
        for (auto& th : droppers) th.join();
        keptByReader.clear();
        long expected = 0;
        for (int n = 0; n < kLists; ++n) expected += n + n % 5;
        EXPECT_EQ(sum.load(), expected);
        EXPECT_EQ(ListPool::chunksHeld(), held);
        EXPECT_EQ(Tally::live, liveBefore);
    }
}

}  // namespace
}  // namespace tallyhorn
