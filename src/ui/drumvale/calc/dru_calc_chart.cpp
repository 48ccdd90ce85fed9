/*
 * Turns a probability list, in which the index is the total, into percentages and draws them with
 * Qt Charts. druChartPoints cuts the list to the plotted totals, and the chart widget uses
 * positions in that vector throughout: bar, line point, axis category and trackball go by the
 * position, not the total. The constructor builds series, then axes, then the view; presses and
 * resizes on the view's viewport come back through eventFilter, which leads to showTrackballAt.
 * The stat cards and step chips are fixed at construction, so a new selection needs new widgets.
 */
#include "ui/drumvale/calc/dru_calc_chart.h"

#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSimpleTextItem>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

// fromRgba keeps the alpha byte of the value; constructing a QColor directly from a QRgb would
// make it opaque.
QColor druCalcChartRgba(QRgb value) { return QColor::fromRgba(value); }

QFont monoFont(double size) { return DruType::micro(QColor(), size).font(); }

void styleAxis(QAbstractAxis* axis) {
    axis->setLabelsFont(monoFont(10));
    axis->setLabelsColor(druCalcChartRgba(DruPalette::mutedInk));
    axis->setTitleFont(monoFont(9));
    axis->setTitleBrush(druCalcChartRgba(DruPalette::mutedInk));
}

QLabel* styledLabel(const QString& text, const DruTextStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style.applyTo(label);
    return label;
}

}  // namespace

// A value outside the four enumerators falls through to the empty string. druStepKey lowercases
// this text, so changing a name here also changes the object names of the step chips.
QString druStepName(DruCalcStep step) {
    switch (step) {
    case DruCalcStep::hits: return QStringLiteral("Hits");
    case DruCalcStep::wounds: return QStringLiteral("Wounds");
    case DruCalcStep::pierced: return QStringLiteral("Pierced");
    case DruCalcStep::damage: return QStringLiteral("Damage");
    }
    return {};
}

QString druStepKey(DruCalcStep step) { return druStepName(step).toLower(); }

// The returned totals are consecutive, so the point at position i has the total low + i. An empty
// list returns before druPmfStats is asked; after that, low and high serve directly as indices
// into pmf.
std::vector<DruChartPoint> druChartPoints(const std::vector<double>& pmf, DruCalcStep step, int health) {
    std::vector<DruChartPoint> points;
    if (pmf.empty()) return points;
    const DruPmfStats stats = druPmfStats(pmf);
    for (int total = stats.low; total <= stats.high; ++total) {
        DruChartPoint p;
        p.total = total;
        p.exactly = pmf[static_cast<std::size_t>(total)] * 100;
        p.atLeast = druChanceAtLeast(pmf, total) * 100;
        // With Health 4, damage totals of 4, 5 and up are marked, while a wounds total of 5 is
        // not, because only damage counts against Health.
        p.destroys = step == DruCalcStep::damage && total >= health;
        points.push_back(p);
    }
    return points;
}

// A highest value of 34.2 becomes ceil(3.42) * 10 = 40. No points, or only tiny values, give 10,
// so the axis keeps a range above zero. The result is a multiple of ten, so the six ticks of the
// right axis fall on whole numbers (0, 8, 16, 24, 32, 40) and suit its %d label format.
double druExactlyScale(const std::vector<DruChartPoint>& points) {
    double highest = 0;
    for (const DruChartPoint& p : points) highest = std::max(highest, p.exactly);
    return std::clamp(std::ceil(highest / 10) * 10, 10.0, 100.0);
}

// 17 points get 9 labels, at positions 0, 2, 4 up to 16, so both ends are labelled; with 18 points
// the last total has no label.
int druChartLabelStep(std::size_t pointCount) { return pointCount >= 17 ? 2 : 1; }

