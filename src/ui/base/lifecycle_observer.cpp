/*
 * Filters one window's events into app states and passes them through report(), which stores the
 * state, tells the service and emits the signal. The stored state is a single static value shared
 * by every observer, while wasAway_ belongs to each one. Leaving sets wasAway_, and only a return
 * that finds it set reports resumed.
 */
#include "ui/base/lifecycle_observer.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace tallyhorn {
namespace {
std::optional<AppLifecycleState>& last() {
    static std::optional<AppLifecycleState> state;
    return state;
}
}  // namespace

LifecycleObserver::LifecycleObserver(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    if (window) window->installEventFilter(this);
}

LifecycleObserver::~LifecycleObserver() {
    if (window_) window_->removeEventFilter(this);
}

std::optional<AppLifecycleState> LifecycleObserver::lastState() { return last(); }
void LifecycleObserver::resetForTests() { last().reset(); }

void LifecycleObserver::report(AppLifecycleState state) {
    if (last() == state) return;
    last() = state;
    if (service_) service_->didChangeAppLifecycleState(state);
    // The signal leaves from the hub, not the reporting observer, so listeners must connect to
    // states().
    if (this != states()) emit states()->stateReported(state);
}

LifecycleObserver* LifecycleObserver::states() {
    // A window-less observer whose only job is to carry the signal.
    static LifecycleObserver* hub = new LifecycleObserver(nullptr);
    return hub;
}

bool LifecycleObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowStateChange:
        if (window_->isMinimized()) {
            wasAway_ = true;
            report(AppLifecycleState::hidden);
            report(AppLifecycleState::paused);
        }
        break;
    case QEvent::Hide:
        // A minimised window was already reported by the branch above. With paused stored, hidden
        // would pass the duplicate check and the pair would go out again.
        if (!window_->isMinimized()) {
            wasAway_ = true;
            report(AppLifecycleState::hidden);
            report(AppLifecycleState::paused);
        }
        break;
    case QEvent::WindowActivate:
    case QEvent::Show:
        if (wasAway_ && !window_->isMinimized() && window_->isVisible()) {
            wasAway_ = false;
            report(AppLifecycleState::resumed);
        } else if (!last()) {
            // Stored without telling the service; WindowDeactivate below reports inactive only
            // when resumed is stored.
            last() = AppLifecycleState::resumed;
        } else if (last() == AppLifecycleState::inactive) {
            // Focus coming back is not a resume: the state returns quietly.
            last() = AppLifecycleState::resumed;
        }
        break;
    case QEvent::WindowDeactivate:
        if (!wasAway_ && last() == AppLifecycleState::resumed) report(AppLifecycleState::inactive);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tallyhorn
