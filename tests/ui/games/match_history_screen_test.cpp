/*
 * Checks the match history screen of the Play tab: tiles, search, list filter, detail pane,
 * deletion, keyboard use and the hand-over of a list from the home screen. Records enter through
 * MatchHistoryService, whose observable records, invitations and pending list the screen follows,
 * and the tests read the outcome from visible widgets found by object name. A test calls
 * makeService before add, which needs the service, and open puts a new screen on the tab. The
 * lookup helpers process pending events first, so that changes have reached the widgets before
 * they are read.
 */
#include "ui/games/match_history_screen.h"
#include "ui/support/home_screen_support.h"

#include "app/games/game_tracking_controller.h"
#include "app/games/match_history_service.h"
#include "app/settings/key_value_store.h"
#include "app/base/service_registry.h"
#include "core/games/match_fixtures.h"
#include "ui/games/match_detail_body.h"
#include "ui/library/home/home_screen.h"
#include "ui/support/installed_game_data.h"
#include "ui/games/match_invitation_section.h"
#include "ui/games/match_stats_screen.h"
#include "ui/base/play_tab_root.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/navigator.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list_metadata.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::processEvents;
using test::utc;

// Gives each test its own temporary directory for the records and an offline service made on
// demand. Leaving out makeService shows the screen as it is without a history.
class MatchHistoryScreenTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The actions are static and some tests set lambdas that capture their local variables by
        // reference. One left over from an earlier test would refer to variables that no longer
        // exist.
        MatchHistoryScreen::resetActionsForTests();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // The screen goes first, while the service and the shell it is connected to still exist. A
        // test may have deleted it already, in which case the QPointer is null.
        if (screen_) delete screen_.data();
        processEvents();
        ShellFixture::TearDown();
        MatchHistoryScreen::resetActionsForTests();
        // registerMatchHistoryScreens changes what the Play tab's root shows beyond the test that
        // calls it, so that is undone here.
        PlayTabRoot::resetForTests();
    }
    // The registry owns the service and the member just borrows it. A second call uses the same
    // directory, so the new service can find the records an earlier one stored there.
    MatchHistoryService& makeService() {
        MatchHistoryService::Dependencies deps;
        deps.directory = dir.path();
        deps.isOnline = [] { return Future<bool>::ready(false); };  // nothing leaves the test
        service = &ServiceRegistry::shared().put(std::make_shared<MatchHistoryService>(deps));
        return *service;
    }
    // Needs makeService first and returns after waiting for the record to be stored. In the games
    // made by gameWith, the two numbers are the own and the opposing score, the flag turns on WTC
    // scoring and the text becomes the record's id.
    void add(GameScoreState g, DateTime when = utc(2025, 3, 7)) {
        auto adding = service->addRecord(MatchRecord::fromGame(g, when));
        test::waitFor(adding);
    }
    // The screen on the Play tab, as its first page shows it.
    MatchHistoryScreen* open() {
        // The controller counts tabs from zero and tab() from one, so index 2 and tab(3) are the
        // same Play tab.
        controller()->setIndex(2);
        screen_ = new MatchHistoryScreen;
        (void)tab(3)->push(screen_, RouteSettings{QStringLiteral("/match-history-test"), {}});
        processEvents(20);
        return screen_;
    }
    // Returns the first visible widget of that name and type, or null. A null result means "not to
    // be seen", not "does not exist": a hidden widget is skipped, so tests that need it to be
    // absent call findChild themselves.
    template <class T = QWidget>
    T* shown(const QString& name, QWidget* scope = nullptr) {
        processEvents();
        for (T* w : (scope ? scope : static_cast<QWidget*>(root_))->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // The ids in the order the user sees them, from top to bottom. The position is measured
    // against the screen, since tiles may sit in different parents, and mid(10) cuts the ten
    // characters of "matchTile_", so "matchTile_now" gives "now".
    std::vector<std::string> tileIds() {
        processEvents();
        std::vector<std::pair<int, std::string>> found;
        for (QWidget* w : screen_->findChildren<QWidget*>())
            if (w->objectName().startsWith("matchTile_") && w->isVisible())
                found.emplace_back(w->mapTo(screen_, QPoint()).y(), w->objectName().mid(10).toStdString());
        // Pairs compare by their first part, so this sorts by height and uses the id just to break
        // a tie.
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& [y, id] : found) out.push_back(id);
        return out;
    }
    // Null when the search or the filter hides the tile, or when there is no such record.
    QWidget* tileOf(const std::string& id) { return shown(QStringLiteral("matchTile_") + QString::fromStdString(id)); }
    // Looks below all top-level windows and not just below the screen, because the question can
    // outlive the screen that asked it.
    MessageDialog* deleteDialog() {
        processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            for (auto* d : w->findChildren<MessageDialog*>(QStringLiteral("deleteMatchDialog")))
                if (d->isVisible()) return d;
        return nullptr;
    }

    QTemporaryDir dir;
    MatchHistoryService* service = nullptr;
    QPointer<MatchHistoryScreen> screen_;
};

