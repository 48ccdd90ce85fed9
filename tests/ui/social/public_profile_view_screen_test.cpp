#include "ui/social/public_profile_view_screen.h"
#include "ui/widgets/match_record_badge.h"
#include "ui/social/profile_post_card.h"

#include "app/account/auth_session_state.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/social/social_screen_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::ordered_json;

class PublicProfileViewScreenTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        // Two lower-case words, so the avatar check shows that the initials are made upper case:
        // "AL".
        stand.social().putProfile("uB", "bravo", "ann lee");
        ServiceRegistry::shared().put(std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
        ServiceRegistry::shared().put<LinkOpener>(opener);
    }
    void TearDown() override {
        delete screen.data();
        processEvents();
        ShellFixture::TearDown();
    }
    // viewer and summary are read when the screen calls the hooks, so a test has to set them
    // before open().
    PublicProfileViewHooks hooks() {
        PublicProfileViewHooks h;
        h.viewerId = [this] { return Future<std::optional<std::string>>::ready(viewer); };
        h.identityAvailable = [] { return true; };
        // The user id is ignored, so the same records are returned for whichever profile is shown.
        h.matchSummary = [this](std::string) { return Future<std::optional<std::map<std::string, MatchSummary>>>::ready(summary); };
        h.shareBase = [] { return QStringLiteral("https://tallyhorn.app"); };
        return h;
    }
    void open(const std::string& uid = "uB", int width = 1280) {
        screen = new PublicProfileViewScreen(uid, hooks(), root_);
        screen->resize(width, 760);
        screen->show();
        // The end of loading is not enough, as the posts may still be under way. error() is part
        // of the test because a missing profile asks for no posts, and the two list flags could
        // then not be relied on.
        ASSERT_TRUE(waitUntil([&] { return !screen->loading() && (screen->listsLoaded() || screen->listsFailed() || screen->error()); }));
        processEvents(60);
    }
    QPushButton* button(const char* name) { return screen->findChild<QPushButton*>(name); }
    // Later matches replace earlier ones, so this gives the newest metadata request, or null when
    // there was none. The pointer leads into the server's log and should be used before more
    // requests are made or the log is cleared.
    const test::StandInRequest* lastMetadataRequest() {
        const test::StandInRequest* found = nullptr;
        for (const auto& r : stand.server().requests())
            if (r.path.endsWith("/metadata")) found = &r;
        return found;
    }

    MirrorStandIn stand;
    SocialUserToken token{"uA"};
    AuthSessionState session;
    std::shared_ptr<RecordingLinkOpener> opener = std::make_shared<RecordingLinkOpener>();
    std::optional<std::string> viewer = std::string("uA");
    std::optional<std::map<std::string, MatchSummary>> summary;
    QPointer<PublicProfileViewScreen> screen;
};

