#pragma once

// A time-line of what the event loop does for one click (TALLYHORN_WINDOW_TIMELINE=<file>): every
// event handled at the top of the loop with its start after the click and its length, and inside
// each the widgets painted and the time they took. What a window update costs besides its paints
// (the backing store's begin and flush to the platform) is the update's length less its paints.
#include <QtCore/QString>

#include <chrono>
#include <vector>

class QEvent;
class QObject;

namespace tallyhorn::bench {

class EventTimeline {
public:
    using Clock = std::chrono::steady_clock;
    // Called by the benchmark program's application around each event it delivers.
    static void begin(QObject* receiver, QEvent* event);
    static void end();
    // The time-line being recorded, from `start`; recording stops with `finish`, which appends the
    // events up to `until` to the file as one block headed `title`.
    static void start(Clock::time_point from);
    static void finish(const QString& title, Clock::time_point until);
    static bool wanted();
};

}  // namespace tallyhorn::bench
