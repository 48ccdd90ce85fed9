/*
 * Places items in wrapping rows at their size hints, using one routine both to measure and to
 * position. heightForWidth() runs arrange() without touching the items, and setGeometry() runs it
 * again to move them, so the two agree on the row breaks. The layout owns its items until takeAt()
 * hands one to the caller.
 */
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace tallyhorn {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int runSpacing) : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// The largest item in each direction, so the widest one still fits on a row of its own.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With width 100, spacing 4 and three items 40 wide, the first two start at 0 and 44. The third
// would end at 128 and wraps. When centred, the first row uses 88 - 4 = 84 and moves right by 8.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    std::size_t rowStart = 0;
    // Moves the finished row [rowStart, end) right by half of the width it leaves free.
    auto centreRow = [&](std::size_t end) {
        if (!apply || !centred_ || end == rowStart) return;
        const int used = x - spacing_ - rect.x();
        const int shift = std::max(0, (rect.width() - used) / 2);
        for (std::size_t i = rowStart; i < end; ++i) items_[i]->setGeometry(items_[i]->geometry().translated(shift, 0));
    };
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i];
        const QSize hint = item->sizeHint();
        // An item at the start of a row never wraps, so one wider than the rectangle still gets
        // placed. QRect::right() is one less than the real edge, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            centreRow(i);
            rowStart = i;
            x = rect.x();
            y += rowHeight + runSpacing_;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    centreRow(items_.size());
    return y + rowHeight - rect.y();
}

}  // namespace tallyhorn
