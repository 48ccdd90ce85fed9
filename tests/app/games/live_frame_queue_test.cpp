#include "app/games/live_frame_queue.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

bool pumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A frame whose text is "slow" blocks its reading until released: a large frame being parsed.
struct Reader {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<std::atomic<int>> reading = std::make_shared<std::atomic<int>>(0);

    LiveFrameQueue::Read read() {
        return [released = released, reading = reading](const QString& text) {
            if (text == "slow") {
                ++*reading;
                released.wait();
            }
            LiveFrame frame;
            frame.accepted = text != "refused";
            frame.type = text.toStdString();
            return frame;
        };
    }
};

TEST(LiveFrameQueue, TheLoopTurnsWhileAFrameIsReadAndEffectsComeInArrivalOrder) {
    Reader reader;
    std::vector<std::string> applied;
    LiveFrameQueue queue(reader.read(), [&](LiveFrame& f) {
        if (f.accepted) applied.push_back(f.type + "#" + std::to_string(f.tag));
    });
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();

    queue.push("first", 1);
    ASSERT_TRUE(pumpUntil([&] { return applied.size() == 1; }));
    queue.push("slow", 1);
    queue.pushMark([&] { applied.push_back("end"); });
    queue.push("refused", 1);
    queue.push("after", 2);
    ASSERT_TRUE(pumpUntil([&] { return reader.reading->load() == 1; }));
    const int ticksAtRead = ticks;
    ASSERT_TRUE(pumpUntil([&] { return ticks > ticksAtRead + 3; })) << "the loop stopped while a frame was read";
    EXPECT_EQ(applied, std::vector<std::string>{"first#1"}) << "a frame or mark overtook the one being read";
    EXPECT_EQ(queue.waiting(), 4u);

    reader.release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return queue.waiting() == 0; }));
    EXPECT_EQ(applied, (std::vector<std::string>{"first#1", "slow#1", "end", "after#2"}));
}

// A flood of small frames: every one is applied, in order, though they come back in batches and
// are applied over several turns of the loop.
TEST(LiveFrameQueue, AFloodIsAppliedWholeAndInOrder) {
    Reader reader;
    reader.release.set_value();
    std::vector<int> applied;
    LiveFrameQueue queue(reader.read(), [&](LiveFrame& f) { applied.push_back(std::stoi(f.type)); });
    constexpr int kFrames = 20000;
    for (int i = 0; i < kFrames; ++i) {
        queue.push(QString::number(i), 0);
        if (i % 1000 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pumpUntil([&] { return queue.waiting() == 0; }));
    ASSERT_EQ(applied.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(applied[i], i);
}

// Past the budget, what waits is looked through: a side, a proxy side or a list is let go when a
// later one of its kind follows with nothing that decides more between them (a catch-up, or a
// frame whose type is not plain), and a frame of a type nothing takes is let go; the frame being
// read, and everything else, is applied in order.
TEST(LiveFrameQueue, PastTheBudgetFramesALaterOneReplacesAreLetGo) {
    Reader reader;
    std::vector<std::string> applied;
    LiveFrameQueue queue(reader.read(), [&](LiveFrame& f) { applied.push_back(f.type.size() > 64 ? "padding" : f.type); });
    queue.push("slow", 0);
    ASSERT_TRUE(pumpUntil([&] { return reader.reading->load() == 1; }));
    const std::vector<std::string> frames = {
        R"({"t":"side","n":1})",      R"({"t":"side","n":2})",  R"( {"t" : "sync"} )",  R"({"n":3,"t":"side"})",
        R"({"t":"turn","seq":1})",    R"({"t":"side","n":4})",  R"({"t":"pside","n":1})", R"({"t":"pside","n":2})",
        R"({"t":"made-up"})",         R"({"\u0074":"side"})",   R"({"t":"list","n":1})", R"({"t":"list","n":2})",
        R"({"t":"side","t":"list"})", R"({"t":"list","n":3})",
    };
    for (const std::string& frame : frames) queue.push(QString::fromStdString(frame), 0);
    EXPECT_LT(queue.heldBytes(), LiveFrameQueue::kHeldBytes);
    // A frame of another matter past the budget sets the look going.
    queue.push(QStringLiteral(R"({"t":"peer","pad":"%1"})").arg(QString(LiveFrameQueue::kHeldBytes / 2, QLatin1Char('p'))), 0);
    reader.release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return queue.waiting() == 0; }));
    EXPECT_EQ(applied, (std::vector<std::string>{"slow", R"({"t":"side","n":2})", R"( {"t" : "sync"} )", R"({"t":"turn","seq":1})",
                                                 R"({"t":"side","n":4})", R"({"t":"pside","n":2})", R"({"\u0074":"side"})",
                                                 R"({"t":"list","n":2})", R"({"t":"side","t":"list"})", R"({"t":"list","n":3})",
                                                 "padding"}));
    EXPECT_EQ(queue.heldBytes(), 0u);
    EXPECT_GE(queue.peakHeldBytes(), LiveFrameQueue::kHeldBytes);
}

// The queue may go while a batch is still read: what comes back later is dropped.
TEST(LiveFrameQueue, AQueueGoneBeforeItsBatchReturnsAppliesNothing) {
    Reader reader;
    int applied = 0;
    {
        LiveFrameQueue queue(reader.read(), [&](LiveFrame&) { ++applied; });
        queue.push("slow", 0);
        ASSERT_TRUE(pumpUntil([&] { return reader.reading->load() == 1; }));
    }
    reader.release.set_value();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(applied, 0);
}

}  // namespace
}  // namespace tallyhorn