// Passes through four states in turn: no service, a service without content, an invitation alone,
// and an invitation with a record. The placeholder belongs to the first two; the search field and
// the pane toggle need a record.
TEST_F(MatchHistoryScreenTest, PlaceholderInvitationsAndTheColumn) {
    {
        // No store at all: the placeholder, no pane toggle.
        open();
        EXPECT_TRUE(shown("matchHistoryPlaceholder"));
        EXPECT_EQ(shown<QLabel>("placeholderTitle")->text(), "No games yet.");
        EXPECT_FALSE(screen_->findChild<QWidget*>("matchPaneToggle"));
        delete screen_.data();
    }
    makeService();
    open();
    EXPECT_TRUE(shown("matchHistoryPlaceholder")) << "no records, no invitations";
    EXPECT_FALSE(shown("pageBack", screen_)) << "no back button";
    EXPECT_FALSE(shown("matchSearch"));
    EXPECT_FALSE(shown("matchPaneToggle"));

    MatchInvite invite;
    invite.matchId = "inv";
    // Assigned straight to the observable value, without any network. The open screen has to
    // follow the change, as it is not opened again.
    service->invites.assign({invite});
    processEvents();
    EXPECT_FALSE(shown("matchHistoryPlaceholder"));
    EXPECT_TRUE(shown("matchInvitations"));
    EXPECT_EQ(shown<QLabel>("noCompletedGames")->text(), "No completed games yet.");
    EXPECT_FALSE(shown("matchSearch")) << "no search field without records";

    add(gameWith(60, 40, false, "a"));
    EXPECT_TRUE(shown("matchInvitations")) << "the invitations stay above";
    EXPECT_TRUE(shown("matchSearch"));
    EXPECT_FALSE(shown("noCompletedGames"));
    EXPECT_TRUE(shown("matchPaneToggle"));
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"a"}));
}

// The tabs are built before the network services register the history: the screen made
// then must list the stored games once the history is there, not keep its placeholder.
TEST_F(MatchHistoryScreenTest, AHistoryRegisteredAfterTheScreenListsTheStoredGames) {
    makeService();
    add(gameWith(60, 40, false, "earlier"));
    // Proves that the game has reached the disk. Otherwise the second service would have nothing
    // to find and the test would fail for another reason.
    ASSERT_TRUE(QFile::exists(dir.path() + "/index.json"));
    ServiceRegistry::shared().remove<MatchHistoryService>();  // as after a restart
    // The registry has given up its service, so the borrowed pointer may no longer be used.
    service = nullptr;

    open();
    EXPECT_TRUE(shown("matchHistoryPlaceholder"));
    makeService().start();
    processEvents();
    // The tab is left and entered again before the games are looked for, so the test does not say
    // when a screen that simply stays in view would list them.
    controller()->setIndex(0);
    processEvents();
    controller()->setIndex(2);
    processEvents(20);
    EXPECT_FALSE(shown("matchHistoryPlaceholder"));
    EXPECT_TRUE(shown("matchPaneToggle"));
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"earlier"}));

    // A game finished while the screen is open joins the list.
    add(gameWith(50, 70, false, "now"), utc(2025, 4, 1));
    // The new game is dated April 1 and the earlier one has add's default of March 7, so the
    // newest comes first.
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"now", "earlier"}));
    test::saveShot(window_.get(), QStringLiteral("match_history_late_service"));
}

