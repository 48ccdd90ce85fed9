// The idle hand-back of freed memory: the allocator's requests from any thread are one hand-back,
// run off the event loop once the program has had no input for the quiet time.
#include "app/util/idle_memory_hand_back.h"

#include "core/util/memory_return.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
mi_decl_export void mi_collect(bool force) mi_attr_noexcept __attribute__((weak));
#endif

namespace tallyhorn {
namespace {

// The replacement allocator's per-thread hand-back is never deferred; these programs use the C
// library's unless it is loaded in.
bool cLibraryAllocator() {
#if !defined(__GLIBC__)
    return false;
#elif __has_include(<mimalloc.h>)
    return mi_collect == nullptr;
#else
    return true;
#endif
}

using namespace std::chrono_literals;

struct Counted {
    std::atomic<int> runs{0};
    std::atomic<bool> onTheLoop{false};
};

std::unique_ptr<IdleMemoryHandBack> countingHandBack(std::chrono::milliseconds quiet, const std::shared_ptr<Counted>& counted) {
    const std::thread::id loop = std::this_thread::get_id();
    return std::make_unique<IdleMemoryHandBack>(quiet, [counted, loop] {
        if (std::this_thread::get_id() == loop) counted->onTheLoop = true;
        ++counted->runs;
    });
}

// Pumps the event loop for `ms`, or until `done` holds.
template <class Done>
void pump(int ms, Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
void pumpFor(int ms) {
    pump(ms, [] { return false; });
}

TEST(IdleMemoryHandBackTest, RequestsFromAnyThreadAreOneHandBackRunOffTheEventLoop) {
    auto counted = std::make_shared<Counted>();
    auto idle = countingHandBack(100ms, counted);
    ASSERT_EQ(IdleMemoryHandBack::installed(), idle.get());
    // What a release thread and the event loop ask for goes through the allocator's own calls.
    std::vector<std::thread> releasers;
    for (int t = 0; t < 4; ++t)
        releasers.emplace_back([] {
            for (int i = 0; i < 25; ++i) returnFreedMemory();
        });
    for (auto& thread : releasers) thread.join();
    returnThisThreadsFreedMemory();
    if (cLibraryAllocator()) {
    EXPECT_EQ(counted->runs.load(), 0) << "nothing is handed back while the calls are made";
    pump(10000, [&] { return counted->runs.load() > 0 && !idle->busy(); });
    EXPECT_EQ(counted->runs.load(), 1);
    EXPECT_FALSE(counted->onTheLoop.load());
    }
    // Asked for directly, the same.
    const int before = counted->runs.load();
    IdleMemoryHandBack::request();
    IdleMemoryHandBack::request();
    pump(10000, [&] { return counted->runs.load() > before && !idle->busy(); });
    EXPECT_EQ(counted->runs.load(), before + 1);
    EXPECT_FALSE(counted->onTheLoop.load());
    EXPECT_FALSE(idle->busy());
}

TEST(IdleMemoryHandBackTest, InputPostponesTheHandBackUntilTheProgramIsQuiet) {
    auto counted = std::make_shared<Counted>();
    auto idle = countingHandBack(400ms, counted);
    QObject target;
    IdleMemoryHandBack::request();
    // Clicks and keys every few milliseconds for three times the quiet time.
    const QEvent::Type inputs[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::KeyPress, QEvent::Wheel};
    QElapsedTimer clicking;
    clicking.start();
    for (int i = 0; clicking.elapsed() < 1200; ++i) {
        QEvent input(inputs[i % 4]);
        QCoreApplication::sendEvent(&target, &input);
        pumpFor(5);
    }
    EXPECT_EQ(counted->runs.load(), 0) << "a hand-back ran while the program had input";
    EXPECT_TRUE(idle->busy());
    pump(10000, [&] { return counted->runs.load() > 0 && !idle->busy(); });
    EXPECT_EQ(counted->runs.load(), 1);
}

TEST(IdleMemoryHandBackTest, GoneItNoLongerTakesTheAllocatorsRequests) {
    auto counted = std::make_shared<Counted>();
    auto idle = countingHandBack(50ms, counted);
    idle.reset();
    EXPECT_EQ(IdleMemoryHandBack::installed(), nullptr);
    returnFreedMemory();        // hands back at once again, asking nobody
    IdleMemoryHandBack::request();
    pumpFor(200);
    EXPECT_EQ(counted->runs.load(), 0);
}

}  // namespace
}  // namespace tallyhorn
