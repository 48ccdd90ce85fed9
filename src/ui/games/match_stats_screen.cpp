/*
 * Shows win rates, scores and unit tallies of the recorded games as a filterable grid of chart
 * cards. The filter is the state a user changes: a chip or the filter sheet hands a new one to
 * setFilter, which stores it and rebuilds. A rebuild, also started by changed records or a
 * restyle, drops the whole body; content() then reads the records again, keeps those that match,
 * computes one MatchStats from them and turns it into cards. Body widgets do not survive this, so
 * anything that must last, such as the filter, belongs to the screen, while bars hidden through a
 * legend come back.
 */
#include "ui/games/match_stats_screen.h"

#include "app/games/match_history_service.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/qt_text.h"
#include "core/games/match_stats.h"
#include "ui/games/match_filter_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/base/navigator.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/responsive_grid.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

// A fixed colour, so draws look the same in every palette, unlike wins and losses, which take
// theirs from AppColors.
const QColor kMatchStatsScreenDraw = QColor::fromRgba(0xFF8A6A2A);

QLabel* matchStatsScreenLabel(const QString& text, double size, int weight, const QColor& colour) {
    auto* l = new QLabel(text);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent;"));
    return l;
}

// Sizes laid out for the normal text size grow with a larger one, so that the charts keep room
// for their labels.
int matchStatsScreenScaled(double size) { return static_cast<int>(std::lround(size * std::max(1.0, TextStyle::scale()))); }

// Axis labels are drawn whole: the names and the bins are the chart's content.
void matchStatsScreenWholeLabels(QChart* chart) {
    // Reaches just the axes the chart has at this moment, so it has to run after they are added.
    for (QAbstractAxis* axis : chart->axes()) axis->setTruncateLabels(false);
}

// The charts stand on the screen's cards: their labels read on the card's colour (the
// secondary text as it is fell to 1.8:1 on a mid-tone card).
QColor chartLabelInk() { return AppTheme::secondaryTextOn(AppColors::cardBackground()); }

