#include "app/social/public_profile_api_service.h"

#include "app/account/auth_session_state.h"
#include "app/sync/sync_test_support.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::waitFor;
using Json = nlohmann::ordered_json;

// Runs the loop until the call ends and gives its failure (null when it succeeded).
template <class T>
std::exception_ptr failureOf(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // EXPECT rather than ASSERT, because an ASSERT can only stand in a function that returns void.
    // The loop above gives up after 20 seconds, so a call that never ends is reported here.
    EXPECT_TRUE(future.isReady());
    return future.error();
}

// Sorts a failure by type by rethrowing it: only a PublicProfileApiException comes back, copied
// out of the handler. Success and every other exception both give nullopt, so a test that has to
// tell those two apart uses failureOf instead.
template <class T>
std::optional<PublicProfileApiException> apiFailure(Future<T> future) {
    try {
        if (std::exception_ptr e = failureOf(std::move(future))) std::rethrow_exception(e);
    } catch (const PublicProfileApiException& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

class PublicProfileApiTest : public ::testing::Test {
protected:
    // uA is the user the fixture's token signs in as, and uB is the other party in the tests. uB
    // is stored without a third argument, and the following list further down expects nullopt in
    // the last field of its entry.
    void SetUp() override {
        stand.installEnvironment();
        social().putProfile("uA", "alpha", "Alpha");
        social().putProfile("uB", "bravo");
    }
    test::MirrorSocialRoutes& social() { return stand.social(); }
    // Needs at least one recorded request, since back() on an empty container is undefined.
    const test::StandInRequest& last() { return stand.server().requests().back(); }
    std::size_t sent() { return stand.server().requests().size(); }
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    test::MirrorStandIn stand;
    test::FixedToken token{"uA"};
    AuthSessionState session;
    // Takes the addresses of token and session, so both are declared above it: they exist before
    // the service and outlive it. Tests change them in place and the next call sees the change.
    PublicProfileApiService api{PublicProfileApiService::Dependencies{&token, &session}};
    std::vector<std::string> lines;
    // The callback appends to lines, so the sink is declared after it and is destroyed first. The
    // debug level lets the tests see messages of low severity too.
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::debug};
};

// Failure starts at 400: a 399 is still read as an answer. The message is built from "error", with
// ": " and "message" added when that is not empty, so a 500 with "Internal" and "db down" gives
// "Internal: db down". Without a usable "error" member the text falls back to the status, as in
// "HTTP 500", even when "message" is there.
TEST_F(PublicProfileApiTest, ErrorStatusesBecomeTheServersMessage) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::optional<std::string> message;  // none: the call succeeds
    };
    const Case cases[] = {
        {"399 is an answer", 399, R"({"available":true})", std::nullopt},
        {"400 fails", 400, R"({"available":true})", "HTTP 400"},
        {"error and message", 500, R"({"error":"Internal","message":"db down"})", "Internal: db down"},
        {"error and empty message", 500, R"({"error":"Internal","message":""})", "Internal"},
        {"message alone", 500, R"({"message":"db down"})", "HTTP 500"},
        {"not JSON", 500, "<html>oops</html>", "HTTP 500"},
        {"JSON but no object", 502, R"(["error"])", "HTTP 502"},
        {"a non-text error in its text form", 409, R"({"error":42,"message":null})", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stand.setFault("/api/profiles/check-username/", c.status, c.body);
        // The future is kept and handed to both failureOf and apiFailure, so one request is
        // examined twice rather than sent twice.
        auto call = api.checkUsername("someone");
        const std::exception_ptr failure = failureOf(call);
        if (!c.message) {
            EXPECT_FALSE(failure);
            continue;
        }
        const auto e = apiFailure(call);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), c.status);
        EXPECT_EQ(e->message(), *c.message);
        EXPECT_EQ(std::string(e->what()), "PublicProfileApiException(" + std::to_string(c.status) + "): " + *c.message);
    }
}

// The status is 200 here, so the failure comes from reading the body. It is a FormatError and not
// a PublicProfileApiException, which keeps a broken reply apart from a refusal by the server.
TEST_F(PublicProfileApiTest, RepliesOfTheWrongShapeFailWithTheReadersError) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "not json"}, {"an array", "[]"}, {"a mistyped member", R"({"available":"yes"})"}, {"no member", "{}"}};
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        stand.setFault("/api/profiles/check-username/", 200, body);
        const std::exception_ptr failure = failureOf(api.checkUsername("x"));
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), FormatError);
    }
}