// The statistics open as a page of the Play tab, and their back arrow leaves them.
TEST_F(MatchHistoryScreenTest, TheStatisticsPageHasAWayBack) {
    makeService();
    add(gameWith(60, 40, false, "a"));
    // Registers the route that the statistics button opens. It has to happen before the click,
    // because the page is built from the route table.
    registerMatchHistoryScreens();
    open();
    // Read after open, so the history screen itself is already counted and the click must add
    // exactly one page.
    const int depth = tab(3)->depth();
    auto* stats = shown<QToolButton>("matchStatsButton");
    ASSERT_NE(stats, nullptr);
    stats->click();
    processEvents(20);
    ASSERT_EQ(tab(3)->depth(), depth + 1);
    test::saveShot(window_.get(), QStringLiteral("match_stats_back"));
    auto* back = shown<QToolButton>("statsBack");
    ASSERT_NE(back, nullptr);
    back->click();
    processEvents(20);
    EXPECT_EQ(tab(3)->depth(), depth);
}

// After a change to a large text size the open statistics page keeps its back arrow, its chart
// labels and the faction names whole.
TEST_F(MatchHistoryScreenTest, TheStatisticsPageAtLargeTextKeepsItsLabels) {
    makeService();
    const char* factions[] = {"Adeptus Mechanicus", "Genestealer Cults", "Chaos Space Marines", "Leagues of Votann"};
    int n = 0;
    for (const char* faction : factions) {
        // The scores run from 60 to 40 for n = 0 up to 63 to 49 for n = 3, with ids g0 to g3 on
        // four successive days. Each game has another opposing faction, so a chart by opponent
        // gets several rows with long names.
        GameScoreState g = gameWith(60 + n, 40 + 3 * n, false, "g" + std::to_string(n));
        g.player.faction = "Aeldari - Craftworlds";
        g.opponent.faction = faction;
        add(g, utc(2025, 3, 1 + n));
        ++n;
    }
    registerMatchHistoryScreens();
    open();
    auto* stats = shown<QToolButton>("matchStatsButton");
    ASSERT_NE(stats, nullptr);
    stats->click();
    processEvents(50);
    // The page is open when the text size changes, as the application root applies it.
    TextStyle::setScale(1.6);
    // The scale alone is a stored number. This call tells the widgets that are already open to
    // take it up, which is the case under test.
    AppTheme::notifyRestyle();
    processEvents(50);
    EXPECT_NE(shown<QToolButton>("statsBack"), nullptr);
    for (int width : {800, 1280}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 900);
        processEvents(50);
        auto* scroll = shown<QScrollArea>("statsScroll");
        ASSERT_NE(scroll, nullptr);
        // A scroll bar with a maximum of 0 has nowhere to go, so the content is no wider than the
        // view.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "no card is pushed out of the screen";
        // Every bar of a chart has a row as tall as its label, so that the axis skips none.
        int barCharts = 0;
        for (QChartView* view : scroll->findChildren<QChartView*>()) {
            QChart* chart = view->chart();
            // Charts of another kind, or without a series, have no row labels to measure. The
            // first series decides which kind a chart is.
            if (chart->series().isEmpty() || !qobject_cast<QHorizontalBarSeries*>(chart->series().front())) continue;
            ++barCharts;
            const auto axes = chart->axes(Qt::Vertical);
            ASSERT_FALSE(axes.isEmpty());
            auto* names = qobject_cast<QBarCategoryAxis*>(axes.front());
            ASSERT_NE(names, nullptr);
            const QFontMetrics metrics(names->labelsFont());
            // The plot height divided by the number of categories is the height of one row, which
            // must hold two lines of text. With 4 categories and a font 20 pixels high, the plot
            // has to be at least 160 pixels high.
            EXPECT_GE(chart->plotArea().height() / names->count(), 2 * metrics.height())
                << names->categories().join(", ").toStdString();
            // Each line of a label fits left of the bars, inside the chart.
            for (const QString& category : names->categories())
                for (const QString& line : category.split(QStringLiteral("<br>")))
                    EXPECT_LE(metrics.horizontalAdvance(line), chart->plotArea().left()) << line.toStdString();
        }
        // Without this count the loop above would also pass on a page that shows no bar charts at
        // all.
        EXPECT_GE(barCharts, 2);
        test::saveShot(window_.get(), QStringLiteral("match_stats_160_%1").arg(width));
        test::saveShot(scroll->widget(), QStringLiteral("match_stats_160_%1_whole").arg(width));
    }
}

