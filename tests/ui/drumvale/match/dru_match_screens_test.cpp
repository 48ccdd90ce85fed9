// The Drumvale match screens, offscreen: the history's states, filter and cards, the detail page
// and the statistics, driven through the services they read.
#include "ui/drumvale/match/dru_match_detail_screen.h"
#include "ui/drumvale/match/dru_match_history_screen.h"
#include "ui/drumvale/match/dru_match_stats_screen.h"

#include "app/drumvale/account/dru_account_fixture.h"
#include "app/drumvale/match/dru_list_record_service.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "app/export/link_opener.h"
#include "app/base/service_registry.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/theme/app_theme.h"
#include "ui/base/split_pane_controller.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

using Json = DruJson;

// Drives the match history, detail and statistics screens by changing the services they read and
// then checking what is visible. Matches are built as JSON, parsed and put into the history
// service; the fixture shows one screen at a time and looks its labels up by object name. Changes
// reach a screen through the event loop, so the helpers process events before they read. The link
// state, the held matches and the list records are set separately, which lets a test change one of
// them under an open page.
Json matchJson(const std::string& id, int minute, Json extra = Json::object()) {
    // The base match is a win for the user's side, player 0 with the id "p0". The minute is padded
    // to two digits, so 3 becomes "10:03:00" and later matches also sort later as text.
    Json j = {{"id", id},
              {"you", {{"player", 0}}},
              {"player0", {{"id", "p0"}, {"username", "Ranger"}, {"faction", "Iron Host"}}},
              {"player1", {{"id", "p1"}, {"username", "Foe"}, {"faction", "Ash Court"}}},
              {"completedAt", "2026-02-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00Z"},
              {"winnerId", "p0"},
              {"replayUrl", "https://replay.example/" + id}};
    // An extra key replaces the base value as a whole and nested objects are not merged; this is
    // how a test turns the win into a loss with another winnerId.
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return j;
}

// Stands in for the browser: it notes each address it is asked to open and accepts only https, so
// a test can tell a refused address from an opened one.
class RecordingOpener : public LinkOpener {
public:
    std::vector<QUrl> opened;
    bool answer = true;
    bool canLaunch(const QUrl& url) override { return url.scheme() == "https"; }
    bool openExternal(const QUrl& url) override {
        opened.push_back(url);
        return answer;
    }
    // Both ways of opening end in the same list, so a test need not know which one the screen
    // took.
    bool openPlatformDefault(const QUrl& url) override { return openExternal(url); }
};

class DruMatchScreensTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        AppTheme::apply();
        link.make();
        auto& registry = ServiceRegistry::shared();
        // The account service belongs to the link fixture; the empty deleter keeps the registry's
        // shared pointer from deleting it a second time.
        registry.put(std::shared_ptr<DruAccountService>(link.service.get(), [](DruAccountService*) {}));
        DruMatchHistoryService::Dependencies deps;
        deps.account = link.service.get();
        // A temporary directory of its own keeps saved matches from passing between tests.
        deps.directory = dir.path();
        history = std::make_shared<DruMatchHistoryService>(deps);
        registry.put(history);
        records = std::make_shared<DruListRecordService>();
        registry.put(records);
        DruMatchDetailScreen::setOpenerForTests(&opener);
    }
    void TearDown() override {
        // The screen class holds a plain pointer to the fixture's opener, so it is cleared before
        // the fixture goes away.
        DruMatchDetailScreen::setOpenerForTests(nullptr);
        // The screen is also a child of the shell's root widget. It has to be deleted here, before
        // the base class tears the shell down, or both would try to delete it.
        screen.reset();
        processEvents();
        ShellFixture::TearDown();
    }
    void linkAs(const std::string& username = "Ranger") {
        link.service->status.set(DruLinked{username, "L1", {"matches:read"}, "acc"});
        processEvents();
    }
    void hold(std::vector<Json> items) {
        std::vector<DruMatch> parsed;
        // Every item must parse, because the result is dereferenced without a check.
        for (Json& j : items) parsed.push_back(*DruMatch::tryParse(std::move(j)));
        // Replaces the whole history; a second call in one test drops the matches of the first.
        history->matches.assign(std::move(parsed));
        processEvents(20);
    }
    template <class W>
    W& show(W* widget, int width = 1280) {
        // Takes ownership and deletes the screen shown before, so a reference from an earlier call
        // is dead after this line.
        screen.reset(widget);
        root_->layout() ? (void)0 : (void)0;
        widget->setParent(root_);
        widget->resize(width, 700);
        widget->show();
        processEvents(30);
        return *widget;
    }
    QString label(const char* name) {
        processEvents(20);
        auto* l = screen->findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label and a hidden one both give an empty string. Visibility is taken relative
        // to the screen, so it does not depend on the window around it.
        return l && l->isVisibleTo(screen.get()) ? l->text() : QString();
    }
    int count(const char* name) {
        processEvents(20);
        int n = 0;
        for (QWidget* w : screen->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(screen.get())) ++n;
        return n;
    }
    void shoot(const QString& name) {
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        // Does nothing unless the variable names a usable folder.
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        for (const int width : {1280, 800}) {
            resizeWindow(width, 760);
            screen->resize(width, 760);
            processEvents(60);
            screen->grab().save(folder + QStringLiteral("/%1_%2.png").arg(name).arg(width));
        }
    }

    DruAccountFixture link;
    QTemporaryDir dir;
    std::shared_ptr<DruMatchHistoryService> history;
    std::shared_ptr<DruListRecordService> records;
    RecordingOpener opener;
    std::unique_ptr<QWidget> screen;
};

