#pragma once

// The longest event the window's event loop delivered (from the top of the loop, not the events
// sent inside another's handling) since the last reset: while it runs the window neither answers
// a click nor paints. The benchmark program's application reports every event it delivers.
#include <QtCore/QString>

#include <chrono>

class QEvent;
class QObject;

namespace tallyhorn::bench {

class LoopTurns {
public:
    using Clock = std::chrono::steady_clock;
    static void begin(QObject* receiver, QEvent* event);
    static void end();
    // Starts a new watch; `longest` then tells the longest turn since, and what it delivered.
    static void reset();
    static double longestMs();
    static QString longestWhat();
    // With TALLYHORN_BENCH_TURN_STACKS=1, the window thread's stacks sampled during the longest
    // turn when it ran long (every 40 ms of it), symbolised; else empty.
    static QString longestStacks();
};

}  // namespace tallyhorn::bench