TEST_F(MatchHistoryScreenTest, SearchAndListFilterTable) {
    makeService();
    GameScoreState casual = gameWith(60, 40, false, "casual");
    casual.tags = {"Casual Friday"};
    GameScoreState word = gameWith(60, 40, false, "word");
    word.name = "The word game";
    GameScoreState hash = gameWith(60, 40, false, "hash");
    hash.name = "Game #3";
    GameScoreState listed = gameWith(60, 40, false, "listed");
    // The one record with a list id, so it alone remains under the list filter further down. Its
    // opponent label also gives the search a word that is in no name.
    listed.listId = "L1";
    listed.opponent.label = "Wordsmith";
    add(casual, utc(2025, 3, 4));
    add(word, utc(2025, 3, 3));
    add(hash, utc(2025, 3, 2));
    add(listed, utc(2025, 3, 1));
    open();
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // The expected ids stand in display order, newest first, from "casual" on March 4 to "listed"
    // on March 1. The query " WORD " finds "word" by its name "The word game" and "listed" by the
    // label "Wordsmith".
    const std::vector<Case> cases = {
        {"", {"casual", "word", "hash", "listed"}},
        {"#casual", {"casual"}},               // a tag through the hash sign
        {"casual", {"casual"}},                // and the word alone
        {" WORD ", {"word", "listed"}},        // trimmed, any case, names and labels
        {"#", {"hash"}},                       // the hash sign alone: names only
        {"#3", {"hash"}},                      // the whole query in names ("#" included)
        {"nothing here", {}},
    };
    auto* search = shown<QLineEdit>("matchSearch");
    ASSERT_TRUE(search);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        search->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(tileIds(), c.ids);
        // Compared in both directions: the message must appear for an empty result and must be
        // gone again for the next query that finds something.
        EXPECT_EQ(static_cast<bool>(shown("noMatchesFound")), c.ids.empty());
        EXPECT_EQ(static_cast<bool>(shown("matchSearchClear")), !std::string(c.query).empty());
    }
    shown<QToolButton>("matchSearchClear")->click();
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(tileIds().size(), 4u);

    // A list filter hides the matches of other lists and those without one.
    screen_->setListFilter(std::string("L1"), std::nullopt);
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"listed"}));
    // No name was passed with the id, so the chip falls back to "This list".
    EXPECT_EQ(shown<QLabel>("listFilterChipText")->accessibleName(), "List: This list");
    auto* paneStats = shown<MatchStatsScreen>("matchStatsScreen");
    ASSERT_TRUE(paneStats) << "the pane shows the statistics";
    EXPECT_EQ(paneStats->filter().listId, std::optional<std::string>("L1")) << "of the filtered list, afresh";
    // The search word fits just the record "casual", which has no list id, and the filter lets
    // through just "listed". Together they leave nothing, while either one alone would show a
    // tile.
    search->setText("casual");
    EXPECT_TRUE(shown("noMatchesFound")) << "the search and the filter both apply";
    EXPECT_TRUE(shown("listFilterChip"));
    // The search is emptied first, so the return of all four tiles below is due to closing the
    // chip.
    search->clear();
    shown<QToolButton>("listFilterChipClose")->click();
    EXPECT_FALSE(shown("listFilterChip"));
    EXPECT_EQ(tileIds().size(), 4u);
}

