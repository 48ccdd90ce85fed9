/*
 * Corrects a scroll bar after content changes size, in two independent ways. An anchor records an
 * item's offset in the content, and on the next turn of the event loop apply brings the layout up
 * to date and scrolls by the difference. keepScrollPlace instead waits for the bar's range to grow
 * as far as a wanted value.
 */
#include "ui/widgets/scroll_anchor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <memory>
#include <utility>

namespace tallyhorn {

ScrollAnchorSliver::ScrollAnchorSliver(QScrollArea* area) : QObject(area), area_(area) {
    area->setProperty("tallyhornScrollAnchor", QVariant::fromValue(static_cast<QObject*>(this)));
}

ScrollAnchorSliver* ScrollAnchorSliver::maybeOf(const QWidget* widget) {
    // An area without an anchor is passed over and the search goes on outwards.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* area = qobject_cast<const QScrollArea*>(w))
            if (auto* anchor = qobject_cast<ScrollAnchorSliver*>(area->property("tallyhornScrollAnchor").value<QObject*>())) return anchor;
    return nullptr;
}

// Measured in the content's coordinates, which scrolling does not change, so a difference means
// that the layout moved the item.
int ScrollAnchorSliver::offsetOf(QWidget* item) const {
    QWidget* content = area_->widget();
    return content && content->isAncestorOf(item) ? item->mapTo(content, QPoint(0, 0)).y() : 0;
}

void ScrollAnchorSliver::holdPosition(QWidget* item) {
    if (!item || !area_->widget() || !area_->widget()->isAncestorOf(item)) return;
    anchored_ = item;
    oldOffset_ = offsetOf(item);
    QTimer::singleShot(0, this, [this] { apply(); });
}

void ScrollAnchorSliver::apply() {
    if (!oldOffset_) return;
    const int old = *oldOffset_;
    QPointer<QWidget> item = anchored_;
    // Cleared before the layout runs, so a later or nested call finds nothing held and the
    // correction is not made twice.
    oldOffset_.reset();
    anchored_.clear();
    QWidget* content = area_->widget();
    // An item removed before the layout is forgotten without a correction.
    if (!item || !content || !content->isAncestorOf(item)) return;
    // The change's layout first, so that the item's place and the scroll range are current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = content->layout()) layout->activate();
    // The bar clamps its value to its range, so the content takes its new height before the value
    // is set.
    if (area_->widgetResizable()) content->resize(content->width(), std::max(content->sizeHint().height(), area_->viewport()->height()));
    QScrollBar* bar = area_->verticalScrollBar();
    // An item that went from 300 to 420 gives 120; one that rose by 80 with the bar at 50 gives
    // -50, which stops at the top.
    const int d = std::max(offsetOf(item) - old, -bar->value());
    if (d == 0) return;
    bar->setValue(bar->value() + d);
}

void keepScrollPlace(QScrollBar* bar, int place) {
    if (!bar || place <= bar->minimum()) return;
    if (bar->maximum() >= place) {
        bar->setValue(place);
        return;
    }
    // Each slot has to end both connections, which exist only once made, so the pair is shared and
    // filled in afterwards.
    auto follow = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    const auto stop = [follow] {
        QObject::disconnect(follow->first);
        QObject::disconnect(follow->second);
    };
    // For place 900, a maximum of 400 moves the bar to 400 and keeps waiting; a maximum of 1000
    // moves it to 900 and ends the wait.
    follow->first = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, place, stop](int, int max) {
        bar->setValue(std::min(place, max));
        if (max >= place) stop();
    });
    // The signal comes from slider actions and not from setValue, so the moves made above do not
    // end the wait.
    follow->second = QObject::connect(bar, &QScrollBar::actionTriggered, bar, [stop](int) { stop(); });
}

}  // namespace tallyhorn