TEST_F(PublicProfileApiTest, WritesWithoutASignInSendNothing) {
    // Generic in the future's type because the refused calls return different results. An ASSERT
    // in here leaves only the lambda; the test goes on with the next call.
    auto expectRefused = [&](const char* what, auto future) {
        SCOPED_TRACE(what);
        const auto e = apiFailure(std::move(future));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), 401);
        EXPECT_EQ(e->message(), "Not authenticated");
    };
    // Compared again after the seven refused calls: an equal count shows that the 401 was made by
    // the client and not sent by the server.
    const std::size_t before = sent();
    token.token.reset();
    PublishProfileRequest signedOut;
    signedOut.username = "alpha";
    expectRefused("publish signed out", api.publishProfile(signedOut));
    expectRefused("notifications signed out", api.getNotifications(1));
    token.token = "";
    expectRefused("empty token", api.followProfile("uB"));
    // A usable token is put back first, so the refusals that follow can only come from the expired
    // session.
    token.token = test::tokenFor("uA");
    session.markExpired("refresh refused");
    ASSERT_TRUE(session.expired());
    expectRefused("like while expired", api.likePost("uB", 1));
    expectRefused("caption while expired", api.updatePostCaption("uA", 1, "x"));
    expectRefused("reshare while expired", api.resharePost("uA", "l1", "s1"));
    expectRefused("mark read while expired", api.markAllNotificationsRead());
    EXPECT_EQ(sent(), before) << "no request left the client";

    // Reads that need no sign-in still work, without the token.
    social().addPost("uB", Json{{"listName", "Raid"}});
    const std::int64_t id = social().posts.back()["postId"].get<std::int64_t>();
    EXPECT_TRUE(waitFor(api.getComments("uB", id)).items.empty());
    EXPECT_TRUE(waitFor(api.getFollowers("uB")).items.empty());
    const PostFeedItem post = waitFor(api.getPost("uB", id));
    EXPECT_EQ(post.listName, "Raid");
    EXPECT_EQ(last().header("authorization"), "") << "expired: sent without the token";
    EXPECT_EQ(last().header("content-type"), "application/json");
}

// The second argument is the offset, while the page size stays 30. Values are percent-encoded, so
// the comma between two games becomes %2C and a space %20. A filter that is absent or empty leaves
// its parameter out altogether.
TEST_F(PublicProfileApiTest, FeedQueriesCarryOnlyTheValuesGiven) {
    waitFor(api.getFeedPosts("hot", 0));
    EXPECT_EQ(last().path, "/api/feed/posts");
    EXPECT_EQ(last().query, "sort=hot&limit=30&offset=0");
    waitFor(api.getFeedPosts("new", 30, std::string("wh40k,drumvale"), std::string(""), std::string("Gladius Task Force")));
    EXPECT_EQ(last().query, "sort=new&limit=30&offset=30&game=wh40k%2Cdrumvale&detachment=Gladius%20Task%20Force")
        << "the empty faction adds no parameter";

    waitFor(api.getFeedFactions());
    EXPECT_EQ(last().path, "/api/feed/factions");
    EXPECT_EQ(last().query, "");
    waitFor(api.getFeedFactions(std::string("")));
    EXPECT_EQ(last().query, "");
    waitFor(api.getFeedDetachments(std::string("drumvale")));
    EXPECT_EQ(last().path, "/api/feed/detachments");
    EXPECT_EQ(last().query, "game=drumvale");
    waitFor(api.searchUsers("iron wolf"));
    EXPECT_EQ(last().query, "q=iron%20wolf&limit=10&offset=0");
}

