/*
 * Carries the scroll position and keyboard focus of a scroll area over a rebuild of its content.
 * The capturing side reads both bars and turns the focused widget, if it lies below the content,
 * into a path of steps; the restoring side walks that path in whatever content the area holds by
 * then. The state keeps no widget pointer, so the old content may be deleted in between. Writing
 * and reading a path must name and count siblings alike, so both go through the same two helpers.
 */
#include "ui/widgets/view_state_keeper.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace tallyhorn {
namespace {

// A widget's name among its siblings: its object name and the option it stands for.
QString nameOf(const QWidget* w) {
    QString name = w->objectName();
    // Not the chosen selection's id: ticking an option gives it a new one.
    for (const char* property : {"optionId", "parentId", "groupPath"}) {
        const QVariant value = w->property(property);
        if (value.isValid()) name += QLatin1Char('|') + value.toString();
    }
    return name;
}

QList<QWidget*> childWidgets(const QWidget* parent) {
    return parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

QStringList ViewStateKeeper::pathOf(const QWidget* root, const QWidget* widget) {
    QStringList path;
    // Climbs from the widget towards the root, so each step is prepended. The place counts earlier
    // siblings of the same name: the third of three children with an empty name becomes "#2".
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) return {};
        const QString name = nameOf(w);
        int place = 0;
        for (QWidget* sibling : childWidgets(parent)) {
            if (sibling == w) break;
            if (nameOf(sibling) == name) ++place;
        }
        path.prepend(name + QLatin1Char('#') + QString::number(place));
        if (parent == root) return path;
    }
    // An empty path means the root itself or a widget that is not below it. Since find answers an
    // empty path with the root, the state needs hadFocus to tell that nothing was focused.
    return widget == root ? path : QStringList();
}

QWidget* ViewStateKeeper::find(QWidget* root, const QStringList& path) {
    QWidget* current = root;
    for (const QString& step : path) {
        // Split at the last mark, since a name may hold one itself: "a#b#1" is the name "a#b" at
        // place 1.
        const int hash = step.lastIndexOf(QLatin1Char('#'));
        const QString name = step.left(hash);
        int place = step.mid(hash + 1).toInt();
        QWidget* next = nullptr;
        for (QWidget* child : childWidgets(current)) {
            if (nameOf(child) != name) continue;
            if (place-- == 0) {
                next = child;
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
    }
    return current;
}

ViewStateKeeper::State ViewStateKeeper::capture(const QScrollArea* area) {
    State state;
    if (!area) return state;
    state.vertical = area->verticalScrollBar()->value();
    state.horizontal = area->horizontalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    if (QWidget* content = area->widget(); content && focused && content->isAncestorOf(focused)) {
        state.focusPath = pathOf(content, focused);
        state.hadFocus = true;
    }
    return state;
}

void ViewStateKeeper::restore(QScrollArea* area, const State& state) {
    if (!area || !area->widget()) return;
    QPointer<QScrollArea> guard(area);
    auto apply = [guard, state] {
        if (!guard || !guard->widget()) return;
        // A scroll bar clamps a value to its range, so pending layout work is done first: with a
        // range still ending at 200, a saved 500 would land at 200.
        if (QLayout* layout = guard->widget()->layout()) layout->activate();
        if (state.hadFocus)
            if (QWidget* target = find(guard->widget(), state.focusPath); target && target->isEnabled())
                target->setFocus(Qt::OtherFocusReason);
        // After the focus, which may have scrolled the area to show the control.
        guard->verticalScrollBar()->setValue(state.vertical);
        guard->horizontalScrollBar()->setValue(state.horizontal);
    };
    apply();
    // The scroll range follows the new content's layout, which may settle on the next turn.
    QTimer::singleShot(0, area, apply);
}

}  // namespace tallyhorn
