#include "ui/widgets/pending_layouts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <vector>

namespace tallyhorn {

namespace {

// Counts the events of the kinds sent while it is installed.
class DeliveredCount : public QObject {
public:
    explicit DeliveredCount(bool paints) : paints_(paints) {}
    int delivered = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || (paints_ && event->type() == QEvent::UpdateLater)) ++delivered;
        return false;
    }

private:
    bool paints_;
};

}  // namespace

void deliverPendingLayouts(bool alsoDeferredPaints) {
    DeliveredCount count(alsoDeferredPaints);
    QCoreApplication::instance()->installEventFilter(&count);
    for (int round = 0; round < 64; ++round) {
        const int before = count.delivered;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (alsoDeferredPaints) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        if (count.delivered == before) break;
    }
    QCoreApplication::instance()->removeEventFilter(&count);
}

void layOutHidden(QWidget* root) {
    if (!root) return;
    root->ensurePolished();
    // A pass that made or moved something left the layouts above it to do again: a few passes,
    // until one finds nothing to do (bounded: a layout that asks again each time would not end).
    for (int pass = 0; pass < 4; ++pass) {
        bool didSomething = false;
        std::vector<QWidget*> todo{root};
        while (!todo.empty()) {
            QWidget* w = todo.back();
            todo.pop_back();
            // A window or a widget hidden on purpose is not shown with the tree.
            if (w != root && (w->isWindow() || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))) continue;
            w->ensurePolished();
            if (QLayout* layout = w->layout(); layout && layout->activate()) didSomething = true;
            if (w->testAttribute(Qt::WA_PendingMoveEvent)) {
                w->setAttribute(Qt::WA_PendingMoveEvent, false);
                QMoveEvent moved(w->pos(), QPoint());
                QCoreApplication::sendEvent(w, &moved);
                didSomething = true;
            }
            if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
                w->setAttribute(Qt::WA_PendingResizeEvent, false);
                QResizeEvent resized(w->size(), QSize());
                QCoreApplication::sendEvent(w, &resized);
                didSomething = true;
            }
            // Children after their parent, in their order (read now: the resize may have made some).
            const QObjectList& children = w->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if ((*it)->isWidgetType()) todo.push_back(static_cast<QWidget*>(*it));
        }
        if (!didSomething) break;
    }
}

}  // namespace tallyhorn