TEST_F(PublicProfileApiTest, SignedOutFeedStillLoadsWithoutPersonalFields) {
    social().addPost("uB", Json{{"listName", "Raid"}, {"catalogue", "Imperium - Space Marines"}, {"game", "wh40k"}});
    // The like goes straight into the server's set as a pair of user and post id, so no request of
    // the client's is involved in setting it up.
    social().likes.insert({"uA", social().posts.back()["postId"].get<std::int64_t>()});
    const PostFeedResponse signedIn = waitFor(api.getFeedPosts("new", 0));
    ASSERT_EQ(signedIn.items.size(), 1u);
    EXPECT_TRUE(signedIn.items[0].likedByMe);
    EXPECT_EQ(signedIn.items[0].totalLikes, 1);
    // rfind with position 0 can only match at the start, so this is a test for the prefix "Bearer
    // ".
    EXPECT_EQ(last().header("authorization").rfind("Bearer ", 0), 0u);

    token.token.reset();
    const PostFeedResponse signedOut = waitFor(api.getFeedPosts("new", 0));
    ASSERT_EQ(signedOut.items.size(), 1u);
    EXPECT_FALSE(signedOut.items[0].likedByMe);
    EXPECT_EQ(last().header("authorization"), "");
    EXPECT_EQ(last().header("content-type"), "application/json");
}

// Elements that are not text are converted, so 7 becomes "7" and true becomes "true". A reply
// without "factions" gives an empty list, but a "factions" that is not an array fails the call.
TEST_F(PublicProfileApiTest, FactionListsTakeEveryElementsTextForm) {
    stand.setFault("/api/feed/factions", 200, R"({"factions":["Orks",7,true]})");
    EXPECT_EQ(waitFor(api.getFeedFactions()), (std::vector<std::string>{"Orks", "7", "true"}));
    stand.setFault("/api/feed/factions", 200, R"({"other":1})");
    EXPECT_TRUE(waitFor(api.getFeedFactions()).empty());
    stand.setFault("/api/feed/factions", 200, R"({"factions":"Orks"})");
    EXPECT_TRUE(failureOf(api.getFeedFactions()));
}

// Unlike the faction list, this one drops what does not fit: the bare string and the object whose
// game is the number 3 are skipped, leaving only "wh40k". Only a 404 is turned into an empty list;
// a 500 still fails.
TEST_F(PublicProfileApiTest, FeedGamesSkipOddElementsAndA404MeansNoList) {
    stand.setFault("/api/feed/games", 200, R"({"games":[{"game":"wh40k"},"drumvale",{"game":3}]})");
    EXPECT_EQ(waitFor(api.getFeedGames()), (std::vector<std::string>{"wh40k"}));
    stand.setFault("/api/feed/games", 404, R"({"error":"Not found"})");
    EXPECT_TRUE(waitFor(api.getFeedGames()).empty());
    stand.setFault("/api/feed/games", 500, R"({"error":"Internal"})");
    EXPECT_EQ(apiFailure(api.getFeedGames())->statusCode(), 500);

    stand.clearFaults();
    social().addPost("uB", Json{{"game", "drumvale"}});
    social().addPost("uA", Json::object());
    EXPECT_EQ(waitFor(api.getFeedGames()), (std::vector<std::string>{"drumvale", "wh40k"}));
    EXPECT_EQ(last().header("authorization"), "") << "the game list is asked without the token";
}