// Finishes a chart whose axes and series are already in place and wraps it in a view, which takes
// ownership of it. The height is given for normal text: 220 becomes 330 at a text scale of 1.5 and
// stays 220 at 0.8.
QChartView* chartView(QChart* chart, int height) {
    matchStatsScreenWholeLabels(chart);
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setLabelColor(AppColors::primaryText());
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("matchStatsChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(matchStatsScreenScaled(height));
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    return view;
}

// Clicking a legend entry hides or shows its bar set (kept as zeros so the columns stay put).
void makeLegendToggle(QChart* chart, QBarSeries* series) {
    // Relies on the "barSet" property that columnChart puts on each marker; a marker without it
    // ignores clicks.
    for (QLegendMarker* marker : chart->legend()->markers(series)) {
        QObject::connect(marker, &QLegendMarker::clicked, marker, [marker] {
            auto* set = qobject_cast<QBarSet*>(marker->property("barSet").value<QObject*>());
            if (!set) return;
            // The state sits on the bar set itself. An unset property reads as false, so the first
            // click hides.
            const bool hiding = !set->property("hidden").toBool();
            set->setProperty("hidden", hiding);
            if (hiding) {
                // The values are saved before they are zeroed, as this list is the sole copy from
                // which the next click restores the bars.
                QVariantList kept;
                for (int i = 0; i < set->count(); ++i) kept << set->at(i);
                set->setProperty("kept", kept);
                for (int i = 0; i < set->count(); ++i) set->replace(i, 0);
            } else {
                const QVariantList kept = set->property("kept").toList();
                // Bounded by both lengths, so a set that has changed size since it was hidden is
                // not read or written past its end.
                for (int i = 0; i < set->count() && i < kept.size(); ++i) set->replace(i, kept[i].toDouble());
            }
            QColor c = marker->labelBrush().color();
            c.setAlphaF(hiding ? 0.4 : 1.0);
            marker->setLabelBrush(c);
        });
    }
}

// A horizontal bar chart, one bar per entry in order, each with its value label.
QWidget* barChart(const QStringList& names, const std::vector<double>& values, const QStringList& labels, const QColor& colour,
                  std::optional<double> max, std::optional<double> step, bool percentTicks) {
    // Names, values and labels run in parallel: entry i of each describes bar i. Labels are
    // indexed by the names' count, so there must be at least as many of them.
    auto* set = new QBarSet(QString());
    set->setColor(colour);
    for (double v : values) *set << v;
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    // Qt would label a bar with its raw length ("33.3333"); the card's label texts stand beside
    // the names instead.
    series->setLabelsVisible(false);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    auto* categories = new QBarCategoryAxis;
    QStringList reversed;
    // The name above its figures: one long line would be cut at the card's edge in a narrow
    // column. The axis draws its labels as rich text.
    for (int i = 0; i < names.size(); ++i) reversed << names[i].toHtmlEscaped() + QStringLiteral("<br>") + labels[i];
    categories->append(reversed);
    categories->setLabelsColor(chartLabelInk());
    // The names carry the card's own bar labels: shown whole, never cut to "...".
    categories->setTruncateLabels(false);
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    auto* axis = new QValueAxis;
    axis->setMin(0);
    // Without a given maximum the largest value sets the range. It is at least 1, so a chart of
    // zeros, or of values such as 0.4, still gets an axis with some length.
    double top = max.value_or(0);
    if (!max)
        for (double v : values) top = std::max(top, v);
    axis->setMax(std::max(top, 1.0));
    // Ticks are counted from 0: a maximum of 100 with a step of 25 marks 0, 25, 50, 75 and 100.
    // Without a step Qt's default ticks remain.
    if (step) axis->setTickInterval(*step), axis->setTickType(QValueAxis::TicksDynamic), axis->setTickAnchor(0);
    if (percentTicks) axis->setLabelFormat(QStringLiteral("%d%%"));
    axis->setLabelsColor(chartLabelInk());
    chart->addAxis(axis, Qt::AlignBottom);
    series->attachAxis(axis);
    // A row for each bar at least as tall as its two-line label, which the axis would otherwise skip.
    const int line = QFontMetrics(categories->labelsFont()).height();
    const int row = std::max(30, 2 * line + 8);
    const int rows = static_cast<int>(values.size());
    const int height = std::max(120, row * rows + 40 + line);
    auto* view = chartView(chart, height);
    // Measured in the current size already: not scaled again.
    view->setFixedHeight(height);
    // Leaves the figures readable on the view, since the series draws no labels of its own.
    view->setProperty("barLabels", labels);
    return view;
}

// Draws one group of columns per category, with one column from each set. Colours are taken by the
// set's index, so there must be at least as many colours as sets, and each set lists its values in
// the order of the categories.
QWidget* columnChart(const QStringList& categories, const std::vector<std::pair<QString, std::vector<double>>>& sets,
                     const std::vector<QColor>& colours, bool legend) {
    auto* series = new QBarSeries;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto* set = new QBarSet(sets[i].first);
        set->setColor(colours[i]);
        for (double v : sets[i].second) *set << v;
        series->append(set);
    }
    auto* chart = new QChart;
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsColor(chartLabelInk());
    // Many bins ("10–19") stand slanted, whole, instead of cut to "1…".
    if (categories.size() > 6) x->setLabelsAngle(-45);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setMin(0);
    y->setLabelsColor(chartLabelInk());
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setVisible(legend);
    if (legend) {
        chart->legend()->setAlignment(Qt::AlignBottom);
        // Markers and bar sets are paired by position, which ties a legend entry to the columns it
        // hides.
        const auto markers = chart->legend()->markers(series);
        const auto barSets = series->barSets();
        for (int i = 0; i < markers.size() && i < barSets.size(); ++i)
            markers[i]->setProperty("barSet", QVariant::fromValue<QObject*>(barSets[i]));
        makeLegendToggle(chart, series);
    }
    auto* view = chartView(chart, 220);
    // Makes the series reachable from the view without a search through the chart.
    view->setProperty("series", QVariant::fromValue<QObject*>(series));
    return view;
}

}  // namespace