DruCalcDistributionChart::DruCalcDistributionChart(const std::vector<double>& pmf, DruCalcStep step, int health,
                                                   int height, QWidget* parent)
    : QWidget(parent), points_(druChartPoints(pmf, step, health)), step_(step) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* names = new QHBoxLayout();
    const DruTextStyle caption = DruType::micro(druCalcChartRgba(DruPalette::mutedInk), 9);
    names->addWidget(styledLabel(DruType::caps(QStringLiteral("At least")), caption, this));
    names->addStretch(1);
    names->addWidget(styledLabel(DruType::caps(QStringLiteral("Exactly")), caption, this));
    column->addLayout(names);

    auto* chart = new QChart();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);

    QColor cyan = druCalcChartRgba(DruPalette::iconCyan);
    cyan.setAlphaF(0.55f);
    auto* exactly = new QBarSet(QStringLiteral("Exactly"));
    exactly->setColor(cyan);
    exactly->setBorderColor(Qt::transparent);
    // Totals that destroy the target are drawn as selected bars in gold.
    exactly->setSelectedColor(druCalcChartRgba(0xFFFFC832));
    auto* bars = new QBarSeries();
    bars->setBarWidth(0.8);
    auto* atLeast = new QLineSeries();
    atLeast->setName(QStringLiteral("At least"));
    atLeast->setPen(QPen(druCalcChartRgba(DruPalette::ink), 2));
    atLeast->setPointsVisible(true);
    atLeast->setMarkerSize(4);
    atLeast->setBrush(druCalcChartRgba(DruPalette::ink));
    QStringList categories;
    // Holds positions in points_, because selectBars takes bar indices and not totals.
    QList<int> gold;
    const int labelStep = druChartLabelStep(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const DruChartPoint& p = points_[i];
        // Category names must be unique; unlabelled totals get a run of blanks of their own.
        categories << (i % static_cast<std::size_t>(labelStep) == 0 ? QString::number(p.total)
                                                                   : QString(static_cast<int>(i) + 1, QLatin1Char(' ')));
        *exactly << p.exactly;
        // x is the position, not the total: a bar category axis places category i at the value i,
        // so the line point sits over the middle of its bar.
        atLeast->append(static_cast<double>(i), p.atLeast);
        if (p.destroys) gold << static_cast<int>(i);
    }
    bars->append(exactly);
    exactly->selectBars(gold);
    // The order matters: showTrackballAt and eventFilter fetch the bars as series 0 and the line
    // as series 1. Both series must also be in the chart before an axis is attached to them.
    chart->addSeries(bars);
    chart->addSeries(atLeast);

    auto* x = new QBarCategoryAxis();
    x->append(categories);
    x->setGridLineVisible(false);
    x->setTitleText(DruType::caps(druStepName(step)));
    x->setLinePen(QPen(DruColors::hairline(0.35), 1));
    styleAxis(x);
    chart->addAxis(x, Qt::AlignBottom);

    // This is the one axis that draws grid lines. Both value axes have six ticks, so the marks on
    // the right stand at the same heights: 20 % on the left is level with 8 % when the right axis
    // ends at 40.
    auto* left = new QValueAxis();
    left->setObjectName(QStringLiteral("atLeast"));
    left->setRange(0, 100);
    left->setTickCount(6);
    left->setLabelFormat(QStringLiteral("%d%%"));
    left->setGridLinePen(QPen(DruColors::hairline(0.10), 1));
    left->setLineVisible(false);
    styleAxis(left);
    chart->addAxis(left, Qt::AlignLeft);

    auto* right = new QValueAxis();
    right->setObjectName(QStringLiteral("exactly"));
    right->setRange(0, druExactlyScale(points_));
    right->setTickCount(6);
    right->setLabelFormat(QStringLiteral("%d%%"));
    right->setGridLineVisible(false);
    right->setLineVisible(false);
    styleAxis(right);
    chart->addAxis(right, Qt::AlignRight);

    // Columns are read against the right axis and the line against the left, with x shared. The
    // axes have to be added to the chart before this, since attachAxis refuses an axis the chart
    // does not hold.
    bars->attachAxis(x);
    bars->attachAxis(right);
    atLeast->attachAxis(x);
    atLeast->attachAxis(left);

    QLegend* legend = chart->legend();
    legend->setAlignment(Qt::AlignBottom);
    legend->setFont(monoFont(11));
    legend->setLabelColor(druCalcChartRgba(DruPalette::mutedInk));

    // The view takes ownership of the chart, which already owns the series and axes, so none of
    // them is deleted by hand.
    view_ = new QChartView(chart, this);
    view_->setObjectName(QStringLiteral("dru-calc-chart"));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet(QStringLiteral("background: transparent"));
    view_->setFixedHeight(height);
    // Mouse presses reach a scroll area through its viewport, so the filter goes there and not on
    // the view itself.
    view_->viewport()->installEventFilter(this);
    column->addWidget(view_);
}

