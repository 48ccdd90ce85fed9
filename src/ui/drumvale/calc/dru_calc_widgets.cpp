/*
 * Draws the small parts the calculator is built from: labels that shrink, break or elide to fit,
 * rows of facts, steppers, a grid of equal columns, toggles and check rows, with the colour and
 * number helpers they share. The stepper and the toggle show the value they are made with, report
 * the wanted one to the owner's callback and wait to be replaced. The check row differs: its box
 * changes at once and then reports. Widgets whose height depends on their width say so in their
 * size policy, which makes layouts ask heightForWidth.
 */
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

QColor druCalcWidgetsRgba(QRgb value) { return QColor::fromRgba(value); }

// The box's width alone sets the pixmap's size, so boxes are meant to be square. Asking at the
// device's pixel ratio keeps the icon sharp on dense screens, and a null pixmap draws nothing.
void drawIcon(QPainter& p, const QString& name, const QColor& colour, const QRectF& box) {
    const QPixmap pixmap = AppIcons::pixmap(name, colour, static_cast<int>(box.width()), p.device()->devicePixelRatioF());
    if (!pixmap.isNull()) p.drawPixmap(box.toRect(), pixmap);
}

}  // namespace

QString druAttackModeName(DruAttackMode mode) {
    switch (mode) {
    case DruAttackMode::ranged: return QStringLiteral("ranged");
    case DruAttackMode::melee: return QStringLiteral("melee");
    case DruAttackMode::ability: return QStringLiteral("ability");
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch,
    // compilers can warn when a mode is added without a name.
    return {};
}

// Takes a fraction, not a percentage: 0.3333 gives 33.3% and 1 gives 100.0%.
QString druPercent(double chance) { return QString::number(chance * 100, 'f', 1) + QStringLiteral("%"); }

// Lays top over base at the given strength, channel by channel: 200 over 100 at 0.25 gives 125.
// Alpha is expected in 0..1, the colours' own alpha is ignored, and the result is opaque.
QColor druBlend(const QColor& top, double alpha, const QColor& base) {
    const auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), base.red()), mix(top.green(), base.green()), mix(top.blue(), base.blue()));
}

// Alpha is written as a fraction with three decimals, so half-transparent black becomes rgba(0, 0,
// 0, 0.500).
QString druCss(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 3);
}

// The ignored horizontal policy lets the layout give the label any width, so a long text does not
// widen its column; the text is shrunk to fit when painted.
DruFitLabel::DruFitLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Once lines may break, the height follows from the width. The policy has to announce that, and
// updateGeometry makes the parent layout ask again.
void DruFitLabel::setBreakable(bool breakable) {
    breakable_ = breakable;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(breakable);
    setSizePolicy(policy);
    updateGeometry();
}

// A width of 0 lets the label become narrower than its text; the height is still QLabel's.
QSize DruFitLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// The tooltip keeps the full wording readable while the short one stands in. It is taken from the
// text at this moment, so the text has to be set first.
void DruFitLabel::setShortText(const QString& text) {
    short_ = text;
    setToolTip(this->text());
    update();
}

// The short text takes over when fitting the full one would push the font below two thirds of its
// size: at 12 points the full text stays down to 8. A font sized in pixels reports a point size of
// -1, and the full text is then kept. The lines come from linesOf, because linesAt would call back
// into this method without end.
QString DruFitLabel::shownText(int width) const {
    if (short_.isEmpty()) return text();
    const double whole = font().pointSizeF(), fitted = fontFor(linesOf(text(), width), width).pointSizeF();
    return whole > 0 && fitted < whole * 2 / 3 ? short_ : text();
}

QStringList DruFitLabel::linesAt(int width) const { return linesOf(shownText(width), width); }

QFont DruFitLabel::fittedFont(int width) const { return fontFor(linesAt(width), width); }

