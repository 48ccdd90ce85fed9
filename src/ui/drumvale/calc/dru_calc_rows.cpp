/*
 * Builds the strip of stat values and the tappable choice row from Qt layouts in their
 * constructors. The strip answers sizeHint as if every pair stood on one line and leaves the
 * wrapped height to its flow layout. A choice row fixes its chosen and marked state when built, so
 * a new selection needs a new row. Afterwards only the press state changes: a left press sets it,
 * release or leave clears it, and a release inside the row runs the callback.
 */
#include "ui/drumvale/calc/dru_calc_rows.h"

#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace tallyhorn {
namespace {

QColor druCalcRowsRgba(QRgb value) { return QColor::fromRgba(value); }

// Replaces the alpha byte of the packed colour instead of multiplying it, so 0.08 means 8 percent
// opacity whatever alpha the value carried.
QColor withAlpha(QRgb value, double alpha) {
    QColor c = druCalcRowsRgba(value);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Used both by the flow layout and by sizeHint. The two must agree, or the hinted width would not
// match the line the layout really lays out.
constexpr int pairSpacing = 12;
constexpr int lineSpacing = 4;

// The label starts without a parent. It gets one when its layout is joined to the row's layout, so
// the result must be put into a layout.
QLabel* wrapped(const QString& text, const DruTextStyle& style, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    style.applyTo(label);
    return label;
}

}  // namespace

DruCalcNumbers::DruCalcNumbers(const DruCalcIcons& icons, const std::vector<std::pair<QString, QString>>& numbers, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dru-calc-numbers"));
    auto* flow = new FlowLayout(this, pairSpacing, lineSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    const DruTextStyle caption = DruType::micro(druCalcRowsRgba(DruPalette::mutedInk), 9.5);
    const DruTextStyle value = DruType::value(15, druCalcRowsRgba(DruPalette::ink));
    for (const auto& [label, text] : numbers) {
        auto* pair = new QWidget(this);
        pair->setObjectName(QStringLiteral("number-") + label);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // A null icon selects the caption branch. The same label text is the lookup key for the
        // icon and the fallback caption.
        if (QWidget* icon = icons.stat(label, 15)) {
            icon->setParent(pair);
            row->addWidget(icon, 0, Qt::AlignVCenter);
        } else {
            auto* name = new QLabel(DruType::caps(label), pair);
            name->setObjectName(QStringLiteral("label"));
            caption.applyTo(name);
            row->addWidget(name, 0, Qt::AlignVCenter);
        }
        auto* figure = new QLabel(text, pair);
        figure->setObjectName(QStringLiteral("value"));
        value.applyTo(figure);
        row->addWidget(figure, 0, Qt::AlignVCenter);
        flow->addWidget(pair);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Adds the widths with one gap before every pair but the first, and takes the tallest height.
// Pairs 40, 50 and 30 wide give 40 + 62 + 42 = 144. Without pairs the hint is 0 by 0.
QSize DruCalcNumbers::sizeHint() const {
    int width = 0, height = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        const QSize hint = layout()->itemAt(i)->sizeHint();
        width += hint.width() + (i > 0 ? pairSpacing : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

int DruCalcNumbers::heightForWidth(int width) const { return layout()->heightForWidth(width); }

// A row that is the sole choice can be chosen yet unmarked, since the mark needs several options
// too. Only the callback is moved out of the options here; the body still reads the rest.
DruCalcChoiceRow::DruCalcChoiceRow(const QString& title, Options options, QWidget* parent)
    : QWidget(parent), chosen_(options.chosen), marked_(options.chosen && options.several), onTap_(std::move(options.onTap)) {
    setObjectName(QStringLiteral("dru-calc-choice"));
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setProperty("selected", chosen_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(0);
    if (options.leading) {
        options.leading->setParent(this);
        row->addWidget(options.leading, 0, Qt::AlignTop);
        row->addSpacing(12);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(0);
    if (marked_) {
        auto* mark = new DruDiamond(6, druCalcRowsRgba(DruPalette::amber), this);
        mark->setObjectName(QStringLiteral("dru-calc-choice-mark"));
        titleLine->addWidget(mark, 0, Qt::AlignVCenter);
        titleLine->addSpacing(8);
    }
    titleLine->addWidget(wrapped(title, DruType::name(15.5, druCalcRowsRgba(DruPalette::ink)), QStringLiteral("title")), 1);
    column->addLayout(titleLine);
    // Numbers win over a subtitle when both are given, and with neither no gap is added under the
    // title.
    if (options.numbers) {
        column->addSpacing(5);
        options.numbers->setParent(this);
        column->addWidget(options.numbers);
    } else if (!options.subtitle.isEmpty()) {
        column->addSpacing(3);
        column->addWidget(wrapped(DruType::caps(options.subtitle), DruType::micro(druCalcRowsRgba(DruPalette::mutedInk), 10.5), QStringLiteral("subtitle")));
    }
    if (!options.note.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(wrapped(options.note, DruType::lore(druCalcRowsRgba(0xFF6F8C96), 12.5), QStringLiteral("note")));
    }
    if (options.extra) {
        column->addSpacing(8);
        options.extra->setParent(this);
        column->addWidget(options.extra, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
}

// The order of the fills matters: amber tint, then the 2 pixel bar at the left edge, then the
// press shade over both.
void DruCalcChoiceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (marked_) {
        p.fillRect(rect(), withAlpha(DruPalette::amber, 0.08));
        p.fillRect(QRect(0, 0, 2, height()), druCalcRowsRgba(DruPalette::amber));
    }
    if (pressed_) p.fillRect(rect(), withAlpha(DruPalette::line, 0.12));
}

void DruCalcChoiceRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void DruCalcChoiceRow::mouseReleaseEvent(QMouseEvent* event) {
    // Must be worked out before pressed_ is cleared below. A release outside the row, or one
    // without a press before it, is no tap.
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (tapped && onTap_) onTap_();
}

void DruCalcChoiceRow::leaveEvent(QEvent* event) {
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace tallyhorn
