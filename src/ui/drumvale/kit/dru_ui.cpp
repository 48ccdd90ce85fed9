/*
 * Builds the widgets that Drumvale pages are put together from: grounds, panels, rows, folding
 * sections, banners, chips and buttons, painted by hand over plain layouts. Callers pass in
 * finished child widgets, which then belong to the container's widget tree. Tappable surfaces run
 * their callback on a left release inside their bounds. Ink that depends on where a widget stands
 * is asked of DruPageInk::of at paint time, while a faction's colour comes through
 * DruAccentBuilder, which may build its view twice: first in the default accent, then in the
 * loaded one.
 */
#include "ui/drumvale/kit/dru_ui.h"

#include "app/drumvale/art/dru_art_service.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/reference/markup_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {

namespace {

QColor druUiWithAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Handing the owner to the layout's constructor installs it there, so the owner must not have a
// layout yet.
QVBoxLayout* druUiColumn(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* styledLabel(const QString& text, const DruTextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    style.applyTo(label);
    // Plain text keeps QLabel from guessing the format, so a name with angle brackets shows as
    // written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget* fixedGap(int width, int height) {
    auto* gap = new QWidget;
    gap->setFixedSize(width, height);
    return gap;
}

// The splash of a tapped surface: hairline cyan at 0.12 while pressed, lighter on hover.
void paintSplash(QPainter& p, const QPainterPath& shape, bool hovered, bool pressed) {
    if (!hovered && !pressed) return;
    p.fillPath(shape, DruColors::hairline(pressed ? 0.12 : 0.06));
}

// A label that elides its one line to its width.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, std::function<QColor()> colour, QWidget* parent = nullptr)
        : QLabel(std::move(text), parent), colour_(std::move(colour)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // A minimum width of 0 lets a layout squeeze the label below its text; paintEvent() then
    // elides what does not fit.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        // The colour function is asked at each paint, and the palette's text colour stands in when
        // there is none.
        p.setPen(colour_ ? colour_() : palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }

private:
    std::function<QColor()> colour_;
};

}  // namespace

// ---- DruBox ----------------------------------------------------------------------------------

DruBox::DruBox(QWidget* child, Look look, QMargins insets, QWidget* parent) : QWidget(parent), child_(child), look_(look) {
    auto* layout = druUiColumn(this, insets);
    if (child_) layout->addWidget(child_);
}

void DruBox::setLook(Look look) {
    look_ = look;
    update();
}

void DruBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts a 1 px pen on whole pixels: in a box 100 wide the outline runs
    // from 0.5 to 99.5, so its stroke covers 0 to 1 and 99 to 100.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A fully transparent border turns the pen off, so the box is a fill alone.
    p.setPen(look_.border.alpha() > 0 ? QPen(look_.border, 1) : QPen(Qt::NoPen));
    p.setBrush(look_.fill);
    p.drawRoundedRect(r, look_.radius, look_.radius);
}

// ---- DruPageInk ------------------------------------------------------------------------------

DruPageInk DruPageInk::of(const QWidget* position) {
    // The answer depends on the widget's present place in the tree, so callers ask while painting
    // instead of storing the colours at construction, when the widget may not be in its page yet.
    if (DruGameScreen::isIn(position)) return {QColor::fromRgba(DruPalette::mutedInk), DruColors::hairline(0.3)};
    return {AppColors::secondaryText(), druUiWithAlpha(AppColors::mutedText(), 0.3)};
}

// ---- DruGamePage and DruGround ---------------------------------------------------------------

DruGamePage::DruGamePage(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("druGamePage"));
    // Built from the inside out: the ground with its glow and grid holds the child, the
    // square-cornered opaque box holds the ground, and the DruGameScreen marker goes around both.
    auto* ground = new DruGround(child, QColor::fromRgba(DruPalette::ground), QPointF(-0.6, -0.5));
    auto* fill = new DruBox(ground, {QColor::fromRgba(DruPalette::ground), Qt::transparent, 0});
    auto* marker = new DruGameScreen(fill);
    druUiColumn(this)->addWidget(marker);
}

