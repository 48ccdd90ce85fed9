/*
 * Runs the system clock, and a preference store built on it, against the real Qt event loop, which
 * the tests pump by hand. Both check first that nothing has happened inside the call itself, then
 * pump until the timers have fired or the save has finished.
 */
#include "app/util/clock.h"

#include "app/settings/preference_store.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Runs the real event loop until `done` or a generous limit.
bool runEventLoopUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met by the last round of events counts even when the limit
    // has passed.
    return done();
}

TEST(SystemClockTest, TimersFireOnTheEventLoopAndCancelledOnesDoNot) {
    Clock& clock = Clock::system();
    std::vector<int> fired;
    // The longer delay is scheduled first, so the expected order 1, 2 can't come from the order of
    // the calls.
    clock.schedule(20ms, [&] { fired.push_back(2); });
    clock.schedule(0ms, [&] { fired.push_back(1); });
    const auto cancelled = clock.schedule(0ms, [&] { fired.push_back(99); });
    clock.cancel(cancelled);
    EXPECT_TRUE(fired.empty());  // nothing runs inside the call
    ASSERT_TRUE(runEventLoopUntil([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));

    auto waited = delay(clock, 1ms);
    EXPECT_TRUE(runEventLoopUntil([&] { return waited.isReady(); }));
}

TEST(SystemClockTest, AStoreOnTheRealClockSavesOnceTheEventLoopRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences/preferences.json");
    // Declared after the directory, so the store is destroyed first, while its folder still
    // exists.
    PreferenceStore store(path, Clock::system(), {});
    auto saved = store.set(Prefs::playerName, QStringLiteral("Sam"));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(runEventLoopUntil([&] { return saved.isReady(); }));
    EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
}  // namespace tallyhorn
