#include "ui/social/profile_post_card.h"

#include "app/account/auth_session_state.h"
#include "app/social/public_profile_api_service.h"
#include "core/roster/army_list.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/widgets/match_record_badge.h"
#include "ui/base/route_arguments.h"
#include "ui/social/social_test_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;

// The card against the real profile client and the maker's stand-in; uA is signed in and looks
// at a post of uB.
class ProfilePostCardTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        stand.social().putProfile("uB", "bravo", "Bravo Company");
        // The client is given the addresses of token and session, so it must not be used after the
        // fixture is gone.
        client = &ServiceRegistry::shared().put(
            std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
        // The spaces around the caption and the "Imperium - " prefix are there for the label
        // checks: the card shows "Weekend list" and "Space Marines".
        postId = stand.social().addPost("uB", Json{{"listName", "Gladius Strike"}, {"catalogue", "Imperium - Space Marines"},
                                                   {"detachment", "Gladius Task Force"}, {"points", 1995}, {"shareId", "share-1"},
                                                   {"gameSystem", "Warhammer 40,000 10th Edition"}, {"caption", "  Weekend list  "}});
    }
    void TearDown() override {
        // The card goes first, and the event loop then runs once so that queued work is handled
        // while the shell still exists.
        delete card.data();
        test::clearSnackbars();
        processEvents();
        ShellFixture::TearDown();
    }
    // Reads the post back through the client, so the card starts from what the server returns and
    // not from the seeded JSON.
    PostFeedItem fetched() { return test::awaitValue(client->getPost("uB", postId)); }
    // The hooks capture the fixture and read its fields when called, so a test can change
    // installed or sharedList while a card is already open.
    PostCardHooks hooks() {
        PostCardHooks h;
        // The blanks around the name are deliberate: the card uses this record when the profile
        // cannot be read, and has to trim it.
        h.currentUser = [] { return Future<std::optional<Json>>::ready(Json{{"localId", "uA"}, {"username", " alpha "}}); };
        h.installedSystems = [this] { return Future<QStringList>::ready(installed); };
        // The id is noted before answering, so sharedAsked also counts requests after which
        // nothing is opened.
        h.loadSharedList = [this](std::string id) {
            sharedAsked.push_back(id);
            return Future<std::shared_ptr<ArmyList>>::ready(sharedList);
        };
        h.makeWorkingList = [this](std::shared_ptr<ArmyList> list) { working = list; };
        h.showDetachmentsOn11eTiles = [] { return false; };
        return h;
    }
    // A currentUserId in the options wins; otherwise "uA" is filled in unless signedIn is false.
    // Without a given post the stored one is fetched, which leaves a request in the server's log,
    // so a test that counts requests under a broad path clears the log after this call.
    void open(PostCardOptions options = {}, std::optional<PostFeedItem> post = std::nullopt) {
        if (!options.currentUserId && signedIn) options.currentUserId = "uA";
        // The card has no parent, so the fixture owns it. A test that opens a second card must
        // delete the first one itself, or the pointer to it is lost.
        card = new ProfilePostCard(post ? *post : fetched(), std::move(options), hooks());
        card->resize(640, 400);
        card->show();
        processEvents();
    }
    QString likeText() { return card->findChild<QToolButton*>("postLike")->text(); }
    QString commentsText() { return card->findChild<QToolButton*>("postCommentsToggle")->text(); }
    // Both flags are checked because a posted comment can be followed by a reload of the open
    // list. Start the work before calling this, since an idle card passes at once. Returns false
    // on a timeout.
    bool waitIdle() {
        return test::waitUntil([&] { return !card->loadingComments() && !card->submittingComment(); });
    }
    Json addComment(const std::string& author, const std::string& name, const std::string& text, std::optional<std::int64_t> parent = {}) {
        Json c{{"id", static_cast<std::int64_t>(stand.social().comments.size() + 50)},
               {"parentCommentId", parent ? Json(*parent) : Json()},
               {"profileId", "uB"},
               {"userId", author},
               {"commenterUsername", name},
               {"commentText", text},
               {"createdAt", "2026-01-01T00:00:00Z"},
               {"postId", postId}};
        stand.social().comments.push_back(c);
        return c;
    }

    test::MirrorStandIn stand;
    test::StandInUserToken token{"uA"};
    AuthSessionState session;
    PublicProfileApiService* client = nullptr;
    std::int64_t postId = 0;
    // Read by open(), so it has to be set before the card is made.
    bool signedIn = true;
    QStringList installed;
    std::shared_ptr<ArmyList> sharedList;
    std::shared_ptr<ArmyList> working;
    std::vector<std::string> sharedAsked;
    QPointer<ProfilePostCard> card;
};

