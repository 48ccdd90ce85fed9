/*
 * Checks how pending invitations appear on the match history screen, and what accepting or
 * dismissing one changes in the stored records and on the server. A test puts JSON into
 * server().invites, calls sync() to bring it into the service, then open() to show the screen, and
 * looks widgets up by object name. A click returns before its work is done, so tests wait for the
 * snackbar or for service().invites to empty before they check records and server().responses.
 */
#include "ui/games/match_invitation_section.h"

#include "app/games/match_history_test_support.h"
#include "core/games/match_fixtures.h"
#include "ui/games/match_history_screen.h"
#include "ui/support/ui_async.h"
#include "ui/base/navigator.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::processEvents;
using Json = nlohmann::ordered_json;

// The history screen against the maker's API stand-in: invitations come from the server, and
// answers go back to it.
class MatchInvitationTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        stand.installEnvironment();
        device.make();
        // The registry shares the device's service without owning it.
        ServiceRegistry::shared().put(std::shared_ptr<MatchHistoryService>(device.service.get(), [](MatchHistoryService*) {}));
    }
    // screen_ is a QPointer and turns null once the screen is destroyed, so a test that deleted
    // the screen itself causes no second delete here. Snackbars are cleared because a leftover
    // title would satisfy waitForSnackbar() at once in the next test.
    void TearDown() override {
        if (screen_) delete screen_.data();
        processEvents();
        test::clearSnackbars();
        ShellFixture::TearDown();
        device.settle(stand);
    }
    MatchHistoryService& service() { return *device.service; }
    auto& server() { return stand.matches().account("uA"); }
    DateTime now() const { return DateTime{clock.now().micros, true}; }
    void sync() { test::waitFor(service().sync(), 20000); }
    MatchHistoryScreen* open() {
        controller()->setIndex(2);
        screen_ = new MatchHistoryScreen;
        (void)tab(3)->push(screen_, RouteSettings{QStringLiteral("/match-history-test"), {}});
        processEvents(20);
        return screen_;
    }
    // Pending events run first so that tiles just added or removed are up to date. Hidden widgets
    // of the same name are skipped, so null means absent or merely invisible, and
    // EXPECT_FALSE(shown(...)) covers both.
    template <class T = QWidget>
    T* shown(const QString& name) {
        processEvents();
        for (T* w : root_->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    QWidget* tile(int index) { return shown(QStringLiteral("invitationTile%1").arg(index)); }
    // The payload is a whole record in JSON, dumped and parsed again so that it arrives as
    // ordered_json.
    Json payloadOf(const GameScoreState& game) { return Json::parse(MatchRecord::fromGame(game, now()).toJson().dump()); }
    bool waitForSnackbar() {
        return test::waitUntil([] { return !test::snackbarTitle().isEmpty(); }, std::chrono::seconds(20));
    }

    QTemporaryDir dir;
    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Members are built in declaration order and this initialiser uses clock and dir, so both must
    // stay above it.
    test::MatchDevice device{clock, dir.filePath("device") + "/match_history"};
    QPointer<MatchHistoryScreen> screen_;
};

TEST_F(MatchInvitationTest, TilesReadTheSenderNameAndDate) {
    // The first invitation has a sender, a name and a date; the second has an empty sender and no
    // name or date, which takes its tile through the fallbacks.
    server().invites = Json::array({{{"matchId", "one"},
                                     {"fromUsername", "alice"},
                                     {"name", "Alice vs Bob"},
                                     {"completedAt", "2025-03-07T12:00:00.000Z"}},
                                    {{"matchId", "two"}, {"fromUsername", ""}}});
    sync();
    open();
    ASSERT_TRUE(shown("matchInvitations"));
    EXPECT_EQ(shown<QLabel>("invitationsHeading")->text(), "Pending from opponents");
    EXPECT_EQ(tile(0)->findChild<QLabel*>("invitationFrom")->text(), "From alice");
    EXPECT_EQ(tile(0)->findChild<QLabel*>("invitationName")->text(), "Alice vs Bob");
    // Noon UTC is still 7 March in zones from UTC-12 to UTC+11, so the text holds there even if
    // the date is shown in local time.
    EXPECT_EQ(tile(0)->findChild<QLabel*>("invitationDate")->text(), "Mar 7, 2025");
    EXPECT_EQ(tile(1)->findChild<QLabel*>("invitationFrom")->text(), "From Another player");
    EXPECT_FALSE(tile(1)->findChild<QLabel*>("invitationName")) << "no name, no line";
    EXPECT_FALSE(tile(1)->findChild<QLabel*>("invitationDate"));
    EXPECT_EQ(tile(1)->findChild<QToolButton*>("invitationDismiss")->toolTip(), "Dismiss");
    EXPECT_EQ(shown<QLabel>("noCompletedGames")->text(), "No completed games yet.");
}

TEST_F(MatchInvitationTest, ManyInvitationsScrollWithinTheirOwnList) {
    Json many = Json::array();
    for (int i = 0; i < 12; ++i) many.push_back({{"matchId", "m" + std::to_string(i)}, {"name", "Game"}});
    server().invites = many;
    sync();
    open();
    auto* scroll = shown<QScrollArea>("invitationScroll");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->height(), MatchInvitationSection::maxListHeight);
    // Without content taller than the cap, the height check above would not show that the list has
    // to scroll.
    EXPECT_GT(scroll->widget()->sizeHint().height(), MatchInvitationSection::maxListHeight);
}

