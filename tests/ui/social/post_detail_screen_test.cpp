#include "ui/social/post_detail_screen.h"

#include "app/account/auth_session_state.h"
#include "app/social/public_profile_api_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/social/social_test_support.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;

// The post page against the real profile client and the maker's stand-in; uA looks at a post of uB.
class PostDetailScreenTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        stand.social().putProfile("uB", "bravo", "Bravo");
        // The registry shares ownership of the client and the fixture keeps a plain pointer. The
        // client itself holds the addresses of `token` and `session`, so it must not be used once
        // the fixture is gone.
        client = &ServiceRegistry::shared().put(
            std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
        postId = stand.social().addPost("uB", Json{{"listName", "Iron Fist"}, {"caption", "First caption"}, {"points", 2000},
                                                   {"catalogue", "Imperium - Imperial Knights"}, {"gameSystem", "Warhammer 40,000 10th Edition"}});
    }
    void TearDown() override {
        // The page goes first because its user callback captures the fixture. A test may already
        // have deleted it; the QPointer is then null and the delete does nothing.
        delete screen.data();
        processEvents();
        ShellFixture::TearDown();
    }
    // `settle` false: no events are handled yet, so a fetch the page started cannot have ended
    // (the stand-in answers within the first events on a fast machine).
    void open(std::optional<PostFeedItem> post, std::optional<std::int64_t> id, std::optional<std::string> userId, int width = 1280,
              bool settle = true) {
        // The callback reads `user` when it is called, so a test can replace the user up to the
        // moment it opens the page.
        screen = new PostDetailScreen(std::move(post), id, std::move(userId),
                                      [this] { return Future<std::optional<Json>>::ready(user); });
        screen->resize(width, 760);
        screen->show();
        if (settle) processEvents();
    }
    // Gives an empty string when the label does not exist, so a page without an error fails a text
    // comparison instead of crashing.
    QString errorText() {
        auto* label = screen->findChild<QLabel*>("postDetailError");
        return label ? label->text() : QString();
    }

    test::MirrorStandIn stand;
    test::StandInUserToken token{"uA"};
    AuthSessionState session;
    PublicProfileApiService* client = nullptr;
    std::int64_t postId = 0;
    std::optional<Json> user = Json{{"localId", "uA"}, {"isAnonymous", false}};
    QPointer<PostDetailScreen> screen;
};

// A post id without its owner's id is not enough to fetch: the page ends at once with a message,
// neither loading nor polling.
TEST_F(PostDetailScreenTest, WithoutBothIdsThereIsNothingToShow) {
    open(std::nullopt, postId, std::nullopt);
    EXPECT_FALSE(screen->loading());
    EXPECT_EQ(errorText(), "No post data provided");
    EXPECT_FALSE(screen->polling());
    EXPECT_EQ(stand.server().countRequests("/api/profiles/uB/posts"), 0);
}

TEST_F(PostDetailScreenTest, IdsFetchThePostWhichThenRefreshesInPlace) {
    // Events are held back here so that the loading state can still be seen on the next line.
    open(std::nullopt, postId, std::string("uB"), 1280, false);
    EXPECT_TRUE(screen->loading()) << "the spinner until the fetch ends";
    ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(screen->shownPost());
    EXPECT_EQ(screen->currentUserId(), std::optional<std::string>("uA"));
    ProfilePostCard* card = screen->card();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->commentsShown()) << "the page opens the comments";
    EXPECT_TRUE(screen->polling());
    EXPECT_EQ(screen->findChild<QTimer*>("postDetailPoll")->interval(), 10000);
    // Comments load separately from the post, so the end of `loading()` says nothing about them.
    ASSERT_TRUE(test::waitUntil([&] { return !card->loadingComments(); }));

    // The like is not awaited. The test waits for the server to record it, then runs events a
    // little longer so the card can handle the reply before the refresh.
    card->likeTapped().detach();
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().likes.size() == 1; }));
    processEvents(50);
    (*stand.social().post(postId))["caption"] = "Second caption";
    // Calling the poll directly spares the test the timer's ten-second interval.
    test::waitFor(screen->pollPost());
    processEvents();
    EXPECT_EQ(screen->card(), card) << "the same card takes the refreshed post";
    EXPECT_EQ(card->findChild<QLabel*>("postCaption")->text(), "Second caption");
    // The refresh replaces the caption but must not lose the like made just before it.
    EXPECT_TRUE(card->liked());

    // From here the server answers this post's path with a 500, so the next poll fails while the
    // page already has something to show.
    stand.setFault(QString("/api/profiles/uB/posts/%1").arg(postId), 500);
    test::waitFor(screen->pollPost());
    EXPECT_EQ(screen->shownPost()->caption, std::optional<std::string>("Second caption")) << "a failed refresh keeps the post";
    EXPECT_TRUE(screen->polling());

    delete screen.data();
    // Cleared after the page is deleted, so the count below covers only what happens once it is
    // gone.
    stand.server().clearRequests();
    processEvents(50);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/uB/posts"), 0) << "leaving the page stops the requests";
}