TEST_F(MatchHistoryScreenTest, TilesShowResultTagsAndFlags) {
    makeService();
    GameScoreState tagged = gameWith(60, 40, false, "four");
    // A tile shows at most three tags as chips and counts the rest: four tags give three chips and
    // "+1". The record "three" sits exactly on the limit and must get no counter.
    tagged.tags = {"a", "b", "c", "d"};
    tagged.isEvent = true;
    tagged.player.disposition = "Assault";
    GameScoreState three = gameWith(60, 40, false, "three");
    three.tags = {"a", "b", "c"};
    three.concededBy = 1;
    // Noon UTC falls on the same calendar day in nearly all time zones, so the expected dates hold
    // whether the tile shows UTC or local time.
    add(tagged, utc(2025, 3, 7, 12));
    add(three, utc(2025, 3, 6, 12));
    add(gameWith(50, 50, false, "tie"), utc(2025, 3, 5, 12));
    add(gameWith(75, 70, true, "wtc"), utc(2025, 3, 4, 12));
    add(gameWith(40, 75, false, "loss"), utc(2025, 3, 3, 12));
    open();

    QWidget* four = tileOf("four");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->findChildren<QLabel*>("tagChip").size(), 3);
    ASSERT_TRUE(four->findChild<QLabel*>("tagMoreChip"));
    EXPECT_EQ(four->findChild<QLabel*>("tagMoreChip")->text(), "+1");
    EXPECT_TRUE(four->findChild<QLabel*>("eventChip"));
    EXPECT_FALSE(four->findChild<QLabel*>("concededChip"));
    // The disposition stands in brackets behind the side that has one. The opponent was given none
    // and appears without brackets.
    EXPECT_EQ(four->findChild<QLabel*>("tileSides")->text(), "Me (Assault) vs Them");
    EXPECT_EQ(four->findChild<QLabel*>("tileDate")->text(), "Mar 7, 2025");
    QWidget* threeTile = tileOf("three");
    EXPECT_EQ(threeTile->findChildren<QLabel*>("tagChip").size(), 3);
    EXPECT_FALSE(threeTile->findChild<QLabel*>("tagMoreChip"));
    EXPECT_TRUE(threeTile->findChild<QLabel*>("concededChip"));

    const QColor amber = QColor::fromRgb(0x8A, 0x6A, 0x2A);
    struct Case {
        const char* id;
        const char* label;
        QString box;
        QColor colour;
    };
    // The label and the box follow the scoring in use. The plain games show their points, whereas
    // 75 to 70 under WTC becomes 10 to 10 and counts as a draw although one side has more points.
    const std::vector<Case> cases = {
        {"tie", "DRAW", QString::fromUtf8("50\u201350"), amber},
        {"wtc", "DRAW", QString::fromUtf8("10\u201310"), amber},  // a 5-point margin under WTC
        {"four", "WIN", QString::fromUtf8("60\u201340"), AppColors::winColor()},
        {"loss", "LOSS", QString::fromUtf8("40\u201375"), AppColors::lossColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* tile = tileOf(c.id);
        ASSERT_TRUE(tile);
        auto* box = tile->findChild<QWidget*>("resultBox");
        EXPECT_EQ(tile->findChild<QLabel*>("resultLabel")->text(), c.label);
        EXPECT_EQ(tile->findChild<QLabel*>("resultScore")->text(), c.box);
        // The tile offers its colour as a property, so the test can compare it without reading
        // pixels.
        EXPECT_EQ(box->property("resultColour").value<QColor>(), c.colour);
    }
    // The box of this tile is taken up by the WTC result, so the points would be lost to the
    // reader if the date line did not carry them.
    EXPECT_EQ(tileOf("wtc")->findChild<QLabel*>("tileDate")->text(), QString::fromUtf8("75\u201370 VP   \u00B7   Mar 4, 2025"))
        << "the VP score moves to the date line";
}

TEST_F(MatchHistoryScreenTest, PendingListFilterIsTakenOverAndCleared) {
    makeService();
    GameScoreState mine = gameWith(60, 40, false, "mine");
    mine.listId = "L1";
    add(mine);
    add(gameWith(60, 40, false, "other"), utc(2025, 3, 1));
    // The name goes in before the id, because the id is the value that a screen reacts to. In the
    // other order it could take over the filter without its name.
    service->pendingListName.set(std::string("Ultra list"));
    service->pendingListId.set(std::string("L1"));
    open();
    EXPECT_EQ(screen_->listFilterId(), std::optional<std::string>("L1"));
    EXPECT_EQ(shown<QLabel>("listFilterChipText")->accessibleName(), "List: Ultra list");
    // Taking the hand-off over also empties it. If it stayed, the next screen opened would filter
    // by the same list again.
    EXPECT_FALSE(service->pendingListId.value());
    EXPECT_FALSE(service->pendingListName.value());
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"mine"}));

    // While the screen is shown, a new hand-off switches the filter at once.
    service->pendingListName.set(std::string("Second"));
    service->pendingListId.set(std::string("L2"));
    processEvents();
    EXPECT_EQ(screen_->listFilterId(), std::optional<std::string>("L2"));
    EXPECT_EQ(shown<QLabel>("listFilterChipText")->accessibleName(), "List: Second");
    // The stored records belong to "L1" or to no list, so "L2" leaves none to show.
    EXPECT_TRUE(shown("noMatchesFound"));
    EXPECT_FALSE(service->pendingListId.value());
}