TEST_F(MatchInvitationTest, AcceptingTheOnlyInvitationBringsTheMatchIn) {
    GameScoreState theirs = gameWith(70, 50, false, "inv1");
    theirs.player.label = "Alice";
    theirs.opponent.label = "Bob";
    server().invites = Json::array({{{"matchId", "inv1"}, {"fromUserId", "uX"}, {"fromUsername", "alice"}, {"payload", payloadOf(theirs)}}});
    sync();
    open();
    // With no records yet there is nothing to search; the accepted match brings in both the search
    // field and its own tile.
    EXPECT_FALSE(shown("matchSearch"));
    tile(0)->findChild<QPushButton*>("invitationAccept")->click();
    ASSERT_TRUE(waitForSnackbar());
    EXPECT_EQ(test::snackbarTitle(), "Match added");
    EXPECT_EQ(test::snackbarText(), "Match added to your history");
    EXPECT_FALSE(shown("matchInvitations")) << "the section goes with the last invitation";
    EXPECT_TRUE(shown("matchSearch"));
    EXPECT_TRUE(shown("matchTile_inv1"));
    EXPECT_EQ(server().responses.back(), (std::pair<std::string, std::string>{"inv1", "accept"}));
}

TEST_F(MatchInvitationTest, AcceptingAStoredMatchKeepsTheUsersRecord) {
    GameScoreState mine = gameWith(50, 70, false, "shared");
    mine.notes = "my notes";
    mine.tags = {"league"};
    mine.listId = "my-list";
    mine.isPublic = true;
    sync();
    const MatchRecord kept = MatchRecord::fromGame(mine, now());
    test::waitFor(service().addRecord(kept), 20000);
    // The sender sees the same match from the other side, 70 to 50. Notes and tags are emptied so
    // that overwriting the stored record would show up as a difference from kept.
    GameScoreState theirs = mine.mirrored();
    theirs.notes.reset();
    theirs.tags.clear();
    server().invites = Json::array({{{"matchId", "shared"}, {"fromUsername", "alice"}, {"payload", payloadOf(theirs)}}});
    sync();
    open();
    tile(0)->findChild<QPushButton*>("invitationAccept")->click();
    ASSERT_TRUE(waitForSnackbar());
    EXPECT_EQ(test::snackbarTitle(), "Match added");
    ASSERT_EQ(service().records.value().size(), 1u);
    EXPECT_EQ(service().records.value()[0], kept) << "notes, tags, list and public flag stay the user's";
    EXPECT_EQ(server().responses.back().second, "accept") << "only the server hears the answer";
}

TEST_F(MatchInvitationTest, DismissingRemovesTheTileQuietly) {
    server().invites = Json::array({{{"matchId", "dismiss-me"}, {"fromUsername", "bob"}}});
    sync();
    open();
    tile(0)->findChild<QToolButton*>("invitationDismiss")->click();
    // Dismissing raises no snackbar to wait for, so the emptied invitation list marks the end; the
    // extra events after it give an unwanted snackbar the chance to appear.
    ASSERT_TRUE(test::waitUntil([&] { return service().invites.value().empty(); }, std::chrono::seconds(20)));
    processEvents(20);
    EXPECT_FALSE(shown("matchInvitations"));
    EXPECT_EQ(server().responses.back(), (std::pair<std::string, std::string>{"dismiss-me", "dismiss"}));
    EXPECT_EQ(test::snackbarTitle(), "") << "nothing is shown";
    EXPECT_TRUE(shown("matchHistoryPlaceholder"));
}

TEST_F(MatchInvitationTest, AnUndecodableInvitationStaysListedAndNothingIsSent) {
    // An empty object does not decode to a match, so accepting fails before an answer goes out and
    // the invitation stays in the list.
    server().invites = Json::array({{{"matchId", "bad"}, {"fromUsername", "eve"}, {"payload", Json::object()}}});
    sync();
    open();
    tile(0)->findChild<QPushButton*>("invitationAccept")->click();
    ASSERT_TRUE(waitForSnackbar());
    EXPECT_EQ(test::snackbarTitle(), "Could not add match");
    EXPECT_EQ(test::snackbarText(), "Please try again in a moment.");
    EXPECT_TRUE(server().responses.empty()) << "nothing sent";
    EXPECT_TRUE(tile(0)) << "still listed";
    EXPECT_TRUE(service().records.value().empty());
}

TEST_F(MatchInvitationTest, AnAnswerAfterTheScreenHasGoneShowsNothing) {
    GameScoreState theirs = gameWith(70, 50, false, "late");
    server().invites = Json::array({{{"matchId", "late"}, {"payload", payloadOf(theirs)}}});
    sync();
    open();
    tile(0)->findChild<QPushButton*>("invitationAccept")->click();
    // No events are processed between the click and this delete, so the result of the accept comes
    // back to a screen that is already gone.
    delete screen_.data();
    ASSERT_TRUE(test::waitUntil([&] { return service().invites.value().empty(); }, std::chrono::seconds(20)));
    processEvents(50);
    EXPECT_EQ(test::snackbarTitle(), "");
    EXPECT_EQ(service().records.value().size(), 1u) << "the service still stores the match";
}

}  // namespace
}  // namespace tallyhorn