// Deleting a box also deletes the text item inside it, and a deleted item leaves the scene by
// itself. The pointer is cleared and the list emptied so that a second call finds nothing to
// delete. shownIndex_ is kept; the resize handling looks at tips_ to tell whether a trackball is
// showing.
void DruCalcDistributionChart::hideTrackball() {
    delete line_;
    line_ = nullptr;
    for (QGraphicsRectItem* tip : tips_) delete tip;
    tips_.clear();
    trackballTexts_.clear();
}

// Clears the old trackball before checking the index, so an index outside the points leaves none
// showing and shownIndex_ unchanged.
void DruCalcDistributionChart::showTrackballAt(int index) {
    hideTrackball();
    if (index < 0 || index >= static_cast<int>(points_.size())) return;
    shownIndex_ = index;
    const DruChartPoint& p = points_[static_cast<std::size_t>(index)];
    const QString head = druStepName(step_) + QStringLiteral(" ") + QString::number(p.total);
    trackballTexts_ = {head + QStringLiteral("\nExactly: ") + QString::number(p.exactly, 'g', 4) + QStringLiteral("%"),
                       head + QStringLiteral("\nAt least: ") + QString::number(p.atLeast, 'g', 4) + QStringLiteral("%")};
    QChart* c = view_->chart();
    // plotArea and mapToPosition both work in chart coordinates, and the items below are children
    // of the chart, so the positions need no conversion.
    const QRectF area = c->plotArea();
    QAbstractSeries* line = c->series().at(1);
    const QPointF at = c->mapToPosition(QPointF(index, p.atLeast), line);
    line_ = new QGraphicsLineItem(at.x(), area.top(), at.x(), area.bottom(), c);
    line_->setPen(QPen(DruColors::hairline(0.5), 1));
    // Each figure is mapped through its own series because the two use different axes: with a
    // right axis up to 40, an exact chance of 20 % sits at half height, but 20 % on the line sits
    // at one fifth.
    const double ys[2] = {c->mapToPosition(QPointF(index, p.exactly), c->series().at(0)).y(), at.y()};
    for (int i = 0; i < 2; ++i) {
        auto* box = new QGraphicsRectItem(c);
        auto* text = new QGraphicsSimpleTextItem(trackballTexts_[i], box);
        text->setFont(DruType::body(QColor(), 12).font());
        text->setBrush(druCalcChartRgba(DruPalette::ink));
        const QRectF r = text->boundingRect().adjusted(-6, -4, 6, 4);
        box->setRect(r);
        box->setBrush(druCalcChartRgba(DruPalette::ground));
        box->setPen(QPen(DruColors::hairline(0.5), 1));
        // The box goes to the right of the line unless it would pass the plot's right edge: with
        // the edge at 500, the line at 450 and a width of 100, 558 is too far and x becomes 342.
        const double x = at.x() + 8 + r.width() > area.right() ? at.x() - 8 - r.width() : at.x() + 8;
        box->setPos(std::max(area.left(), x), std::clamp(ys[i] - r.height() / 2, area.top(), area.bottom() - r.height()));
        tips_.push_back(box);
    }
}