DruGround::DruGround(QWidget* child, std::optional<QColor> colour, QPointF alignment, QWidget* parent)
    : QWidget(parent), colour_(std::move(colour)), alignment_(alignment) {
    setObjectName(QStringLiteral("druGround"));
    auto* layout = druUiColumn(this);
    if (child) layout->addWidget(child);
}

void DruGround::setColour(std::optional<QColor> colour) {
    if (colour_ == colour) return;
    colour_ = std::move(colour);
    update();
}

// Without a colour of its own the ground glows in iconCyan; either way the alpha is set to 0.2,
// whatever the given colour carried.
QColor DruGround::glowColour() const { return druUiWithAlpha(colour_ ? *colour_ : QColor::fromRgba(DruPalette::iconCyan), 0.2); }

// Lines start one step in and stay strictly inside the extent: 84 gives 28 and 56, and 28 or less
// gives none, so no line falls on the far edge.
std::vector<int> DruGround::gridLines(int extent) {
    std::vector<int> lines;
    for (int at = 28; at < extent; at += 28) lines.push_back(at);
    return lines;
}

void DruGround::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box = rect();
    // A relative radius of 1.1: of the box's shorter side.
    const QPointF centre(box.center().x() + alignment_.x() * box.width() / 2, box.center().y() + alignment_.y() * box.height() / 2);
    // The alignment runs from -1 to 1 across the box, with 0 in the middle. For (-0.6, -0.5) in a
    // box of 400 by 200 the centre is at (80, 50) and the radius is 220.
    QRadialGradient glow(centre, 1.1 * std::min(box.width(), box.height()));
    glow.setColorAt(0, glowColour());
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(box, glow);
    p.setPen(QPen(DruColors::hairline(0.05), 1));
    // The added 0.5 centres the 1 px pen on a pixel column or row instead of on the border between
    // two.
    for (int x : gridLines(width())) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
    for (int y : gridLines(height())) p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
}

// ---- DruDiamond and DruChevron ---------------------------------------------------------------

DruDiamond::DruDiamond(double size, QColor colour, QWidget* parent) : QWidget(parent), size_(size), colour_(colour) {
    setFixedSize(sizeHint());
}

QSize DruDiamond::sizeHint() const {
    // Rounded up to whole pixels, so a size of 7.5 takes a widget of 8 by 8.
    const int s = static_cast<int>(std::ceil(size_));
    return QSize(s, s);
}

void DruDiamond::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(45);
    p.fillRect(QRectF(-size_ / 2, -size_ / 2, size_, size_), colour_);
}

DruChevron::DruChevron(int size, std::function<QColor()> colour, double turns, QWidget* parent)
    : QWidget(parent), size_(size), colour_(std::move(colour)), turns_(turns) {
    setFixedSize(size, size);
}

void DruChevron::setTurns(double turns) {
    turns_ = turns;
    update();
}

void DruChevron::paintEvent(QPaintEvent*) {
    // The downward chevron of the icon set (24 grid), turned about its centre.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // Turns are whole rotations, positive clockwise: 0 points down, and -0.25 is a quarter turn
    // back, which points right.
    p.rotate(turns_ * 360.0);
    const double s = size_ / 24.0;
    QPainterPath path;
    path.moveTo(-4.6 * s, -2.3 * s);
    path.lineTo(0, 2.3 * s);
    path.lineTo(4.6 * s, -2.3 * s);
    // The stroke scales with the icon but keeps at least 1.5 px: a chevron of 22 gets about 1.83,
    // while sizes below 18 stay at 1.5.
    p.setPen(QPen(colour_ ? colour_() : palette().color(QPalette::WindowText), std::max(1.5, 2.0 * s), Qt::SolidLine, Qt::SquareCap,
                  Qt::MiterJoin));
    p.drawPath(path);
}

// ---- DruSectionLabel -------------------------------------------------------------------------