// Breaks the text at the label's unshrunk font size; fontFor then shrinks whatever is still too
// wide.
QStringList DruFitLabel::linesOf(const QString& all, int width) const {
    const QFontMetricsF metrics(font());
    if (!breakable_ || metrics.horizontalAdvance(all) <= width) return {all};
    // Words onto as few lines as fit the width; a word wider than the width stands alone.
    QStringList lines;
    // Where the width holds "one two" but not "one two three", the result is "one two" and
    // "three".
    for (const QString& word : all.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + QLatin1Char(' ') + word) <= width)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    // A text of nothing but spaces yields no words and is returned as it is, so callers get at
    // least one line.
    return lines.isEmpty() ? QStringList{all} : lines;
}

QFont DruFitLabel::fontFor(const QStringList& lines, int width) const {
    QFont f = font();
    const auto widest = [&lines](const QFont& font) {
        const QFontMetricsF metrics(font);
        double most = 0;
        for (const QString& line : lines) most = std::max(most, metrics.horizontalAdvance(line));
        return most;
    };
    // The letter spacing is in pixels and does not shrink with the size, so both shrink; a few
    // rounds at most, as sizes round.
    for (int round = 0; round < 6; ++round) {
        const double needed = widest(f);
        // Stops as soon as the text fits. The other two tests cover empty text and a label without
        // any width yet, and keep the division below from meeting a zero.
        if (needed <= width || needed <= 0 || width <= 0) break;
        // The first round aims at the exact ratio: 200 wide in 150 gives 0.75. Later rounds take
        // off a further 3%, so that rounding cannot stall them: 152 in 150 gives about 0.957. One
        // round never goes below a twentieth.
        const double ratio = std::max(0.05, width / needed * (round == 0 ? 1.0 : 0.97));
        // A font is sized in either pixels or points and reports -1 for the other, so the one in
        // use is scaled. Pixel sizes are cut to whole numbers: 17 at 0.75 becomes 12.
        if (f.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * ratio)));
        else f.setPointSizeF(std::max(1.0, f.pointSizeF() * ratio));
        if (f.letterSpacingType() == QFont::AbsoluteSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, f.letterSpacing() * ratio);
    }
    return f;
}

// Uses the same lines and font as paintEvent, so the height matches what is drawn: two lines at a
// spacing of 18 with margins of 4 above and below need 44.
int DruFitLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const QStringList lines = linesAt(inner);
    return QFontMetrics(fittedFont(inner)).lineSpacing() * static_cast<int>(lines.size()) + m.top() + m.bottom();
}

// Paints the text itself, since QLabel would draw the whole text at its unshrunk size.
void DruFitLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect();
    p.setFont(fittedFont(area.width()));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, static_cast<int>(alignment()), linesAt(area.width()).join(QLatin1Char('\n')));
}

// Accepts any width as the fitting label does, but keeps the font size and cuts the end of the
// text instead.
DruElidedLabel::DruElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize DruElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Worked out from the present width on every ask; text() stays whole.
QString DruElidedLabel::shownText() const {
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void DruElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), static_cast<int>(alignment() | Qt::AlignVCenter) | Qt::TextSingleLine, shownText());
}

