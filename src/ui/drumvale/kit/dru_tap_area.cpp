/*
 * Two small widgets: one paints a faint rounded ink while the pointer is over it and runs a
 * callback when the left button is released, the other draws a single line of text in a font
 * shrunk to its width. The fit is computed afresh at each paint, so a resize needs no stored
 * state.
 */
#include "ui/drumvale/kit/dru_tap_area.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace tallyhorn {

DruTapArea::DruTapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes Qt deliver the HoverEnter and HoverLeave events that event() answers with a
    // repaint.
    setAttribute(Qt::WA_Hover);
}

void DruTapArea::paintEvent(QPaintEvent*) {
    if (!underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DruColors::hairline(0.08));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

void DruTapArea::mouseReleaseEvent(QMouseEvent* event) {
    // A release dragged outside the area is no tap, and an empty callback is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

bool DruTapArea::event(QEvent* e) {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
}

DruFittedLine::DruFittedLine(QString text, QFont font, QColor colour, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), colour_(colour), alignment_(alignment) {
    setProperty("text", text_);
    setFont(font);
    setFixedHeight(QFontMetrics(font).height());
    // The ignored width lets a layout squeeze the line below its sizeHint, which is when
    // fittedFont() has to shrink it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize DruFittedLine::sizeHint() const { return QSize(QFontMetrics(font()).horizontalAdvance(text_), height()); }

QFont DruFittedLine::fittedFont() const {
    QFont f = font();
    // The kit's fonts are sized in pixels (their point size reads -1) and carry a letter spacing
    // of their own: both shrink, a few rounds at most since whole pixels round down.
    for (int round = 0; round < 4; ++round) {
        const double needed = QFontMetricsF(f).horizontalAdvance(text_);
        if (needed <= width() || needed <= 0 || width() <= 0) break;
        // Text 200 wide in a widget of 150 gives 0.75, so a 20 px font becomes 15 px and is
        // measured again.
        const double ratio = width() / needed;
        if (f.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * ratio)));
        else f.setPointSizeF(std::max(1.0, f.pointSizeF() * ratio));
        if (f.letterSpacingType() == QFont::AbsoluteSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * ratio);
    }
    return f;
}

void DruFittedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont f = fittedFont();
    p.setFont(f);
    p.setPen(colour_);
    p.drawText(rect(), int(alignment_ | Qt::AlignVCenter | Qt::TextSingleLine), text_);
}

}  // namespace tallyhorn