// Builds the fixed part, which is the header unless embedded, then hooks up what triggers a
// rebuild and fills the body once. A null clock means the system clock.
MatchStatsScreen::MatchStatsScreen(std::optional<std::string> listId, bool embedded, QWidget* parent, Clock* clock)
    : QWidget(parent), listId_(std::move(listId)), embedded_(embedded), clock_(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("matchStatsScreen"));
    // The list is an ordinary filter from here on: its chip or "Clear all" removes it, and the
    // screen then covers the other lists as well.
    if (listId_) filter_.listId = listId_;
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (!embedded_) {
        // A page of its own: its app bar has the way back, like every other page's.
        auto* header = new QWidget(this);
        header->setObjectName(QStringLiteral("statsHeader"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(8, 4, 8, 4);
        auto* back = new QToolButton(header);
        back->setObjectName(QStringLiteral("statsBack"));
        back->setToolTip(QStringLiteral("Back"));
        back->setAccessibleName(QStringLiteral("Back"));
        back->setAutoRaise(true);
        TextStyle::apply(back, 20);
        // The app bars' icon size: without it the arrow takes the tool button's small default.
        back->setIconSize(QSize(24, 24));
        AppIcons::attach(back, QStringLiteral("arrow-left"), [] { return AppColors::primaryText(); }, QStringLiteral("\u2190"));
        connect(back, &QToolButton::clicked, this, [this] {
            // Pops only while this page is on top, so a click that arrives after another page has
            // opened does not close that one.
            if (Navigator* nav = Navigator::of(this); nav && nav->isTop(Navigator::pageOf(this))) nav->pop();
        });
        auto* title = matchStatsScreenLabel(QStringLiteral("Stats"), 18, QFont::DemiBold, AppColors::primaryText());
        title->setAlignment(Qt::AlignCenter);
        title->setObjectName(QStringLiteral("statsTitle"));
        row->addWidget(back);
        row->addWidget(title, 1);
        // Balances the back button's width on the other side, so the title is centred in the whole
        // header and not just in the space beside the button.
        row->addSpacing(back->sizeHint().width());
        layout_->addWidget(header);
    }
    // Without the service there is nothing to follow, and content() shows its empty text instead.
    if (auto* service = ServiceRegistry::shared().find<MatchHistoryService>())
        connect(&service->records, &RxValueCellBase::changed, this, &MatchStatsScreen::rebuild);
    // The charts are sized and coloured for the text size and palette they were built in.
    AppTheme::onRestyle(this, [this] { rebuild(); });
    // Fills the body for the first time; the connections above cover later changes only.
    rebuild();
}

// Reads the screen's own clock, so the date chip and the filter sheet work from the same idea of
// the present, in local time.
DateTime MatchStatsScreen::now() const { return toLocal(DateTime{clock_->now().micros, true}); }

// Puts a plus before zero and positive values: 3.14 gives "+3.1" and -2.3 stays "-2.3". A small
// negative such as -0.04 would print as "-0.0" and becomes "+0.0".
QString MatchStatsScreen::signedOneDecimal(double value) {
    const QString text = QString::number(value, 'f', 1);
    return value >= 0 || text == QStringLiteral("-0.0") ? "+" + QString::number(std::abs(value), 'f', 1) : text;
}

// Halves go away from zero, so 62.5 gives "63". The cast to an integer also keeps -0.4 from
// showing as "-0".
QString MatchStatsScreen::rounded(double value) { return QString::number(static_cast<long long>(std::round(value))); }

// Two wins in three games give 66.67, shown as "67". No games give "0" without a division. The
// percent sign is left to the caller.
QString MatchStatsScreen::winPercent(std::int64_t wins, std::int64_t games) {
    return games == 0 ? QStringLiteral("0") : rounded(static_cast<double>(wins) / static_cast<double>(games) * 100.0);
}

// Rebuilds even when the filter is unchanged. The chip that was clicked is part of the body being
// replaced, so the new filter must not refer to anything inside it.
void MatchStatsScreen::setFilter(MatchStatsFilter filter) {
    filter_ = std::move(filter);
    rebuild();
}

// Gives 0 while an empty text stands in place of the cards.
int MatchStatsScreen::columns() const { return grid_ ? grid_->columns() : 0; }

void MatchStatsScreen::rebuild() {
    if (body_) {
        // Out of the tree at once (so nothing finds the old cards), deleted once the click
        // that asked for the rebuild has returned.
        layout_->removeWidget(body_);
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    // The old grid goes with its body, and content() sets a new one only when there are cards.
    // Without this reset columns() could read a deleted grid.
    grid_ = nullptr;
    body_ = content();
    layout_->addWidget(body_, 1);
}

QWidget* MatchStatsScreen::empty(const QString& text) {
    auto* l = matchStatsScreenLabel(text, 14, QFont::Normal, AppColors::secondaryText());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setObjectName(QStringLiteral("statsEmpty"));
    return l;
}

// Wraps a body in a framed, titled card. An empty title gives no heading and the object name
// "card_Overview"; other cards are named after their title, so a reworded title renames the card.
QWidget* MatchStatsScreen::card(const QString& title, QWidget* body) {
    auto* frame = new QFrame;
    frame->setObjectName("card_" + (title.isEmpty() ? QStringLiteral("Overview") : title));
    // Selected by a property: most titles hold blanks, which an id selector cannot.
    frame->setProperty("statsCard", true);
    AppTheme::styleWith(frame, [] { return QStringLiteral("QFrame[statsCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(AppColors::cardBackground().name(QColor::HexArgb), AppColors::cardBorder().name(QColor::HexArgb)); });
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(12, 10, 12, 10);
    if (!title.isEmpty()) v->addWidget(matchStatsScreenLabel(title, 14, QFont::Bold, AppColors::primaryText()));
    v->addWidget(body);
    // The slot's margin lies outside the frame's border, which keeps neighbouring cards apart.
    auto* outer = new QWidget;
    auto* m = new QVBoxLayout(outer);
    m->setContentsMargins(4, 4, 4, 4);
    m->addWidget(frame);
    outer->setObjectName(frame->objectName() + "_slot");
    return outer;
}

// Returns a complete new body. It is a bare text without a service or records; when records exist
// but none match, the filter bar stays above the text so that the filter can still be undone.
QWidget* MatchStatsScreen::content() {
    auto* service = ServiceRegistry::shared().find<MatchHistoryService>();
    if (!service) return empty(QStringLiteral("No games yet."));
    // A local copy that must outlive the statistics: the matching records are passed on as
    // pointers into it. Changing this vector further down would leave them dangling.
    const std::vector<MatchRecord> all = service->records.value();
    if (all.empty()) return empty(QStringLiteral("No games yet. Completed games show stats here."));
    std::vector<const MatchRecord*> passed;
    for (const auto& r : all)
        if (filter_.matches(r)) passed.push_back(&r);
    const MatchStats stats(passed);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("statsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column count follows the screen's width, as with an overlay scroll bar: a bar that
    // took room would drop a column just above each threshold. Wheel and keys still scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* v = new QVBoxLayout(inner);
    v->setContentsMargins(8, 8, 8, 24);
    // Gets all records rather than the matching ones, so the choices in the sheet do not shrink as
    // filters are added.
    auto* bar = filterBar(all);
    bar->setMaximumWidth(760);
    v->addWidget(bar, 0, Qt::AlignLeft);
    if (passed.empty()) {
        v->addWidget(empty(QStringLiteral("No games match these filters.")));
        v->addStretch(1);
        scroll->setWidget(inner);
        return scroll;
    }

    std::vector<QWidget*> cards;
    // Calls the body function at once, and only for a card that is shown. The lambdas below can
    // therefore capture locals by reference, and no chart is built from an empty list.
    const auto add = [&](bool shown, const QString& title, const std::function<QWidget*()>& body) {
        if (shown) cards.push_back(card(title, body()));
    };
    const QColor accent = AppColors::accentColor();
    const QColor win = AppColors::winColor();
    const QColor loss = AppColors::lossColor();
    add(true, QString(), [&] { return overview(stats, passed.size()); });
    add(true, QStringLiteral("Results"), [&] { return results(stats); });
    const auto trend = stats.trendByMonth();
    // One month would be a lone point with no course to show, so the card needs at least two.
    add(trend.size() >= 2, QStringLiteral("Win rate over time"), [&] {
        auto* line = new QLineSeries;
        line->setColor(accent);
        QPen pen = line->pen();
        pen.setWidthF(2.5);
        line->setPen(pen);
        line->setPointsVisible(true);
        QStringList months;
        for (std::size_t i = 0; i < trend.size(); ++i) {
            // The months are spaced evenly by their index, 0, 1, 2, in the order the statistics
            // list them.
            line->append(static_cast<double>(i), trend[i].winRate);
            months << toQString(trend[i].label);
        }
        auto* chart = new QChart;
        chart->addSeries(line);
        chart->legend()->hide();
        auto* x = new QBarCategoryAxis;
        x->append(months);
        x->setLabelsAngle(-45);
        x->setTruncateLabels(false);
        chart->addAxis(x, Qt::AlignBottom);
        auto* y = new QValueAxis;
        // A fixed range keeps the line's height comparable from one filter to the next.
        y->setRange(0, 100);
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        y->setTickInterval(25);
        y->setLabelFormat(QStringLiteral("%d%%"));
        chart->addAxis(y, Qt::AlignLeft);
        line->attachAxis(y);
        return chartView(chart, 220);
    });
    const auto bucketCard = [&](const QString& title, const std::vector<StatBucket>& buckets) {
        add(!buckets.empty(), title, [&] {
            QStringList names, labels;
            std::vector<double> values;
            for (const auto& b : buckets) {
                names << toQString(b.label);
                // The bar has the exact share and its label the rounded one: 2 wins in 3 games
                // draw 66.67 and read "67% · 2/3". A bucket without games stays at 0 instead of
                // dividing by zero.
                values.push_back(b.games ? static_cast<double>(b.wins) / static_cast<double>(b.games) * 100.0 : 0.0);
                labels << winPercent(b.wins, b.games) + QStringLiteral("% \u00B7 %1/%2").arg(b.wins).arg(b.games);
            }
            return barChart(names, values, labels, accent, 100.0, 25.0, true);
        });
    };
    bucketCard(QStringLiteral("Win rate by your faction"), stats.byPlayerFaction());
    bucketCard(QStringLiteral("Win rate by detachment"), stats.byPlayerDetachment());
    bucketCard(QStringLiteral("Win rate by your disposition"), stats.byPlayerDisposition());
    bucketCard(QStringLiteral("Win rate vs opponent faction"), stats.byOpponentFaction());
    bucketCard(QStringLiteral("Win rate vs opponent disposition"), stats.byOpponentDisposition());
    const auto secondaryCard = [&](const QString& title, std::vector<SecondaryPerf> list) {
        // Takes its list by value so that it can be cut here. The first twelve remain in the order
        // the statistics gave, so that order decides which secondaries are dropped.
        if (list.size() > 12) list.resize(12);
        add(!list.empty(), title, [&] {
            QStringList names, labels;
            std::vector<double> values;
            for (const auto& s : list) {
                names << toQString(s.name);
                values.push_back(s.average());
                // An average of 3.5 over 4 uses reads "3.5 (4)", which shows how much weight the
                // average carries.
                labels << QString::number(s.average(), 'f', 1) + QStringLiteral(" (%1)").arg(s.uses);
            }
            return barChart(names, values, labels, accent, std::nullopt, std::nullopt, false);
        });
    };
    // The flag selects the fixed secondaries when true and the tactical ones when false.
    secondaryCard(QStringLiteral("Tactical secondaries (avg VP)"), stats.secondaryPerformance(false));
    secondaryCard(QStringLiteral("Fixed secondaries (avg VP)"), stats.secondaryPerformance(true));
    // The per-round figures are matched to these names by position, so they must come as five
    // entries, first round first.
    const QStringList rounds{"R1", "R2", "R3", "R4", "R5"};
    add(true, QStringLiteral("Avg scored per battle round"), [&] {
        std::vector<double> p, s;
        for (const auto& r : stats.perRound()) p.push_back(r.avgPrimary), s.push_back(r.avgSecondary);
        return columnChart(rounds, {{QStringLiteral("Primary"), p}, {QStringLiteral("Secondary"), s}}, {accent, win}, true);
    });
    add(true, QStringLiteral("Avg command points per round"), [&] {
        std::vector<double> g, s;
        for (const auto& r : stats.perRoundCp()) g.push_back(r.avgGained), s.push_back(r.avgSpent);
        return columnChart(rounds, {{QStringLiteral("Gained"), g}, {QStringLiteral("Spent"), s}}, {win, loss}, true);
    });
    // A single set needs no legend, and without one columnChart adds no click handling.
    add(true, QStringLiteral("Final score distribution"), [&] {
        QStringList labels;
        std::vector<double> counts;
        for (const auto& b : stats.scoreDistribution()) labels << toQString(b.label), counts.push_back(static_cast<double>(b.count));
        return columnChart(labels, {{QStringLiteral("Games"), counts}}, {accent}, false);
    });
    const auto strats = stats.mostUsedStratagems();
    add(!strats.empty(), QStringLiteral("Most used stratagems"), [&] {
        QStringList names, labels;
        std::vector<double> values;
        for (const auto& s : strats) {
            names << toQString(s.name);
            values.push_back(static_cast<double>(s.uses));
            // Three uses that cost 4 points in all read "3 · 4 CP": the second figure is a total,
            // not the cost of one use.
            labels << QStringLiteral("%1 \u00B7 %2 CP").arg(s.uses).arg(s.cpTotal);
        }
        return barChart(names, values, labels, accent, std::nullopt, 1.0, false);
    });
    const auto tallyCard = [&](const QString& title, const std::vector<UnitTally>& list) {
        add(!list.empty(), title, [&] {
            QStringList names, labels;
            std::vector<double> values;
            for (const auto& t : list) names << toQString(t.name), values.push_back(static_cast<double>(t.count)), labels << QString::number(t.count);
            // Counts are whole numbers, so the ticks stand one apart; the axis ends at the largest
            // count.
            return barChart(names, values, labels, accent, std::nullopt, 1.0, false);
        });
    };
    tallyCard(QStringLiteral("Your most lost units"), stats.mostLostUnits());
    const auto survival = stats.survivalRates();
    // A rate of 0.75 over 8 fielded draws a bar of 75 and reads "75% (8)". The scale runs to 100
    // whatever the best rate is, as in the win-rate cards.
    add(!survival.empty(), QStringLiteral("Unit survival rate"), [&] {
        QStringList names, labels;
        std::vector<double> values;
        for (const auto& s : survival) {
            names << toQString(s.name);
            values.push_back(s.survivalRate() * 100.0);
            labels << rounded(s.survivalRate() * 100.0) + QStringLiteral("% (%1)").arg(s.fielded);
        }
        return barChart(names, values, labels, win, 100.0, 25.0, true);
    });
    tallyCard(QStringLiteral("Opponent units you destroyed"), stats.opponentUnitsDestroyed());
    tallyCard(QStringLiteral("Your most taken units"), stats.mostTakenUnits());

    // Cards no narrower than their contents at the text size, so that no column is pushed out of
    // the screen.
    grid_ = new ResponsiveGrid(cards, matchStatsScreenScaled(380), 3);
    // Set just on this path, so columns() reports a count only while cards are on the screen.
    grid_->setObjectName(QStringLiteral("statsGrid"));
    v->addWidget(grid_);
    v->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// The number of games is passed in by content() as the count of matching records.
QWidget* MatchStatsScreen::overview(const MatchStats& stats, std::size_t games) {
    auto* box = new QWidget;
    // The figures flow onto more lines where the pane is narrow or the text large, rather than
    // run past the pane's right edge.
    auto* row = new FlowLayout(box, 16, 8);
    row->setContentsMargins(0, 0, 0, 0);
    const std::vector<std::pair<QString, QString>> figures = {
        {rounded(stats.winRate()) + "%", QStringLiteral("Win rate")},
        {toQString(stats.recordLabel()), QStringLiteral("W\u2013L\u2013D")},
        {QString::number(games), QStringLiteral("Games")},
        {signedOneDecimal(stats.avgWtcDiff()), QStringLiteral("Avg WTC diff")},
        {signedOneDecimal(stats.avgVpDiff()), QStringLiteral("Avg VP diff")},
        {rounded(stats.avgPlayerVp()), QStringLiteral("Avg score")},
        {QString::number(stats.avgCpSpent(), 'f', 1), QStringLiteral("Avg CP spent")},
    };
    for (const auto& [value, caption] : figures) {
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        auto* big = matchStatsScreenLabel(value, 20, QFont::Bold, AppColors::primaryText());
        // The caption doubles as part of the object name, as in "statValue_Games", so rewording a
        // caption renames its value label.
        big->setObjectName("statValue_" + caption);
        big->setAlignment(Qt::AlignCenter);
        auto* small = matchStatsScreenLabel(caption, 11, QFont::Normal, AppColors::secondaryText());
        small->setAlignment(Qt::AlignCenter);
        v->addWidget(big);
        v->addWidget(small);
        row->addWidget(cell);
    }
    return box;
}

QWidget* MatchStatsScreen::results(const MatchStats& stats) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto* ring = new QPieSeries;
    ring->setObjectName(QStringLiteral("resultsRing"));
    ring->setPieSize(0.8);
    // The hole is sized against the plot like the pie, not against the pie, so the factor 0.8 is
    // repeated: 0.8 * 0.62 = 0.496 leaves a hole of 62% of the ring's diameter.
    ring->setHoleSize(0.8 * 0.62);
    const struct {
        const char* name;
        std::int64_t count;
        QColor colour;
    } slices[] = {{"Win", stats.wins(), AppColors::winColor()}, {"Loss", stats.losses(), AppColors::lossColor()}, {"Draw", stats.draws(), kMatchStatsScreenDraw}};
    for (const auto& s : slices) {
        // A result that did not occur gets no slice, which also keeps its "0" and its legend entry
        // away.
        if (s.count == 0) continue;
        QPieSlice* slice = ring->append(QString::fromLatin1(s.name), static_cast<double>(s.count));
        slice->setColor(s.colour);
        slice->setBorderColor(s.colour);
        slice->setLabel(QString::number(s.count));
        // On the ring itself: a label outside hangs on an arm, which for a lone slice was a stray
        // corner under the ring. Upright: along the radius a count read sideways at the ring's foot.
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelColor(AppTheme::readable(AppColors::primaryText(), s.colour));
        // Keeps the name on the slice, because its label already holds the count; the legend is
        // filled from this property below.
        slice->setProperty("result", QString::fromLatin1(s.name));
    }
    auto* chart = new QChart;
    chart->addSeries(ring);
    chart->legend()->setAlignment(Qt::AlignRight);
    // The legend names the slices; their labels carry the counts.
    const auto markers = chart->legend()->markers(ring);
    // Markers and slices are matched by position. This has to come after the slices have their
    // labels, as the legend would otherwise show the counts.
    for (int i = 0; i < markers.size(); ++i) markers[i]->setLabel(ring->slices()[i]->property("result").toString());
    auto* view = chartView(chart, 180);
    view->setObjectName(QStringLiteral("resultsChart"));
    v->addWidget(view);
    const auto turnRow = [&](const StatBucket& a, const StatBucket& b) {
        // The row is dropped when neither side has games. If just one has, the other shows a dash,
        // which tells "no games" from a real 0%.
        if (a.games == 0 && b.games == 0) return;
        auto* row = new QHBoxLayout;
        for (const StatBucket* bucket : {&a, &b}) {
            auto* cell = new QVBoxLayout;
            // Five wins in eight games read "63%" above the caption's "(5/8)".
            auto* big = matchStatsScreenLabel(bucket->games ? winPercent(bucket->wins, bucket->games) + "%" : QStringLiteral("\u2014"), 18, QFont::Bold,
                              AppColors::primaryText());
            big->setObjectName("turnValue_" + toQString(bucket->label));
            big->setAlignment(Qt::AlignCenter);
            auto* small = matchStatsScreenLabel(toQString(bucket->label) + QStringLiteral(" (%1/%2)").arg(bucket->wins).arg(bucket->games), 11, QFont::Normal,
                                AppColors::secondaryText());
            small->setAlignment(Qt::AlignCenter);
            cell->addWidget(big);
            cell->addWidget(small);
            row->addLayout(cell, 1);
        }
        v->addLayout(row);
    };
    turnRow(stats.firstTurn(), stats.secondTurn());
    turnRow(stats.deployedFirst(), stats.deployedSecond());
    return box;
}

// Shows the filter button and one removable chip per active filter. It is built anew with each
// rebuild, so it reads filter_ once and need not follow later changes.
QWidget* MatchStatsScreen::filterBar(const std::vector<MatchRecord>& all) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("statsFilterBar"));
    AppTheme::styleWith(bar, [] { return QStringLiteral("QFrame#statsFilterBar { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(AppColors::cardBackground().name(QColor::HexArgb), AppColors::cardBorder().name(QColor::HexArgb)); });
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    const int count = filter_.activeCount();
    auto* button = new QPushButton(count > 0 ? QStringLiteral("Filters (%1)").arg(count) : QStringLiteral("Filters"));
    button->setObjectName(QStringLiteral("filtersButton"));
    // The colours are fixed at this moment; a restyle rebuilds the bar and so picks up the new
    // ones.
    button->setStyleSheet(count > 0 ? QStringLiteral("QPushButton { background: %1; border: 1px solid %1; color: %2; border-radius: 14px; padding: 6px 12px; font-weight: 600; }")
                                          .arg(AppColors::accentColor().name(QColor::HexArgb), AppColors::primaryText().name(QColor::HexArgb))
                                    : QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 14px; padding: 6px 12px; }")
                                          .arg(AppColors::secondaryBackground().name(QColor::HexArgb), AppColors::cardBorder().name(QColor::HexArgb),
                                               AppColors::secondaryText().name(QColor::HexArgb)));
    // The records are captured by value: the vector belongs to content(), which has returned long
    // before a click.
    connect(button, &QPushButton::clicked, this, [this, all] { openFilterSheet(all); });
    row->addWidget(button);

    const DateTime at = now();
    // Pairs a chip's text with the function that clears its field. That function works on a filter
    // handed to it, so it holds no reference to this screen.
    std::vector<std::pair<QString, std::function<void(MatchStatsFilter&)>>> chips;
    // The two ends of the range share one chip and are cleared together.
    if (auto range = filter_.dateRangeLabel(at)) chips.push_back({toQString(*range), [](MatchStatsFilter& f) { f.from.reset(), f.to.reset(); }});
    // The member pointer names the field to clear, so one lambda serves all the text filters. It
    // is captured by value, as the chip outlives this call.
    const auto textChip = [&](const std::optional<std::string>& v, const char* name, std::optional<std::string> MatchStatsFilter::*field) {
        if (v) chips.push_back({QString::fromLatin1(name) + ": " + toQString(*v), [field](MatchStatsFilter& f) { (f.*field).reset(); }});
    };
    textChip(filter_.playerFaction, "Faction", &MatchStatsFilter::playerFaction);
    textChip(filter_.playerDetachment, "Detachment", &MatchStatsFilter::playerDetachment);
    textChip(filter_.playerDisposition, "Disposition", &MatchStatsFilter::playerDisposition);
    textChip(filter_.opponentFaction, "Opp faction", &MatchStatsFilter::opponentFaction);
    textChip(filter_.opponentDisposition, "Opp disposition", &MatchStatsFilter::opponentDisposition);
    textChip(filter_.tag, "Tag", &MatchStatsFilter::tag);
    if (filter_.listId) {
        // The id stands in when no record carries a label for the list. The search covers all
        // records, so the name is found even if the other filters leave no match.
        QString name = toQString(*filter_.listId);
        for (const auto& [id, lbl] : MatchStats::distinctListsWithLabels(all))
            if (id == *filter_.listId) name = toQString(lbl);
        chips.push_back({"List: " + name, [](MatchStatsFilter& f) { f.listId.reset(); }});
    }
    if (filter_.result) {
        const char* r = *filter_.result == MatchResult::win ? "Wins" : *filter_.result == MatchResult::loss ? "Losses" : "Draws";
        chips.push_back({QStringLiteral("Result: ") + r, [](MatchStatsFilter& f) { f.result.reset(); }});
    }
    // Tests whether the filter is set, not its value: false is an active filter for games outside
    // events, while unset lets both kinds through.
    if (filter_.event)
        chips.push_back({*filter_.event ? QStringLiteral("Event games") : QStringLiteral("Non-event"), [](MatchStatsFilter& f) { f.event.reset(); }});
    if (filter_.conceded)
        chips.push_back({*filter_.conceded ? QStringLiteral("Conceded only") : QStringLiteral("No concessions"),
                         [](MatchStatsFilter& f) { f.conceded.reset(); }});

    if (chips.empty()) {
        auto* none = matchStatsScreenLabel(QStringLiteral("Showing all games"), 12, QFont::Normal, AppColors::secondaryText());
        none->setObjectName(QStringLiteral("showingAllGames"));
        row->addWidget(none);
    }
    int n = 0;
    for (const auto& [text, remove] : chips) {
        auto* chip = new QToolButton;
        // Numbered by position among the active chips, so the same filter can have another number
        // once an earlier chip is gone.
        chip->setObjectName(QStringLiteral("filterChip%1").arg(n++));
        chip->setText(text + QStringLiteral("  \u2715"));
        chip->setMaximumWidth(240);
        // Leaves out the cross, which a screen reader would otherwise read as part of the name.
        chip->setAccessibleName(text);
        // A structured binding cannot be captured by name in C++17, hence the init-capture, which
        // also gives the chip its own copy of the function.
        connect(chip, &QToolButton::clicked, this, [this, remove = remove] {
            // Starts from the filter as it is at the click and changes a copy, so the screen's
            // filter is replaced in setFilter alone.
            MatchStatsFilter next = filter_;
            remove(next);
            setFilter(next);
        });
        row->addWidget(chip);
    }
    if (!chips.empty()) {
        auto* clear = new QToolButton;
        clear->setObjectName(QStringLiteral("clearAllChip"));
        clear->setText(QStringLiteral("Clear all"));
        // A default filter also drops the list the screen was opened with.
        connect(clear, &QToolButton::clicked, this, [this] { setFilter(MatchStatsFilter{}); });
        row->addWidget(clear);
    }
    row->addStretch(1);
    return bar;
}

void MatchStatsScreen::openFilterSheet(const std::vector<MatchRecord>& all) {
    // The sheet works on this screen's filter while the screen exists.
    QPointer<MatchStatsScreen> self = this;
    MatchFilterSheet::Hooks hooks;
    // If the screen has gone while the sheet is open, the sheet gets an empty filter here, its
    // result is discarded below, and the time comes from the system instead of the screen's clock.
    hooks.current = [self] { return self ? self->filter_ : MatchStatsFilter{}; };
    hooks.apply = [self](MatchStatsFilter next) {
        if (self) self->setFilter(std::move(next));
    };
    hooks.now = [self] { return self ? self->now() : toLocal(DateTime::nowUtc()); };
    MatchFilterSheet::open(all, std::move(hooks));
}

}  // namespace tallyhorn
