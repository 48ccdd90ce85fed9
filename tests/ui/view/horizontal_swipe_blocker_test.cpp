// Swipes taken inside an area while the blocker is active, and nothing else.
#include "ui/support/ui_test_support.h"

#include "ui/view/horizontal_swipe_blocker.h"

#include <QtGui/QInputDevice>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPointingDevice>

namespace tallyhorn::test {
namespace {

// Counts what reaches it.
class Target : public QWidget {
public:
    using QWidget::QWidget;
    // Both counts run on over all steps, since the two targets live for the whole test; a step
    // compares them before and after its event instead of resetting them.
    int presses = 0;
    int gestures = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->accept();
    }
    // Native gestures have no handler of their own in QWidget, so they are caught in the general
    // event function. Returning true reports the gesture as handled; mouse presses still go on to
    // mousePressEvent through the base class.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::NativeGesture) {
            ++gestures;
            return true;
        }
        return QWidget::event(e);
    }
};

void press(QWidget* w, Qt::MouseButton button) { sendMouse(w, QEvent::MouseButtonPress, QPoint(3, 3), button, button); }

void nativeGesture(QWidget* w, Qt::NativeGestureType type) {
    // Two fingers, value 0 and a delta of -40 across and 0 down. Swipe and zoom get the same
    // numbers here, so only the gesture type can make the blocker treat them differently.
    QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(3, 3), QPointF(3, 3), QPointF(3, 3), 0,
                          QPointF(-40, 0));
    QApplication::sendEvent(w, &e);
}

class HorizontalSwipeBlockerTest : public ShellFixture {};

TEST_F(HorizontalSwipeBlockerTest, TakesBackButtonsAndSwipesInsideItsAreaOnlyWhileActive) {
    QWidget area(root_);
    auto* inside = new Target(&area);
    QWidget elsewhere(root_);
    auto* outside = new Target(&elsewhere);
    // Declared after the area it watches, so it is destroyed first.
    HorizontalSwipeBlocker blocker(&area);

    struct Step {
        const char* what;
        Target* target;
        std::function<void(QWidget*)> send;
        bool active;
        bool reaches;
    };
    const auto back = [](QWidget* w) { press(w, Qt::BackButton); };
    const auto forward = [](QWidget* w) { press(w, Qt::ForwardButton); };
    const auto left = [](QWidget* w) { press(w, Qt::LeftButton); };
    const auto swipe = [](QWidget* w) { nativeGesture(w, Qt::SwipeNativeGesture); };
    const auto zoom = [](QWidget* w) { nativeGesture(w, Qt::ZoomNativeGesture); };
    const std::vector<Step> steps = {
        {"back button while active", inside, back, true, false},
        {"forward button while active", inside, forward, true, false},
        {"touchpad swipe while active", inside, swipe, true, false},
        {"an ordinary click still works", inside, left, true, true},
        {"a pinch is no swipe", inside, zoom, true, true},
        {"outside the area nothing is taken", outside, back, true, true},
        {"back button once inactive", inside, back, false, true},
        {"touchpad swipe once inactive", inside, swipe, false, true},
    };
    // The expected running total: the first three steps bring it to 3, and it must stay 3 through
    // the five steps that reach their target, also when setActive is called again with the same
    // value or turns the blocker off.
    int taken = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        blocker.setActive(s.active);
        const int before = s.target->presses + s.target->gestures;
        s.send(s.target);
        EXPECT_EQ(s.target->presses + s.target->gestures - before, s.reaches ? 1 : 0);
        if (!s.reaches) ++taken;
        EXPECT_EQ(blocker.blocked(), taken);
    }
}

}  // namespace
}  // namespace tallyhorn::test
