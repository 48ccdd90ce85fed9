#include "ui/widgets/pending_layouts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>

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

}  // namespace tallyhorn