DruSectionLabel::DruSectionLabel(QString text, QWidget* trailing, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), trailing_(trailing) {
    setObjectName(QStringLiteral("druSectionLabel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The trailing widget is a plain child outside any layout; resizeEvent() gives it its place.
    if (trailing_) trailing_->setParent(this);
}

// The 51 is the fixed part of sizeHint(): 7 for the diamond, two gaps of 10 and 24 for the rule.
// An offer of 200 with a trailing widget leaves 200 - 51 - 36 = 113; an offer of 60 gives 0 rather
// than -27.
int DruSectionLabel::labelWidthFor(int offered, bool hasTrailing) { return std::max(0, offered - 51 - (hasTrailing ? 36 : 0)); }

QFont DruSectionLabel::labelFont() const { return DruType::micro().withSize(11).withWeight(700).withLetterSpacing(2.6).font(font()); }

int DruSectionLabel::labelWidth() const {
    // Rounded up, with a little room: spaced letters measure a shade narrower than they draw.
    const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(DruType::caps(text_)))) + 4;
    // The text takes its natural width while there is room; beyond that the cap applies and
    // paintEvent() elides to it.
    return std::min(textWidth, labelWidthFor(width(), trailing_ != nullptr));
}

QSize DruSectionLabel::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const int trailingHeight = trailing_ ? trailing_->sizeHint().height() : 0;
    const int trailingWidth = trailing_ ? trailing_->sizeHint().width() + 8 : 0;
    return QSize(7 + 10 + fm.horizontalAdvance(DruType::caps(text_)) + 10 + 24 + trailingWidth, std::max(fm.height(), trailingHeight));
}