TEST_F(PublicProfileViewScreenTest, FollowingChangesTheCountAtOnceAndThePollBringsTheServersBack) {
    stand.social().addPost("uB", Json{{"listName", "Gladius"}, {"localId", "L1"}, {"game", "wh40k"}, {"points", 2000}});
    // The key "L1" is the post's localId; that is how the record finds its card.
    summary = std::map<std::string, MatchSummary>{{"L1", MatchSummary{3, 1, 0}}};
    open();
    ASSERT_TRUE(screen->profile().has_value());
    EXPECT_EQ(screen->findChild<QLabel*>("publicProfileName")->text(), "ann lee");
    EXPECT_EQ(screen->findChild<QLabel*>("publicProfileAvatar")->text(), "AL");
    EXPECT_EQ(screen->posts().size(), 1u);
    auto* card = screen->findChild<ProfilePostCard*>();
    ASSERT_NE(card, nullptr) << "posts show as post cards";
    auto* badge = dynamic_cast<MatchRecordBadge*>(card->findChild<QWidget*>("postMatchBadge"));
    ASSERT_NE(badge, nullptr) << "with the list's public match record";
    // The expected text comes from the badge's own formatter, so this checks the numbers passed on
    // and not the wording.
    EXPECT_EQ(badge->text(), MatchRecordBadge::text(3, 1, 0, "D", std::nullopt));
    EXPECT_EQ(card->findChild<QToolButton*>("postMenu"), nullptr) << "another user's post offers no edit or remove";
    ASSERT_NE(button("publicProfileFollow"), nullptr);
    EXPECT_EQ(button("publicProfileFollow")->text(), "Follow");
    EXPECT_FALSE(lastMetadataRequest()->header("authorization").empty()) << "a viewer reads with credentials";
    shootSocial(screen, "public_profile_view");

    awaitValue(screen->onFollowTap());
    processEvents(30);
    EXPECT_TRUE(screen->following());
    EXPECT_EQ(screen->shownFollowerCount(), 1);
    EXPECT_TRUE(stand.social().follows.count({"uA", "uB"}));
    EXPECT_EQ(button("publicProfileFollow")->text(), "Following");

    // Someone else follows too: the poll shows the server's count.
    stand.social().follow("uC", "uB");
    // Called directly, so the test does not depend on when the screen would poll by itself. The 2
    // below is uA and uC.
    awaitValue(screen->pollStats());
    EXPECT_EQ(screen->shownFollowerCount(), 2);

    // Unfollowing asks first; "Cancel" changes nothing.
    Future<void> tap = screen->onFollowTap();
    // The tap does not finish until the dialog is answered, so its future is kept and awaited only
    // after a button was pressed.
    processEvents();
    ASSERT_NE(openMessageDialog(), nullptr);
    EXPECT_EQ(openMessageDialog()->windowTitle(), "Unfollow @bravo?");
    openMessageDialog()->press("Cancel");
    awaitValue(tap);
    EXPECT_TRUE(screen->following());
    tap = screen->onFollowTap();
    processEvents();
    openMessageDialog()->press("Unfollow");
    awaitValue(tap);
    EXPECT_FALSE(screen->following());
    // uC's follow remains, so the count goes from 2 to 1 and not to 0.
    EXPECT_EQ(screen->shownFollowerCount(), 1);
    EXPECT_FALSE(stand.social().follows.count({"uA", "uB"}));
}

// A poll that brings nothing new leaves the page as it is: the card a viewer is writing a comment
// in stays, with the text; a poll that brings a new count draws the page again, but a card that
// would look the same stays as it is, with its comments open, the text and the place scrolled to.
TEST_F(PublicProfileViewScreenTest, APollThatChangesNothingKeepsTheShownCardsAndWhatIsTypedInThem) {
    for (int i = 0; i < 6; ++i)
        stand.social().addPost("uB", Json{{"listName", "Gladius " + std::to_string(i)}, {"localId", "L" + std::to_string(i)},
                                          {"game", "wh40k"}, {"points", 2000}});
    open();
    QList<QScrollArea*> scrolls = screen->findChildren<QScrollArea*>();
    ASSERT_FALSE(scrolls.isEmpty());
    QScrollBar* bar = scrolls.back()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "six posts scroll";
    bar->setValue(200);
    // A QPointer turns null when its card is deleted. That is how the test tells a kept card from
    // a new one that looks the same.
    QPointer<ProfilePostCard> card = screen->findChild<ProfilePostCard*>();
    ASSERT_NE(card, nullptr);
    card->toggleComments();
    processEvents(30);
    ASSERT_NE(card->commentInput(), nullptr);
    card->commentInput()->setText("Nice list");
    // Two rounds, so that a poll is compared with an earlier poll as well as with what open()
    // loaded.
    for (int poll = 0; poll < 2; ++poll) {
        awaitValue(screen->pollStats());
        processEvents(30);
    }
    ASSERT_FALSE(card.isNull()) << "a poll with nothing new made the card again";
    EXPECT_EQ(card->commentInput()->text(), "Nice list");
    EXPECT_TRUE(card->commentsShown());

    // Watched in the same way, but here the deletion is wanted: it proves that the page was drawn
    // again, without which the kept card would prove nothing.
    QPointer<QWidget> header = screen->findChild<QWidget*>("publicProfileHeader");
    ASSERT_NE(header, nullptr);
    stand.social().follow("uC", "uB");
    awaitValue(screen->pollStats());
    processEvents(30);
    EXPECT_EQ(screen->shownFollowerCount(), 1);
    EXPECT_TRUE(header.isNull()) << "a new count draws the page again";
    ASSERT_FALSE(card.isNull()) << "a card that would look the same is kept";
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->commentInput()->text(), "Nice list");
    EXPECT_TRUE(card->commentsShown());
    // A leftover or doubled card would also be found here and raise the number above six.
    EXPECT_EQ(screen->findChildren<ProfilePostCard*>().size(), 6) << "each post shown once";
    // Looked up again, because the new drawing may have replaced the scroll area and the earlier
    // pointers would then lead nowhere.
    scrolls = screen->findChildren<QScrollArea*>();
    ASSERT_FALSE(scrolls.isEmpty());
    EXPECT_EQ(scrolls.back()->verticalScrollBar()->value(), 200) << "the page stays where it was scrolled to";
}