// Both ids are given, so unlike the case with a missing id the page does try to load. The failure
// has its own text, and no poll starts for a post that never arrived.
TEST_F(PostDetailScreenTest, AFailedFetchSaysSoAndDoesNotPoll) {
    open(std::nullopt, 999, std::string("uB"));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(errorText(), "Could not load post");
    EXPECT_FALSE(screen->polling());
}

TEST_F(PostDetailScreenTest, AGivenPostShowsAtOnceAndAnAnonymousReaderIsSignedOut) {
    // The post is fetched with the real client, so the page gets an item as the app would. That
    // fetch is then cleared from the count, which is meant to measure the page alone.
    const PostFeedItem post = test::awaitValue(client->getPost("uB", postId));
    stand.server().clearRequests();
    // This user has a `localId`, yet `isAnonymous` makes the page report no current user, and a
    // like only brings up the sign-in message.
    user = Json{{"localId", "anon"}, {"isAnonymous", true}};
    open(post, std::nullopt, std::nullopt);
    EXPECT_FALSE(screen->loading());
    EXPECT_EQ(screen->currentUserId(), std::nullopt);
    EXPECT_EQ(stand.server().countRequests(QString("/api/profiles/uB/posts/%1").arg(postId)), 0);
    EXPECT_TRUE(screen->polling());
    screen->card()->likeTapped().detach();
    EXPECT_EQ(test::snackbarText(), "Sign in to like");
}

TEST_F(PostDetailScreenTest, RouteArgumentsAreRead) {
    // `std::int64_t` can be plain `long`, which is ambiguous for QVariant, so the cast picks the
    // 64-bit type it accepts.
    const QVariantMap args{{"postId", static_cast<qlonglong>(postId)}, {"userId", "uB"}};
    screen = PostDetailScreen::fromArguments(args);
    screen->show();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(screen->shownPost());
    EXPECT_EQ(screen->shownPost()->listName, "Iron Fist");
    // The QPointer does not own the page, so the first one has to be deleted before the pointer is
    // reused.
    delete screen.data();

    PostFeedItem given;
    given.postId = 5;
    given.userId = "uB";
    given.listName = "Given";
    // A whole post travels inside the QVariant under "post". The name "Given" is not on the
    // server, so it can only have come from this argument.
    screen = PostDetailScreen::fromArguments(QVariantMap{{"post", QVariant::fromValue(given)}});
    screen->show();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->shownPost()->listName, "Given");
}

TEST_F(PostDetailScreenTest, Screenshots) {
    for (int width : {1280, 800}) {
        open(std::nullopt, postId, std::string("uB"), width);
        // Waits for the comments too, so the picture shows a finished page; `card()` is tested
        // before it is used because it may still be null.
        ASSERT_TRUE(test::waitUntil([&] { return !screen->loading() && screen->card() && !screen->card()->loadingComments(); }));
        test::saveScreenshot(screen, QStringLiteral("post_detail_%1").arg(width));
        delete screen.data();
    }
}

}  // namespace
}  // namespace tallyhorn
