/*
 * Builds an expandable row out of a bordered card and, outside that card, an area for further
 * widgets. The cost chip and the control share one box, which moves as a whole between the title
 * line and a second line whenever a resize crosses the threshold. Opening the row, by the arrow or
 * by a click on the title line, runs the stored builder once and afterwards only shows or hides
 * what it made. A refresh either runs the builder again on open content or drops closed content,
 * so that the next opening starts afresh.
 */
#include "ui/unit_editor/option_tile.h"

#include "ui/widgets/wrap_label.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

QLabel* makeCostChip(const QString& text, QWidget* parent) {
    auto* chip = new QLabel(text, parent);
    chip->setObjectName(QStringLiteral("costChip"));
    TextStyle::apply(chip, 11);
    return chip;
}

// isHidden() tells of the widget's own flag, not of whether it is on screen: a widget already set
// to show under an unshown parent needs nothing more. The explicit show/hide attribute marks one
// that was hidden by a call, which Qt skips when the parent is shown.
void showWithParent(QWidget* widget) {
    if (!widget->isHidden()) return;
    const QWidget* parent = widget->parentWidget();
    if (!parent || parent->isVisible() || widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) widget->show();
}

// The colours are written into the text as they are at the call, so a changed theme needs a newly
// made sheet. Chip text is black on a background lighter than 0.6 and white otherwise: 0.8 gives
// black, 0.6 itself white.
QString OptionTile::pageStyleSheet() {
    return QStringLiteral("#optionTileCard { background: %1; border: 1px solid %2; border-radius: 6px; }\n"
                          "QLabel#costChip { background: %3; color: %4; border-radius: 8px; padding: 1px 6px; }\n")
        .arg(AppColors::cardBackground().name(), AppColors::cardBorder().name(), AppColors::pointsBackground().name(),
             (AppColors::pointsBackground().lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white)).name());
}

