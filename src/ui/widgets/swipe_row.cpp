#include "ui/widgets/swipe_row.h"

#include "ui/theme/app_colors.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tallyhorn {

SwipeRow::SwipeRow(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("swipeRow"));
    content->setParent(this);
    content->installEventFilter(this);
    for (QWidget* child : content->findChildren<QWidget*>()) child->installEventFilter(this);
    setMinimumHeight(content->sizeHint().height());
}

void SwipeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(offset_, 0, width(), height());
}

void SwipeRow::moveTo(int offset) {
    offset_ = offset;
    content_->move(offset, 0);
    update();
}

bool SwipeRow::eventFilter(QObject* watched, QEvent* event) {
    if (locked_ || !watched->isWidgetType()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            pressed_ = true;
            dragging_ = false;
            startX_ = e->globalPosition().x();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!pressed_) break;
        auto* e = static_cast<QMouseEvent*>(event);
        double dx = e->globalPosition().x() - startX_;
        if (!dragging_ && std::abs(dx) >= QApplication::startDragDistance()) dragging_ = true;
        if (!dragging_) break;
        if ((dx > 0 && !right_.run) || (dx < 0 && !left_.run)) dx = 0;
        moveTo(static_cast<int>(dx));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed_) break;
        pressed_ = false;
        if (!dragging_) break;
        dragging_ = false;
        const int passed = offset_;
        moveTo(0);
        if (passed >= width() * threshold && right_.run) right_.run();
        else if (-passed >= width() * threshold && left_.run) left_.run();
        return true;  // a drag is not a click
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SwipeRow::paintEvent(QPaintEvent*) {
    if (offset_ == 0) return;
    QPainter painter(this);
    const Action& a = offset_ > 0 ? right_ : left_;
    const QRect area = offset_ > 0 ? QRect(0, 0, offset_, height()) : QRect(width() + offset_, 0, -offset_, height());
    painter.fillRect(area, a.colour.isValid() ? a.colour : AppColors::accentColor());
    painter.setPen(AppColors::primaryText());
    painter.drawText(area.adjusted(12, 0, -12, 0), Qt::AlignVCenter | (offset_ > 0 ? Qt::AlignLeft : Qt::AlignRight), a.label);
}

}  // namespace tallyhorn
