#include "core/util/shared_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tallyhorn {
namespace {

TEST(SharedList, AbsentReadsAsEmptyButStaysApartFromEmpty) {
    SharedList<std::string> absent;
    EXPECT_TRUE(absent.isAbsent());
    EXPECT_FALSE(absent.isPresent());
    EXPECT_TRUE(absent.empty());
    EXPECT_EQ(absent.size(), 0u);
    EXPECT_EQ(absent.begin(), absent.end());
    EXPECT_TRUE(absent.items().empty());
    EXPECT_TRUE(absent.toVector().empty());
    EXPECT_EQ(absent.identity(), nullptr);

    auto empty = SharedList<std::string>::empty_list();
    EXPECT_TRUE(empty.isPresent());
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_TRUE(empty.items().empty());
    EXPECT_NE(empty.identity(), nullptr);
    SharedList<std::string> fromEmptyVector{std::vector<std::string>{}};
    EXPECT_TRUE(fromEmptyVector.isPresent());
    // Every empty list is the one shared block, however it was made.
    EXPECT_EQ(fromEmptyVector.identity(), empty.identity());
    EXPECT_EQ(SharedList<std::string>(std::initializer_list<std::string>{}).identity(), empty.identity());

    // Record equality must see the difference: an absent list is not an empty one.
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == SharedList<std::string>::absent());
    EXPECT_TRUE(empty == fromEmptyVector);
}

// Game data keeps its lists for as long as it is loaded; one built by appends must not keep the
// room it grew into (up to as much again).
TEST(SharedList, AListBuiltByAppendsKeepsNoRoomToGrow) {
    for (std::size_t count : {3u, 100u, 1025u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(std::to_string(i));
        ASSERT_GT(items.capacity(), count) << "the appends left room";
        const SharedList<std::string> shared(std::move(items));
        ASSERT_EQ(shared.size(), count);
        EXPECT_EQ(shared.capacity(), count);
        EXPECT_EQ(shared.back(), std::to_string(count - 1));
    }
}

TEST(SharedList, CopiesShareOneListAndEqualityIsByContent) {
    SharedList<std::string> a({"x", "y", "z"});
    SharedList<std::string> copy = a;
    EXPECT_EQ(copy.identity(), a.identity());
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0], "x");
    EXPECT_EQ(copy.front(), "x");
    EXPECT_EQ(copy.back(), "z");
    EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.end()), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(copy.items().data(), a.items().data()) << "a copy reads the same items, not copies of them";
    EXPECT_EQ(copy.toVector(), (std::vector<std::string>{"x", "y", "z"}));

    SharedList<std::string> same({"x", "y", "z"});
    EXPECT_NE(same.identity(), a.identity());
    EXPECT_TRUE(same == a);
    EXPECT_FALSE(SharedList<std::string>({"x", "y"}) == a);
    EXPECT_FALSE(SharedList<std::string>({"x", "y", "w"}) == a);

    // Replacing a holder's list leaves other holders of the old one alone.
    copy = SharedList<std::string>({"new"});
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(copy.size(), 1u);

    // A moved-from holder is absent; the list it held lives on in the new holder.
    const void* was = a.identity();
    SharedList<std::string> moved = std::move(a);
    EXPECT_TRUE(a.isAbsent());  // NOLINT(bugprone-use-after-move): the state after a move is the point
    EXPECT_EQ(moved.identity(), was);
    EXPECT_EQ(moved.back(), "z");
    const SharedList<std::string>& alias = moved;
    moved = alias;  // assigning a holder its own list keeps it
    EXPECT_EQ(moved.identity(), was);
    EXPECT_EQ(moved.back(), "z");
}

// An item that counts how often each value is made and unmade, so that a list that frees its
// items twice, early or never shows it.
struct Counted {
    static constexpr int kValues = 64;
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> copies{0};
    static inline std::atomic<int> destroyed[kValues];
    static inline std::vector<int>* destroyOrder = nullptr;
    static void reset() {
        live = 0;
        copies = 0;
        for (auto& d : destroyed) d = 0;
    }

