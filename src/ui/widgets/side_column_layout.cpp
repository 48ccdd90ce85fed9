/*
 * Shows a header and a list of sections either as two separately scrolling columns or as one. The
 * constructor builds both scroll areas once; `arrange` then refills their layouts for the form in
 * force, on every resize and show. The same header and section widgets are moved between the
 * forms, so their state survives a switch. A separate narrow list, when given, replaces the single
 * column.
 */
#include "ui/widgets/side_column_layout.h"

#include "ui/theme/layout_utils.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tallyhorn {

SideColumnLayout::SideColumnLayout(QWidget* header, std::vector<QWidget*> sections, int sideWidth, int maxContentWidth, Gaps gaps,
                                   Qt::Alignment sectionAlignment, QWidget* narrowList, QWidget* parent)
    : QWidget(parent), header_(header), sections_(std::move(sections)), sideWidth_(sideWidth), maxContentWidth_(maxContentWidth),
      gaps_(gaps), alignment_(sectionAlignment), narrowList_(narrowList) {
    setObjectName(QStringLiteral("sideColumnLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    headerScroll_ = new QScrollArea(this);
    headerScroll_->setObjectName(QStringLiteral("sideColumnHeader"));
    headerScroll_->setWidgetResizable(true);
    headerScroll_->setFrameShape(QFrame::NoFrame);
    headerHost_ = new QWidget();
    new QVBoxLayout(headerHost_);
    headerScroll_->setWidget(headerHost_);
    sectionsScroll_ = new QScrollArea(this);
    sectionsScroll_->setObjectName(QStringLiteral("sideColumnSections"));
    sectionsScroll_->setWidgetResizable(true);
    sectionsScroll_->setFrameShape(QFrame::NoFrame);
    sectionsHost_ = new QWidget();
    new QVBoxLayout(sectionsHost_);
    sectionsScroll_->setWidget(sectionsHost_);
    row->addWidget(headerScroll_);
    row->addWidget(sectionsScroll_, 1);
    if (narrowList_) {
        narrowList_->setParent(this);
        row->addWidget(narrowList_, 1);
    }
    arrange();
}

// Half of the width left over by both columns, rounded down: 1400 with columns of 320 and 760
// gives (1400 - 1080) / 2 = 160. At 1000 the result would be -40, so it is 0, as it is for a width
// that is not finite.
int SideColumnLayout::gutterFor(double width, int sideWidth, int maxContentWidth) {
    if (!std::isfinite(width)) return 0;
    const double g = (width - sideWidth - maxContentWidth) / 2.0;
    return g > 0 ? static_cast<int>(std::floor(g)) : 0;
}

int SideColumnLayout::headerColumnWidth() const { return wide_ ? headerScroll_->width() : 0; }
// The viewport includes the right gutter, which is taken off: at 1400 wide, 920 - 160 = 760 when
// no scroll bar takes space.
int SideColumnLayout::sectionsColumnWidth() const { return wide_ ? sectionsScroll_->viewport()->width() - gutterFor(width(), sideWidth_, maxContentWidth_) : 0; }

void SideColumnLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void SideColumnLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arrange();
}

void SideColumnLayout::arrange() {
    const bool wide = isWideLayout(this);
    // Only a narrow form that stays narrow can be left alone; the wide one depends on the width
    // through its gutter and is laid out again each time.
    if (arranged_ && wide == wide_ && !wide) return;
    wide_ = wide;
    arranged_ = true;
    // The casts rely on the constructor giving both hosts a QVBoxLayout.
    auto* headerLayout = static_cast<QVBoxLayout*>(headerHost_->layout());
    auto* sectionsLayout = static_cast<QVBoxLayout*>(sectionsHost_->layout());
    const int g = wide ? gutterFor(width(), sideWidth_, maxContentWidth_) : 0;
    // Empty both columns, then fill the form in force.
    while (QLayoutItem* item = headerLayout->takeAt(0)) delete item;
    while (QLayoutItem* item = sectionsLayout->takeAt(0)) delete item;
    if (wide) {
        headerScroll_->show();
        sectionsScroll_->show();
        if (narrowList_) narrowList_->hide();
        // The left gutter lies inside the header's scroll area, as a margin: 320 + 160 = 480 wide
        // leaves 320 for the header.
        headerScroll_->setFixedWidth(sideWidth_ + g);
        headerLayout->setContentsMargins(g, gaps_.top, 0, gaps_.bottom);
        headerLayout->addWidget(header_);
        headerLayout->addStretch(1);
        sectionsLayout->setContentsMargins(0, gaps_.top, g, gaps_.bottom);
        for (QWidget* section : sections_) sectionsLayout->addWidget(section, 0, alignment_);
        sectionsLayout->addStretch(1);
        return;
    }
    // Header and sections are in no layout here; the next wide pass adds them again.
    if (narrowList_) {
        headerScroll_->hide();
        sectionsScroll_->hide();
        narrowList_->show();
        return;
    }
    headerScroll_->hide();
    sectionsScroll_->show();
    // Clears the wide form's margins, which would otherwise add to the spacings below.
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    if (gaps_.top > 0) sectionsLayout->addSpacing(gaps_.top);
    // Adding the header here also moves it out of the hidden header column, since a layout
    // reparents its widgets to its host.
    sectionsLayout->addWidget(header_, 0, alignment_);
    if (gaps_.header > 0) sectionsLayout->addSpacing(gaps_.header);
    for (QWidget* section : sections_) sectionsLayout->addWidget(section, 0, alignment_);
    if (gaps_.bottom > 0) sectionsLayout->addSpacing(gaps_.bottom);
    // Takes up spare height, so short content stays at the top.
    sectionsLayout->addStretch(1);
}

}  // namespace tallyhorn
