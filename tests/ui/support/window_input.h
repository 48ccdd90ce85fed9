#pragma once

// Input as the window system delivers it: a click at a point of the window reaches the widget
// the window finds under that point (so a child that takes the click is found out), and keys
// go to the widget that has the keyboard focus.

#include <QtCore/QCoreApplication>
#include <QtCore/QPoint>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

QT_BEGIN_NAMESPACE
// Qt's own entry for a mouse event of the window system (what its test library uses).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace tallyhorn::test {

// A left click at `at`, in the coordinates of the top-level `window`.
inline void clickInWindow(QWidget* window, QPoint at) {
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    // Clicks far apart in time: never read as a double click.
    static int stamp = 0;
    stamp += 10000;
    const QPointF global = handle->mapToGlobal(QPointF(at));
    qt_handleMouseEvent(handle, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, stamp);
    qt_handleMouseEvent(handle, QPointF(at), global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, stamp + 50);
    QCoreApplication::processEvents();
}

// One key pressed and released on the widget that has the focus; `text` is what it types.
inline void typeKey(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

}  // namespace tallyhorn::test
