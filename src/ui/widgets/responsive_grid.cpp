/*
 * Deals a fixed list of widgets into side-by-side columns, and in a second widget centres one
 * child within a readable width. The grid arranges itself once in its constructor; after that
 * resizeEvent works out the wanted count and rebuilds the columns only when it differs from
 * columns_. The cards stay children of the grid throughout, so a rebuild replaces layouts and
 * never the cards.
 */
#include "ui/widgets/responsive_grid.h"

#include "ui/theme/layout_utils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

ResponsiveGrid::ResponsiveGrid(std::vector<QWidget*> children, double minItemWidth, int maxColumns, int spacing, int runSpacing,
                               QWidget* parent)
    : QWidget(parent), children_(std::move(children)), minItemWidth_(minItemWidth), maxColumns_(maxColumns), spacing_(spacing),
      runSpacing_(runSpacing) {
    setObjectName(QStringLiteral("responsiveGrid"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : children_) c->setParent(this);
    arrange();
}

std::vector<int> ResponsiveGrid::columnOfChildren() const {
    std::vector<int> out;
    // With 3 columns, five children give 0, 1, 2, 0, 1, the same modulo that arrange uses to place
    // them.
    for (std::size_t i = 0; i < children_.size(); ++i) out.push_back(static_cast<int>(i) % columns_);
    return out;
}

void ResponsiveGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int wanted = WideLayoutPreference::enabled() ? responsiveColumnsFor(width(), minItemWidth_, maxColumns_, spacing_) : 1;
    if (wanted != columns_) arrange();
}

void ResponsiveGrid::arrange() {
    // Without a width yet, the grid is counted as one item wide.
    columns_ = WideLayoutPreference::enabled() ? responsiveColumnsFor(width() > 0 ? width() : minItemWidth_, minItemWidth_, maxColumns_, spacing_) : 1;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Only layout items are deleted here: an item does not own its widget, so the cards survive
    // and are added again below.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QLayout* column = item->layout()) {
            while (QLayoutItem* inner = column->takeAt(0)) delete inner;
        }
        delete item;
    }
    row->setSpacing(spacing_ > 0 ? spacing_ : 0);
    std::vector<QVBoxLayout*> columns;
    for (int c = 0; c < columns_; ++c) {
        auto* column = new QVBoxLayout();
        column->setSpacing(runSpacing_ > 0 ? runSpacing_ : 0);
        column->setAlignment(Qt::AlignTop);
        row->addLayout(column, 1);
        columns.push_back(column);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) columns[i % static_cast<std::size_t>(columns_)]->addWidget(children_[i]);
    // A shorter column keeps its items at their own height, at the top: stretched, a card's
    // content sat in the middle of its frame, below its neighbours' titles.
    for (QVBoxLayout* column : columns) column->addStretch(1);
}

ReadableWidth::ReadableWidth(QWidget* child, int maxWidth, QWidget* parent) : QWidget(parent), child_(child), maxWidth_(maxWidth) {
    child->setParent(this);
}

void ReadableWidth::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QMargins insets = readableInsetsFor(width(), maxWidth_);
    // The child is in no layout, so each resize places it by hand: insets of 100 on both sides of
    // a width of 1000 leave it at x 100, 800 wide.
    child_->setGeometry(insets.left(), 0, width() - insets.left() - insets.right(), height());
}

}  // namespace tallyhorn
