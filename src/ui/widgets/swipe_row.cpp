#include "ui/widgets/swipe_row.h"

#include "ui/theme/app_colors.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>

namespace tallyhorn {

SwipeRow::SwipeRow(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("swipeRow"));
    if (content) setContent(content);
}

void SwipeRow::setContent(QWidget* content) {
    content_ = content;
    if (content->parentWidget() != this) content->setParent(this);
    content->installEventFilter(this);
    for (QWidget* child : content->findChildren<QWidget*>()) child->installEventFilter(this);
    heights_.fill({0, 0});
    content->setGeometry(offset_, 0, width(), height());
    updateGeometry();
}

// The row is as large as its content asks, for the width it is given: a content whose text wraps
// (a long name, a large text size) grows taller instead of being cut at a height measured once.
QSize SwipeRow::sizeHint() const { return content_ ? content_->sizeHint() : QSize(); }

QSize SwipeRow::minimumSizeHint() const { return content_ ? content_->minimumSizeHint() : QSize(); }

bool SwipeRow::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }

int SwipeRow::heightForWidth(int width) const {
    if (!content_) return -1;
    for (const auto& [w, h] : heights_)
        if (w == width && w != 0) return h;
    const int height = content_->heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

void SwipeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(offset_, 0, width(), height());
}

void SwipeRow::moveTo(int offset) {
    offset_ = offset;
    if (content_) content_->move(offset, 0);
    update();
}

bool SwipeRow::eventFilter(QObject* watched, QEvent* event) {
    // The content's layout changed (a text-size change, a rebuilt line): the row is measured again.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        heights_.fill({0, 0});
        updateGeometry();
    }
    // A window among the content's children (the menu a button of the row opens) is not the row:
    // the pointer moving in it is no swipe.
    if (locked_ || !watched->isWidgetType() || static_cast<QWidget*>(watched)->isWindow()) return QWidget::eventFilter(watched, event);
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
        // A press whose release went elsewhere (to the menu a button of the row opened) ended
        // without the row hearing it: the pointer moving over the row after it is no drag.
        if (!(e->buttons() & Qt::LeftButton)) {
            pressed_ = false;
            dragging_ = false;
            break;
        }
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
