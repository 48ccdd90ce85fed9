/*
 * Draws the odds of a two-dice roll for an attacker and a defender value that the user sets with
 * sliders. The static functions hold the rules: zoneOf sorts a roll into a zone, and chances and
 * needs are worked out from it over the rolls 2 to 12. A slider move goes through setAttacker or
 * setDefender, which store the value and call rebuild. That method rewrites the labels and
 * replaces the bars and chips. The constructor has to create all those widgets before its own call
 * to rebuild, which uses them without a null check.
 */
#include "ui/drumvale/kit/dru_roll_chart.h"

#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace tallyhorn {

namespace {

// The order here is the order of the chips, from worst to best.
constexpr DruRollZone zones[] = {DruRollZone::critFail, DruRollZone::fail, DruRollZone::success, DruRollZone::crit};

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The alpha is written with three decimals, and arg without an L in the marker uses a decimal
// point in every locale, which style sheets need.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QLabel* styled(const QString& text, const DruTextStyle& style) {
    auto* label = new QLabel(text);
    style.applyTo(label);
    return label;
}

// One column of the bars: percent, bar and total.
class BarColumn : public QWidget {
public:
    BarColumn(int natural, QColor colour) : natural_(natural), colour_(colour) {
        setObjectName(QStringLiteral("druRollBar"));
        setMinimumWidth(16);
        // The number of the 36 dice pairs that add up to this roll: 1 for 2, 6 for 7, 1 for 12. At
        // 20 pixels for each pair the tallest bar is 120 high.
        const int ways = 6 - std::abs(natural - 7);
        barHeight_ = 20 * ways;
        // From top to bottom: percent text, gap, tallest bar, gap, number. paintEvent uses the
        // same figures, so they have to change together.
        setFixedHeight(14 + 3 + 120 + 5 + 18);
        // Ignored makes the layout disregard the width hint, so the columns share the row evenly
        // down to their minimum of 16.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF column = QRectF(rect()).adjusted(2, 0, -2, 0);
        // Bars grow upwards from a common base. In the full height of 160 the base is at 137, so
        // the bar for 7 starts at 17 and its percent text exactly at 0.
        const double bottomOfBar = height() - 18 - 5;
        const double top = bottomOfBar - barHeight_;
        // The percent text, scaled down to fit the column.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSizeF(9);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
        const QString pct = DruRollChart::percent(DruRollChart::chanceOf(natural_));
        const double needed = QFontMetricsF(mono).horizontalAdvance(pct);
        // A text that needs 18 pixels in a column of 12 is drawn at 6 points instead of 9.
        if (needed > column.width() && needed > 0) mono.setPointSizeF(9 * column.width() / needed);
        p.setFont(mono);
        p.setPen(QColor(0x6F, 0x8C, 0x96));
        p.drawText(QRectF(column.left(), top - 3 - 14, column.width(), 14), Qt::AlignHCenter | Qt::AlignBottom, pct);
        QPainterPath bar;
        const QRectF barRect(column.left(), top, column.width(), barHeight_);
        // The rounded shape reaches 3 pixels below the bar and the clip cuts that part off, which
        // leaves the top corners round and the base square.
        bar.addRoundedRect(barRect.adjusted(0, 0, 0, 3), 3, 3);
        p.save();
        p.setClipRect(barRect);
        p.fillPath(bar, colour_);
        p.fillRect(QRectF(barRect.left(), barRect.top(), barRect.width(), 1), withAlpha(Qt::white, 0.25));
        // Ends the clip; otherwise the number below the bar would be cut away.
        p.restore();
        p.setFont(DruType::value(13, QColor::fromRgba(DruPalette::mutedInk)).font(font()));
        p.setPen(QColor::fromRgba(DruPalette::mutedInk));
        // This is the roll on the dice without the modifier. A change of modifier recolours the
        // bars but leaves their heights and numbers alone.
        p.drawText(QRectF(column.left(), bottomOfBar + 5, column.width(), 18), Qt::AlignHCenter | Qt::AlignTop, QString::number(natural_));
    }

private:
    int natural_;
    QColor colour_;
    int barHeight_;
};