TEST_F(ProfilePostCardTest, LikesChangeAtOnceAndARefusalRollsBack) {
    open();
    EXPECT_EQ(likeText(), "0 likes");
    // The future is let go and the event loop does not run before the checks below, so they see
    // the card's own change and not the server's.
    card->likeTapped().detach();
    EXPECT_TRUE(card->liked()) << "before the server answers";
    EXPECT_EQ(likeText(), "1 likes");
    card->likeTapped().detach();  // ignored while the first request runs
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().likes.count({"uA", postId}) == 1; }));
    // Gives a wrongly sent second request time to arrive before the count. It also lets the card
    // take the answer, because the next tap would be ignored while a request is running.
    processEvents(50);
    EXPECT_EQ(stand.server().countRequests(QString("/api/profiles/uB/posts/%1/like").arg(postId)), 1);

    card->likeTapped().detach();
    EXPECT_FALSE(card->liked());
    EXPECT_EQ(card->shownLikeCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().likes.empty(); }));

    stand.setFault(QString("/api/profiles/uB/posts/%1/like").arg(postId), 500, R"({"error":"Server","message":"down"})");
    processEvents(50);
    // This future is kept, so the test can read the early count of 1 and then wait until the
    // refusal has been handled.
    const Future<void> failing = card->likeTapped();
    EXPECT_EQ(card->shownLikeCount(), 1);
    test::waitFor(failing);
    EXPECT_FALSE(card->liked());
    EXPECT_EQ(card->shownLikeCount(), 0);
    EXPECT_EQ(likeText(), "0 likes");
    EXPECT_EQ(test::snackbarTitle(), "Like");
    // The message joins the two fields of the server's answer, "Server" from error and "down" from
    // message.
    EXPECT_EQ(test::snackbarText(), "Failed to like: Server: down");
}

TEST_F(ProfilePostCardTest, UnlikingAtZeroStaysAtZero) {
    PostFeedItem post = fetched();
    // Liked with a total of 0 is set by hand, since the seeded post is not liked. Taking one away
    // would give -1, so the card has to stop at 0.
    post.likedByMe = true;
    post.totalLikes = 0;
    open({}, post);
    card->likeTapped().detach();
    EXPECT_FALSE(card->liked());
    EXPECT_EQ(card->shownLikeCount(), 0);
    // Gives the detached request time to end while the card still exists.
    processEvents(100);
}

TEST_F(ProfilePostCardTest, SignedOutUsersAreAskedToSignInAndNothingIsSent) {
    signedIn = false;
    open();
    // open() has just fetched the post under the same path, so the log is emptied to let the zero
    // count at the end cover only the two attempts.
    stand.server().clearRequests();
    card->likeTapped().detach();
    EXPECT_EQ(test::snackbarText(), "Sign in to like");
    EXPECT_FALSE(card->liked());
    test::clearSnackbars();
    card->commentInput()->setText("hello");
    card->submitComment("hello").detach();
    EXPECT_EQ(test::snackbarTitle(), "Comment");
    EXPECT_EQ(test::snackbarText(), "Sign in to comment");
    EXPECT_EQ(card->commentInput()->text(), "hello") << "the input is kept";
    // A request would need the event loop to reach the server; without this wait a count of zero
    // would prove nothing.
    processEvents(50);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/uB"), 0);
}