    int value = -1;  // -1: moved from, counts for nothing
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) {
        ++live;
        ++copies;
    }
    Counted(Counted&& o) noexcept : value(o.value) {
        o.value = -1;
        ++live;
    }
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        --live;
        if (value >= 0) {
            ++destroyed[value];
            if (destroyOrder) destroyOrder->push_back(value);
        }
    }
    bool operator==(const Counted& o) const { return value == o.value; }
};

std::vector<Counted> counted(int n) {
    std::vector<Counted> items;
    for (int i = 0; i < n; ++i) items.emplace_back(i);
    return items;
}

TEST(SharedList, ItemsAreMovedInOnceAndDestroyedOnceInOrderByTheLastHolder) {
    Counted::reset();
    std::vector<int> order;
    {
        SharedList<Counted> list(counted(5));
        EXPECT_EQ(Counted::copies, 0) << "building from a vector moves its items";
        EXPECT_EQ(Counted::live, 5) << "the vector's moved-from items are gone, the list's remain";
        for (int i = 0; i < 5; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].value, i);
        {
            SharedList<Counted> a = list;
            SharedList<Counted> b = a;
            SharedList<Counted> c;
            c = b;
            EXPECT_EQ(Counted::copies, 0) << "copying a holder copies no item";
        }
        EXPECT_EQ(Counted::live, 5) << "dropping some holders frees nothing";
        for (const auto& d : Counted::destroyed) EXPECT_EQ(d, 0);
        Counted::destroyOrder = &order;
    }
    Counted::destroyOrder = nullptr;
    EXPECT_EQ(Counted::live, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Counted::destroyed[i], 1) << "item " << i;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    // An initializer list is copied in, each item once (the language makes the list's own
    // copies first): no vector in between.
    Counted::reset();
    {
        const Counted one(1), two(2);
        SharedList<Counted> list({one, two});
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(Counted::copies, 4);
        EXPECT_EQ(Counted::live, 4);
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::destroyed[1], 3);
    EXPECT_EQ(Counted::destroyed[2], 3);
}

// A list gathered in its builder takes the builder's block as it is: the items it read in place
// are the list's, not moved copies of them, and the list holds no room beyond them.
TEST(SharedList, ABuilderHandsItsBlockToTheListWithoutMovingTheItems) {
    Counted::reset();
    {
        SharedList<Counted>::Builder b;
        EXPECT_TRUE(b.empty());
        b.reserve(3);
        for (int i = 0; i < 3; ++i) b.emplace_back(i);
        const Counted* first = &b[0];
        const SharedList<Counted> list(std::move(b));
        EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): the builder is left empty
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(&list[0], first) << "the list reads the items where the builder made them";
        EXPECT_EQ(list.capacity(), 3u);
        EXPECT_EQ(Counted::live, 3) << "no copy or moved-from item is left";
        EXPECT_EQ(Counted::copies, 0);
    }
    EXPECT_EQ(Counted::live, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Counted::destroyed[i], 1) << "item " << i;

    // Appends past the room reserved grow the block; the list still keeps no room to grow.
    for (int count : {1, 5, 17}) {
        SCOPED_TRACE(count);
        Counted::reset();
        {
            SharedList<Counted>::Builder b;
            for (int i = 0; i < count; ++i) b.push_back(Counted(i));
            const SharedList<Counted> list(std::move(b));
            ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(list.capacity(), list.size());
            for (int i = 0; i < count; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].value, i);
            EXPECT_EQ(Counted::live, count);
        }
        EXPECT_EQ(Counted::live, 0);
        for (int i = 0; i < count; ++i) EXPECT_EQ(Counted::destroyed[i], 1) << "item " << i;
    }

    // A builder with nothing in it gives the shared empty list, however much room it reserved;
    // one dropped unused frees what it made.
    SharedList<Counted>::Builder none;
    none.reserve(8);
    EXPECT_EQ(SharedList<Counted>(std::move(none)).identity(), SharedList<Counted>::empty_list().identity());
    Counted::reset();
    {
        SharedList<Counted>::Builder dropped;
        dropped.emplace_back(4);
        dropped.emplace_back(5);
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::destroyed[4], 1);
    EXPECT_EQ(Counted::destroyed[5], 1);
}