// The id holds a space and a slash on purpose. An unescaped slash would split it into two path
// segments and address another route, so the checks compare rawPath, where %2F is still visible.
TEST_F(PublicProfileApiTest, IdsAndNamesStayInsideTheirPathSegment) {
    social().putProfile("u b/c", "slash");
    const ProfileMetadata m = waitFor(api.getMetadataByUserId("u b/c"));
    EXPECT_EQ(m.userId, "u b/c");
    EXPECT_EQ(last().rawPath, "/api/profiles/u%20b%2Fc/metadata");
    EXPECT_EQ(last().header("authorization"), "") << "metadata goes without the token by default";
    EXPECT_FALSE(m.followedByMe);
    // The second argument asks for the token to be sent, which followedByMe depends on, as the
    // follow test shows.
    waitFor(api.getMetadataByUserId("u b/c", true));
    EXPECT_EQ(last().header("authorization").rfind("Bearer ", 0), 0u);

    waitFor(api.checkUsername("a/b c"));
    EXPECT_EQ(last().rawPath, "/api/profiles/check-username/a%2Fb%20c");
    waitFor(api.getUserPosts("u b/c"));
    EXPECT_EQ(last().rawPath, "/api/profiles/u%20b%2Fc/posts");
    EXPECT_EQ(last().query, "limit=50&offset=0");

    const auto missing = apiFailure(api.getMetadataByUserId("nobody"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->statusCode(), 404);
    EXPECT_EQ(std::string(missing->what()), "PublicProfileApiException(404): Profile not found");
}

TEST_F(PublicProfileApiTest, PublishingMakesPostsAndOwnPostsFollowTheServer) {
    PublishProfileRequest request;
    request.username = "alpha";
    request.displayName = "Alpha Legion";
    request.lists = std::vector<Json>{Json{{"id", "l1"}, {"name", "Raid"}, {"points", 1995}, {"game", "wh40k"}, {"shareId", "s1"}},
                                      Json{{"id", "l2"}, {"name", "Patrol"}, {"points", 500}, {"game", "drumvale"}, {"shareId", "s2"}}};
    const PublishProfileResponse published = waitFor(api.publishProfile(request));
    EXPECT_EQ(published.totalLists, 2);
    EXPECT_EQ(last().body.toStdString(), request.toJson().dump());
    EXPECT_EQ(last().header("authorization"), "Bearer " + test::tokenFor("uA"));

    // Publishing alone does not fill the own posts; they stay unloaded until refreshOwnPosts has
    // run.
    EXPECT_FALSE(api.ownPostsLoaded.value());
    waitFor(api.refreshOwnPosts("uA"));
    ASSERT_EQ(api.ownPosts.value().size(), 2u);
    EXPECT_TRUE(api.ownPostsLoaded.value());
    EXPECT_TRUE(logged("PublicProfileApiService: refreshed 2 own posts for uA"));

    // A failed refresh keeps what was there and still counts as loaded.
    api.clearOwnPosts();
    EXPECT_TRUE(api.ownPosts.value().empty());
    EXPECT_FALSE(api.ownPostsLoaded.value());
    // Fills the list again so that the failing refresh below has two posts to keep.
    waitFor(api.refreshOwnPosts("uA"));
    stand.setFault("/api/profiles/uA/posts", 500, R"({"error":"Internal"})");
    // Drops the earlier messages, so the match below must come from the failed refresh.
    lines.clear();
    // The call itself succeeds although the server answers 500: the failure ends in the log and
    // does not reach the caller.
    waitFor(api.refreshOwnPosts("uA"));
    EXPECT_EQ(api.ownPosts.value().size(), 2u);
    EXPECT_TRUE(api.ownPostsLoaded.value());
    EXPECT_TRUE(logged("PublicProfileApiService: failed to refresh own posts \xE2\x80\x94 PublicProfileApiException(500): Internal"));
    stand.clearFaults();

    // Someone else holds the name.
    social().putProfile("uC", "charlie");
    PublishProfileRequest charlie;
    // Differs from the stored "charlie" only in case and is still refused, so names are compared
    // without regard to case.
    charlie.username = "Charlie";
    const auto taken = apiFailure(api.publishProfile(charlie));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->statusCode(), 409);
    EXPECT_EQ(taken->message(), "Conflict: Username already taken");
}

TEST_F(PublicProfileApiTest, LikesFollowsAndNotificationsRoundTrip) {
    const std::int64_t postId = social().addPost("uB", Json{{"listName", "Raid"}});
    waitFor(api.likePost("uB", postId));
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().body, QByteArray()) << "a like has no body";
    waitFor(api.followProfile("uB"));
    EXPECT_EQ(waitFor(api.getMetadataByUserId("uB", true)).followedByMe, true);
    EXPECT_EQ(waitFor(api.getFollowing("uA")).items, (std::vector<FollowUser>{{"uB", "bravo", std::nullopt}}));
    EXPECT_EQ(last().query, "limit=50&offset=0");

    // Notifications belong to the user who receives them, so the test signs in as uB to see what
    // uA did. The two unread ones are the like and the follow; the follow came later and is
    // therefore first.
    token.token = test::tokenFor("uB");
    NotificationsResponse notes = waitFor(api.getNotifications(50));
    EXPECT_EQ(last().query, "limit=50&offset=0");
    EXPECT_EQ(notes.unreadCount, 2);
    ASSERT_EQ(notes.items.size(), 2u);
    EXPECT_EQ(notes.items[0].type, ProfileNotificationType::follow) << "newest first";
    EXPECT_EQ(notes.items[1].type, ProfileNotificationType::like);
    EXPECT_EQ(notes.items[1].postId, postId);
    EXPECT_EQ(notes.items[1].actorUsername, "alpha");
    waitFor(api.markAllNotificationsRead());
    EXPECT_EQ(last().body, QByteArray("{}"));
    // The limit of 1 shortens the items, not what is asserted here: the unread count is 0 after
    // marking everything as read.
    EXPECT_EQ(waitFor(api.getNotifications(1)).unreadCount, 0);

    token.token = test::tokenFor("uA");
    waitFor(api.unlikePost("uB", postId));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(waitFor(api.getPost("uB", postId)).totalLikes, 0);
    waitFor(api.unfollowProfile("uB"));
    EXPECT_TRUE(waitFor(api.getFollowers("uB")).items.empty());
}

