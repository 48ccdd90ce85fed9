/*
 * Delays the return of freed memory until input has been quiet for a while. A request from any
 * thread is posted to the installed object, whose single-shot timer starts or restarts; an
 * application-wide event filter restarts it again on input. When the timer fires, the work goes to
 * a worker thread and the counters are updated back on the event loop.
 */
#include "app/util/idle_memory_hand_back.h"

#include "app/util/worker_thread.h"
#include "core/util/memory_return.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <mutex>

namespace tallyhorn {
namespace {

// Guards the installed instance against a release thread asking while it is being destroyed.
std::mutex& installedMutex() {
    static std::mutex m;
    return m;
}
IdleMemoryHandBack* current = nullptr;  // under installedMutex

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
    }
}

}  // namespace

IdleMemoryHandBack::IdleMemoryHandBack(std::chrono::milliseconds quiet, std::function<void()> work)
    : quiet_(quiet), handBack_(work ? std::move(work) : std::function<void()>(handBackFreedMemoryNow)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { handBack(); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    {
        std::lock_guard lock(installedMutex());
        current = this;
    }
    setHandBackScheduler(&IdleMemoryHandBack::request);
}

IdleMemoryHandBack::~IdleMemoryHandBack() {
    std::lock_guard lock(installedMutex());
    // Clearing under the lock that request() holds means no thread can be posting to this object
    // while it is unregistered.
    if (current != this) return;  // a later one took over
    current = nullptr;
    setHandBackScheduler(nullptr);
}

IdleMemoryHandBack* IdleMemoryHandBack::installed() {
    std::lock_guard lock(installedMutex());
    return current;
}

void IdleMemoryHandBack::request() {
    std::lock_guard lock(installedMutex());
    if (!current) return handBackFreedMemoryNow();
    // Posted with the lock still held, so the destructor cannot pass its own lock in between. Qt
    // drops the queued call if the object goes before it runs.
    QMetaObject::invokeMethod(current, [self = current] { self->ask(); }, Qt::QueuedConnection);
}

void IdleMemoryHandBack::ask() {
    // A request during the wait only restarts the timer, so several end in one hand-back.
    waiting_ = true;
    timer_.start(quiet_);
}

bool IdleMemoryHandBack::eventFilter(QObject* watched, QEvent* event) {
    // Each input event restarts the wait, so that a hand-back never runs under a click.
    if (waiting_ && isInput(event->type())) timer_.start(quiet_);
    return QObject::eventFilter(watched, event);
}

void IdleMemoryHandBack::handBack() {
    // Cleared before the work starts, so a request made while it runs begins a new wait; running_
    // is a count because two runs can then overlap.
    waiting_ = false;
    ++running_;
    QPointer<IdleMemoryHandBack> self(this);
    // The worker gets a copy of the function and never touches this object, which may be destroyed
    // first; the callback checks for that through the QPointer.
    onWorkerThread<bool>([work = handBack_] {
        work();
        return true;
    }).onFinished([self] {
        if (!self) return;
        --self->running_;
        ++self->handedBack_;
    });
}

}  // namespace tallyhorn
