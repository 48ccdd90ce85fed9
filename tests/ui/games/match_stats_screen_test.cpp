/*
 * Checks the statistics screen against a real MatchHistoryService that works offline in a
 * temporary folder. Games are stored with add() before the screen is built, and the screen, which
 * is handed no service, relies on the one SetUp() puts in the shared registry. Tests then find
 * cards, figures, chips and charts by object name and compare their texts, values and positions.
 * Filters are changed through setFilter() or by clicking chips, and the results are read straight
 * afterwards.
 */
#include "ui/games/match_stats_screen.h"

#include "app/games/match_history_service.h"
#include "app/base/service_registry.h"
#include "core/games/match_fixtures.h"
#include "ui/theme/layout_utils.h"
#include "ui/widgets/responsive_grid.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QPieSeries>
#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::utc;

class MatchStatsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        MatchHistoryService::Dependencies deps;
        deps.directory = dir.path();
        deps.isOnline = [] { return Future<bool>::ready(false); };  // nothing leaves the test
        service = std::make_shared<MatchHistoryService>(deps);
        ServiceRegistry::shared().put(service);
    }
    // The registry and the wide layout preference are shared by the whole process, so both go back
    // to their defaults before the next test.
    void TearDown() override {
        ServiceRegistry::shared().reset();
        WideLayoutPreference::setForTests(false);
    }
    void add(GameScoreState g, DateTime when = utc(2025, 3, 1)) {
        // Storing finishes through the event loop, so events are pumped until the future is ready;
        // the game is in the history when add() returns.
        auto adding = service->addRecord(MatchRecord::fromGame(g, when));
        while (!adding.isReady()) QCoreApplication::processEvents();
    }
    template <class T>
    T* find(QWidget& root, const QString& name) {
        return root.findChild<T*>(name);
    }
    static void settle() {
        // Handling one event can post another, such as a layout request after a resize, so a
        // single pass might stop too early.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    std::shared_ptr<MatchHistoryService> service;
};

TEST_F(MatchStatsScreenTest, EmptyTextsAndCardsShownOrHidden) {
    {
        // This screen is confined to its block and is gone before the first game is stored, so it
        // shows the text for an empty history.
        MatchStatsScreen screen(std::nullopt, true);
        ASSERT_TRUE(find<QLabel>(screen, "statsEmpty"));
        EXPECT_EQ(find<QLabel>(screen, "statsEmpty")->text(), "No games yet. Completed games show stats here.");
    }
    GameScoreState g = gameWith(70, 50, false, "a");
    g.player.faction = "Orks";
    add(g);
    MatchStatsScreen screen(std::nullopt, true);
    settle();
    for (const char* shown : {"card_Overview", "card_Results", "card_Win rate by your faction", "card_Avg scored per battle round",
                              "card_Avg command points per round", "card_Final score distribution"})
        EXPECT_TRUE(find<QWidget>(screen, shown)) << shown;
    // A single game with nothing but a faction added has no data for these cards, and they are
    // left out rather than shown empty.
    for (const char* hidden : {"card_Win rate over time", "card_Win rate by detachment", "card_Most used stratagems",
                               "card_Unit survival rate", "card_Fixed secondaries (avg VP)"})
        EXPECT_FALSE(find<QWidget>(screen, hidden)) << hidden;
    EXPECT_TRUE(find<QLabel>(screen, "showingAllGames"));

    // The stored game is for Orks, so this filter leaves nothing. The text differs from the one
    // above because games do exist.
    screen.setFilter(MatchStatsFilter{.playerFaction = "Elves"});
    ASSERT_TRUE(find<QLabel>(screen, "statsEmpty"));
    EXPECT_EQ(find<QLabel>(screen, "statsEmpty")->text(), "No games match these filters.");
}

TEST_F(MatchStatsScreenTest, OverviewFiguresAndSignedDiffs) {
    add(gameWith(50, 52, true, "a"));  // WTC draw, -2 VP
    add(gameWith(40, 41, false, "b"));  // loss, -1 VP
    MatchStatsScreen screen(std::nullopt, true);
    // The average is (-2 + -1) / 2 = -1.5.
    EXPECT_EQ(find<QLabel>(screen, "statValue_Avg VP diff")->text(), "-1.5");
    EXPECT_EQ(find<QLabel>(screen, "statValue_Avg WTC diff")->text(), "+0.0");
    EXPECT_EQ(find<QLabel>(screen, "statValue_Games")->text(), "2");
    // The first game is lost by 2 VP but is a draw under WTC scoring, and it is counted as a draw:
    // no wins, one loss, one draw.
    EXPECT_EQ(find<QLabel>(screen, QString::fromUtf8("statValue_W\u2013L\u2013D"))->text(), QString::fromUtf8("0\u20131\u20131"));
    EXPECT_EQ(find<QLabel>(screen, "statValue_Win rate")->text(), "0%");
    // Rounding -0.04 to one decimal gives minus zero, which would print as "-0.0" without special
    // care.
    EXPECT_EQ(MatchStatsScreen::signedOneDecimal(-0.04), "+0.0") << "no negative zero";
    // Halves round away from zero here; rounding to even would give 2.
    EXPECT_EQ(MatchStatsScreen::rounded(2.5), "3");
}