// A press is consumed once the trackball is shown; a resize is passed on, so the view still
// handles it.
bool DruCalcDistributionChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress && !points_.empty()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QChart* c = view_->chart();
        // Viewport pixels become scene, then chart coordinates, then a value on the line's axes,
        // whose x is a position in points_. Rounding picks the nearest total (3.6 gives 4), and
        // the clamp sends presses beyond either end to the first or last one.
        const QPointF scene = view_->mapToScene(mouse->position().toPoint());
        const QPointF value = c->mapToValue(c->mapFromScene(scene), c->series().at(1));
        showTrackballAt(std::clamp(static_cast<int>(std::lround(value.x())), 0, static_cast<int>(points_.size()) - 1));
        return true;
    }
    if (watched == view_->viewport() && event->type() == QEvent::Resize && !tips_.empty()) {
        // Re-placed after the chart has laid out its new plot area.
        QMetaObject::invokeMethod(this, [this] { showTrackballAt(shownIndex_); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

DruCalcStatCards::DruCalcStatCards(const DruPmfStats& stats, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const std::pair<QString, QString> cards[] = {
        {QStringLiteral("Mean"), QString::number(stats.mean, 'f', 2)},
        {QStringLiteral("Median"), QString::number(stats.median)},
        {QStringLiteral("Mode"), QString::number(stats.mode)},
        {QStringLiteral("Std dev"), QString::number(stats.stdDev, 'f', 2)},
    };
    for (const auto& [label, value] : cards) {
        auto* card = new QFrame(this);
        // The style rule below selects this name, which keeps the border off the labels inside.
        // "Std dev" becomes dru-calc-stat-stddev; the blank is removed because an id selector
        // needs a single word.
        card->setObjectName(QStringLiteral("dru-calc-stat-") + label.toLower().remove(QLatin1Char(' ')));
        card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
                                .arg(card->objectName(), druCalcChartRgba(0xFF111B27).name(), druCss(DruColors::hairline(0.18))));
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->setSpacing(3);
        inner->addWidget(styledLabel(DruType::caps(label), DruType::micro(druCalcChartRgba(DruPalette::mutedInk), 9), card));
        auto* figure = new DruFitLabel(value, card);
        DruType::value(18).applyTo(figure);
        figure->setObjectName(QStringLiteral("value"));
        inner->addWidget(figure);
        row->addWidget(card, 1);
    }
}

// The selection is not tracked here: selected only sets the look, and each chip captures its own
// on, step and copy of onSelected, which may be empty.
DruCalcStepChips::DruCalcStepChips(const std::vector<DruCalcStep>& steps, DruCalcStep selected,
                                   std::function<void(DruCalcStep)> onSelected, QWidget* parent)
    : QWidget(parent) {
    auto* flow = new FlowLayout(this, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const QColor amber = druCalcChartRgba(DruPalette::amber);
    for (DruCalcStep step : steps) {
        auto* chip = new QPushButton(DruType::caps(druStepName(step)), this);
        chip->setObjectName(QStringLiteral("dru-calc-step-") + druStepKey(step));
        chip->setAccessibleName(druStepName(step));
        chip->setCheckable(true);
        chip->setChecked(step == selected);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(DruType::micro(QColor(), 11, 700).withLetterSpacing(1.6).font());
        const bool on = step == selected;
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; background: %3; border-radius: 6px; "
                                           "padding: 6px 12px; }")
                                .arg(on ? amber.name() : druCalcChartRgba(DruPalette::mutedInk).name(),
                                     on ? amber.name() : druCss(DruColors::hairline(0.35)),
                                     on ? druBlend(amber, 0.12, druCalcChartRgba(DruPalette::panel)).name() : druCalcChartRgba(DruPalette::panel).name()));
        // The owner decides; the chip shows the state it was given.
        connect(chip, &QPushButton::clicked, chip, [chip, on, step, onSelected] {
            // The click has already toggled the checkable button, so its state is put back before
            // the step is reported. setChecked does not emit clicked, so this cannot loop.
            chip->setChecked(on);
            if (onSelected) onSelected(step);
        });
        flow->addWidget(chip);
    }
}

}  // namespace tallyhorn