TEST_F(PublicProfileViewScreenTest, AFailedFollowRollsBack) {
    open();
    // The profile disappears after the page has loaded, so the button still works and only the
    // server can refuse the follow.
    stand.social().profiles.erase("uB");
    clearSnackbars();
    awaitValue(screen->onFollowTap());
    EXPECT_FALSE(screen->following());
    EXPECT_EQ(screen->shownFollowerCount(), 0);
    EXPECT_TRUE(snackbarText().startsWith("Failed: ")) << snackbarText().toStdString();
}

TEST_F(PublicProfileViewScreenTest, SignedOutViewersAndOwnersSeeNoFollowButton) {
    // Cleared before open(), as the screen asks for the viewer while it loads and then sends no
    // credentials.
    viewer.reset();
    open();
    EXPECT_EQ(button("publicProfileFollow"), nullptr);
    EXPECT_TRUE(lastMetadataRequest()->header("authorization").empty());
    EXPECT_EQ(screen->findChild<QLabel*>("publicProfileEmptyTitle")->text(), "No posts yet");
    delete screen.data();
    // The viewer is now the owner of the shown profile, the second case in which no follow button
    // may appear.
    viewer = std::string("uB");
    open("uB");
    EXPECT_TRUE(screen->isOwnProfile());
    EXPECT_EQ(button("publicProfileFollow"), nullptr);

    button("publicProfileOpenBrowser")->click();
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.empty(); }));
    // The address is the share base, then "/p/" and the username; the user id "uB" does not appear
    // in it.
    EXPECT_EQ(opener->opened.front(), "https://tallyhorn.app/p/bravo");
}

TEST_F(PublicProfileViewScreenTest, AMissingProfileShowsItsErrorWithRetry) {
    open("nobody");
    ASSERT_TRUE(screen->error().has_value());
    EXPECT_NE(screen->findChild<QLabel*>("publicProfileErrorText"), nullptr);
    EXPECT_NE(button("publicProfileRetry"), nullptr);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/nobody/posts"), 0) << "no posts without a profile";
    shootSocial(screen, "public_profile_view_error_800");
}

TEST_F(PublicProfileViewScreenTest, AnotherUsersMarkupIsShownAsText) {
    // A QLabel left at its default text format would take these strings for rich text, with huge
    // letters, a link and an image from elsewhere.
    const std::string name = "<b style='font-size:80px'>ann</b> <a href='https://evil.example'>lee</a>";
    const std::string bio = "<h1>big</h1><img src='https://evil.example/x.png'>";
    stand.social().putProfile("uB", "bravo", name);
    // putProfile is given names only, so the bio is written into the stored record, after the call
    // that sets the new name.
    stand.social().profiles["uB"]["bio"] = bio;
    open("uB");
    // The name and the bio must both pass; the trace names the label in a failure message.
    for (const auto& [object, text] : {std::pair{"publicProfileName", name}, std::pair{"publicProfileBio", bio}}) {
        SCOPED_TRACE(object);
        const auto* label = screen->findChild<QLabel*>(object);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The tags have to stay in the text unchanged: the label neither strips nor escapes them.
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_FALSE(label->openExternalLinks());
    }
}

}  // namespace
}  // namespace tallyhorn::test
