#pragma once

#include "core/drumvale/combat/dru_breakdown.h"

#include <QtCharts/QChartView>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QGraphicsLineItem;
class QGraphicsRectItem;

namespace tallyhorn {

// "Hits", "Wounds", "Pierced" or "Damage".
QString druStepName(DruCalcStep step);
// The enum name of a step ("hits", "wounds", "pierced", "damage").
QString druStepKey(DruCalcStep step);

// One plotted total of a step's distribution.
struct DruChartPoint {
    int total = 0;
    double exactly = 0;  // percent
    double atLeast = 0;  // percent, at most 100
    bool destroys = false;

    bool operator==(const DruChartPoint&) const = default;
};

// The totals from the first to the last one with a chance of at least 0.001; only the damage
// step marks totals that reach the Health.
std::vector<DruChartPoint> druChartPoints(const std::vector<double>& pmf, DruCalcStep step, int health);
// The top of the "Exactly" axis: the largest exactly value rounded up to a ten, within 10..100.
double druExactlyScale(const std::vector<DruChartPoint>& points);
// Every total is labelled below 17 points, every second one from 17.
int druChartLabelStep(std::size_t pointCount);

// The odds of every total of one step: "Exactly" columns on the right axis (gold where the
// total destroys the target) and the "At least" line on the left 0-100 % axis. A tap reads the
// two figures of the tapped total.
class DruCalcDistributionChart : public QWidget {
    Q_OBJECT
public:
    DruCalcDistributionChart(const std::vector<double>& pmf, DruCalcStep step, int health, int height = 240,
                             QWidget* parent = nullptr);

    const std::vector<DruChartPoint>& points() const { return points_; }
    QChartView* view() const { return view_; }
    // Shows the trackball at the point of that index (ignored outside the points).
    void showTrackballAt(int index);
    // The two tooltip texts of the trackball, empty while none is shown.
    QStringList trackballTexts() const { return trackballTexts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideTrackball();

    std::vector<DruChartPoint> points_;
    DruCalcStep step_;
    QChartView* view_ = nullptr;
    int shownIndex_ = -1;
    QStringList trackballTexts_;
    QGraphicsLineItem* line_ = nullptr;
    std::vector<QGraphicsRectItem*> tips_;
};

// Mean, median, mode and standard deviation of a distribution in four cards.
class DruCalcStatCards : public QWidget {
    Q_OBJECT
public:
    explicit DruCalcStatCards(const DruPmfStats& stats, QWidget* parent = nullptr);
};

// One chip per offered step; a tap reports its step, also when it is already selected.
class DruCalcStepChips : public QWidget {
    Q_OBJECT
public:
    DruCalcStepChips(const std::vector<DruCalcStep>& steps, DruCalcStep selected,
                     std::function<void(DruCalcStep)> onSelected, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
