/*
 * Classifies events as swipes and swallows those aimed at one widget or its descendants. The
 * application-wide filter is installed only between setActive(true) and setActive(false), and the
 * destructor goes through the same switch. Every other event returns false and continues to its
 * receiver.
 */
#include "ui/view/horizontal_swipe_blocker.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtWidgets/QGestureEvent>
#include <QtWidgets/QSwipeGesture>

namespace tallyhorn {

namespace {

bool isSwipe(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        return button == Qt::BackButton || button == Qt::ForwardButton;
    }
    case QEvent::NativeGesture:
        // A native swipe matches whatever its direction, vertical ones included.
        return static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::SwipeNativeGesture;
    case QEvent::Gesture:
        if (auto* swipe = static_cast<QGestureEvent*>(event)->gesture(Qt::SwipeGesture)) {
            const auto direction = static_cast<QSwipeGesture*>(swipe)->horizontalDirection();
            // A purely vertical swipe has no horizontal direction, so it passes.
            return direction != QSwipeGesture::NoDirection;
        }
        return false;
    default: return false;
    }
}

}  // namespace

HorizontalSwipeBlocker::HorizontalSwipeBlocker(QWidget* area) : QObject(area), area_(area) {}

HorizontalSwipeBlocker::~HorizontalSwipeBlocker() { setActive(false); }

void HorizontalSwipeBlocker::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Application-wide: such events go to the widget under the pointer, deep inside the area.
    if (auto* app = QCoreApplication::instance()) {
        if (active_) app->installEventFilter(this);
        else app->removeEventFilter(this);
    }
}

bool HorizontalSwipeBlocker::eventFilter(QObject* watched, QEvent* event) {
    // The area can be destroyed first, which nulls the QPointer; the filter then lets everything
    // through.
    if (!active_ || !area_ || !isSwipe(event)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != area_ && !area_->isAncestorOf(widget))) return false;
    // Counts events, not gestures: one back-button click adds two, its press and its release.
    ++blocked_;
    event->accept();
    return true;
}

}  // namespace tallyhorn
