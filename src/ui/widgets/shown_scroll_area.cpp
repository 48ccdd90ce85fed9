#include "ui/widgets/shown_scroll_area.h"

#include <QtCore/QEvent>

namespace tallyhorn {

ShownScrollArea::ShownScrollArea(QWidget* parent) : QScrollArea(parent) {}

bool ShownScrollArea::event(QEvent* event) {
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutRequest) && !isVisible()) {
        stale_ = true;
        // The frame and bars still take the new style; only the content's measuring waits.
        return QAbstractScrollArea::event(event);
    }
    return QScrollArea::event(event);
}

void ShownScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!stale_) return;
    stale_ = false;
    // Before the first frame: a posted request could let one frame show the old sizes.
    QEvent request(QEvent::LayoutRequest);
    QScrollArea::event(&request);
}

}  // namespace tallyhorn
