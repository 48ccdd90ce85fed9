#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

#include "core/hobby/hobby_figures.h"

class QBoxLayout;

namespace tallyhorn {

// The 10-pixel stage dot of legends and section headings.
QPixmap hobbyDotPixmap(const QColor& colour, qreal ratio);

// How a set of models spreads over the pipeline: a ring with one segment per stage (the last
// stage first, the untracked share last), a centre text and a legend with counts, percentages
// and approximate points. Shows nothing for a total below 1 or nothing to draw.
class HobbyStageDonut : public QWidget {
public:
    enum class Layout { sideBySide, stacked };

    struct Fields {
        HobbyCounts stageCounts;  // stage id (or "untracked") -> models
        HobbyCounts stagePoints;  // the same keys -> approximate points
        std::int64_t totalModels = 0;
        QString centreText;
        QString centreLabel;
        std::optional<QColor> background;  // else the card background
        std::optional<double> width;       // fixes the width the layout is chosen by
    };

    explicit HobbyStageDonut(Fields fields, QWidget* parent = nullptr);

    // Chart left and legend right from 380 wide, else the legend under the chart.
    static Layout layoutFor(double width);
    const std::vector<HobbyDonutCategory>& categories() const { return categories_; }
    Layout currentLayout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(double width);

    Fields fields_;
    std::vector<HobbyDonutCategory> categories_;
    QBoxLayout* box_ = nullptr;
    Layout layout_ = Layout::stacked;
};

// A column of expandable cards, one per stage, each listing the units or model groups there.
class HobbyStageBreakdown : public QWidget {
public:
    explicit HobbyStageBreakdown(const std::vector<HobbyStageBreakdownSection>& sections, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
