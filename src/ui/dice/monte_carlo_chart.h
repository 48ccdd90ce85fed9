#pragma once

#include "core/dice/monte_carlo_view.h"

#include <QtCharts/QChartView>
#include <QtCore/QStringList>

#include <vector>

class QGraphicsLineItem;
class QGraphicsRectItem;

namespace tallyhorn {

class RoundedColumns;

// The distribution chart of one step: columns of the share of runs per whole value on the right
// axis, the share at or above each value as a line on the left 0-100 % axis. With a trackball a
// tap shows the nearest value's two figures.
class MonteCarloChart : public QChartView {
    Q_OBJECT
public:
    MonteCarloChart(const std::vector<ChartDataPoint>& points, const QString& stepLabel, bool trackball, int labelPointSize,
                    QWidget* parent = nullptr);

    // The points on the category axis (gaps filled).
    const std::vector<ChartDataPoint>& points() const { return points_; }
    // Shows the trackball at the category of that index; its label texts after.
    void showTrackballAt(int index);
    QStringList trackballTexts() const { return trackballTexts_; }
    // The drawn column of the point at that index, in the view's coordinates (empty when none).
    QRectF columnRect(int index) const;
    // The corner radius of the columns.
    static constexpr double columnRadius = 4;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hideTrackball();

    std::vector<ChartDataPoint> points_;
    QString stepLabel_;
    bool trackball_ = false;
    int shownIndex_ = -1;
    QStringList trackballTexts_;
    QGraphicsLineItem* line_ = nullptr;
    std::vector<QGraphicsRectItem*> labels_;
    RoundedColumns* columns_ = nullptr;
};

}  // namespace tallyhorn