// With no minimum width a long title cannot force its page wider; the height is still kept in
// full.
QSize DruSectionLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void DruSectionLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        // Set against the right edge and centred vertically at its own size hint, which
        // paintEvent() relies on when it ends the rule 8 px before it.
        trailing_->setGeometry(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

void DruSectionLabel::paintEvent(QPaintEvent*) {
    const DruPageInk ink = DruPageInk::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    // The saved state undoes the shift and the turn, so the text and the rule below are drawn in
    // plain widget coordinates.
    p.save();
    p.translate(3.5, mid);
    p.rotate(45);
    p.fillRect(QRectF(-3.5, -3.5, 7, 7), QColor::fromRgba(DruPalette::amber));
    p.restore();
    const QFont font = labelFont();
    p.setFont(font);
    p.setPen(ink.text);
    const int textWidth = labelWidth();
    const QString shown = QFontMetrics(font).elidedText(DruType::caps(text_), Qt::ElideRight, textWidth);
    const int x = 7 + 10;
    p.drawText(QRect(x, 0, textWidth, height()), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    // The rule fills what the text leaves free. At a width of 300, with text of 100 and a trailing
    // widget of 20, it runs from 127 to 272; when nothing is left it is skipped.
    const int ruleStart = x + textWidth + 10;
    const int ruleEnd = width() - (trailing_ ? trailing_->sizeHint().width() + 8 : 0);
    if (ruleEnd > ruleStart) p.fillRect(QRectF(ruleStart, std::floor(mid), ruleEnd - ruleStart, 1), ink.hairline);
}

// ---- DruPanel and DruRowGroup ----------------------------------------------------------------

DruPanel::DruPanel(QWidget* child, Options options, QWidget* parent) : QWidget(parent), child_(child), options_(std::move(options)) {
    setObjectName(QStringLiteral("druPanel"));
    // The 2 px strips that paintEvent() draws at the top and the left get room of their own, so
    // the child does not lie over them: a top inset of 12 becomes 14 with a top colour.
    QMargins inner = options_.margin + options_.padding;
    if (options_.topColor) inner.setTop(inner.top() + 2);
    if (options_.highlighted) inner.setLeft(inner.left() + 2);
    auto* layout = druUiColumn(this, inner);
    if (child_) layout->addWidget(child_);
    if (options_.onTap) setCursor(Qt::PointingHandCursor);
}

namespace {

// A helper because the delegating constructor below can pass on nothing but an expression, and the
// other options are to keep their defaults.
DruPanel::Options paddedPanel(QMargins padding) {
    DruPanel::Options o;
    o.padding = padding;
    return o;
}

}  // namespace

DruPanel::DruPanel(QWidget* child, QMargins padding, QWidget* parent) : DruPanel(child, paddedPanel(padding), parent) {}

DruPanel::DruPanel(QWidget* child) : DruPanel(child, Options()) {}

DruRow::DruRow(QString name) : DruRow(std::move(name), Options()) {}

DruSection::DruSection(QString title, std::vector<QWidget*> children) : DruSection(std::move(title), std::move(children), Options()) {}

void DruPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painting leaves out the outer margin, which the layout's insets also include, so the child
    // stays inside the painted box.
    const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(options_.margin));
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    p.fillPath(shape, options_.fill);
    p.save();
    // The clip makes the tint, the strips and the splash follow the rounded corners. It must be
    // lifted before the border is drawn, or the border's outer edge would be cut by it.
    p.setClipPath(shape);
    if (options_.highlighted) {
        p.fillRect(box, druUiWithAlpha(QColor::fromRgba(DruPalette::amber), 0.08));
        p.fillRect(QRectF(box.left(), box.top(), 2, box.height()), QColor::fromRgba(DruPalette::amber));
    }
    if (options_.topColor) p.fillRect(QRectF(box.left(), box.top(), box.width(), 2), *options_.topColor);
    // The splash goes over the fill and the strips but under the border, and is left out for
    // panels without a callback.
    if (options_.onTap) paintSplash(p, shape, hovered_, pressed_);
    p.restore();
    QPainterPath border;
    border.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(QPen(DruColors::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

void DruPanel::mousePressEvent(QMouseEvent* event) {
    if (options_.onTap && event->button() == Qt::LeftButton) {
        // Remembered so that a release counts as a tap just when the press began on this panel.
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void DruPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    // The callback runs last, once pressed_ is reset and the repaint is queued, so nothing here
    // touches the panel after code that may rebuild the view.
    if (tapped && options_.onTap) options_.onTap();
}

void DruPanel::enterEvent(QEnterEvent*) {
    hovered_ = true;
    if (options_.onTap) update();
}

void DruPanel::leaveEvent(QEvent*) {
    hovered_ = false;
    if (options_.onTap) update();
}

namespace {

// Dividers go between rows and not around them: three rows get two, one row gets none, and an
// empty list gives an empty holder.
QWidget* rowColumn(const std::vector<QWidget*>& rows) {
    auto* holder = new QWidget;
    auto* layout = druUiColumn(holder);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* divider = new DruBox(nullptr, {druUiWithAlpha(QColor::fromRgba(DruPalette::line), 0.14), Qt::transparent, 0});
            divider->setObjectName(QStringLiteral("druRowDivider"));
            divider->setFixedHeight(1);
            layout->addWidget(divider);
        }
        layout->addWidget(rows[i]);
    }
    return holder;
}

}  // namespace

namespace {

// Padding is emptied so that rows and dividers reach the panel's edges; the rows bring their own
// insets.
DruPanel::Options groupPanel() {
    DruPanel::Options o;
    o.padding = QMargins();
    return o;
}

}  // namespace

DruRowGroup::DruRowGroup(const std::vector<QWidget*>& rows, QWidget* parent)
    : DruPanel(rowColumn(rows), groupPanel(), parent),
      rows_(rows) {
    // Replaces the name "druPanel", which the base constructor has already set, so a search by
    // object name tells the two apart.
    setObjectName(QStringLiteral("druRowGroup"));
}

// ---- DruRow ----------------------------------------------------------------------------------

DruRow::DruRow(QString name, Options options, QWidget* parent) : QWidget(parent), name_(std::move(name)), onTap_(std::move(options.onTap)) {
    setObjectName(QStringLiteral("druRow"));
    auto* layout = row(this, options.padding);
    if (options.leading) {
        layout->addWidget(options.leading);
        layout->addSpacing(12);
    }
    auto* texts = new QWidget;
    auto* textColumn = druUiColumn(texts);
    auto* title = new QLabel(name_);
    title->setObjectName(QStringLiteral("druRowName"));
    title->setWordWrap(true);
    DruType::name(15.5).applyTo(title);
    textColumn->addWidget(title);
    if (options.subtitle && !options.subtitle->isEmpty()) {
        textColumn->addSpacing(3);
        auto* subtitle = styledLabel(DruType::caps(*options.subtitle), DruType::micro());
        subtitle->setObjectName(QStringLiteral("druRowSubtitle"));
        subtitle->setWordWrap(true);
        textColumn->addWidget(subtitle);
    }
    // The stretch gives the texts all the spare width, which pushes the trailing widget and the
    // chevron to the right edge.
    layout->addWidget(texts, 1);
    if (options.trailing) {
        layout->addSpacing(10);
        layout->addWidget(options.trailing);
    }
    // Left unset, the chevron follows the callback; an explicit true or false overrides that, so a
    // row can be tappable without a chevron or show one without being tappable.
    if (options.chevron.value_or(static_cast<bool>(onTap_))) {
        layout->addSpacing(4);
        chevron_ = new DruChevron(22, [] { return DruColors::hairline(0.7); }, -0.25);
        chevron_->setObjectName(QStringLiteral("druRowChevron"));
        layout->addWidget(chevron_);
    }
    if (onTap_) setCursor(Qt::PointingHandCursor);
}

void DruRow::paintEvent(QPaintEvent*) {
    // A row without a callback paints nothing itself, so the surface behind it shows through.
    if (!onTap_) return;
    QPainter p(this);
    QPainterPath shape;
    shape.addRect(rect());
    paintSplash(p, shape, hovered_, pressed_);
}

void DruRow::mousePressEvent(QMouseEvent* event) {
    if (onTap_ && event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void DruRow::mouseReleaseEvent(QMouseEvent* event) {
    // As in DruPanel, a tap needs the press and the release on the same row, and dragging off
    // before letting go cancels it.
    const bool tapped = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (tapped && onTap_) onTap_();
}

void DruRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    if (onTap_) update();
}

void DruRow::leaveEvent(QEvent*) {
    hovered_ = false;
    if (onTap_) update();
}

// ---- DruSection ------------------------------------------------------------------------------

DruSection::DruSection(QString title, std::vector<QWidget*> children, Options options, QWidget* parent)
    : QWidget(parent), open_(options.initiallyOpen) {
    setObjectName(QStringLiteral("druSection"));
    auto* layout = druUiColumn(this, options.margin);
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("druSectionHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    // The header is a plain QWidget without handlers of its own, so its clicks are caught in
    // eventFilter().
    header_->installEventFilter(this);
    // The ink is looked up when the chevron paints, because the section may be put into its page
    // after this constructor has run.
    chevron_ = new DruChevron(20, [this] { return DruPageInk::of(this).text; });
    label_ = new DruSectionLabel(title, chevron_);
    druUiColumn(header_, QMargins(0, 6, 0, 6))->addWidget(label_);
    layout->addWidget(header_);
    // The gap is a widget rather than layout spacing so that applyOpen() can hide it together with
    // the body.
    gap_ = fixedGap(0, 6);
    layout->addWidget(gap_);
    // Children make a row group, and no children with an empty text make a panel holding that
    // text. With neither, no body is created, hence the checks of body_ before use.
    if (children.empty() && options.emptyText) {
        auto* text = new QLabel(*options.emptyText);
        text->setObjectName(QStringLiteral("druSectionEmpty"));
        text->setWordWrap(true);
        DruType::body(QColor::fromRgba(DruPalette::mutedInk)).applyTo(text);
        body_ = new DruPanel(text, QMargins(12, 12, 12, 12));
    } else if (!children.empty()) {
        body_ = new DruRowGroup(children);
    }
    if (body_) layout->addWidget(body_);
    turn_ = new QVariantAnimation(this);
    turn_->setDuration(150);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        turns_ = v.toDouble();
        static_cast<DruChevron*>(chevron_)->setTurns(turns_);
    });
    // Comes last because it touches the gap, the body and the chevron; the first state is set
    // without a turn.
    applyOpen(false);
}

void DruSection::setOpen(bool open) {
    // Setting the state it already has neither restarts the turn nor emits toggled().
    if (open_ == open) return;
    open_ = open;
    applyOpen(true);
    emit toggled(open_);
}

void DruSection::applyOpen(bool animate) {
    // Open points the chevron down, closed points it right. The body appears or vanishes at once;
    // the chevron alone is animated.
    const double target = open_ ? 0.0 : -0.25;
    gap_->setVisible(open_);
    if (body_) body_->setVisible(open_);
    // A section that is not on screen skips the animation and puts the chevron straight at its
    // end.
    if (animate && isVisible()) {
        turn_->stop();
        // While a turn runs, its ticks write turns_, so a section toggled halfway, say at -0.125,
        // turns back from there instead of jumping to an end first.
        turn_->setStartValue(turns_);
        turn_->setEndValue(target);
        turn_->start();
        turns_ = target;  // the state is the end of the turn; the animation only draws it
    } else {
        turns_ = target;
        static_cast<DruChevron*>(chevron_)->setTurns(target);
    }
}

bool DruSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint())) toggle();
        // Each release on the header is consumed, including those of other buttons or outside its
        // bounds, which toggle nothing.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- DruFramed -------------------------------------------------------------------------------

