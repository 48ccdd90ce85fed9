/*
 * Draws the distribution of one simulation step as rounded columns with a cumulative line over
 * them, and shows a readout for a tapped value. The constructor fills the bar and line series and
 * attaches their axes; RoundedColumns then maps its heights through the bar series, so it depends
 * on those axes. Taps and resizes both go through showTrackballAt(), which rebuilds the readout
 * from a category index. Positions along the x axis are indices into points_, not the values
 * themselves.
 */
#include "ui/dice/monte_carlo_chart.h"

#include "ui/theme/app_colors.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsObject>
#include <QtWidgets/QGraphicsLineItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QString figure(double percent) { return QString::number(percent, 'f', 1) + QStringLiteral("%"); }

void styleAxis(QAbstractAxis* axis, int pointSize) {
    QFont f = axis->labelsFont();
    f.setPointSize(pointSize);
    axis->setLabelsFont(f);
    axis->setLabelsColor(withAlpha(AppColors::primaryText(), 0.7));
    axis->setLinePen(QPen(withAlpha(AppColors::primaryText(), 0.2), 1));
    axis->setTitleVisible(false);
}

}  // namespace

// The columns of the distribution, drawn by us because the chart's own bars have square corners.
// The chart's bar series stays in place, undrawn, for its axes; this item sits above the grid and
// below the series, so the cumulative line runs over the columns.
class RoundedColumns : public QGraphicsObject {
public:
    RoundedColumns(QChart* chart, QAbstractSeries* series, std::vector<double> heights, QColor colour)
        : QGraphicsObject(chart), chart_(chart), series_(series), heights_(std::move(heights)), colour_(std::move(colour)) {
        setZValue(2.5);  // the chart's grid lies at 2, its axes at 3 and its series at 4
        // Both the bounds and the column positions come from the plot area, so a new one has to
        // reach the scene as well as trigger a repaint.
        connect(chart, &QChart::plotAreaChanged, this, [this] {
            prepareGeometryChange();
            update();
        });
    }

    // Each column is 0.8 of its slot wide, centred on its category.
    QRectF column(std::size_t index) const {
        // A missing index or a height of zero gives a null rectangle, which paint() skips and
        // columnRect() returns as empty.
        if (index >= heights_.size() || heights_[index] <= 0) return {};
        const double i = static_cast<double>(index);
        // Category i is centred on x = i, so the column at index 3 runs from 2.6 to 3.4 in series
        // coordinates.
        const QPointF topLeft = chart_->mapToPosition(QPointF(i - 0.4, heights_[index]), series_);
        const QPointF bottomRight = chart_->mapToPosition(QPointF(i + 0.4, 0), series_);
        return QRectF(topLeft, bottomRight).normalized().intersected(chart_->plotArea());
    }

    QRectF boundingRect() const override { return chart_->plotArea(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour_);
        for (std::size_t i = 0; i < heights_.size(); ++i) {
            const QRectF r = column(i);
            if (r.isEmpty()) continue;
            // Half the width and half the height cap the radius: a wide column only 3 px high gets
            // 1.5 instead of 4.
            const double radius = std::min({MonteCarloChart::columnRadius, r.width() / 2, r.height() / 2});
            painter->drawRoundedRect(r, radius, radius);
        }
    }

private:
    // Also the parent item, which deletes this one.
    QChart* chart_;
    QAbstractSeries* series_;
    std::vector<double> heights_;
    QColor colour_;
};

MonteCarloChart::MonteCarloChart(const std::vector<ChartDataPoint>& points, const QString& stepLabel, bool trackball,
                                 int labelPointSize, QWidget* parent)
    : QChartView(parent), points_(chartCategoryPoints(points)), stepLabel_(stepLabel), trackball_(trackball) {
    setObjectName(QStringLiteral("monteCarlo.chart"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    auto* chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 0, 0));
    chart->setAnimationOptions(QChart::NoAnimation);

    auto* bars = new QBarSet(QStringLiteral("Distribution"));
    // Drawn by RoundedColumns instead.
    bars->setColor(Qt::transparent);
    bars->setBorderColor(Qt::transparent);
    auto* barSeries = new QBarSeries();
    barSeries->setName(QStringLiteral("Distribution"));
    // Matches the 0.4 that column() takes to each side of a category.
    barSeries->setBarWidth(0.8);
    auto* line = new QLineSeries();
    line->setName(QStringLiteral("Cumulative"));
    line->setPen(QPen(withAlpha(AppColors::primaryText(), 0.7), 2.5));
    line->setPointsVisible(false);
    QStringList categories;
    double highest = 0;
    // Values 5, 6 and 7 are plotted at x = 0, 1 and 2; the real value appears only as the
    // category's text.
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const ChartDataPoint& p = points_[i];
        categories << QString::number(static_cast<long long>(std::llround(p.value)));
        *bars << p.percentage;
        line->append(static_cast<double>(i), p.cumulative);
        highest = std::max(highest, p.percentage);
    }
    barSeries->append(bars);
    // The order matters: the trackball code fetches the line as series().at(1).
    chart->addSeries(barSeries);
    chart->addSeries(line);

    auto* x = new QBarCategoryAxis();
    x->setObjectName(QStringLiteral("valueAxis"));
    x->append(categories);
    x->setGridLineVisible(false);
    styleAxis(x, labelPointSize);
    chart->addAxis(x, Qt::AlignBottom);

    auto* cumulative = new QValueAxis();
    cumulative->setObjectName(QStringLiteral("cumulativeAxis"));
    cumulative->setRange(0, 100);
    cumulative->setTickCount(6);
    cumulative->setLabelFormat(QStringLiteral("%d%%"));
    cumulative->setGridLinePen(QPen(withAlpha(AppColors::primaryText(), 0.1), 1));
    styleAxis(cumulative, labelPointSize);
    chart->addAxis(cumulative, Qt::AlignLeft);

    auto* distribution = new QValueAxis();
    distribution->setObjectName(QStringLiteral("distributionAxis"));
    // With no points, or only zeros, the range becomes 0 to 1 instead of having no extent.
    distribution->setRange(0, highest > 0 ? highest : 1);
    distribution->applyNiceNumbers();
    // Rounding to nice numbers may move the lower bound as well, so it is put back to 0, where the
    // columns start.
    distribution->setMin(0);
    distribution->setLabelFormat(QStringLiteral("%.0f%%"));
    distribution->setGridLineVisible(false);
    styleAxis(distribution, labelPointSize);
    chart->addAxis(distribution, Qt::AlignRight);

    // The series share the category axis but keep separate vertical scales, so low column
    // percentages stay readable beside a line reaching 100 %. An axis must be added to the chart
    // before a series can attach to it.
    barSeries->attachAxis(x);
    barSeries->attachAxis(distribution);
    line->attachAxis(x);
    line->attachAxis(cumulative);
    setChart(chart);
    std::vector<double> heights;
    heights.reserve(points_.size());
    for (const ChartDataPoint& p : points_) heights.push_back(p.percentage);
    columns_ = new RoundedColumns(chart, barSeries, std::move(heights), AppColors::yourTurnStratagem());
    // Without a trackball the view lets mouse events through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !trackball_);
}