TEST_F(MatchHistoryScreenTest, PaneOpensOneMatchAndDeletionClosesIt) {
    makeService();
    GameScoreState noted = gameWith(60, 40, false, "a");
    noted.notes = "Close game";
    add(noted, utc(2025, 3, 7));
    add(gameWith(30, 40, false, "b"), utc(2025, 3, 6));
    open();
    SplitPaneController* pane = screen_->paneController();
    // The pane needs a wide window, and the fixture's window has that width unless a test resizes
    // it. In a narrow one a click would open a dialog instead.
    ASSERT_TRUE(pane->isShown()) << "wide window, pane visible";
    EXPECT_TRUE(shown("matchStatsScreen")) << "the statistics while no match is open";

    // A release alone is sent, as that is the event on which a tile opens its match.
    test::sendMouse(tileOf("a"), QEvent::MouseButtonRelease, QPoint(100, 10), Qt::LeftButton, Qt::NoButton);
    processEvents(20);
    EXPECT_EQ(screen_->selectedMatchId(), std::optional<std::string>("a"));
    EXPECT_TRUE(tileOf("a")->property("selected").toBool());
    ASSERT_TRUE(shown("matchDetailPane"));
    EXPECT_TRUE(shown("matchNotesSection"));
    test::sendMouse(tileOf("b"), QEvent::MouseButtonRelease, QPoint(100, 10), Qt::LeftButton, Qt::NoButton);
    processEvents(20);
    // The detail stack must not grow with each match opened, or closing one would uncover the
    // match before it.
    EXPECT_EQ(pane->stackOf("detail").size(), 1u) << "the second match replaces the first";
    EXPECT_EQ(screen_->selectedMatchId(), std::optional<std::string>("b"));
    EXPECT_FALSE(tileOf("a")->property("selected").toBool());

    // A rename of the open match (here as an edit elsewhere would store it) retitles its page.
    const auto titleShown = [&] {
        // Falls back to a text when no title is visible, so a failing comparison prints that
        // instead of following a null pointer.
        auto* title = shown<QLabel>("paneEntryTitle");
        return title ? title->text().toStdString() : std::string("(no title)");
    };
    EXPECT_EQ(titleShown(), "Game b");
    for (const MatchRecord& r : service->records.value())
        if (r.id() == "b") {
            auto renaming = service->updateRecord(r.edited(r.completedAt(), r.game(), "Rematch at the club", r.updatedAt()));
            test::waitFor(renaming);
        }
    processEvents(20);
    EXPECT_EQ(titleShown(), "Rematch at the club");
    ASSERT_TRUE(shown("matchDetailPane")) << "the page stays open";

    // Deleting another match leaves the page; Cancel deletes nothing.
    tileOf("a")->findChild<QToolButton*>("tileDelete")->click();
    MessageDialog* ask = deleteDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->messageLabel()->text(),
              "Remove \"Game a\" from your match history? This also removes it from your other devices.");
    ask->press("Cancel");
    processEvents(20);
    // Counted in the service and not among the tiles, so a record that was removed but is still
    // drawn would be noticed.
    EXPECT_EQ(service->records.value().size(), 2u);
    tileOf("a")->findChild<QToolButton*>("tileDelete")->click();
    deleteDialog()->press("Delete");
    processEvents(20);
    EXPECT_EQ(tileIds(), (std::vector<std::string>{"b"}));
    // The open page belongs to "b" and the deleted record is "a", so the pane has no reason to
    // change.
    EXPECT_EQ(pane->stackOf("detail").size(), 1u) << "another match's page stays";

    // Deleting the match shown closes its page: the statistics come back.
    tileOf("b")->findChild<QToolButton*>("tileDelete")->click();
    deleteDialog()->press("Delete");
    processEvents(20);
    EXPECT_TRUE(pane->stackOf("detail").empty());
    EXPECT_TRUE(service->records.value().empty());
    // That was the last record and there are no invitations, so the whole screen returns to its
    // empty state.
    EXPECT_TRUE(shown("matchHistoryPlaceholder"));
}