DruFramed::DruFramed(QWidget* child, std::optional<QColor> colour, double size, QWidget* parent)
    : QWidget(parent), colour_(std::move(colour)), size_(size) {
    setObjectName(QStringLiteral("druFramed"));
    const int s = static_cast<int>(std::lround(size_));
    setFixedSize(s, s);
    auto* layout = druUiColumn(this);
    // Centred, the child keeps its own size instead of being stretched to the frame.
    if (child) layout->addWidget(child, 0, Qt::AlignCenter);
}

// The alpha is fixed at 0.45 for a given colour as well as for the fallback, so a strong accent
// stays a soft frame.
QColor DruFramed::borderColour() const { return druUiWithAlpha(colour_ ? *colour_ : QColor::fromRgba(DruPalette::line), 0.45); }

void DruFramed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColour(), 1));
    p.setBrush(QColor::fromRgba(DruPalette::ground));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- DruAccentBuilder and DruFactionBanner ---------------------------------------------------

DruAccentBuilder::DruAccentBuilder(std::optional<std::string> gameSystemId, std::optional<std::string> factionName, Builder builder,
                                   QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)) {
    setObjectName(QStringLiteral("druAccentBuilder"));
    druUiColumn(this);
    DruArtService* service = DruArtService::registered();
    // Without a Drumvale system or a registered art service there is no accent to look up, so the
    // view is built once in the line colour.
    if (!gameSystemId || !druStyled(*gameSystemId) || !service) {
        build(QColor::fromRgba(DruPalette::line));
        return;
    }
    // A missing index, a missing faction name or a faction the index does not know all end in the
    // default accent. The lambda copies the name because the load may call it after the
    // constructor has returned.
    const auto accentOf = [factionName](const DruArtService::IndexPtr& index) {
        if (!index || !factionName) return DruColors::accent(std::nullopt);
        const auto accent = index->accentByName(*factionName);
        return DruColors::accent(accent ? std::optional<quint32>(*accent) : std::nullopt);
    };
    // An index that is already there gives the right colour in the first build, so the view does
    // not flash in the default one.
    if (auto index = service->peek(*gameSystemId)) {
        build(accentOf(index));
        return;
    }
    // Something has to be shown while the index loads, and this view also stays if the load fails.
    build(DruColors::accent(std::nullopt));
    auto load = service->forSystem(*gameSystemId);
    QPointer<DruAccentBuilder> self(this);
    load.onFinished([self, load, accentOf] {
        // A loaded accent equal to the default changes nothing, since build() returns early for
        // the same colour.
        if (self && !load.hasError()) self->build(accentOf(load.result()));
    });
}

