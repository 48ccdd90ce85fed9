/*
 * Counts the held matches into statistics and shows them as a record section, a rating chart and
 * faction tables. The constructor builds the lasting frame once and connects the services' change
 * signals to rebuild, which throws away the old content and builds it anew from the current
 * values. The services are looked up again on each rebuild and may be absent, in which case the
 * count runs over no matches. Helpers return null for a part with nothing to show, and rebuild
 * leaves that part out.
 */
#include "ui/drumvale/match/dru_match_stats_screen.h"

#include "app/drumvale/match/dru_list_record_service.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "app/shell/game_data_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/drumvale/match/dru_match_stats.h"
#include "core/drumvale/match/dru_match_text.h"
#include "core/drumvale/match/dru_match_views.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/match/dru_match_page.h"
#include "ui/theme/layout_utils.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

const QColor kDruMatchStatsScreenInk = QColor::fromRgba(DruPalette::ink);
const QColor kDruMatchStatsScreenMuted = QColor::fromRgba(DruPalette::mutedInk);
const QColor kDruMatchStatsScreenCyan = QColor::fromRgba(DruPalette::iconCyan);
const QColor kGold = QColor(0xFF, 0xD1, 0x66);

// Each fact gets the same stretch, so rows with the same number of facts line up under one
// another.
QWidget* factsRow(const std::vector<QWidget*>& facts) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    for (QWidget* fact : facts) h->addWidget(fact, 1);
    return row;
}


}  // namespace