// The dialog is not a child of the screen and survives it, which is why ask may still be pressed
// after the delete. The answer arrives without a screen and must leave the record alone.
TEST_F(MatchHistoryScreenTest, ADeleteAnswerAfterTheScreenHasGoneDoesNothing) {
    makeService();
    add(gameWith(60, 40, false, "a"));
    open();
    tileOf("a")->findChild<QToolButton*>("tileDelete")->click();
    MessageDialog* ask = deleteDialog();
    ASSERT_TRUE(ask);
    delete screen_.data();
    // Lets anything that follows from the screen's deletion happen before the answer is given.
    processEvents();
    ask->press("Delete");
    processEvents(20);
    EXPECT_EQ(service->records.value().size(), 1u) << "only while the screen is still shown";
}

TEST_F(MatchHistoryScreenTest, NarrowWindowsOpenTheDialogAndTheMenuActs) {
    // Set before the screen is opened, so it starts without a pane and a match has to open in a
    // dialog.
    resizeWindow(700);
    makeService();
    add(gameWith(60, 40, false, "a"));
    std::vector<std::string> edited;
    // The first action edits a record and the second starts a game. The second is left empty here,
    // as this test does not use it.
    MatchHistoryScreen::setActions({[&](QWidget*, const MatchRecord& r) { edited.push_back(r.id()); }, {}});
    open();
    EXPECT_FALSE(screen_->paneController()->isShown());
    test::sendMouse(tileOf("a"), QEvent::MouseButtonRelease, QPoint(100, 10), Qt::LeftButton, Qt::NoButton);
    processEvents(20);
    auto* dialog = shown<QDialog>("matchDetailDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QWidget*>("matchResultImage"));
    test::sendMouse(root_, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(dialog->isVisible()) << "a click outside does not close it";
    dialog->findChild<QToolButton*>("matchDetailClose")->click();
    processEvents(20);
    EXPECT_FALSE(shown<QDialog>("matchDetailDialog"));

    // The pencil and the menu's Edit hand the stored record to the editor.
    tileOf("a")->findChild<QToolButton*>("tileEdit")->click();
    // A context menu event needs the position in the tile as well as the one on the desktop, where
    // the menu is to appear.
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(20, 10), tileOf("a")->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(tileOf("a"), &context);
    // The menu is looked up right after sendEvent has returned, so the tile must open it without
    // waiting for a choice. A menu run in its own event loop would hold the test up in the line
    // above.
    auto* menu = screen_->findChild<QMenu*>("matchTileMenu");
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Open", "Edit", "Delete"}));
    // Index 1 is "Edit", which the comparison of the item texts has just confirmed.
    menu->actions()[1]->trigger();
    menu->close();
    // One entry comes from the pencil and one from the menu: both ways must hand over the same
    // record, once each.
    EXPECT_EQ(edited, (std::vector<std::string>{"a", "a"}));
}

TEST_F(MatchHistoryScreenTest, GameButtonFollowsTheTrackedGameAndCallsTheStart) {
    auto kv = KeyValueStore::memory();
    auto* tracking = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
    makeService();
    open();
    auto* button = shown<QToolButton>("matchGameButton");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled()) << "nothing to start with until the game start is wired in";
    EXPECT_EQ(button->toolTip(), "Start a game");
    // The next part needs a screen opened after the start action has been set, so this one is
    // removed first.
    delete screen_.data();

    std::vector<QWidget*> started;
    MatchHistoryScreen::setActions({{}, [&](QWidget* context) { started.push_back(context); }});
    open();
    button = shown<QToolButton>("matchGameButton");
    button->click();
    ASSERT_EQ(started.size(), 1u);
    // The action receives the screen itself as its context, which lets the game start notice later
    // that the screen has gone.
    EXPECT_EQ(started[0], screen_.data());
    GameSetup setup;
    setup.name = "Ann vs Bob";
    tracking->startGame(setup);
    processEvents();
    // The same button is read again without opening the screen anew, so it has to follow the
    // tracker by itself.
    EXPECT_EQ(button->toolTip(), "Resume game in progress");
    EXPECT_TRUE(button->property("inProgress").toBool());
}

TEST_F(MatchHistoryScreenTest, KeyboardFindsMovesOpensAndAsks) {
    makeService();
    add(gameWith(60, 40, false, "a"), utc(2025, 3, 7));
    add(gameWith(30, 40, false, "b"), utc(2025, 3, 6));
    add(gameWith(50, 40, false, "c"), utc(2025, 3, 5));
    open();
    // Focus starts on the shell, outside the search field and the tiles, so the shortcut must work
    // from there.
    shell()->setFocus();
    EXPECT_TRUE(pressKey(Qt::Key_F, Qt::ControlModifier));
    EXPECT_EQ(QApplication::focusWidget(), shown("matchSearch")) << "Ctrl+F focuses the search";
    // The tiles stand as a, b, c from newest to oldest. Down therefore goes from a to b, End to c
    // and Home back to a, where Up has nowhere further to go.
    tileOf("a")->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), tileOf("b"));
    pressKey(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), tileOf("c"));
    pressKey(Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), tileOf("a"));
    pressKey(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), tileOf("a")) << "the first stays first";

    pressKey(Qt::Key_Return);
    EXPECT_EQ(screen_->selectedMatchId(), std::optional<std::string>("a")) << "Enter opens";
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(screen_->paneController()->stackOf("detail").empty()) << "Escape closes the match";

    // The match opened before was "a". With the focus moved to "b", the question must name the
    // focused tile and not the one opened last.
    tileOf("b")->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Delete);
    MessageDialog* ask = deleteDialog();
    ASSERT_TRUE(ask) << "Delete asks";
    EXPECT_NE(ask->messageLabel()->text().indexOf("\"Game b\""), -1);
    // Answers the question so that no dialog stays open when the fixture is taken down.
    ask->press("Cancel");
}