DruCalcFacts::DruCalcFacts(const std::vector<std::pair<QString, QString>>& facts, int spacing, IconLookup icons,
                           QWidget* parent)
    : QWidget(parent), spacing_(spacing) {
    auto* flow = new FlowLayout(this, spacing, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    DruTextStyle label = DruType::micro(druCalcWidgetsRgba(DruPalette::mutedInk), 9.5, 400);
    DruTextStyle value = DruType::value(17, druCalcWidgetsRgba(DruPalette::ink));
    for (const auto& [name, text] : facts) {
        auto* fact = new QWidget(this);
        // The figures all share the object name "value", so one is found through the name of the
        // fact around it.
        fact->setObjectName(QStringLiteral("fact-") + name);
        auto* column = new QVBoxLayout(fact);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // The lookup may be empty or return null for a name; the fact then falls back to its
        // caption in capitals. A figure is centred under an icon but aligned left under a caption.
        QWidget* icon = icons ? icons(name, fact) : nullptr;
        const Qt::Alignment align = icon ? Qt::AlignHCenter : Qt::AlignLeft;
        if (icon) {
            column->addWidget(icon, 0, align);
        } else {
            auto* caption = new QLabel(DruType::caps(name), fact);
            label.applyTo(caption);
            column->addWidget(caption, 0, align);
        }
        auto* figure = new QLabel(text, fact);
        figure->setObjectName(QStringLiteral("value"));
        value.applyTo(figure);
        column->addWidget(figure, 0, align);
        flow->addWidget(fact);
    }
    // The flow wraps into more rows as it gets narrower, so the height has to be asked for by
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Asks for the room to show every fact in one row: widths of 40, 50 and 30 at a spacing of 10 make
// 140, and the tallest fact sets the height.
QSize DruCalcFacts::sizeHint() const {
    int width = 0, height = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        const QSize hint = layout()->itemAt(i)->sizeHint();
        width += hint.width() + (i > 0 ? spacing_ : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

int DruCalcFacts::heightForWidth(int width) const { return layout()->heightForWidth(width); }

DruStepButton::DruStepButton(const QString& tooltip, const QString& icon, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setFixedSize(30, 30);
    // An empty action means that the step is not possible, which disables the button and makes it
    // paint faintly. It is tested here, before the connect below moves it away.
    setEnabled(static_cast<bool>(action));
    setCursor(Qt::PointingHandCursor);
    if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
}

void DruStepButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(DruColors::hairline(0.15));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    p.setPen(QPen(DruColors::hairline(on ? 0.5 : 0.18), 1));
    p.setBrush(Qt::NoBrush);
    // The inset of half the pen's width keeps the outline wholly inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    drawIcon(p, icon_, druCalcWidgetsRgba(on ? DruPalette::iconCyan : 0xFF6F8C96), QRectF(7, 7, 16, 16));
}

// Only a signed value above 0 gets the plus: 2 becomes +2, 0 stays 0, and a negative number brings
// its own minus.
QString DruCalcStepper::valueText(int value, bool isSigned, const QString& suffix) {
    return (isSigned && value > 0 ? QStringLiteral("+") : QString()) + QString::number(value) + suffix;
}

// The value is fixed for the widget's life, as both buttons capture it. Made with 3, the stepper
// reports 2 or 4 however often it is pressed, so the owner must build a new one after each change.
DruCalcStepper::DruCalcStepper(const QString& label, int value, Options options, std::function<void(int)> onChanged,
                               QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (options.leading) {
        options.leading->setParent(this);
        row->addWidget(options.leading);
    }
    // When the icon stands for the label, a stretch pushes the buttons to the right and caption_
    // stays null, which sizeHint checks for. The buttons' tooltips still carry the label.
    if (options.leading && options.leadingReplacesLabel) {
        row->addStretch(1);
    } else {
        caption_ = new DruElidedLabel(label.toUpper(), this);
        caption_->setObjectName(QStringLiteral("label"));
        DruType::micro().applyTo(caption_);
        caption_->setToolTip(label);
        row->addWidget(caption_, 1);
    }
    // A missing limit leaves that direction open. At a minimum of 1 and a value of 1, the lower
    // button gets no action and is disabled.
    const bool canLower = !options.min || value > *options.min;
    const bool canRaise = !options.max || value < *options.max;
    lower_ = new DruStepButton(QStringLiteral("Lower ") + label, QStringLiteral("minus"),
                               canLower ? std::function<void()>([onChanged, value] { onChanged(value - 1); }) : nullptr, this);
    lower_->setObjectName(QStringLiteral("lower"));
    row->addWidget(lower_);
    value_ = new QLabel(valueText(value, options.isSigned, options.suffix), this);
    value_->setObjectName(QStringLiteral("value"));
    value_->setAlignment(Qt::AlignCenter);
    value_->setFixedWidth(40);
    DruType::value(16, druCalcWidgetsRgba(options.isSigned && value != 0 ? DruPalette::iconCyan : DruPalette::ink)).applyTo(value_);
    row->addWidget(value_);
    raise_ = new DruStepButton(QStringLiteral("Raise ") + label, QStringLiteral("plus"),
                               canRaise ? std::function<void()>([onChanged, value] { onChanged(value + 1); }) : nullptr, this);
    raise_->setObjectName(QStringLiteral("raise"));
    row->addWidget(raise_);
}

QSize DruCalcStepper::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // The label's width policy is ignored by the row, so its text is added here.
    if (caption_) hint.rwidth() += QFontMetrics(caption_->font()).horizontalAdvance(caption_->text()) + 2;
    return hint;
}

namespace {
constexpr double gridSpacing = 16;
}

DruCalcGrid::DruCalcGrid(double minCellWidth, std::vector<QWidget*> children, QWidget* parent)
    : QWidget(parent), minCellWidth_(minCellWidth), children_(std::move(children)) {
    for (QWidget* child : children_) child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DruCalcGrid::setSpacing(double spacing) {
    spacing_ = spacing;
    updateGeometry();
}

// n cells need n - 1 gaps, so one gap is added to the width before dividing. With cells of 150 and
// gaps of 16, a width of 316 gives 332 / 166 = 2 columns, while 315 gives one. The result is at
// least 1, and the first test prevents a division by zero.
int DruCalcGrid::columnsFor(double width, double minCellWidth, double spacing) {
    if (minCellWidth + spacing <= 0) return 1;
    return std::max(1, static_cast<int>(std::floor((width + spacing) / (minCellWidth + spacing))));
}

// Uses the fixed gap of 16, not the one given to setSpacing. A width of 500 with a minimum of 150
// makes 3 columns of (500 - 32) / 3 = 156; without a width the minimum itself is returned.
double DruCalcGrid::cellWidth(std::optional<double> width, double minCellWidth) {
    if (!width) return minCellWidth;
    const int n = columnsFor(*width, minCellWidth, gridSpacing);
    return (*width - (n - 1) * gridSpacing) / n;
}

// A child whose hint is wider than the set minimum raises it for all columns, as they are equally
// wide.
double DruCalcGrid::cellMinimum() const {
    double widest = minCellWidth_;
    for (QWidget* child : children_) widest = std::max(widest, static_cast<double>(child->sizeHint().width()));
    return widest;
}

// Measures and places in one routine, so that the reported height and the actual layout agree;
// with place false it only adds up the rows. Every cell in a row gets the height of its tallest
// child.
int DruCalcGrid::arrange(int width, bool place) const {
    // Never more columns than children, so a short row shares the whole width and its labels fit.
    const int n = std::max(1, std::min(columnsFor(width, cellMinimum(), spacing_), static_cast<int>(children_.size())));
    const double cell = (width - (n - 1) * spacing_) / n;
    int y = 0;
    for (std::size_t start = 0; start < children_.size(); start += static_cast<std::size_t>(n)) {
        int rowHeight = 0;
        for (std::size_t i = start; i < std::min(children_.size(), start + static_cast<std::size_t>(n)); ++i)
            rowHeight = std::max(rowHeight, children_[i]->sizeHint().height());
        for (std::size_t i = start; place && i < std::min(children_.size(), start + static_cast<std::size_t>(n)); ++i) {
            // Left edges are rounded and widths cut down: at 501 wide with 3 columns and gaps of
            // 16, cells of 156 start at 0, 172 and 345, and the last ends at 501.
            const double x = static_cast<double>(i - start) * (cell + spacing_);
            children_[i]->setGeometry(static_cast<int>(std::lround(x)), y, static_cast<int>(std::floor(cell)), rowHeight);
        }
        y += rowHeight + static_cast<int>(spacing_);
    }
    // A gap was added after each row, so the last one is taken off again: two rows of 40 with gaps
    // of 16 give 96. Without children there is no gap to remove.
    return children_.empty() ? 0 : y - static_cast<int>(spacing_);
}

int DruCalcGrid::heightForWidth(int width) const { return arrange(width, false); }

// At this width there is room for one column only, so the height is that of all children stacked.
QSize DruCalcGrid::sizeHint() const {
    const int w = static_cast<int>(cellMinimum());
    return {w, arrange(w, false)};
}

QSize DruCalcGrid::minimumSizeHint() const { return {static_cast<int>(minCellWidth_), 0}; }

// The grid has no layout object, so the children are placed here. The minimum height then claims
// the room this width needs even from a parent that does not ask heightForWidth; it depends on the
// width alone, so a resize that follows from it settles.
void DruCalcGrid::resizeEvent(QResizeEvent*) {
    arrange(width(), true);
    setMinimumHeight(heightForWidth(width()));
}

DruCalcToggle::DruCalcToggle(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFont(DruType::micro().font());
    // The owner keeps the value: a tap reports the opposite and the chip waits to be rebuilt.
    connect(this, &QAbstractButton::clicked, this, [this, value, onChanged] {
        // Qt has already flipped the checked state when clicked arrives, so it is put back.
        // setChecked does not emit clicked, so this does not call itself.
        setChecked(value);
        if (onChanged) onChanged(!value);
    });
}

// The left margin of 10, the icon of 14 and the gap of 6 make the 30 at which paintEvent starts
// the text, so the two must change together. The text is measured in capitals because it is drawn
// so.
QSize DruCalcToggle::sizeHint() const {
    const QFontMetrics fm(font());
    return {10 + 14 + 6 + fm.horizontalAdvance(DruType::caps(text())) + 12, std::max(30, fm.height() + 14)};
}

void DruCalcToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QColor cyan = druCalcWidgetsRgba(DruPalette::iconCyan);
    QColor fill = cyan;
    fill.setAlphaF(0.12f);
    p.setPen(QPen(on ? cyan : DruColors::hairline(0.35), 1));
    p.setBrush(on ? QBrush(fill) : QBrush(Qt::transparent));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const double iconTop = (height() - 14) / 2.0;
    drawIcon(p, on ? QStringLiteral("check") : QStringLiteral("plus"), on ? cyan : druCalcWidgetsRgba(DruPalette::mutedInk),
             QRectF(10, iconTop, 14, 14));
    p.setFont(font());
    p.setPen(druCalcWidgetsRgba(on ? DruPalette::ink : DruPalette::mutedInk));
    p.drawText(QRectF(30, 0, width() - 36, height()), Qt::AlignVCenter | Qt::AlignLeft, DruType::caps(text()));
}

DruCalcCheckRow::DruCalcCheckRow(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("label"));
    caption->setWordWrap(true);
    DruType::body(QColor(), 13.5).applyTo(caption);
    row->addWidget(caption, 1);
    box_ = new QCheckBox(this);
    box_->setChecked(value);
    box_->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 1.5px solid %1; border-radius: 3px; }"
                                       "QCheckBox::indicator:checked { background: %2; image: url(:/icons/check.svg); }")
                            .arg(druCss(DruColors::hairline(0.6)), druCalcWidgetsRgba(DruPalette::iconCyan).name()));
    // Connected after the initial setChecked, so the starting value is not reported. It listens to
    // toggled and not clicked because a click on the row switches the box by toggle(), which emits
    // no clicked.
    connect(box_, &QCheckBox::toggled, this, [this](bool on) {
        if (onChanged_) onChanged_(on);
    });
    row->addWidget(box_);
    setCursor(Qt::PointingHandCursor);
}

// Makes the whole row a target: the plain caption lets the mouse event pass up to here, while the
// box handles its own clicks. A release outside the row does not count, so a press can be called
// off by dragging away.
void DruCalcCheckRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->toggle();
}

}  // namespace tallyhorn