TEST_F(MatchStatsScreenTest, ColumnsFollowTheWidth) {
    WideLayoutPreference::setForTests(true);
    add(gameWith(70, 50, false, "a"));
    MatchStatsScreen screen(std::nullopt, true);
    // Qt holds back resize events for a hidden widget, so the screen must be visible for its
    // columns to follow the widths below.
    screen.show();
    // The widths sit in pairs on either side of a change: the second column comes at 776 and the
    // third at 1156, 380 pixels later.
    for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{775, 1}, {776, 2}, {1155, 2}, {1156, 3}}) {
        SCOPED_TRACE(width);
        screen.resize(width, 800);
        settle();
        EXPECT_EQ(screen.columns(), columns);
    }
}

TEST_F(MatchStatsScreenTest, FilterBarChipsAndCount) {
    GameScoreState g = gameWith(70, 50, false, "a");
    g.listId = "l1";
    g.player.label = "My list";
    add(g);
    add(gameWith(10, 50, false, "b"));
    // Both ends of the range are local dates, so the chip shows the same two days in whatever zone
    // the test runs.
    const auto [from, to] = MatchStatsFilter::customRange(DateTime::fromLocalFields(2025, 1, 1), DateTime::fromLocalFields(2025, 12, 31));
    MatchStatsScreen screen(std::string("l1"), true);
    // The screen was given just the id "l1"; the name on the chip matches the player label of the
    // stored game from that list.
    EXPECT_EQ(find<QToolButton>(screen, "filterChip0")->accessibleName(), "List: My list");
    // setFilter() replaces the whole filter, so the list chip goes and the dates take its place as
    // chip 0. The two ends of the range count as one filter, which with the faction makes 2.
    screen.setFilter(MatchStatsFilter{.from = from, .to = to, .playerFaction = "Orks"});
    EXPECT_EQ(find<QPushButton>(screen, "filtersButton")->text(), "Filters (2)");
    EXPECT_EQ(find<QToolButton>(screen, "filterChip0")->accessibleName(), QString::fromUtf8("1 Jan 2025 \u2013 31 Dec 2025"));
    EXPECT_EQ(find<QToolButton>(screen, "filterChip1")->accessibleName(), "Faction: Orks");
    // A click on a chip removes its own filter and leaves the others, so the dates survive.
    find<QToolButton>(screen, "filterChip1")->click();
    EXPECT_FALSE(screen.filter().playerFaction);
    EXPECT_TRUE(screen.filter().from);
    find<QToolButton>(screen, "clearAllChip")->click();
    EXPECT_EQ(screen.filter(), MatchStatsFilter{});
    EXPECT_EQ(find<QPushButton>(screen, "filtersButton")->text(), "Filters");

    // No stored game belongs to this list, so there is no label to take and the chip falls back to
    // the id.
    MatchStatsScreen unknown(std::string("gone"), true);
    EXPECT_EQ(find<QToolButton>(unknown, "filterChip0")->accessibleName(), "List: gone");
    EXPECT_EQ(find<QLabel>(unknown, "statsEmpty")->text(), "No games match these filters.");
}

