#include "ui/drumvale/kit/dru_tap_area.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace tallyhorn {

DruTapArea::DruTapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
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
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize DruFittedLine::sizeHint() const { return QSize(QFontMetrics(font()).horizontalAdvance(text_), height()); }

void DruFittedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    const double needed = QFontMetricsF(f).horizontalAdvance(text_);
    if (needed > width() && needed > 0) f.setPointSizeF(f.pointSizeF() * width() / needed);
    p.setFont(f);
    p.setPen(colour_);
    p.drawText(rect(), int(alignment_ | Qt::AlignVCenter | Qt::TextSingleLine), text_);
}

}  // namespace tallyhorn