DruMatchStatsScreen::DruMatchStatsScreen(std::optional<std::string> listId, std::optional<std::string> listName, bool embedded,
                                         QWidget* parent)
    : QWidget(parent), listId_(std::move(listId)), listName_(std::move(listName)) {
    setObjectName(QStringLiteral("druMatchStatsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    // host_ stays for the life of the screen; rebuild swaps only the single content widget inside
    // it.
    host_ = new QVBoxLayout(body);
    host_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DruMatchPage::frame(body, embedded, toQString(DruMatchViews::statsTitle(listId_, listName_)), this));
    // Every connection below names this as its context, so Qt drops it when the screen is
    // destroyed and the lambda cannot run on a dead object.
    const auto again = [this] { rebuild(); };
    if (auto* history = ServiceRegistry::shared().find<DruMatchHistoryService>()) {
        connect(&history->matches, &RxValueCellBase::changed, this, again);
        connect(&history->standing, &RxValueCellBase::changed, this, again);
    }
    // The tables take the system id for their emblems and faction names from the installed game
    // data, so a change there has to redraw them.
    if (auto* gameData = ServiceRegistry::shared().find<GameDataService>())
        connect(&gameData->gameSystems, &RxValueCellBase::changed, this, again);
    // Which match belongs to which list matters only when the screen is narrowed to one list, so
    // the overall screen does not listen for it.
    if (auto* records = ServiceRegistry::shared().find<DruListRecordService>(); records && listId_)
        connect(&records->listOf, &RxValueCellBase::changed, this, again);
    rebuild();
}

void DruMatchStatsScreen::rebuild() {
    // The old content is taken out of the layout and hidden at once, because deleteLater frees it
    // only when control is back in the event loop. Without the hide it would stay visible beside
    // its replacement until then. On the first call content_ is null and there is nothing to
    // remove.
    if (content_) {
        host_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    auto* history = ServiceRegistry::shared().find<DruMatchHistoryService>();
    auto* records = ServiceRegistry::shared().find<DruListRecordService>();
    // A missing history service gives an empty match list and a missing record service a null map,
    // so the count below still runs and ends in its usual empty state.
    const std::vector<DruMatch> counted = DruMatchViews::ofList(history ? history->matches.value() : std::vector<DruMatch>{},
                                                                records ? &records->listOf.value() : nullptr, listId_);
    const DruMatchStats stats = DruMatchStats::of(counted);
    // With nothing to count, one centred note takes the whole area. Its wording depends on whether
    // the screen is limited to a list.
    if (!DruMatchViews::hasCountable(stats)) {
        auto* none = DruMatchPage::text(toQString(DruMatchViews::noCountableText(listId_.has_value())), DruType::body(kDruMatchStatsScreenMuted, 14), nullptr,
                                        QStringLiteral("druStatsNone"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        content_ = none;
        host_->addWidget(content_, 1);
        return;
    }
    // scrollColumn sets this to the layout inside the scroll area; the sections go there, while
    // content_ holds the scroll area itself so that the next rebuild can remove it whole.
    QVBoxLayout* column = nullptr;
    content_ = DruMatchPage::scrollColumn(1080, &column);
    column->addWidget(summary(stats));
    if (QWidget* chart = trend(stats)) column->addWidget(chart);
    if (QWidget* both = tables(stats)) column->addWidget(both);
    // Takes up the spare height, so short content stays at the top instead of being spread out.
    column->addStretch(1);
    host_->addWidget(content_, 1);
}

// Collects one to three rows for a single section: the counted record, then the standing if known,
// then a note on abandoned matches if there is one.
QWidget* DruMatchStatsScreen::summary(const DruMatchStats& stats) {
    std::vector<QWidget*> rows;
    rows.push_back(factsRow({new DruFact(QStringLiteral("Win rate"), toQString(DruMatchText::percent(stats.overall.winRate())), kDruMatchStatsScreenInk, 28),
                             new DruFact(QStringLiteral("W-L-T"), toQString(DruMatchViews::recordText(stats.overall)), kDruMatchStatsScreenInk, 20),
                             new DruFact(QStringLiteral("Ranked W-L-T"), toQString(DruMatchViews::recordText(stats.ranked)), kDruMatchStatsScreenInk, 20)}));
    auto* history = ServiceRegistry::shared().find<DruMatchHistoryService>();
    const std::optional<DruStanding> standing = history ? history->standing.value() : std::nullopt;
    // A rating or a league tier alone is enough for this row, with a missing tier left blank. A
    // peak tier by itself does not bring the row up.
    if (standing && (standing->glickoRating || standing->leagueTier)) {
        rows.push_back(factsRow({new DruFact(QStringLiteral("Rating"), toQString(DruMatchViews::ratingText(standing->glickoRating)), kGold, 20),
                                 new DruFact(QStringLiteral("League"), toQString(standing->leagueTier.value_or("")), kDruMatchStatsScreenInk, 20),
                                 new DruFact(QStringLiteral("Peak"), toQString(standing->peakTier.value_or("")), kDruMatchStatsScreenInk, 20)}));
        rows.back()->setObjectName(QStringLiteral("druStandingRow"));
    }
    if (const std::string note = DruMatchViews::abandonedNote(stats.abandoned); !note.empty()) {
        auto* label = DruMatchPage::text(toQString(note), DruType::body(kDruMatchStatsScreenMuted, 13), nullptr, QStringLiteral("druAbandonedNote"));
        label->setContentsMargins(12, 8, 12, 10);
        label->setWordWrap(true);
        rows.push_back(label);
    }
    return new DruSection(QStringLiteral("Record"), rows);
}

// Returns null when trendShape yields no shape for the rating trend. Otherwise it layers a fading
// area, the curve and optional markers over the same points.
QWidget* DruMatchStatsScreen::trend(const DruMatchStats& stats) {
    const std::optional<DruMatchViews::TrendShape> shape = DruMatchViews::trendShape(stats.ratingTrend);
    if (!shape) return nullptr;
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // The same points go into two series: upper only bounds the filled area, which has no outline,
    // and line draws the visible curve.
    auto* upper = new QLineSeries;
    auto* line = new QLineSeries;
    // Both extremes start from the first point, so the shape must hold at least one.
    double low = shape->points.front().second;
    double high = low;
    for (const auto& [n, rating] : shape->points) {
        upper->append(n, rating);
        line->append(n, rating);
        low = std::min(low, rating);
        high = std::max(high, rating);
    }
    // Ten percent of the spread, but at least 5. Ratings from 1500 to 1600 give a pad of 10, and
    // 1500 to 1520 would give 2 and so get 5. A flat trend therefore still has an axis with some
    // height.
    const double pad = std::max(5.0, (high - low) * 0.1);
    auto* lower = new QLineSeries;
    // The area's floor lies level at the padded minimum, with one point below each point of the
    // curve.
    for (const auto& [n, rating] : shape->points) lower->append(n, low - pad);
    auto* area = new QAreaSeries(upper, lower);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    // In this mode the gradient's 0 to 1 spans the filled shape itself, so the fade fits at
    // whatever size the chart is drawn.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = kDruMatchStatsScreenCyan;
    top.setAlphaF(0.28);
    QColor bottom = kDruMatchStatsScreenCyan;
    bottom.setAlphaF(0.0);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    // Series added later are drawn over earlier ones, hence area first, then line, then markers.
    chart->addSeries(area);
    line->setPen(QPen(kDruMatchStatsScreenCyan, 2.5));
    chart->addSeries(line);
    QScatterSeries* markers = nullptr;
    if (shape->markers) {
        markers = new QScatterSeries;
        markers->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        markers->setMarkerSize(7);
        markers->setBrush(QColor::fromRgba(DruPalette::ground));
        markers->setPen(QPen(kDruMatchStatsScreenCyan, 2));
        for (const auto& [n, rating] : shape->points) markers->append(n, rating);
        chart->addSeries(markers);
    }
    const QFont axisFont = DruType::micro(kDruMatchStatsScreenMuted).font();
    auto* x = new QValueAxis;
    x->setRange(1, static_cast<double>(shape->points.size()));
    x->setLabelFormat(QStringLiteral("%d"));
    x->setGridLineVisible(false);
    x->setLinePen(QPen(DruColors::hairline(0.3)));
    x->setLabelsFont(axisFont);
    x->setLabelsColor(kDruMatchStatsScreenMuted);
    // One tick per point puts each label on a whole number: 8 points give the range 1 to 8 with 8
    // ticks, a step of 1. Longer trends let the axis choose rounded steps.
    if (shape->labelEveryPoint) x->setTickCount(static_cast<int>(shape->points.size()));
    else x->applyNiceNumbers();
    auto* y = new QValueAxis;
    y->setRange(low - pad, high + pad);
    y->applyNiceNumbers();
    y->setLineVisible(false);
    y->setGridLinePen(QPen(DruColors::hairline(0.12)));
    y->setLabelFormat(QStringLiteral("%d"));
    y->setLabelsFont(axisFont);
    y->setLabelsColor(kDruMatchStatsScreenMuted);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Runs after the series and both axes are in the chart, since attachAxis works only on members
    // of the same chart. Unattached series would not follow the ranges set above.
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    // The view takes ownership of the chart, and the section receives the view.
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("druRatingChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(200);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setProperty("points", static_cast<int>(shape->points.size()));
    view->setProperty("markers", shape->markers);
    return new DruSection(QStringLiteral("Rating over ranked matches"), {view});
}

QWidget* DruMatchStatsScreen::tables(const DruMatchStats& stats) {
    QWidget* own = table(QStringLiteral("By your faction"), stats.byFaction);
    QWidget* opp = table(QStringLiteral("By opposing faction"), stats.byOpponentFaction);
    // Only a full pair goes into the row that can switch between side by side and stacked. A lone
    // table is returned as it is and gets the full width, and with neither the result is null.
    if (own && opp) return new DruMatchPage::PairRow(own, opp);
    return own ? own : opp;
}

QWidget* DruMatchStatsScreen::table(const QString& title, const std::vector<std::pair<std::string, DruRecord>>& rows) {
    if (rows.empty()) return nullptr;
    const std::optional<std::string> system = DruMatchPage::artSystem();
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(14);
    // The faction column is 2.6 times as wide as each other.
    grid->setColumnStretch(0, 26);
    for (int c = 1; c <= 3; ++c) grid->setColumnStretch(c, 10);
    const QStringList heads = {QStringLiteral("Faction"), QStringLiteral("Played"), QStringLiteral("W-L-T"), QStringLiteral("Win rate")};
    for (int c = 0; c < heads.size(); ++c) {
        auto* head = DruMatchPage::text(DruType::caps(heads[c]), DruType::micro(kDruMatchStatsScreenMuted), box);
        head->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        grid->addWidget(head, 0, c);
    }
    // Row 0 holds the heads, and each faction then uses two grid rows: the first has its rule in
    // row 1 and its cells in row 2, the second in rows 3 and 4.
    int r = 1;
    const QFont nameFont = DruType::name(14, kDruMatchStatsScreenInk).font();
    for (const auto& [faction, record] : rows) {
        auto* rule = new QFrame(box);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(DruColors::hairline(0.14).name(QColor::HexArgb)));
        // r moves on here, after the rule is placed across all four columns, so the cells below
        // land in the next row.
        grid->addWidget(rule, r++, 0, 1, 4);
        auto* name = new QWidget(box);
        auto* h = new QHBoxLayout(name);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(DruMatchPage::emblem(faction, 20, name));
        auto* label = new DruFactionName(toQString(faction), system, QColor::fromRgba(DruPalette::panel), nameFont, kDruMatchStatsScreenInk, name);
        label->setObjectName(QStringLiteral("druStatsFaction"));
        h->addWidget(label, 1);
        grid->addWidget(name, r, 0);
        // Reads r by reference, so the calls must come before r is raised for the next faction.
        const auto number = [&](int column, const QString& value, QColor colour) {
            auto* l = DruMatchPage::text(value, DruType::value(14, colour), box, QStringLiteral("druStatsCell_%1").arg(column));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Ignoring the text's own width keeps a long value from widening its column, so the
            // columns hold their proportions.
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            grid->addWidget(l, r, column);
        };
        number(1, QString::number(record.games()), kDruMatchStatsScreenInk);
        number(2, toQString(DruMatchViews::recordText(record)), kDruMatchStatsScreenInk);
        number(3, toQString(DruMatchViews::winPercent(record)), kDruMatchStatsScreenCyan);
        ++r;
    }
    return new DruSection(title, {box});
}

}  // namespace tallyhorn
