/*
 * Checks how replies about notifications, comments, follows, likes and feed games are read, and
 * how a new comment is written. The helpers note() and comment() give a valid object whose members
 * a test can override. How strict the reading is differs by member: a required id must be present
 * and readable, an optional id that cannot be read becomes none, and wrong types elsewhere usually
 * throw FormatError. In the paged replies tested with a bad item, that item fails the whole reply.
 */
#include "core/social/social_records.h"

#include "core/util/format_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Members in extra replace the ones given here, so a test can swap the id or type as well as add
// new members.
Json note(Json extra = Json::object()) {
    Json n{{"id", 1}, {"type", "like"}};
    n.update(extra);
    return n;
}

// Holds the five members a comment must have. One of the tests below removes them in turn.
Json comment(Json extra = Json::object()) {
    Json c{{"id", 5}, {"profileId", "u1"}, {"userId", "u2"}, {"commenterUsername", "guard"}, {"commentText", "Nice list"}};
    c.update(extra);
    return c;
}

TEST(NotificationReading, CountAndItemsAreIndependent) {
    // A reply may bring the unread count without any items, or the reverse, and the absent half
    // takes its default.
    const NotificationsResponse onlyCount = NotificationsResponse::fromJson(Json{{"unreadCount", 3}});
    EXPECT_TRUE(onlyCount.items.empty());
    EXPECT_EQ(onlyCount.unreadCount, 3);
    const NotificationsResponse onlyItems = NotificationsResponse::fromJson(Json{{"items", Json::array()}});
    EXPECT_EQ(onlyItems.unreadCount, 0);
    EXPECT_EQ(NotificationsResponse::fromJson(Json{{"unreadCount", 2.8}, {"items", nullptr}}).unreadCount, 2);
    // The empty object fails because a notification needs an id. The paging limit is also
    // type-checked here, unlike in the comments list.
    for (const Json& b : {Json{{"unreadCount", "3"}}, Json{{"items", Json::array({1})}}, Json{{"limit", "x"}}, Json{{"items", Json::array({Json::object()})}}})
        EXPECT_THROW(NotificationsResponse::fromJson(b), FormatError) << b.dump();
}

TEST(NotificationReading, TypesMatchExactly) {
    // Words are compared with their case, so "Like" is unknown. An unfamiliar, empty or null type
    // does not throw, so one new kind of notification does not cost the user the rest of the list.
    const std::pair<Json, ProfileNotificationType> cases[] = {
        {"like", ProfileNotificationType::like},       {"follow", ProfileNotificationType::follow},
        {"comment", ProfileNotificationType::comment}, {"reply", ProfileNotificationType::reply},
        {"mention", ProfileNotificationType::mention}, {"Like", ProfileNotificationType::unknown},
        {"FOLLOW", ProfileNotificationType::unknown},  {"", ProfileNotificationType::unknown},
        {nullptr, ProfileNotificationType::unknown},
    };
    for (const auto& [wire, type] : cases) EXPECT_EQ(ProfileNotification::fromJson(note(Json{{"type", wire}})).type, type) << wire.dump();
    EXPECT_EQ(ProfileNotification::fromJson(Json{{"id", 1}}).type, ProfileNotificationType::unknown) << "no type";
    // Tolerance ends at the type of the value: a number is not an unfamiliar word but a malformed
    // reply.
    EXPECT_THROW(ProfileNotification::fromJson(note(Json{{"type", 1}})), FormatError);
    EXPECT_EQ(toString(ProfileNotificationType::mention), "ProfileNotificationType.mention");
    EXPECT_EQ(toString(ProfileNotificationType::unknown), "ProfileNotificationType.unknown");
}

