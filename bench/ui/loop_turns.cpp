#include "loop_turns.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaEnum>
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

namespace tallyhorn::bench {
namespace {

struct TurnState {
    int depth = 0;
    LoopTurns::Clock::time_point began;
    const char* receiverClass = "";
    const char* ownerClass = "";
    QEvent::Type type = QEvent::None;
    double longestMs = 0;
    QString longestWhat;
};

TurnState& turns() {
    static TurnState s;
    return s;
}

}  // namespace

// The window's loop alone: the application also delivers the events of other threads' loops.
static bool onTheWindowsThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void LoopTurns::begin(QObject* receiver, QEvent* event) {
    if (!onTheWindowsThread()) return;
    TurnState& s = turns();
    if (s.depth++ > 0) return;
    s.began = Clock::now();
    s.receiverClass = receiver ? receiver->metaObject()->className() : "-";
    // A timer is named by its owner's class: what it runs is the owner's.
    s.ownerClass = receiver && receiver->parent() ? receiver->parent()->metaObject()->className() : "";
    s.type = event->type();
}

void LoopTurns::end() {
    if (!onTheWindowsThread()) return;
    TurnState& s = turns();
    if (--s.depth > 0) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.began).count();
    if (ms <= s.longestMs) return;
    s.longestMs = ms;
    // The receiver's class was named when it began: the receiver may be gone once handled.
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(s.type);
    s.longestWhat = QString::fromLatin1(type ? type : "event") + QStringLiteral(" to ") + QString::fromLatin1(s.receiverClass) +
                    (*s.ownerClass ? QStringLiteral(" of ") + QString::fromLatin1(s.ownerClass) : QString());
}

void LoopTurns::reset() {
    turns().longestMs = 0;
    turns().longestWhat.clear();
}

double LoopTurns::longestMs() { return turns().longestMs; }
QString LoopTurns::longestWhat() { return turns().longestWhat; }

}  // namespace tallyhorn::bench