TEST_F(ProfilePostCardTest, ThreadedCommentsLoadAndARepliesPrefixIsDropped) {
    const Json first = addComment("uC", "charlie", "Nice list");
    addComment("uB", "bravo", "Thanks", first["id"].get<std::int64_t>());
    open();
    card->toggleComments();
    // The flag is up before toggleComments returns, which is what lets waitIdle be called right
    // after it.
    EXPECT_TRUE(card->loadingComments());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(card->comments());
    ASSERT_EQ(card->comments()->size(), 2u);
    processEvents();
    const auto entries = card->findChildren<QWidget*>("postComment");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0]->property("isReply").toBool());
    EXPECT_TRUE(entries[1]->property("isReply").toBool());
    EXPECT_GT(entries[1]->findChild<QPushButton*>("commentAvatar")->x(), entries[0]->findChild<QPushButton*>("commentAvatar")->x())
        << "a reply is indented";
    EXPECT_EQ(commentsText(), "2 comments");

    card->setReplyingTo(card->comments()->front());
    EXPECT_EQ(card->commentInput()->text(), "@charlie ");
    EXPECT_EQ(card->commentInput()->placeholderText(), "Write a reply...");
    EXPECT_EQ(card->findChild<QLabel*>("postReplyingTo")->text(), "Replying to @charlie");
    // The mention is matched without regard to case and goes together with the blanks around it,
    // so "  @CHARLIE    agreed" is stored as "agreed".
    card->submitComment("  @CHARLIE    agreed").detach();
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().comments.size() == 3; }));
    ASSERT_TRUE(waitIdle());
    const Json& posted = stand.social().comments.back();
    EXPECT_EQ(posted["commentText"], "agreed");
    EXPECT_EQ(posted["parentCommentId"], first["id"]);
    EXPECT_EQ(posted["commenterUsername"], "alpha") << "the profile's username";
    EXPECT_EQ(test::snackbarText(), "Reply posted");
    ASSERT_TRUE(test::waitUntil([&] { return card->comments() && card->comments()->size() == 3; })) << "the open list reloads";
    EXPECT_EQ(card->shownCommentCount(), 3);
    EXPECT_FALSE(card->replyingTo());
    EXPECT_TRUE(card->commentInput()->text().isEmpty());

    // Without a reply target the text is posted unchanged, at the top level.
    card->submitComment("@charlie again").detach();
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().comments.size() == 4; }));
    EXPECT_EQ(stand.social().comments.back()["commentText"], "@charlie again");
    EXPECT_TRUE(stand.social().comments.back()["parentCommentId"].is_null());
    ASSERT_TRUE(waitIdle());

    card->setReplyingTo(card->comments()->front());
    card->toggleComments();
    EXPECT_FALSE(card->replyingTo()) << "closing the list drops the reply target";
    // Closing the list keeps the loaded comments, so front() still has an entry. The target is set
    // again because closing has just dropped it.
    card->setReplyingTo(card->comments()->front());
    stand.server().clearRequests();
    // With a reply target the mention is cut off and nothing is left, so the test for empty text
    // has to come after the cut. Without a target the same text would count as content.
    card->submitComment("@charlie ").detach();
    processEvents(50);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/uB/comments"), 0) << "an empty comment is not sent";
}

TEST_F(ProfilePostCardTest, ACommentWithTheListClosedRaisesTheShownCount) {
    PostFeedItem post = fetched();
    // The card is told 3 while the server holds no comments. The 4 below can therefore come only
    // from adding one to the shown number; a reload would have given 1.
    post.commentCount = 3;
    open({}, post);
    EXPECT_EQ(commentsText(), "3 comments");
    card->submitComment("first!").detach();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(commentsText(), "4 comments");
    EXPECT_EQ(test::snackbarText(), "Comment posted");
    EXPECT_FALSE(card->comments()) << "a closed list is not loaded";
}

TEST_F(ProfilePostCardTest, CommenterNameFallsBackWhenTheProfileCannotBeRead) {
    // Only the profile read fails. Posting still works, so the name has to come from the
    // currentUser hook.
    stand.setFault("/api/profiles/uA/metadata", 500);
    open();
    card->submitComment("hello").detach();
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().comments.size() == 1; }));
    EXPECT_EQ(stand.social().comments.back()["commenterUsername"], "alpha") << "the signed-in record's name, trimmed";
    ASSERT_TRUE(waitIdle());
}