TEST_F(DruMatchScreensTest, HistoryStatesFollowTheLink) {
    auto& page = show(new DruMatchHistoryScreen);
    EXPECT_EQ(label("druConnectTitle"), "Your Drumvale matches") << "unlinked: the connect card";
    EXPECT_FALSE(page.findChild<QToolButton*>("druStatsButton")->isVisibleTo(&page));

    linkAs();
    EXPECT_EQ(label("druStatusText"), "Ranger \u00B7 Not updated yet");
    EXPECT_EQ(label("druEmptyText"), "No matches yet. Play a match in Drumvale and it will show up here.");
    EXPECT_FALSE(page.findChild<QToolButton*>("druStatsButton")->isVisibleTo(&page)) << "no matches: no Stats";

    // With the busy flag set, the status text changes and a spinner takes the place of the empty
    // note; there are still no matches.
    history->busy.set(true);
    processEvents(20);
    EXPECT_EQ(label("druStatusText"), "Ranger \u00B7 Checking for new matches...");
    EXPECT_EQ(count("druSpinner"), 1) << "a spinner instead of the empty panel";
    history->busy.set(false);
    history->message.set("Drumvale could not be reached. Showing what was saved.");
    processEvents(20);
    EXPECT_EQ(label("druStatusMessage"), "Drumvale could not be reached. Showing what was saved.");
}

TEST_F(DruMatchScreensTest, CardsShowResultScoreAndRatingChange) {
    linkAs();
    // Held newest first, and the cards are expected in the same order. m3 has a rating change of
    // only 0.2, which rounds to 0 and must still show its tag. m2 keeps winnerId "p0" from the
    // base match, yet its forfeit reason makes it abandoned and not a win.
    hold({matchJson("m3", 3, {{"isRanked", true}, {"p0RatingBefore", 1500}, {"p0RatingAfter", 1500.2},
                              {"finalScores", {{"0", 12}, {"1", 9}}}}),
          matchJson("m2", 2, {{"forfeitReason", "double_disconnect"}}),
          matchJson("m1", 1, {{"winnerId", "p1"}, {"forfeitReason", "timeout"}})});
    auto& page = show(new DruMatchHistoryScreen);
    EXPECT_EQ(count("druMatchCard"), 3);
    const auto results = page.findChildren<QLabel*>("druCardResult");
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0]->text(), "WIN");
    EXPECT_EQ(results[1]->text(), "ABANDONED");
    EXPECT_EQ(results[2]->text(), "LOSS");
    EXPECT_EQ(count("druCardForfeit"), 1) << "only the lost forfeit, not the abandoned match";
    EXPECT_EQ(label("druCardScore"), "12 - 9");
    EXPECT_EQ(count("druCardScore"), 1) << "no score text without final scores";
    EXPECT_EQ(count("druRatingTag"), 1) << "\u00B10 is still a change";
    EXPECT_TRUE(page.findChild<QToolButton*>("druStatsButton")->isVisibleTo(&page));
    shoot(QStringLiteral("dru_match_history"));
}

