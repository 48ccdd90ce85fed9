/*
 * Turns a right click on a wrapped row, or on a widget inside it, into opening the menu of the
 * first menu button found in it. The constructor puts the child in a layout and installs this
 * object as event filter on the child's whole tree. Both the filter and contextMenuEvent lead to
 * openMenuIn, which starts its search from the wrapper.
 */
#include "ui/widgets/secondary_tap_menu.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Null for a button that has no menu set as well as for other kinds of widget, so the search
// passes over both.
QMenu* menuOf(QWidget* widget) {
    if (auto* tool = qobject_cast<QToolButton*>(widget)) return tool->menu();
    if (auto* push = qobject_cast<QPushButton*>(widget)) return push->menu();
    return nullptr;
}

QWidget* findMenuButton(QWidget* at) {
    if (menuOf(at)) return at;
    // A menu can itself be a child of its button, so menus are left out of the walk.
    for (QObject* child : at->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !qobject_cast<QMenu*>(w))
            if (QWidget* found = findMenuButton(w)) return found;
    return nullptr;
}

}  // namespace

SecondaryTapMenu::SecondaryTapMenu(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("secondaryTapMenu"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    watch(child);
}

// Walks the tree once, as it stands when the wrapper is made.
void SecondaryTapMenu::watch(QWidget* widget) {
    // Children that take the right click themselves still open the row's menu.
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    widget->installEventFilter(this);
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !qobject_cast<QMenu*>(w)) watch(w);
}

bool SecondaryTapMenu::openMenuIn(QWidget* at) {
    if (!at) return false;
    QWidget* button = findMenuButton(at);
    if (!button) return false;
    // Opened without blocking, under its button as a click would open it.
    menuOf(button)->popup(button->mapToGlobal(QPoint(0, button->height())));
    return true;
}

bool SecondaryTapMenu::eventFilter(QObject* watched, QEvent* event) {
    // The search starts at the wrapper and not at the clicked widget, so a click on a label finds
    // a button beside it. The event ends here even when no menu was found.
    if (event->type() == QEvent::ContextMenu && watched != this) {
        openMenuIn(this);
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SecondaryTapMenu::contextMenuEvent(QContextMenuEvent* event) {
    openMenuIn(this);
    event->accept();
}

}  // namespace tallyhorn