// A chip of one zone's chance.
class ChanceChip : public QWidget {
public:
    ChanceChip(DruRollZone zone, double chance) : colour_(druRollZoneColour(zone)) {
        setObjectName(QStringLiteral("druRollChance"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(0);
        auto* dot = new QWidget;
        dot->setFixedSize(9, 9);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(css(colour_)));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        row->addSpacing(7);
        auto* label = styled(druRollZoneLabel(zone) + QLatin1Char(' '), DruType::body(QColor::fromRgba(DruPalette::ink), 12.5));
        label->setObjectName(QStringLiteral("druRollChanceLabel"));
        row->addWidget(label);
        auto* value = styled(DruRollChart::percent(chance), DruType::value(13.5));
        value->setObjectName(QStringLiteral("druRollChanceValue"));
        row->addWidget(value);
        // Keeps the chip at the size its texts need instead of letting it stretch.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(colour_, 0.9), 1));
        p.setBrush(withAlpha(colour_, 0.22));
        // Moving the edge in by half a pixel centres the one-pixel outline on whole pixels, so it
        // stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    QColor colour_;
};

}  // namespace

QString druRollZoneLabel(DruRollZone zone) {
    switch (zone) {
    case DruRollZone::critFail: return QStringLiteral("Crit fail");
    case DruRollZone::fail: return QStringLiteral("Fail");
    case DruRollZone::success: return QStringLiteral("Success");
    case DruRollZone::crit: return QStringLiteral("Crit success");
    }
    return {};
}

// Bars, chips and the legend squares all take their colour from here, which keeps them in
// agreement.
QColor druRollZoneColour(DruRollZone zone) {
    switch (zone) {
    case DruRollZone::critFail: return QColor::fromRgba(0xFF8B1A1A);
    case DruRollZone::fail: return QColor::fromRgba(0xFF5A5F65);
    case DruRollZone::success: return QColor::fromRgba(0xFF0D7A65);
    case DruRollZone::crit: return QColor::fromRgba(0xFFB8860B);
    }
    return {};
}

// A natural 2 or 12 is decided before the modifier counts, so 12 with -8 is still a critical
// success. Other rolls go by their total: 9 with +3 makes 12 and is critical, 5 with -3 makes 2
// and is a critical failure, and 7 to 11 succeed.
DruRollZone DruRollChart::zoneOf(int natural, int modifier) {
    if (natural == 2) return DruRollZone::critFail;
    if (natural == 12) return DruRollZone::crit;
    const int total = natural + modifier;
    if (total <= 2) return DruRollZone::critFail;
    if (total >= 12) return DruRollZone::crit;
    if (total <= 6) return DruRollZone::fail;
    return DruRollZone::success;
}

// Meant for 2 to 12 only; 0, for example, would give a negative chance. Dividing by 36.0 avoids an
// integer division.
double DruRollChart::chanceOf(int natural) { return (6 - std::abs(natural - 7)) / 36.0; }

// Every zone starts at 0 so that a reader finds all of them, even those no roll reaches. With
// modifier 0 the sums are 1, 14, 20 and 1 of 36, from critical failure to critical success.
std::map<DruRollZone, double> DruRollChart::chances(int modifier) {
    std::map<DruRollZone, double> out;
    for (DruRollZone z : zones) out[z] = 0;
    for (int n = 2; n <= 12; ++n) out[zoneOf(n, modifier)] += chanceOf(n);
    return out;
}

// The lowest roll on the dice that passes: 5 with +2, since 5 + 2 is 7. The result lies between 3
// and 12, because a natural 2 fails and a natural 12 passes whatever the modifier is.
int DruRollChart::needs(int modifier) {
    for (int n = 2; n <= 12; ++n) {
        const DruRollZone z = zoneOf(n, modifier);
        if (z == DruRollZone::success || z == DruRollZone::crit) return n;
    }
    return 12;
}

QString DruRollChart::percent(double chance) {
    const double pct = chance * 100;
    // The exact comparison is enough, as a zone without rolls keeps the plain 0 from chances; with
    // +4, for example, no roll ends in the fail zone.
    if (pct == 0) return QStringLiteral("0%");
    // Each value is rounded on its own, so the chips need not add up to 100: modifier 0 shows 3,
    // 39, 56 and 3.
    if (pct >= 1) return QString::number(static_cast<long long>(std::llround(pct))) + QLatin1Char('%');
    return QStringLiteral("<1%");
}

// Only positive values get a sign here: 3 becomes "+3", 0 stays "0", and a negative number brings
// its own minus.
QString DruRollChart::signedText(int value) { return value >= 1 ? QStringLiteral("+%1").arg(value) : QString::number(value); }

DruRollChart::DruRollChart(int attacker, int defender, std::optional<QString> intro, std::vector<DruRollLegendLine> legend, QWidget* parent)
    : QWidget(parent), attacker_(attacker), defender_(defender) {
    setObjectName(QStringLiteral("druRollChart"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(styled(QStringLiteral("Roll needed"), DruType::name(17)));
    column->addSpacing(3);
    auto* formula = styled(DruType::caps(QStringLiteral("2D6 + attacker \u2212 defender \u00B7 7 or more passes")), DruType::micro().withSize(10));
    formula->setWordWrap(true);
    column->addWidget(formula);
    if (intro && !intro->isEmpty()) {
        column->addSpacing(10);
        auto* text = styled(*intro, DruType::body(QColor::fromRgba(DruPalette::mutedInk), 13.5));
        text->setObjectName(QStringLiteral("druRollIntro"));
        text->setWordWrap(true);
        column->addWidget(text);
    }
    column->addSpacing(12);
    // sliderRow fills the two member pointers passed by reference; rebuild depends on both value
    // labels.
    column->addWidget(sliderRow(QStringLiteral("Attacker"), attackerSlider_, attackerValue_, attacker_));
    column->addWidget(sliderRow(QStringLiteral("Defender"), defenderSlider_, defenderValue_, defender_));
    column->addSpacing(8);
    needs_ = new QLabel;
    needs_->setObjectName(QStringLiteral("dru-roll-needs"));
    needs_->setAlignment(Qt::AlignCenter);
    needs_->setTextFormat(Qt::RichText);
    column->addWidget(needs_);
    column->addSpacing(14);
    bars_ = new QWidget;
    bars_->setObjectName(QStringLiteral("druRollBars"));
    auto* barRow = new QHBoxLayout(bars_);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    column->addWidget(bars_);
    column->addSpacing(14);
    chips_ = new QWidget;
    chips_->setObjectName(QStringLiteral("druRollChips"));
    // Created with chips_ as parent, the layout installs itself there, and rebuild finds it again
    // through chips_->layout().
    new FlowLayout(chips_, 8, 8);
    column->addWidget(chips_);
    if (!legend.empty()) {
        column->addSpacing(14);
        auto* rule = new QWidget;
        rule->setObjectName(QStringLiteral("druRollLegendRule"));
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(withAlpha(QColor::fromRgba(DruPalette::line), 0.14))));
        column->addWidget(rule);
        column->addSpacing(12);
        for (const auto& line : legend) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("druRollLegend"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(0);
            auto* square = new QWidget;
            square->setFixedSize(10, 10);
            square->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(css(druRollZoneColour(line.zone))));
            auto* squareBox = new QWidget;
            auto* squareLayout = new QVBoxLayout(squareBox);
            // The top margin of 4 lowers the square towards the middle of the first text line; the
            // stretch keeps it up there when the text wraps.
            squareLayout->setContentsMargins(0, 4, 0, 0);
            squareLayout->addWidget(square);
            squareLayout->addStretch(1);
            rowLayout->addWidget(squareBox, 0, Qt::AlignTop);
            rowLayout->addSpacing(10);
            const DruTextStyle valueStyle = DruType::name(13.5);
            const DruTextStyle labelStyle = DruType::body(QColor::fromRgba(DruPalette::mutedInk), 13);
            // Value and label are escaped because the label reads rich text, where a "<" in them
            // would start a tag.
            auto* text = new QLabel(QStringLiteral("<span style=\"font-family:'%1'; font-size:%2pt; color:%3;\">%4&nbsp;&nbsp;</span>"
                                                   "<span style=\"font-size:%5pt; color:%6;\">%7</span>")
                                        .arg(DruType::displayFamily())
                                        .arg(valueStyle.font().pointSizeF())
                                        .arg(css(valueStyle.color), line.value.toHtmlEscaped())
                                        .arg(labelStyle.font().pointSizeF())
                                        .arg(css(labelStyle.color), line.label.toHtmlEscaped()));
            text->setObjectName(QStringLiteral("druRollLegendText"));
            text->setWordWrap(true);
            text->setTextFormat(Qt::RichText);
            rowLayout->addWidget(text, 1);
            column->addWidget(row);
            column->addSpacing(8);
        }
    }
    DruPanel::Options options;
    options.margin = QMargins(0, 0, 0, 12);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DruPanel(content, options));
    rebuild();
}