void DruAccentBuilder::build(QColor accent) {
    // The builder sees only the colour: the same colour would build the same view.
    if (built_ && accent == accent_) return;
    accent_ = accent;
    if (built_) {
        // The old view leaves the layout at once because deleteLater() waits for the event loop;
        // until then it would share the column with the new view.
        layout()->removeWidget(built_);
        built_->deleteLater();
        built_ = nullptr;
    }
    // Counts real builds; calls that returned early for an unchanged colour are not included.
    ++builds_;
    // An empty builder or one that returns null leaves the widget without content, and a later
    // build tries again even for the same colour.
    built_ = builder_ ? builder_(this, accent) : nullptr;
    if (built_) layout()->addWidget(built_);
}

DruFactionBanner::DruFactionBanner(std::optional<std::string> gameSystemId, QString faction, Options options, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druFactionBanner"));
    const std::string factionName = faction.toStdString();
    // Everything is captured by copy because the builder may run a second time, after this
    // constructor has ended, when the faction's accent arrives. Each run makes a wholly new widget
    // tree, so nothing from the previous one may be reused in it.
    builder_ = new DruAccentBuilder(gameSystemId, factionName, [=](QWidget*, QColor accent) -> QWidget* {
        auto* content = new QWidget;
        auto* stack = druUiColumn(content);
        auto* bar = new DruBox(nullptr, {accent, Qt::transparent, 0});
        bar->setObjectName(QStringLiteral("druBannerBar"));
        bar->setFixedHeight(2);
        stack->addWidget(bar);
        auto* line = new QWidget;
        auto* lineLayout = row(line, QMargins(14, 14, 14, 16), 0);
        DruArtImage::Options emblem;
        emblem.gameSystemId = gameSystemId;
        emblem.resolver = [factionName](const DruArtIndex& index) { return index.factionIconByName(factionName); };
        // The emblem of 46 with an inset of 8 on each side makes 62, which leaves 1 px all round
        // for the border of the frame of 64. Change these numbers together.
        emblem.width = emblem.height = 46;
        emblem.fit = DruArtImage::Fit::contain;
        // The placeholder is as large as the emblem, so it fills the same room in the frame.
        emblem.placeholder = fixedGap(46, 46);
        auto* image = new DruArtImage(std::move(emblem));
        auto* imageHolder = new QWidget;
        druUiColumn(imageHolder, QMargins(8, 8, 8, 8))->addWidget(image, 0, Qt::AlignCenter);
        // Aligned to the top, the frame stays level with the first line of text when a long
        // philosophy makes the banner taller.
        lineLayout->addWidget(new DruFramed(imageHolder, accent, 64), 0, Qt::AlignTop);
        lineLayout->addSpacing(14);
        auto* texts = new QWidget;
        auto* textColumn = druUiColumn(texts);
        if (!options.subtitle.isEmpty()) {
            auto* subtitle = styledLabel(DruType::caps(options.subtitle), DruType::micro().withSize(10).withLetterSpacing(2.4));
            subtitle->setObjectName(QStringLiteral("druBannerSubtitle"));
            textColumn->addWidget(subtitle);
            textColumn->addSpacing(5);
        }
        // The name in the options changes what is displayed and nothing else; the emblem and the
        // accent are still looked up by faction.
        auto* name = new QLabel(options.name ? *options.name : faction);
        name->setObjectName(QStringLiteral("druBannerName"));
        name->setWordWrap(true);
        DruType::name(25, accent, 700).applyTo(name);
        textColumn->addWidget(name);
        if (options.philosophy && !options.philosophy->isEmpty()) {
            textColumn->addSpacing(6);
            auto* lore = new QLabel(*options.philosophy);
            lore->setObjectName(QStringLiteral("druBannerPhilosophy"));
            lore->setWordWrap(true);
            DruType::lore().applyTo(lore);
            textColumn->addWidget(lore);
        }
        lineLayout->addWidget(texts, 1);
        stack->addWidget(line);
        // The glow takes the same accent as the bar, the frame and the name, which is why a new
        // accent means building the whole content again.
        auto* ground = new DruGround(content, accent, QPointF(-0.6, -0.5));
        return new DruBox(ground, {QColor::fromRgba(DruPalette::panel), DruColors::hairline(), 10});
    });
    druUiColumn(this, options.margin)->addWidget(builder_);
}