TEST_F(ProfilePostCardTest, FailedCommentLoadsAndPostsTellTheUser) {
    // Set before open, because initiallyShowComments starts the load together with the card.
    stand.setFault("/api/profiles/uB/comments", 503, R"({"error":"Unavailable"})");
    open(PostCardOptions{.initiallyShowComments = true});
    EXPECT_TRUE(card->commentsShown());
    ASSERT_TRUE(waitIdle());
    // A failed load leaves the comments unset and not an empty list, while the card shows the text
    // for a post without comments.
    EXPECT_FALSE(card->comments());
    ASSERT_NE(card->findChild<QLabel*>("postNoComments"), nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("postNoComments")->text(), "No comments yet. Be the first to comment.");
    EXPECT_EQ(test::snackbarText(), "Could not load comments: Unavailable");

    stand.clearFaults();
    // The first call closes the list and the second opens it, which starts a new load.
    card->toggleComments();
    card->toggleComments();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(card->comments()) << "opening again tries again";

    stand.setFault("/api/profiles/uB/comments", 500, R"({"error":"Boom"})");
    ProfileComment target;
    // The target is made by hand; no stored comment has the id 9, and the card takes it all the
    // same.
    target.id = 9;
    target.userId = "uC";
    target.commenterUsername = "charlie";
    card->setReplyingTo(target);
    test::clearSnackbars();
    card->submitComment("@charlie hi").detach();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(test::snackbarText(), "Failed to post comment: Boom");
    // Here the text and the target are gone although the post was refused. The signed-out case
    // keeps its text, as it stops before sending anything.
    EXPECT_TRUE(card->commentInput()->text().isEmpty());
    EXPECT_FALSE(card->replyingTo());
}