OptionTile::OptionTile(const QString& name, bool blankMarker, QWidget* parent) : QFrame(parent), blankMarker_(blankMarker) {
    setObjectName(QStringLiteral("optionTile"));
    // Made at about the width its place gives it, not at a new widget's 100 pixels: at that width
    // the first resize would put the control under the name and the layout put it back, moving
    // (and restyling) the control box twice.
    for (const QWidget* up = parent; up; up = up->parentWidget())
        if (up->testAttribute(Qt::WA_Resized) || up->isWindow()) {
            resize(up->width(), height());
            break;
        }
    setProperty("optionName", name);
    setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("optionTileCard"));
    outer->addWidget(card);
    column_ = new QVBoxLayout(card);
    column_->setContentsMargins(8, 4, 8, 4);
    column_->setSpacing(2);
    titleRow_ = new QWidget(card);
    auto* row = new QHBoxLayout(titleRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    expand_ = new QToolButton(titleRow_);
    expand_->setObjectName(QStringLiteral("tileExpand"));
    expand_->setAutoRaise(true);
    expand_->setFixedWidth(24);
    // A blank marker leaves out only the icon. The button keeps its 24 pixels, so names line up
    // with those of rows that have an arrow.
    if (!blankMarker)
        AppIcons::attach(expand_, QStringLiteral("chevron-right"), [] { return AppColors::primaryText(); }, QStringLiteral("\u25B8"));
    connect(expand_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
    row->addWidget(expand_);
    name_ = new WrapLabel(name, titleRow_);
    name_->setObjectName(QStringLiteral("tileName"));
    TextStyle::apply(name_, 14);
    row->addWidget(name_, 1);
    column_->addWidget(titleRow_);
    controlBox_ = new QWidget(titleRow_);
    controlBox_->setObjectName(QStringLiteral("tileControls"));
    auto* controls = new QHBoxLayout(controlBox_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    row->addWidget(controlBox_);
    controlRow_ = new QWidget(card);
    auto* lower = new QHBoxLayout(controlRow_);
    // 32 is the arrow's 24 pixels plus the row's spacing of 8, which starts the lower line under
    // the name.
    lower->setContentsMargins(32, 4, 0, 0);
    lower->addStretch(1);
    controlRow_->hide();
    column_->addWidget(controlRow_);
    below_ = new QVBoxLayout();
    below_->setContentsMargins(16, 0, 0, 0);
    outer->addLayout(below_);
}

// The chip is made at the first text that is not empty, then reused; an empty text only hides it.
void OptionTile::setCostText(const QString& text) {
    if (cost_) {
        if (cost_->text() != text) cost_->setText(text);
        cost_->setVisible(!text.isEmpty());
        return;
    }
    if (text.isEmpty()) return;
    cost_ = makeCostChip(text, controlBox_);
    // Index 0 keeps the chip left of the control, whichever of the two was set first.
    static_cast<QHBoxLayout*>(controlBox_->layout())->insertWidget(0, cost_);
}

void OptionTile::setControl(QWidget* control, int threshold) {
    if (!control) return;
    threshold_ = threshold;
    if (control->parentWidget() != controlBox_) control->setParent(controlBox_);
    controlBox_->layout()->addWidget(control);
    // A tile not shown yet has no width of its own: its first resize places the control.
    if (isVisible()) layoutTitleFor(width() - 18);
}

// With a threshold of 104, a title 231 wide gives 103.95 and puts the control below; at 232 it is
// 104.4 and the control stays beside the name. A width of zero or less counts as beside.
void OptionTile::layoutTitleFor(int width) {
    const bool below = width > 0 && threshold_ > 0.45 * width;
    // Without this return each resize would take the box out of its layout and put it back.
    if (below == controlBelow_) return;
    controlBelow_ = below;
    if (below) static_cast<QHBoxLayout*>(controlRow_->layout())->insertWidget(0, controlBox_);
    else static_cast<QHBoxLayout*>(titleRow_->layout())->addWidget(controlBox_);
    controlRow_->setVisible(below);
}

void OptionTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The title spans the card less its margins and border.
    layoutTitleFor(event->size().width() - 18);
}

void OptionTile::setSubtitle(QWidget* subtitle) {
    if (!subtitle) return;
    subtitle->setParent(this);
    // Index 1 is right after the title line, so the subtitle stands above the control when that is
    // on the lower line.
    column_->insertWidget(1, subtitle);
}

// Only stores the builder. Content already made keeps its widgets and indent until it is refreshed
// or made again.
void OptionTile::setContentBuilder(ContentBuilder builder, int indent) {
    builder_ = std::move(builder);
    indent_ = indent;
}

void OptionTile::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    if (!blankMarker_)
        AppIcons::attach(expand_, open ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"),
                         [] { return AppColors::primaryText(); }, open ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    if (open && !built_) {
        built_ = true;
        // Made in the card it shows in, so that adding it restyles none of the rows built in it.
        content_ = new QWidget(column_->parentWidget());
        content_->setObjectName(QStringLiteral("tileContent"));
        auto* layout = new QVBoxLayout(content_);
        layout->setContentsMargins(indent_, 4, 0, 4);
        layout->setSpacing(4);
        if (builder_) builder_(layout, content_);
        column_->addWidget(content_);
    }
    if (content_) {
        // Content closed earlier was hidden by a call, and new content may come under a card
        // already on screen; neither would appear by itself.
        if (open) showWithParent(content_);
        else content_->hide();
    }
    // Sent last, so that receivers find the content already built and shown or hidden.
    emit toggled(open);
}

void OptionTile::refreshContent() {
    if (!built_ || !content_) return;
    if (open_) {
        // Nothing is removed first: the builder gets the layout with whatever its last run left
        // there.
        if (builder_) builder_(static_cast<QVBoxLayout*>(content_->layout()), content_);
        return;
    }
    built_ = false;
    content_->hide();
    // Deletion waits for the event loop, hence the hide() before it. Clearing the pointer and
    // built_ lets setOpen() build new content even before the old is gone.
    content_->deleteLater();
    content_ = nullptr;
}

void OptionTile::mouseReleaseEvent(QMouseEvent* event) {
    // The title line's geometry is in the card's coordinates, so the click is mapped there first.
    // Clicks on the lower line or the content do not toggle the row.
    if (event->button() == Qt::LeftButton && titleRow_->geometry().contains(titleRow_->parentWidget()->mapFrom(this, event->pos())))
        setOpen(!open_);
    QFrame::mouseReleaseEvent(event);
}

}  // namespace tallyhorn