TEST_F(DruMatchScreensTest, ListFilterFromTheLibrary) {
    linkAs();
    hold({matchJson("m2", 2), matchJson("m1", 1)});
    // Maps a match to the list it was played with: only m1 belongs to list "A", so the filter
    // leaves one card of two.
    records->listOf.assign({{"m1", "A"}});
    // Asked before the page exists: applied when it opens.
    records->pendingListName.set(std::string("Iron Host"));
    records->pendingListId.set(std::string("A"));
    auto& page = show(new DruMatchHistoryScreen);
    EXPECT_FALSE(records->pendingListId.value()) << "taken";
    EXPECT_EQ(label("druListFilterText"), "List: Iron Host");
    EXPECT_EQ(count("druMatchCard"), 1);

    // Asked while the page exists: applied at once; a list without matches shows its empty text.
    records->pendingListName.set(std::string());
    records->pendingListId.set(std::string("B"));
    processEvents(30);
    EXPECT_EQ(label("druListFilterText"), "List: This list");
    EXPECT_EQ(label("druEmptyText"), "No matches with this list yet. A match shows up here once it is played with this list.");
    EXPECT_TRUE(page.findChild<QToolButton*>("druStatsButton")->isVisibleTo(&page)) << "the history holds matches";

    // Clearing the filter brings back both matches and removes the chip itself, not just its text.
    page.findChild<QToolButton*>("druListFilterClear")->click();
    processEvents(30);
    EXPECT_EQ(count("druMatchCard"), 2);
    EXPECT_EQ(count("druListFilterChip"), 0);
}

TEST_F(DruMatchScreensTest, PaneTitleAndOpenMatch) {
    linkAs();
    hold({matchJson("m1", 1)});
    auto& page = show(new DruMatchHistoryScreen);
    const PaneEntryPtr entry = page.matchEntry(QVariantMap{{"matchId", "m1"}});
    EXPECT_EQ(entry->title(), "Match vs Foe");
    // An unknown id still gives a usable entry, with a title that names no opponent.
    EXPECT_EQ(page.matchEntry(QVariantMap{{"matchId", "gone"}})->title(), "Match");
    EXPECT_EQ(page.matchEntry(QVariant(QStringLiteral("m1")))->title(), "Match") << "arguments that are not a map";
    // The open call runs on its own, so the events below must be processed before the open match
    // can be read.
    page.paneController()->open("match", entry, true).detach();
    processEvents(30);
    EXPECT_EQ(page.openMatchId(), std::optional<std::string>("m1"));
}

TEST_F(DruMatchScreensTest, DetailFollowsTheHistoryAndOpensTheReplay) {
    linkAs();
    // The rounds are given as 2, then 1, to check that the rows are sorted: Round 1, Round 2 and
    // then Final make three. The rating text comes from 1512 - 1500 = +12. Only player 0 has a
    // force snapshot, so a single unit is listed.
    hold({matchJson("m1", 1, {{"isRanked", true}, {"p0RatingBefore", 1500}, {"p0RatingAfter", 1512},
                              {"scoreHistory", {{"0", {{{"round", 2}, {"territorial", 3}}, {{"round", 1}, {"territorial", 1}}}}}},
                              {"player0ForceSnapshot", {{"name", "Ford Guard"}, {"faction", "Iron Host"},
                                                       {"units", {{{"unitName", "Captain"}, {"unitKey", "captain"}}}}}}})});
    auto& page = show(new DruMatchDetailScreen("m1", false));
    EXPECT_EQ(label("druMatchResult"), "WIN");
    EXPECT_EQ(label("druMatchMode"), "RANKED");
    EXPECT_EQ(label("druMatchRating"), "Rating 1500 to 1512 (+12)");
    const auto rows = page.findChildren<QLabel*>("druScoreRowLabel");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->text(), "Round 1");
    EXPECT_EQ(rows[2]->text(), "Final");
    EXPECT_EQ(count("druForceUnit"), 1) << "only the own force was recorded";
    shoot(QStringLiteral("dru_match_detail"));

    page.watch("https://replay.example/m1");
    ASSERT_EQ(opener.opened.size(), 1u);
    // The opener accepts only https, so this address must not reach it; the user gets a snackbar
    // instead.
    page.watch("file:///etc/passwd");
    EXPECT_EQ(opener.opened.size(), 1u) << "only what the browser may open";
    EXPECT_EQ(snackbarTitle(), "Replay");

    // The page holds on to the match id and not to a copy of the match, so emptying the history
    // under it switches it to the note that the match is gone.
    history->matches.assign({});
    processEvents(30);
    EXPECT_EQ(label("druMatchGone"), "This match is no longer saved on this device.");
}