// Two users take turns: uB comments on uA's post, uA replies, and the reply carries the first
// comment's id as its parent. Each switch of token.token decides whose comment or edit the server
// sees.
TEST_F(PublicProfileApiTest, ThreadedCommentsCaptionsAndReshares) {
    const std::int64_t postId = social().addPost("uA", Json{{"listName", "Raid"}, {"localId", "list 1"}});
    token.token = test::tokenFor("uB");
    const ProfileComment top = waitFor(api.postComment("uA", PostCommentRequest{"Great list", "bravo", std::nullopt, postId}));
    EXPECT_FALSE(top.parentCommentId);
    token.token = test::tokenFor("uA");
    const ProfileComment reply = waitFor(api.postComment("uA", PostCommentRequest{"Thanks", "alpha", top.id, postId}));
    EXPECT_EQ(reply.parentCommentId, top.id);

    const CommentsListResponse thread = waitFor(api.getComments("uA", postId));
    EXPECT_EQ(last().query, "limit=50&offset=0&post_id=" + QString::number(postId));
    ASSERT_EQ(thread.items.size(), 2u);
    EXPECT_EQ(thread.items[0].commenterUsername, "bravo");
    EXPECT_EQ(thread.items[1].commentText, "Thanks");

    const PostFeedItem edited = waitFor(api.updatePostCaption("uA", postId, "Hold the line"));
    EXPECT_EQ(edited.caption, "Hold the line");
    EXPECT_EQ(last().method, "PATCH");
    EXPECT_EQ(last().body, QByteArray(R"({"caption":"Hold the line"})"));

    // The post is found by the list's local id, "list 1", not by its post id, and the space is
    // escaped in the path. The next check reads the server's own record to show that the share id
    // was replaced.
    waitFor(api.resharePost("uA", "list 1", "share-new"));
    EXPECT_EQ(last().rawPath, "/api/profiles/uA/posts/by-local-id/list%201/reshare");
    EXPECT_EQ(social().post(postId)->value("shareId", std::string()), "share-new");
    const auto missing = apiFailure(api.resharePost("uA", "gone", "s"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->statusCode(), 404);

    token.token = test::tokenFor("uB");
    // Signed in as uB here, so the server refuses with 403 an edit that uA was allowed to make
    // above.
    const auto notOwner = apiFailure(api.updatePostCaption("uA", postId, "mine now"));
    ASSERT_TRUE(notOwner);
    EXPECT_EQ(notOwner->statusCode(), 403);
    EXPECT_EQ(notOwner->message(), "Forbidden: Not your post");
    EXPECT_EQ(waitFor(api.getNotifications(50)).items.front().type, ProfileNotificationType::reply)
        << "the first commenter hears of the reply";
}

// A rename takes the new name and frees the old one at once. A name held by someone else gives
// 409, and uZ, who has no stored profile, gets 404.
TEST_F(PublicProfileApiTest, UsernameChangesNeedAProfileAndAFreeName) {
    waitFor(api.updateUsername("alpha_2"));
    EXPECT_EQ(last().body, QByteArray(R"({"username":"alpha_2"})"));
    EXPECT_FALSE(waitFor(api.checkUsername("alpha_2")).available);
    EXPECT_TRUE(waitFor(api.checkUsername("alpha")).available);
    EXPECT_EQ(apiFailure(api.updateUsername("bravo"))->statusCode(), 409);
    token.token = test::tokenFor("uZ");
    const auto none = apiFailure(api.updateUsername("zulu"));
    ASSERT_TRUE(none);
    EXPECT_NE(std::string(none->what()).find("404"), std::string::npos);
}

}  // namespace
}  // namespace tallyhorn