TEST(NotificationReading, IdsAreLenientAndPostIdsForgiving) {
    struct Case {
        Json postId;
        std::optional<std::int64_t> expected;
    };
    // The text must be a number as a whole: "17" is read, "17a" is not cut to 17 but gives none.
    // Fractions lose their decimals, so 42.9 is 42, and a boolean does not count as 1.
    const Case cases[] = {{42, 42}, {42.9, 42}, {"17", 17}, {"-3", -3}, {"17a", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt},
                          {true, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ProfileNotification::fromJson(note(Json{{"postId", c.postId}})).postId, c.expected) << c.postId.dump();

    // The notification's own id accepts text in the same way, but it is required, so "nine" throws
    // where a bad postId would merely become none.
    EXPECT_EQ(ProfileNotification::fromJson(note(Json{{"id", "9"}})).id, 9) << "a text id is parsed";
    EXPECT_THROW(ProfileNotification::fromJson(Json{{"type", "like"}}), FormatError) << "no id fails";
    EXPECT_THROW(ProfileNotification::fromJson(note(Json{{"id", "nine"}})), FormatError);
    EXPECT_THROW(NotificationsResponse::fromJson(Json{{"items", Json::array({note(), Json{{"type", "like"}}})}}), FormatError)
        << "one notification without id fails the whole reply";
}

TEST(NotificationReading, OptionalTextsAndTheirTypes) {
    const ProfileNotification n = ProfileNotification::fromJson(note(Json{{"createdAt", 1700000000}, {"isRead", true}, {"actorUsername", "wolf"}}));
    EXPECT_EQ(n.createdAt, "1700000000");
    EXPECT_TRUE(n.isRead);
    EXPECT_EQ(n.actorUsername, "wolf");
    // Missing ids read as empty text, whereas a missing comment text stays none.
    EXPECT_EQ(n.actorId, "");
    EXPECT_EQ(n.profileId, "");
    EXPECT_FALSE(n.commentText);
    // A number is refused for these texts, although createdAt above accepts one and keeps its
    // decimal form.
    for (const char* key : {"recipientId", "actorId", "commentText", "profileId"})
        EXPECT_THROW(ProfileNotification::fromJson(note(Json{{key, 5}})), FormatError) << key;
    EXPECT_THROW(ProfileNotification::fromJson(note(Json{{"isRead", 0}})), FormatError);
}

TEST(CommentReading, ParentsRequiredTextsAndLenientPaging) {
    const ProfileComment top = ProfileComment::fromJson(comment(Json{{"parentCommentId", nullptr}}));
    EXPECT_FALSE(top.parentCommentId) << "null parent: a top-level comment";
    EXPECT_EQ(ProfileComment::fromJson(comment(Json{{"parentCommentId", "4"}})).parentCommentId, 4);
    // An unreadable parent id is treated like a missing one, so the comment reads as top-level
    // instead of failing.
    EXPECT_EQ(ProfileComment::fromJson(comment(Json{{"parentCommentId", "x"}})).parentCommentId, std::nullopt);
    EXPECT_EQ(ProfileComment::fromJson(comment(Json{{"updatedAt", Json::array()}})).commentText, "Nice list") << "updatedAt: any value";
    // A fresh comment is built on every pass, so exactly one member is missing each time.
    for (const char* key : {"commenterUsername", "commentText", "userId", "profileId", "id"}) {
        Json c = comment();
        c.erase(key);
        EXPECT_THROW(ProfileComment::fromJson(c), FormatError) << key;
    }
    EXPECT_THROW(ProfileComment::fromJson(comment(Json{{"profileId", 7}})), FormatError);

    // Neither paging value has a usable type here, and the items are still read.
    const CommentsListResponse r = CommentsListResponse::fromJson(Json{{"items", Json::array({comment()})}, {"limit", "fifty"}, {"offset", Json::object()}});
    EXPECT_EQ(r.items.size(), 1u) << "limit and offset never fail";
    // The first comment is valid, yet the null username in the second rejects both.
    EXPECT_THROW(CommentsListResponse::fromJson(Json{{"items", Json::array({comment(), comment(Json{{"commenterUsername", nullptr}})})}}), FormatError);
}

TEST(CommentWriting, ParentOnlyWhenGiven) {
    // The values are given by position: text, username, parent comment, post id. The post id is
    // written even without a parent.
    PostCommentRequest request{"Great", "guard", std::nullopt, 12};
    EXPECT_EQ(request.toJson().dump(), R"({"text":"Great","commenter_username":"guard","post_id":12})");
    request.parentCommentId = 5;
    // The parent id takes its place before post_id rather than at the end, because the order is
    // set when writing, not when the field is filled.
    EXPECT_EQ(request.toJson().dump(), R"({"text":"Great","commenter_username":"guard","parent_comment_id":5,"post_id":12})");
}

TEST(FollowAndLikeReading, FlagsAreTypeCheckedAndUsersNeedIdAndName) {
    // Neither reply needs a particular flag, and an empty object is enough for a follow. Flags
    // that are present must be real booleans, though, so "no" and 1 are refused.
    EXPECT_NO_THROW(LikeResponse::fromJson(Json{{"liked", true}}));
    EXPECT_NO_THROW(FollowResponse::fromJson(Json::object()));
    EXPECT_THROW(LikeResponse::fromJson(Json{{"alreadyLiked", "no"}}), FormatError);
    EXPECT_THROW(FollowResponse::fromJson(Json{{"removed", 1}}), FormatError);
    EXPECT_THROW(LikeResponse::fromJson(Json::array()), FormatError);

    const FollowListResponse list = FollowListResponse::fromJson(
        Json{{"items", Json::array({Json{{"userId", "u1"}, {"username", "wolf"}, {"avatarUrl", nullptr}}})}, {"limit", 50}});
    ASSERT_EQ(list.items.size(), 1u);
    // A null avatar reads as none, but the table below shows that a number in its place throws.
    EXPECT_EQ(list.items[0], (FollowUser{"u1", "wolf", std::nullopt}));
    for (const Json& b : {Json{{"items", Json::array({Json{{"userId", "u1"}}})}}, Json{{"items", Json::array({Json{{"userId", "u1"}, {"username", "w"}, {"avatarUrl", 3}}})}},
                          Json{{"limit", "50"}}})
        EXPECT_THROW(FollowListResponse::fromJson(b), FormatError) << b.dump();
}

TEST(FeedGamesReading, OnlyObjectsWithATextGameCount) {
    // Five entries go in and two come out: the bare string, the numeric game and the object
    // without a game are skipped silently. Nothing is deduplicated, so a caller that wants
    // distinct games must do that itself.
    const Json reply{{"games", Json::array({Json{{"game", "wh40k"}}, "drumvale", Json{{"game", 3}}, Json{{"game", "wh40k"}}, Json{{"name", "x"}}})}};
    EXPECT_EQ(readFeedGames(reply), (std::vector<std::string>{"wh40k", "wh40k"})) << "duplicates and order kept";
    EXPECT_TRUE(readFeedGames(Json::object()).empty());
    EXPECT_TRUE(readFeedGames(Json{{"games", nullptr}}).empty());
    // Skipping applies to single entries. If "games" is not an array, or the reply is not an
    // object, the whole read fails, while missing or null games give an empty result.
    EXPECT_THROW(readFeedGames(Json{{"games", "wh40k"}}), FormatError);
    EXPECT_THROW(readFeedGames(Json::array()), FormatError);
}

}  // namespace
}  // namespace tallyhorn