TEST_F(DruMatchScreensTest, StatsCountTheFilteredMatches) {
    linkAs();
    // The only match is abandoned, so there is nothing to count and no rating to plot, but the
    // note must still mention it.
    hold({matchJson("m3", 3, {{"forfeitReason", "double_disconnect"}})});
    show(new DruMatchStatsScreen(std::nullopt, std::nullopt, true));
    EXPECT_EQ(label("druAbandonedNote"), "1 abandoned match is not counted.");
    EXPECT_EQ(count("druRatingChart"), 0);

    // Two ranked matches, 1490 to 1500 and then 1500 to 1510, give the chart enough points to be
    // drawn.
    hold({matchJson("m2", 2, {{"isRanked", true}, {"p0RatingBefore", 1500}, {"p0RatingAfter", 1510}}),
          matchJson("m1", 1, {{"isRanked", true}, {"p0RatingBefore", 1490}, {"p0RatingAfter", 1500}})});
    // Only the league tier is set; the standing row has to appear without a rating.
    history->standing.set(DruStanding{std::nullopt, std::string("Gold"), std::nullopt, std::nullopt, std::nullopt});
    processEvents(30);
    EXPECT_EQ(count("druRatingChart"), 1) << "two points: a chart";
    EXPECT_EQ(count("druStandingRow"), 1) << "a league tier without a rating";
    shoot(QStringLiteral("dru_match_stats"));

    // No match is assigned to list "Z", so the page shows its own empty text although the history
    // still holds two matches.
    records->listOf.assign({{"m1", "A"}});
    show(new DruMatchStatsScreen(std::string("Z"), std::string("Other"), false));
    EXPECT_EQ(label("druStatsNone"), "No matches with this list to count yet.");
}

TEST_F(DruMatchScreensTest, ForcesSideBySideOnlyWithRoom) {
    linkAs();
    const Json force = {{"name", "Ford Guard"}, {"faction", "Iron Host"}, {"units", {{{"unitName", "Captain"}}}}};
    // Both sides get the same force, so the two sections can be told apart only by their titles
    // and places.
    hold({matchJson("m1", 1, {{"player0ForceSnapshot", force}, {"player1ForceSnapshot", force}})});
    struct Case {
        int width;
        bool sideBySide;
    };
    for (const Case c : {Case{1280, true}, Case{700, false}}) {
        // Each pass builds a new page at its width; the page of the previous pass is deleted by
        // the helper.
        auto& page = show(new DruMatchDetailScreen("m1", true), c.width);
        processEvents(40);
        std::vector<DruSection*> forces;
        for (DruSection* section : page.findChildren<DruSection*>())
            if (section->label()->text().endsWith("force")) forces.push_back(section);
        ASSERT_EQ(forces.size(), 2u) << c.width;
        EXPECT_EQ(forces[0]->label()->text(), "Your force");
        EXPECT_EQ(forces[1]->label()->text(), "Foe's force");
        // Both positions are mapped to the page, because the sections may sit in different parent
        // widgets and their own coordinates would not compare.
        const QPoint first = forces[0]->mapTo(&page, QPoint(0, 0));
        const QPoint second = forces[1]->mapTo(&page, QPoint(0, 0));
        if (c.sideBySide) {
            EXPECT_EQ(first.y(), second.y()) << c.width;
            EXPECT_LT(first.x(), second.x()) << c.width;
        } else {
            EXPECT_LT(first.y(), second.y()) << c.width << ": stacked, own first";
        }
    }
}

TEST_F(DruMatchScreensTest, RefreshActionOnlyWhileLinked) {
    auto& page = show(new DruMatchHistoryScreen);
    // The pointer is kept across the link change, so the button is expected to be hidden and
    // shown, not made anew.
    auto* refresh = page.findChild<QToolButton*>("druRefreshButton");
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->isVisibleTo(&page)) << "unlinked: nothing to refresh";
    linkAs();
    processEvents(20);
    EXPECT_TRUE(refresh->isVisibleTo(&page));
    history->busy.set(true);
    processEvents(20);
    // While a check runs the button stays in place but cannot be pressed, so a second refresh
    // cannot be started from it.
    EXPECT_FALSE(refresh->isEnabled()) << "one refresh at a time";
    history->busy.set(false);
}

}  // namespace
}  // namespace tallyhorn::test