TEST_F(ProfilePostCardTest, ListBoxShowsBadgesAndTheMenuOnlyItsEntries) {
    // The last number of the record is shown as wins and the middle one as losses, so {0, 1, 2}
    // reads "2W 1L" and the leading zero is left out. Only onEdit is given, so the menu has a
    // single entry.
    open(PostCardOptions{.onEdit = [] {}, .matchRecord = PostMatchRecord{0, 1, 2}});
    EXPECT_EQ(card->findChild<QLabel*>("postCaption")->text(), "Weekend list");
    // "10e" is the short form of "Warhammer 40,000 10th Edition" from the seeded post.
    EXPECT_EQ(card->findChild<QLabel*>("postGameBadge")->text(), "10e");
    EXPECT_EQ(card->findChild<QLabel*>("postPointsBadge")->text(), "1995 pts");
    EXPECT_EQ(card->findChild<QLabel*>("postSummary")->text(), "Space Marines - Gladius Task Force");
    auto* badge = card->findChild<MatchRecordBadge*>("postMatchBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "2W 1L");
    // The initials come from the display name "Bravo Company"; the username "bravo" has no second
    // word.
    EXPECT_EQ(card->findChild<QPushButton*>("postAuthorAvatar")->text(), "BC");
    auto* menu = card->findChild<QToolButton*>("postMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->menu()->actions().size(), 1);
    EXPECT_EQ(menu->menu()->actions()[0]->text(), "Edit post");
    delete card.data();

    // With neither onEdit nor onRemove given, the card makes no menu button at all, not an empty
    // menu.
    open(PostCardOptions{.matchRecord = PostMatchRecord{0, 0, 0}});
    EXPECT_EQ(card->findChild<MatchRecordBadge*>("postMatchBadge"), nullptr) << "an empty record shows no badge";
    EXPECT_EQ(card->findChild<QToolButton*>("postMenu"), nullptr);
}

TEST_F(ProfilePostCardTest, ARefreshedPostKeepsTheUsersLikeAndFollowsTheCaption) {
    open();
    card->likeTapped().detach();
    ASSERT_TRUE(test::waitUntil([&] { return stand.social().likes.size() == 1; }));
    // Lets the card take the server's answer, so that no like request is still running when the
    // new post is set.
    processEvents(50);
    PostFeedItem newer = card->post();
    newer.caption = "Updated caption";
    // The new post says 7 likes and not liked by this user. Taking over either value would undo
    // the user's tap on the screen, so only the caption may follow.
    newer.totalLikes = 7;
    newer.likedByMe = false;
    card->setPost(newer);
    processEvents();
    EXPECT_TRUE(card->liked());
    EXPECT_EQ(card->shownLikeCount(), 1) << "the user's own count stays";
    EXPECT_EQ(card->findChild<QLabel*>("postCaption")->text(), "Updated caption");
}

TEST_F(ProfilePostCardTest, TheListOpensOnlyWhenItsGameSystemIsInstalled) {
    std::vector<std::pair<QString, QVariant>> opened;
    // An empty widget takes the place of the roster screen, and the handler notes how it was
    // called. It writes to a local vector, so the route must not be followed after this test has
    // ended.
    RouteTables::setScreen(QStringLiteral("/view-roster"), [&opened](const QString& route, const QVariant& args) -> QWidget* {
        opened.emplace_back(route, args);
        return new QWidget();
    });
    PostFeedItem unshared = fetched();
    unshared.shareId.clear();
    open({}, unshared);
    card->listTapped().detach();
    processEvents();
    EXPECT_TRUE(sharedAsked.empty()) << "a post without a share opens nothing";
    delete card.data();

    sharedList = std::make_shared<ArmyList>("l1", "Gladius", "wh40k-10e");
    // The list names its system without a suffix, and the card looks for that name with "_main"
    // added among the installed ones.
    sharedList->gameSystemName = "wh40k-10e";
    open();
    card->listTapped().detach();
    processEvents();
    // The share is loaded even though nothing opens, because the name of the needed system is in
    // the list itself.
    EXPECT_EQ(sharedAsked, (std::vector<std::string>{"share-1"}));
    EXPECT_EQ(test::snackbarTitle(), "Game System");
    EXPECT_EQ(test::snackbarText(), "Download the wh40k-10e_main game system first (Build tab).");
    EXPECT_TRUE(opened.empty());

    installed = {"wh40k-10e_main"};
    card->listTapped().detach();
    processEvents(50);
    // Compares the pointers, not the contents: the working list must be the very object that was
    // loaded. The route arguments below are checked in the same way.
    EXPECT_EQ(working, sharedList);
    ASSERT_EQ(opened.size(), 1u);
    const QVariantMap args = opened.front().second.toMap();
    EXPECT_TRUE(args.value("isProfileView").toBool());
    EXPECT_EQ(args.value("shareId").toString(), "share-1");
    EXPECT_EQ(armyListFromArguments(args), sharedList);

    bool tapped = false;
    delete card.data();
    open(PostCardOptions{.onListTap = [&tapped] { tapped = true; }});
    card->listTapped().detach();
    EXPECT_TRUE(tapped);
    // The count stays at 2, from the two taps on the card before; this third tap asks for nothing.
    EXPECT_EQ(sharedAsked.size(), 2u) << "the given callback replaces the opening";
}

TEST_F(ProfilePostCardTest, Screenshots) {
    addComment("uC", "charlie", "Nice list, how does it play into the new missions?");
    // 50 is the id addComment gave the first comment, so this one is drawn as its reply.
    addComment("uB", "bravo", "Very well so far", 50);
    for (int width : {1280, 800}) {
        resizeWindow(width, 760);
        open(PostCardOptions{.onEdit = [] {}, .onRemove = [] {}, .matchRecord = PostMatchRecord{1, 2, 5}, .initiallyShowComments = true});
        // The card is 760 wide in both rounds: 1280 - 40 is above the limit and 800 - 40 just
        // meets it.
        card->resize(std::min(width - 40, 760), 600);
        ASSERT_TRUE(waitIdle());
        // A reply target makes the reply line part of the picture.
        card->setReplyingTo(card->comments()->front());
        card->adjustSize();
        test::saveScreenshot(card, QStringLiteral("post_card_%1").arg(width));
        delete card.data();
    }
}

}  // namespace
}  // namespace tallyhorn