QWidget* DruRollChart::sliderRow(const QString& label, QSlider*& slider, QLabel*& value, int initial) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* caption = styled(DruType::caps(label), DruType::micro());
    caption->setFixedWidth(80);
    layout->addWidget(caption);
    slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(label == QLatin1String("Attacker") ? QStringLiteral("druRollAttacker") : QStringLiteral("druRollDefender"));
    // Seven stops: 0, 2, ..., 12.
    slider->setRange(0, 6);
    // Qt's default page step of 10 would jump across the whole range, which has only seven stops.
    slider->setPageStep(1);
    // Runs before the signal is connected, so it cannot start a rebuild while the bars and chips
    // do not exist yet. An odd start value is rounded to a stop, 5 going to step 3, while the
    // label and the odds keep using 5 until the slider moves.
    slider->setValue(static_cast<int>(std::lround(initial / 2.0)));
    slider->setTickPosition(QSlider::NoTicks);
    const QColor active = QColor::fromRgba(DruPalette::iconCyan);
    // When pressed, the handle gains a 6-pixel ring and grows from 14 to 26 pixels. The margins
    // grow by the same 6 on each side, so its centre stays in place, and the radius of 13 keeps it
    // round.
    slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; border-radius: 1px; }"
                                         "QSlider::sub-page:horizontal { background: %2; border-radius: 1px; }"
                                         "QSlider::handle:horizontal { background: %2; width: 14px; height: 14px; margin: -6px 0; border-radius: 7px; }"
                                         "QSlider::handle:horizontal:pressed { border: 6px solid %3; margin: -12px -6px; border-radius: 13px; }")
                              .arg(css(DruColors::hairline(0.22)), css(active), css(withAlpha(active, 0.15))));
    layout->addWidget(slider, 1);
    value = styled(QString::number(initial), DruType::value(17));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider from changing length between "8" and "10".
    value->setFixedWidth(28);
    layout->addWidget(value);
    // Compares the addresses of the pointers, not the sliders: the parameter is a reference to one
    // of the two members. The handler captures the resulting bool, as the reference parameter ends
    // with this call.
    const bool isAttacker = &slider == &attackerSlider_;
    connect(slider, &QSlider::valueChanged, this, [this, isAttacker](int step) {
        if (isAttacker)
            setAttacker(step * 2);
        else
            setDefender(step * 2);
    });
    return row;
}