QRectF MonteCarloChart::columnRect(int index) const {
    // Negative indices are refused before the conversion to size_t, where -1 would become a huge
    // number.
    if (!columns_ || index < 0) return {};
    const QRectF inChart = columns_->column(static_cast<std::size_t>(index));
    if (inChart.isEmpty()) return {};
    return mapFromScene(chart()->mapToScene(inChart)).boundingRect();
}

void MonteCarloChart::hideTrackball() {
    // Deleting a box also deletes its text, which is its child item. The pointers are cleared so
    // that the next call deletes nothing twice.
    delete line_;
    line_ = nullptr;
    for (QGraphicsRectItem* r : labels_) delete r;
    labels_.clear();
}

void MonteCarloChart::showTrackballAt(int index) {
    hideTrackball();
    if (!trackball_ || index < 0 || index >= static_cast<int>(points_.size())) return;
    shownIndex_ = index;
    const ChartDataPoint& p = points_[static_cast<std::size_t>(index)];
    const QString value = stepLabel_ + QStringLiteral(": ") + QString::number(static_cast<long long>(std::llround(p.value)));
    trackballTexts_ = {value + QStringLiteral("\nDistribution: ") + figure(p.percentage),
                       value + QStringLiteral("\nCumulative: ") + figure(p.cumulative)};
    QChart* c = chart();
    const QRectF area = c->plotArea();
    QAbstractSeries* lineSeries = c->series().size() > 1 ? c->series().at(1) : nullptr;
    // Only the x coordinate is used, so the 0 given for y has no effect.
    const double x = lineSeries ? c->mapToPosition(QPointF(index, 0), lineSeries).x() : area.center().x();
    line_ = new QGraphicsLineItem(x, area.top(), x, area.bottom(), c);
    line_->setPen(QPen(withAlpha(AppColors::primaryText(), 0.3), 1));
    double y = area.top() + 4;
    for (const QString& text : trackballTexts_) {
        auto* box = new QGraphicsRectItem(c);
        auto* label = new QGraphicsSimpleTextItem(text, box);
        QFont f = label->font();
        f.setPointSize(12);
        label->setFont(f);
        label->setBrush(AppColors::primaryText());
        const QRectF r = label->boundingRect().adjusted(-6, -4, 6, 4);
        box->setRect(r);
        box->setBrush(AppColors::cardBackground());
        box->setPen(QPen(withAlpha(AppColors::primaryText(), 0.2), 1));
        // The box goes right of the line unless it would leave the plot: with x = 250, a right
        // edge of 300 and a width of 120, it starts at 180 instead of 258. A box wider than the
        // plot starts at its left edge.
        const double left = std::min(x + 8, area.right() - r.width());
        box->setPos(std::max(area.left(), left), y);
        y += r.height() + 4;
        labels_.push_back(box);
    }
}

void MonteCarloChart::mousePressEvent(QMouseEvent* event) {
    if (!trackball_ || points_.empty() || chart()->series().size() < 2) {
        QChartView::mousePressEvent(event);
        return;
    }
    const QPointF value = chart()->mapToValue(event->position(), chart()->series().at(1));
    // A tap at 2.6 picks index 3; one beside the plot picks the first or last category.
    showTrackballAt(std::clamp(static_cast<int>(std::lround(value.x())), 0, static_cast<int>(points_.size()) - 1));
    event->accept();
}

void MonteCarloChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // The readout's items hold fixed pixel positions, so they are made again after the base class
    // has resized the chart.
    if (!labels_.empty()) showTrackballAt(shownIndex_);
}

}  // namespace tallyhorn