TEST_F(MatchStatsScreenTest, RingSlicesAndLegendToggles) {
    add(gameWith(70, 50, false, "a"));
    add(gameWith(70, 50, false, "b"));
    add(gameWith(50, 50, false, "c"));
    MatchStatsScreen screen(std::nullopt, true);
    auto* ring = find<QChartView>(screen, "resultsChart");
    ASSERT_TRUE(ring);
    auto* pie = qobject_cast<QPieSeries*>(ring->chart()->series().value(0));
    ASSERT_TRUE(pie);
    // Qt takes the hole size as a fraction of the plot area, not of the pie, hence the product:
    // 0.8 x 0.62 = 0.496.
    EXPECT_DOUBLE_EQ(pie->holeSize(), 0.8 * 0.62);
    // Two wins and one draw leave losses at zero, so wins are slice 0 and draws slice 1.
    ASSERT_EQ(pie->count(), 2) << "no slice for zero losses";
    EXPECT_EQ(pie->slices()[0]->label(), "2");
    EXPECT_EQ(pie->slices()[1]->color(), QColor::fromRgba(0xFF8A6A2A)) << "draws in amber";

    QChartView* perRound = nullptr;
    // The chart is reached through its card, and the loop keeps the last view found there.
    for (auto* view : find<QWidget>(screen, "card_Avg scored per battle round")->findChildren<QChartView*>()) perRound = view;
    ASSERT_TRUE(perRound);
    auto* series = qobject_cast<QBarSeries*>(perRound->chart()->series().value(0));
    ASSERT_TRUE(series);
    const double primaryR1 = series->barSets()[0]->at(0);
    // The value must be above zero, or the zero expected after hiding would prove nothing.
    ASSERT_GT(primaryR1, 0);
    auto markers = perRound->chart()->legend()->markers(series);
    ASSERT_EQ(markers.size(), 2);
    // The marker's signal is emitted directly, which needs no mouse event or visible window.
    // Hiding sets the values to 0 and keeps the bar set in the series, so its marker stays and a
    // second click can bring the old value back.
    emit markers[0]->clicked();
    EXPECT_EQ(series->barSets()[0]->at(0), 0) << "hidden";
    emit markers[0]->clicked();
    EXPECT_EQ(series->barSets()[0]->at(0), primaryR1) << "shown again";
}

TEST_F(MatchStatsScreenTest, BarsCarryTheCardsLabelsWholeAndEveryCardHasItsFrame) {
    GameScoreState g = gameWith(70, 50, false, "a");
    g.player.faction = "T'au Empire";
    add(g);
    add(gameWith(40, 50, false, "b"));
    MatchStatsScreen screen(std::nullopt, true);
    auto* card = find<QWidget>(screen, "card_Win rate by your faction");
    ASSERT_TRUE(card);
    // A title with blanks still gets the card's box (an id selector cannot name it).
    EXPECT_TRUE(card->property("statsCard").toBool());
    EXPECT_NE(card->styleSheet().indexOf("statsCard"), -1);
    auto* view = card->findChild<QChartView*>();
    ASSERT_TRUE(view);
    auto* series = qobject_cast<QHorizontalBarSeries*>(view->chart()->series().value(0));
    ASSERT_TRUE(series);
    EXPECT_FALSE(series->isLabelsVisible()) << "no raw lengths such as 33.3333 on the bars";
    // A horizontal bar series has its categories on the vertical axis.
    auto* axis = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(axis);
    EXPECT_FALSE(axis->truncateLabels());
    // Only game "a" has this faction, and it was won, so the label says 1 of 1. The win rate is
    // part of the category text, which is why the bars need no labels of their own.
    EXPECT_EQ(axis->categories(), QStringList{QString::fromUtf8("T'au Empire<br>100% \u00B7 1/1")});
}

// In three columns a card shorter than its row's neighbours keeps its own height, its title at the
// top of its frame in line with theirs (it was stretched, and its title sat 65 px lower).
TEST_F(MatchStatsScreenTest, ACardInARowOfTallerCardsKeepsItsTitleInLineWithTheirs) {
    WideLayoutPreference::setForTests(true);
    GameScoreState g = gameWith(70, 50, false, "a");
    g.player.faction = "Necrons";
    add(g);
    MatchStatsScreen screen(std::nullopt, true);
    // 1200 is past the 1156 needed for three columns, which puts both cards in one row.
    screen.resize(1200, 720);
    screen.show();
    settle();
    ASSERT_EQ(screen.columns(), 3);
    auto* results = find<QWidget>(screen, "card_Results");
    auto* faction = find<QWidget>(screen, "card_Win rate by your faction");
    ASSERT_TRUE(results && faction);
    // Finds the title as the label highest up in the card. mapTo() gives positions relative to the
    // card even for labels nested in other widgets, so their heights can be compared.
    const auto titleOf = [](QWidget* card) {
        QLabel* top = nullptr;
        for (QLabel* label : card->findChildren<QLabel*>())
            if (!top || label->mapTo(card, QPoint()).y() < top->mapTo(card, QPoint()).y()) top = label;
        return top;
    };
    QLabel* resultsTitle = titleOf(results);
    QLabel* factionTitle = titleOf(faction);
    ASSERT_TRUE(resultsTitle && factionTitle);
    EXPECT_EQ(resultsTitle->text(), "Results");
    EXPECT_EQ(factionTitle->text(), "Win rate by your faction");
    // Positions are taken relative to the screen, so a card that has moved down as a whole is
    // noticed too.
    EXPECT_EQ(factionTitle->mapTo(&screen, QPoint()).y(), resultsTitle->mapTo(&screen, QPoint()).y());
    // A card stretched to the height of its row would be taller than its size hint.
    EXPECT_EQ(faction->height(), faction->sizeHint().height());
}

}  // namespace
}  // namespace tallyhorn