// ---- DruChip ---------------------------------------------------------------------------------

DruChip::DruChip(QString label, QColor colour, std::function<void()> onTap, std::optional<QString> term,
                 std::optional<std::string> gameSystemId, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), colour_(colour), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("druChip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    text_ = styledLabel(DruType::caps(label_), DruType::micro(colour_));
    text_->setObjectName(QStringLiteral("druChipLabel"));
    QWidget* content = text_;
    if (term) {
        // The tip wraps the label alone, so resting on the chip's margins of 8 and 4 px does not
        // open it.
        tip_ = new DruTermTip(gameSystemId, *term, std::nullopt, text_);
        content = tip_;
    }
    druUiColumn(this, QMargins(8, 4, 8, 4))->addWidget(content);
    if (onTap_) setCursor(Qt::PointingHandCursor);
}

void DruChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DruColors::hairline(borderAlpha()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void DruChip::mouseReleaseEvent(QMouseEvent* event) {
    // The chip tracks no press and shows no splash: a left release inside it is enough.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

// ---- DruButton -------------------------------------------------------------------------------

DruButton::DruButton(bool primary, QString label, std::function<void()> onPressed, QString icon, QWidget* parent)
    : QWidget(parent), primary_(primary), label_(std::move(label)), iconName_(std::move(icon)) {
    setObjectName(QStringLiteral("druButton"));
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = row(this, QMargins(16, 10, 16, 10));
    // Equal stretches on both sides keep the icon and the label centred together.
    layout->addStretch(1);
    const QColor colour = labelColour();
    if (!iconName_.isEmpty()) {
        icon_ = new QLabel;
        icon_->setObjectName(QStringLiteral("druButtonIcon"));
        // Drawn for the screen's pixel ratio at construction, so the icon stays sharp on dense
        // screens while its label remains 16 by 16.
        icon_->setPixmap(AppIcons::pixmap(iconName_, colour, 16, devicePixelRatioF()));
        icon_->setFixedSize(16, 16);
        layout->addWidget(icon_);
        layout->addSpacing(8);
    }
    // The colour depends on primary_ alone, so a copy taken here is enough.
    text_ = new ElidedLabel(DruType::caps(label_), [colour] { return colour; });
    text_->setObjectName(QStringLiteral("druButtonLabel"));
    DruType::micro(colour, 11.5, 700).withLetterSpacing(1.8).applyTo(text_);
    layout->addWidget(text_, 0);
    layout->addStretch(1);
    setOnPressed(std::move(onPressed));
}

QColor DruButton::labelColour() const { return QColor::fromRgba(primary_ ? DruPalette::onAmber : DruPalette::ink); }

// The callback decides whether the button looks and acts live: without one it takes no focus,
// shows the arrow cursor and fades to 0.4. It can be called again at any time to switch between
// the two states.
void DruButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    setFocusPolicy(onPressed_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!onPressed_) {
        // An effect from an earlier call is reused, so setting an empty callback twice does not
        // stack or replace effects.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(0.4);
    } else if (effect) {
        // Removing the effect makes Qt delete it, so the local pointer must not be used after
        // this.
        setGraphicsEffect(nullptr);
    }
}

// Mouse and keyboard both end here, so the check for an empty callback covers the two of them.
void DruButton::click() {
    if (onPressed_) onPressed_();
}

void DruButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (primary_) {
        // Top-left and bottom-right corners cut by 10.
        QPainterPath shape;
        // For a button of 120 by 44 the corners are (10, 0), (120, 0), (120, 34), (110, 44), (0,
        // 44) and (0, 10).
        shape.moveTo(r.left() + 10, r.top());
        shape.lineTo(r.right(), r.top());
        shape.lineTo(r.right(), r.bottom() - 10);
        shape.lineTo(r.right() - 10, r.bottom());
        shape.lineTo(r.left(), r.bottom());
        shape.lineTo(r.left(), r.top() + 10);
        shape.closeSubpath();
        p.fillPath(shape, QColor::fromRgba(DruPalette::amber));
        // Focus lightens the whole shape with a thin white layer here, while the secondary button
        // below shows it by raising its border from 0.5 to 0.9.
        if (hasFocus()) p.fillPath(shape, QColor(255, 255, 255, 40));
    } else {
        p.setPen(QPen(DruColors::hairline(hasFocus() ? 0.9 : 0.5), 1));
        p.setBrush(QColor::fromRgba(DruPalette::ground));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

void DruButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void DruButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        // The activating keys stop here even when there is no callback; other keys go on to
        // QWidget and can reach the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- DruProse --------------------------------------------------------------------------------

DruProse::DruProse(QString text, bool lore, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druProse"));
    const DruTextStyle style = lore ? DruType::lore(QColor::fromRgba(DruPalette::mutedInk), 14) : DruType::body();
    // MarkupText gets a whole number for the size, so any fraction in the style's size is cut off.
    // The colour and the slant pass through unchanged.
    auto* markup = new MarkupText(text, static_cast<int>(style.size), style.color, style.italic);
    druUiColumn(this)->addWidget(markup);
}

}  // namespace tallyhorn