// An item whose copy fails for one value: a list whose build fails part-way must free what it
// made and leak nothing.
struct FailingCopy {
    static inline int live = 0;
    int value;
    explicit FailingCopy(int v) : value(v) { ++live; }
    FailingCopy(const FailingCopy& o) : value(o.value) {
        if (o.value == 3) throw std::runtime_error("copy of 3");
        ++live;
    }
    ~FailingCopy() { --live; }
    bool operator==(const FailingCopy&) const = default;
};

TEST(SharedList, ABuildThatThrowsPartWayFreesWhatItMade) {
    {
        const FailingCopy a(1), b(2), c(3), d(4);
        ASSERT_EQ(FailingCopy::live, 4);
        EXPECT_THROW(SharedList<FailingCopy>({a, b, c, d}), std::runtime_error);
        EXPECT_EQ(FailingCopy::live, 4) << "the two items copied before the failure are destroyed";
    }
    EXPECT_EQ(FailingCopy::live, 0);
}

// Items of any alignment and move-only items: the block lays them out as a vector would.
TEST(SharedList, HoldsOverAlignedAndMoveOnlyItems) {
    struct alignas(64) Wide {
        std::int64_t v;
        bool operator==(const Wide&) const = default;
    };
    const SharedList<Wide> wide({Wide{1}, Wide{2}, Wide{3}});
    ASSERT_EQ(wide.size(), 3u);
    for (const Wide& w : wide) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&w) % 64, 0u);
    EXPECT_EQ(wide[2].v, 3);
    EXPECT_TRUE(wide == SharedList<Wide>({Wide{1}, Wide{2}, Wide{3}}));

    const auto tiny = SharedList<char>({'a', 'b', 'c'});
    EXPECT_EQ(std::string(tiny.begin(), tiny.end()), "abc");

    std::vector<std::unique_ptr<int>> owned;
    owned.push_back(std::make_unique<int>(7));
    owned.push_back(std::make_unique<int>(8));
    const int* first = owned[0].get();
    const SharedList<std::unique_ptr<int>> list(std::move(owned));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().get(), first) << "the items themselves are moved in";
    EXPECT_EQ(*list.back(), 8);
}

// Lists are read on worker threads and the last holder may drop its copy on any of them (game
// data is freed in the background): the count must hold under copies and drops at once.
TEST(SharedList, CopiesAndDropsOnSeveralThreadsFreeTheItemsOnceAfterTheLastHolder) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        Counted::reset();
        std::vector<SharedList<Counted>> holders(kThreads, SharedList<Counted>(counted(8)));
        const SharedList<Counted> empty = SharedList<Counted>::empty_list();
        std::atomic<bool> go{false};
        std::atomic<long> seen{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                SharedList<Counted> mine = std::move(holders[static_cast<std::size_t>(t)]);
                while (!go.load()) std::this_thread::yield();
                long sum = 0;
                for (int r = 0; r < kRounds; ++r) {
                    SharedList<Counted> copy = mine;
                    SharedList<Counted> again(copy);
                    SharedList<Counted> none = empty;
                    sum += again.back().value + static_cast<long>(none.size());
                    copy = again;
                }
                seen += sum;
                // The last of these drops, on whichever thread it is, frees the items.
            });
        go = true;
        for (auto& th : threads) th.join();
        EXPECT_EQ(seen.load(), static_cast<long>(kThreads) * kRounds * 7);
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(Counted::copies, 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Counted::destroyed[i], 1) << "item " << i;
    }
}

}  // namespace
}  // namespace tallyhorn
