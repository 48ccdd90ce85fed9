/*
 * Times the outermost event deliveries on the window's thread and keeps the longest one since the
 * last reset. The begin and end calls must pair up, because a depth counter in one shared state
 * tells an outer delivery from those nested in it. When stack sampling is switched on, a watching
 * thread signals the window's thread during a long turn, and the signal handler stores raw frame
 * addresses. They become text only when the turn ends as the new longest.
 */
#include "loop_turns.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaEnum>
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tallyhorn::bench {
namespace {

// The depth, start time and names describe the turn under way, while the three longest fields hold
// the record until a reset. The class names are pointers borrowed from the meta-objects, not
// copies.
struct TurnState {
    int depth = 0;
    LoopTurns::Clock::time_point began;
    const char* receiverClass = "";
    const char* ownerClass = "";
    QEvent::Type type = QEvent::None;
    double longestMs = 0;
    QString longestWhat;
    QString longestStacks;
};

TurnState& turns() {
    static TurnState s;
    return s;
}

// With TALLYHORN_BENCH_TURN_STACKS=1 a turn longer than kSampleMs has the window's thread's stack
// taken every kSampleMs of it (by a signal from a watching thread): what the longest turn ran.
constexpr int kSampleMs = 40;
// Samples fall due 40 ms apart, so eight of them cover the first 320 ms of a turn and nothing
// later is sampled.
constexpr int kSamples = 8;
constexpr int kDepth = 64;
// Shared by the window's thread, the watching thread and the signal handler. The frame arrays have
// a fixed size so that the handler has no storage to allocate.
struct Sampler {
    pthread_t window{};
    std::atomic<bool> inTurn{false};
    std::atomic<long long> beganNs{0};
    std::atomic<int> taken{0};
    // Set by the watcher before it signals and cleared by the handler when done, so the watcher
    // has at most one sample pending.
    std::atomic<bool> signalled{false};
    void* frames[kSamples][kDepth]{};
    int depths[kSamples]{};
};
// Returns null unless the variable is exactly "1", decided once at the first call. That call must
// come from the window's thread, since the calling thread is the one recorded as the signal's
// target; begin checks the thread first. The object is never freed because the detached watcher
// keeps using it.
Sampler* sampler() {
    static Sampler* s = [] () -> Sampler* {
        const char* on = std::getenv("TALLYHORN_BENCH_TURN_STACKS");
        if (!on || std::strcmp(on, "1") != 0) return nullptr;
        auto* made = new Sampler;
        made->window = pthread_self();
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the signal handler
        struct sigaction action {};
        action.sa_handler = [](int) {
            Sampler* me = sampler();
            const int at = me->taken.load();
            if (at < kSamples) {
                me->depths[at] = backtrace(me->frames[at], kDepth);
                // The count goes up only after the frames and depth are stored, so every index
                // below it has a complete sample.
                me->taken.store(at + 1);
            }
            me->signalled.store(false);
        };
        sigemptyset(&action.sa_mask);
        // Lets restartable system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        std::thread([made] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (!made->inTurn.load()) continue;
                const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(LoopTurns::Clock::now().time_since_epoch()).count();
                const int next = made->taken.load();
                // With two samples taken, the next is due at 3 * 40 = 120 ms. The 5 ms polling can
                // make it a little late.
                if (next >= kSamples || now - made->beganNs.load() < (next + 1) * kSampleMs * 1000000LL) continue;
                made->signalled.store(true);
                pthread_kill(made->window, SIGUSR2);
                while (made->signalled.load()) std::this_thread::yield();
            }
        }).detach();
        return made;
    }();
    return s;
}

QString symbolised(void* const* frames, int depth) {
    QString out;
    char** names = backtrace_symbols(frames, depth);
    for (int i = 0; names && i < depth; ++i) {
        std::string line = names[i];
        // "object(mangled+0x1f) [0x...]": the name demangled where there is one.
        const auto open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
        // The last test leaves out entries such as "object(+0x1f)", which have no name between the
        // bracket and the plus.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            int status = 0;
            char* plain = abi::__cxa_demangle(line.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status);
            if (status == 0 && plain) line = line.substr(0, open + 1) + plain + line.substr(plus);
            std::free(plain);
        }
        out += QStringLiteral("    ") + QString::fromStdString(line) + QLatin1Char('\n');
    }
    // backtrace_symbols returns one block holding the pointers and the strings, so a single free
    // releases it all.
    std::free(names);
    return out;
}

}  // namespace

// The window's loop alone: the application also delivers the events of other threads' loops.
static bool onTheWindowsThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void LoopTurns::begin(QObject* receiver, QEvent* event) {
    if (!onTheWindowsThread()) return;
    TurnState& s = turns();
    // Nested deliveries are counted too, so that end can match them, but they leave the outer
    // turn's start and names alone.
    if (s.depth++ > 0) return;
    s.began = Clock::now();
    s.receiverClass = receiver ? receiver->metaObject()->className() : "-";
    // A timer is named by its owner's class: what it runs is the owner's.
    s.ownerClass = receiver && receiver->parent() ? receiver->parent()->metaObject()->className() : "";
    s.type = event->type();
    if (Sampler* sampling = sampler()) {
        sampling->taken.store(0);
        // The start time is stored before inTurn is raised; otherwise the watcher could measure
        // from the previous turn's start and sample too early.
        sampling->beganNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(s.began.time_since_epoch()).count());
        sampling->inTurn.store(true);
    }
}

void LoopTurns::end() {
    if (!onTheWindowsThread()) return;
    TurnState& s = turns();
    if (--s.depth > 0) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.began).count();
    Sampler* sampling = sampler();
    if (sampling) {
        sampling->inTurn.store(false);
        while (sampling->signalled.load()) std::this_thread::yield();
    }
    // A tie keeps the earlier turn. The time was taken above, so symbolising a new record does not
    // add to its own figure.
    if (ms <= s.longestMs) return;
    s.longestStacks.clear();
    for (int i = 0; sampling && i < sampling->taken.load(); ++i)
        s.longestStacks += QStringLiteral("  at %1 ms:\n").arg((i + 1) * kSampleMs) + symbolised(sampling->frames[i], sampling->depths[i]);
    s.longestMs = ms;
    // The receiver's class was named when it began: the receiver may be gone once handled.
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(s.type);
    // Reads like "Timer to QTimer of SomeScreen"; the last part is dropped when the receiver had
    // no parent.
    s.longestWhat = QString::fromLatin1(type ? type : "event") + QStringLiteral(" to ") + QString::fromLatin1(s.receiverClass) +
                    (*s.ownerClass ? QStringLiteral(" of ") + QString::fromLatin1(s.ownerClass) : QString());
}

// Clears the record but not the turn under way: a turn that calls this is still measured from its
// own start when it ends.
void LoopTurns::reset() {
    turns().longestMs = 0;
    turns().longestWhat.clear();
    turns().longestStacks.clear();
}

double LoopTurns::longestMs() { return turns().longestMs; }
QString LoopTurns::longestWhat() { return turns().longestWhat; }
QString LoopTurns::longestStacks() { return turns().longestStacks; }

}  // namespace tallyhorn::bench