TEST_F(MatchHistoryScreenTest, TheHomeScreensMatchHistoryActionHandsTheListOver) {
    test::GameDataServices services;
    ServiceRegistry::shared().put(services.gameSystems);
    auto app = test::registerController(services.dependencies());
    makeService();
    add(gameWith(60, 40, false, "other"));
    // The name is set before the id, so a screen that reacts to the id finds both.
    std::vector<std::optional<std::string>> namesSeenWithId;
    // Notes which name is in place at the moment the id changes. Emptying the id, as the history
    // screen does after taking it over, is a change too, and the check for a value passes over it.
    QObject::connect(&service->pendingListId, &RxValueCellBase::changed, root_,
                     [this, &namesSeenWithId] { if (service->pendingListId.value()) namesSeenWithId.push_back(service->pendingListName.value()); });
    ArmyListMetadata list;
    list.id = "L9";
    list.name = "Ultra list";
    list.gameSystemId = "wh40k-11e";
    {
        // The home screen lives just for this block and is gone before the history opens. The list
        // must therefore wait in the service, not in the screen that handed it over.
        HomeScreen home(test::homeServicesOf(*app));
        home.handleMenuSelection(QStringLiteral("match_history"), list, Folder{});
    }
    // One entry means that the id was set exactly once, and the entry itself shows that the name
    // was already there.
    ASSERT_EQ(namesSeenWithId.size(), 1u);
    EXPECT_EQ(namesSeenWithId[0], std::optional<std::string>("Ultra list"));
    EXPECT_EQ(controller()->currentIndex.value(), 2) << "on the Play tab";
    open();
    EXPECT_EQ(screen_->listFilterId(), std::optional<std::string>("L9"));
    EXPECT_EQ(shown<QLabel>("listFilterChipText")->accessibleName(), "List: Ultra list");
    // The one stored game belongs to no list, so the filter for "L9" matches nothing. This shows
    // that the filter is applied and not just named on the chip.
    EXPECT_TRUE(shown("noMatchesFound"));
    EXPECT_FALSE(service->pendingListId.value());
}

TEST_F(MatchHistoryScreenTest, ThePlayTabRootShowsTheHistory) {
    makeService();
    // Comes before the root page is built, since the page takes its content from what is
    // registered.
    registerMatchHistoryScreens();
    PlayTabRoot rootPage;
    EXPECT_TRUE(qobject_cast<MatchHistoryScreen*>(rootPage.content()));
    // buildPlay returns a plain pointer to a widget without a parent here, so the unique_ptr takes
    // care of deleting it. The list id travels in the route's arguments and must arrive in the
    // page's filter.
    std::unique_ptr<QWidget> stats(RouteTables::buildPlay(RouteSettings{QStringLiteral("/match-stats"), QVariantMap{{"listId", "L1"}}}));
    auto* page = qobject_cast<MatchStatsScreen*>(stats.get());
    ASSERT_TRUE(page) << "the statistics route opens the statistics";
    EXPECT_EQ(page->filter().listId, std::optional<std::string>("L1"));
}

}  // namespace
}  // namespace tallyhorn
