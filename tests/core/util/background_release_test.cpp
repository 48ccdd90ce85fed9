// The background release frees a last reference on its worker and leaves shared objects alone.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/util/background_release.h"
#include "core/util/shared_list.h"

namespace tallyhorn::test {
namespace {

// Records the thread its destructor ran on.
struct Marker {
    explicit Marker(std::atomic<std::thread::id>* f) : freedOn(f) {}
    std::atomic<std::thread::id>* freedOn;
    ~Marker() { freedOn->store(std::this_thread::get_id()); }
};

TEST(BackgroundRelease, ALastReferenceIsFreedOnTheWorkerAndASharedOneStaysWithItsHolders) {
    std::atomic<std::thread::id> lastFreedOn{}, sharedFreedOn{};
    BackgroundRelease release;

    auto last = std::make_shared<const Marker>(&lastFreedOn);
    std::weak_ptr<const Marker> watch = last;
    EXPECT_TRUE(release.release(std::move(last)));
    release.waitIdle();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(lastFreedOn.load(), std::thread::id{});
    EXPECT_NE(lastFreedOn.load(), std::this_thread::get_id());

    auto shared = std::make_shared<const Marker>(&sharedFreedOn);
    auto holder = shared;
    EXPECT_FALSE(release.release(std::move(shared))) << "another holder keeps it";
    release.waitIdle();
    EXPECT_EQ(holder.use_count(), 1);
    holder.reset();
    EXPECT_EQ(sharedFreedOn.load(), std::this_thread::get_id()) << "its last holder frees it where it is";

    EXPECT_FALSE(release.release(nullptr));
    EXPECT_EQ(release.handedOver(), 1u);
}

// A model whose lists are shared with a copy that the caller keeps using while the worker frees
// the handed-over one (a reload while the previous model is being freed): only the counts of
// the shared lists are touched from both sides.
TEST(BackgroundRelease, AReloadWhileAModelIsBeingFreedKeepsTheListsItShares) {
    struct Model {
        SharedList<std::string> names;
        std::vector<SharedList<int>> lists;
    };
    BackgroundRelease release;
    std::vector<std::weak_ptr<const Model>> handedOver;
    std::shared_ptr<const Model> current;
    for (int load = 0; load < 20; ++load) {
        auto next = std::make_shared<Model>();
        // Half of each new model is taken over from the previous one, as a copy shares lists.
        for (int i = 0; i < 200; ++i)
            next->lists.push_back(current && i % 2 ? current->lists[i] : SharedList<int>(std::vector<int>(50, load)));
        next->names = current ? current->names : SharedList<std::string>({"a", "b"});
        auto previous = std::exchange(current, std::shared_ptr<const Model>(std::move(next)));
        if (previous) {
            handedOver.push_back(previous);
            EXPECT_TRUE(release.release(std::move(previous)));
        }
        std::int64_t sum = 0;
        for (const auto& l : current->lists) sum += l.size() ? l[0] : 0;
        EXPECT_GT(sum + 1, 0);
    }
    release.waitIdle();
    EXPECT_EQ(release.pending(), 0u);
    for (const auto& w : handedOver) EXPECT_TRUE(w.expired());
    ASSERT_EQ(current->names.size(), 2u);
    EXPECT_EQ(current->names[1], "b");
    for (const auto& l : current->lists) EXPECT_EQ(l.size(), 50u);
}

// Once the queue is drained the hook runs on the worker, after the objects are gone, for the
// threads whose heaps the freed blocks went back to.
TEST(BackgroundRelease, TheDrainedHookRunsOnTheWorkerOnceWhatWasQueuedIsFreed) {
    std::atomic<std::thread::id> freedOn{};
    BackgroundRelease release;
    std::weak_ptr<const Marker> watch;
    std::atomic<int> calls{0};
    std::atomic<bool> goneWhenCalled{false};
    std::atomic<std::thread::id> calledOn{};
    std::atomic<std::size_t> freedWhenCalled{0};
    release.setWhenDrained([&](std::size_t freed) {
        goneWhenCalled = watch.expired();
        calledOn = std::this_thread::get_id();
        freedWhenCalled = freed;
        ++calls;
    });
    for (int round = 1; round <= 3; ++round) {
        auto last = std::make_shared<const Marker>(&freedOn);
        watch = last;
        ASSERT_TRUE(release.release(std::move(last)));
        release.waitIdle();
        EXPECT_EQ(calls.load(), round) << "once per drain";
        EXPECT_EQ(freedWhenCalled.load(), std::size_t(round));
        EXPECT_TRUE(goneWhenCalled.load());
        EXPECT_EQ(calledOn.load(), freedOn.load());
    }
    auto shared = std::make_shared<const Marker>(&freedOn);
    auto holder = shared;
    EXPECT_FALSE(release.release(std::move(shared)));
    release.waitIdle();
    EXPECT_EQ(calls.load(), 3) << "nothing was handed over";
}

TEST(BackgroundRelease, TheDestructorFreesWhatIsStillQueued) {
    std::atomic<std::thread::id> freedOn{};
    std::weak_ptr<const Marker> watch;
    {
        BackgroundRelease release;
        auto last = std::make_shared<const Marker>(&freedOn);
        watch = last;
        release.release(std::move(last));
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tallyhorn::test
