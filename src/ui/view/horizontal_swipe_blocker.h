#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tallyhorn {

// While active, horizontal swipes inside `area` do nothing: touchpad and touch swipe gestures
// and the mouse's back and forward buttons (a desktop's back swipe) are taken before any widget
// inside sees them. Everything else, including drags of the widgets inside, passes unchanged.
// The locked list view uses it so that no swipe leaves the screen.
class HorizontalSwipeBlocker : public QObject {
public:
    explicit HorizontalSwipeBlocker(QWidget* area);
    ~HorizontalSwipeBlocker() override;

    void setActive(bool active);
    bool isActive() const { return active_; }
    // How many swipes were taken since creation.
    int blocked() const { return blocked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> area_;
    bool active_ = false;
    int blocked_ = 0;
};

}  // namespace tallyhorn