void DruRollChart::setAttacker(int value) {
    // An unchanged value returns early and spares the rebuild of all bars and chips.
    if (attacker_ == value) return;
    attacker_ = value;
    rebuild();
}

void DruRollChart::setDefender(int value) {
    if (defender_ == value) return;
    defender_ = value;
    rebuild();
}

// The same statement as the rich text in rebuild, without markup: "Needs 5+   at +2" for a
// modifier of 2. A change of wording has to be made in both places.
QString DruRollChart::needsText() const {
    return QStringLiteral("Needs %1+   at %2").arg(needs(modifier())).arg(signedText(modifier()));
}

void DruRollChart::rebuild() {
    const int m = modifier();
    attackerValue_->setText(QString::number(attacker_));
    defenderValue_->setText(QString::number(defender_));
    const DruTextStyle big = DruType::value(30);
    const DruTextStyle small = DruType::micro(QColor::fromRgba(DruPalette::mutedInk), 12);
    needs_->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:%2pt; font-weight:700; color:%3;\">Needs %4+</span>"
                                   "<span style=\"font-family:monospace; font-size:%5pt; color:%6;\">&nbsp;&nbsp;&nbsp;at %7</span>")
                        .arg(DruType::displayFamily())
                        .arg(big.font().pointSizeF())
                        .arg(css(big.color))
                        .arg(needs(m))
                        .arg(small.font().pointSizeF())
                        .arg(css(small.color), signedText(m)));
    auto* barRow = static_cast<QHBoxLayout*>(bars_->layout());
    // takeAt hands over only the layout item, so the widget must be deleted too, and before the
    // item that leads to it. Deleting at once is possible because the signal that leads here comes
    // from a slider, not from a bar.
    while (QLayoutItem* item = barRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int n = 2; n <= 12; ++n) barRow->addWidget(new BarColumn(n, druRollZoneColour(zoneOf(n, m))), 1, Qt::AlignBottom);
    QLayout* chipFlow = chips_->layout();
    while (QLayoutItem* item = chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto odds = chances(m);
    for (DruRollZone z : zones) chipFlow->addWidget(new ChanceChip(z, odds.at(z)));
    // New percentages can change the chip widths and so the number of rows; this makes the parent
    // layout ask for the size again.
    chips_->updateGeometry();
}

}  // namespace tallyhorn
