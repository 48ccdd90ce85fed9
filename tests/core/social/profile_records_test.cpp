/*
 * Checks how JSON replies about posts, profiles, users and usernames become records, and how links
 * and publish requests are written back. The tests start from a small valid object, then add,
 * replace or remove one member with with() and without() to see whether reading still succeeds.
 * Optional members fall back to defaults or none, while a missing required member or a wrong type
 * throws FormatError. The Json alias is the ordered kind, which keeps insertion order, so
 * comparisons of dumped text also check the member order.
 */
#include "core/social/profile_records.h"

#include "core/util/format_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Holds just the four members a post must have. Removing one of them makes reading fail, so other
// tests can use it as a valid base.
Json post() {
    return Json{{"postId", 12}, {"shareId", "s-1"}, {"userId", "u1"}, {"username", "iron_wolf"}};
}

// The profile counterpart of post(), again with nothing but required members.
Json metadata() {
    return Json{{"userId", "u1"}, {"username", "iron_wolf"}, {"profileUrl", "https://example.test/p/iron_wolf"}, {"profileVersion", "v3"}};
}

// The base is taken by value, so callers can reuse theirs. An existing member is overwritten and a
// new one is appended.
Json with(Json base, const std::string& key, Json value) {
    base[key] = std::move(value);
    return base;
}

Json without(Json base, const std::string& key) {
    base.erase(key);
    return base;
}

TEST(PostFeedItemReading, MinimalPostTakesTheDefaults) {
    const PostFeedItem p = PostFeedItem::fromJson(post());
    EXPECT_EQ(p.postId, 12);
    EXPECT_EQ(p.shareId, "s-1");
    EXPECT_EQ(p.listName, "") << "no listName reads empty";
    EXPECT_FALSE(p.isPinned);
    EXPECT_FALSE(p.likedByMe);
    EXPECT_EQ(p.totalLikes, 0);
    EXPECT_EQ(p.totalFollowers, 0);
    EXPECT_EQ(p.commentCount, 0);
    // These three are optionals, so the checks ask whether a value is present: zero points would
    // be a value and would fail here.
    EXPECT_FALSE(p.points);
    EXPECT_FALSE(p.game);
    EXPECT_FALSE(p.postedAt);
}

TEST(PostFeedItemReading, NumbersKeepTheirIntegerPartAndTimesTheirTextForm) {
    Json full = post();
    // The update replaces the postId of the base, so 12.9 is what gets read. Together with 3.7
    // becoming 3, it shows that fractions are cut off, not rounded.
    full.update(Json{{"postId", 12.9}, {"points", 1500.0}, {"totalLikes", 3.7}, {"postedAt", 1718000000}, {"isPinned", true},
                     {"likedByMe", true}, {"game", "drumvale"}, {"localId", nullptr}, {"caption", "Hold the line"}});
    const PostFeedItem p = PostFeedItem::fromJson(full);
    EXPECT_EQ(p.postId, 12);
    EXPECT_EQ(p.points, 1500);
    EXPECT_EQ(p.totalLikes, 3);
    EXPECT_EQ(p.postedAt, "1718000000") << "a number becomes its decimal text";
    EXPECT_TRUE(p.isPinned);
    EXPECT_TRUE(p.likedByMe);
    EXPECT_EQ(p.game, "drumvale");
    EXPECT_FALSE(p.localId) << "null is none";
    EXPECT_EQ(p.caption, "Hold the line");
    EXPECT_EQ(PostFeedItem::fromJson(with(post(), "postedAt", "2026-01-02T03:04:05Z")).postedAt, "2026-01-02T03:04:05Z");
}

TEST(PostFeedItemReading, MissingRequiredOrMistypedMembersFail) {
    // Types are not converted: text is no number, a number is no text, and 1 is no boolean. Null
    // counts as missing, which is fatal for the required username but harmless for an optional
    // member such as localId. 1e30 is a number but too large for a 64-bit integer, so it is
    // rejected rather than cut to fit.
    const Json bad[] = {
        without(post(), "postId"),        without(post(), "shareId"),          without(post(), "userId"),
        without(post(), "username"),      with(post(), "postId", "12"),        with(post(), "shareId", 5),
        with(post(), "username", nullptr), with(post(), "points", "1500"),     with(post(), "isPinned", 1),
        with(post(), "likedByMe", "true"), with(post(), "caption", Json::array()), with(post(), "totalLikes", 1e30),
        Json::array(),                    Json("post"),
    };
    for (const Json& b : bad) EXPECT_THROW(PostFeedItem::fromJson(b), FormatError) << b.dump();
}

TEST(PostFeedResponseReading, OneBadPostFailsThePageAndMissingItemsGiveNone) {
    // Missing and null items both mean an empty page, not an error.
    EXPECT_TRUE(PostFeedResponse::fromJson(Json::object()).items.empty());
    EXPECT_TRUE(PostFeedResponse::fromJson(Json{{"items", nullptr}}).items.empty());
    const PostFeedResponse page = PostFeedResponse::fromJson(
        Json{{"items", Json::array({post(), with(post(), "postId", 13)})}, {"limit", 30}, {"offset", 0}, {"sort", "new"}});
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[1].postId, 13) << "server order kept";
    // One unreadable post rejects the page, so a caller never gets a partial list. A single post
    // where the array belongs also fails, and limit and sort are type-checked even when there are
    // no items.
    const Json bad[] = {
        Json{{"items", Json::array({post(), without(post(), "shareId")})}},
        Json{{"items", Json::array({post(), "not an object"})}},
        Json{{"items", post()}},
        Json{{"items", Json::array()}, {"limit", "30"}},
        Json{{"items", Json::array()}, {"sort", 1}},
    };
    for (const Json& b : bad) EXPECT_THROW(PostFeedResponse::fromJson(b), FormatError) << b.dump();
}

TEST(ProfileMetadataReading, RequiredMembersCountersLinksAndTheUnknownFollowFlag) {
    const ProfileMetadata m = ProfileMetadata::fromJson(metadata());
    // The three counters default to 0, but totalLikes stays none, so an unreported number of likes
    // can be told apart from zero.
    EXPECT_EQ(m.totalLists, 0);
    EXPECT_EQ(m.totalFollowers, 0);
    EXPECT_EQ(m.totalFollowing, 0);
    EXPECT_FALSE(m.totalLikes);
    EXPECT_TRUE(m.links.empty());
    EXPECT_FALSE(m.followedByMe.has_value()) << "missing stays none, not false";

    Json full = metadata();
    // The second link has a null url and no label at all. Both read as empty text, and the link is
    // kept rather than skipped.
    full.update(Json{{"followedByMe", false}, {"totalFollowers", 4.5}, {"bio", "Painter"},
                     {"links", Json::array({Json{{"url", "https://youtube.com/x"}, {"label", "Channel"}}, Json{{"url", nullptr}}})}});
    const ProfileMetadata f = ProfileMetadata::fromJson(full);
    EXPECT_EQ(f.followedByMe, false);
    EXPECT_EQ(f.totalFollowers, 4);
    EXPECT_EQ(f.bio, "Painter");
    ASSERT_EQ(f.links.size(), 2u);
    EXPECT_EQ(f.links[0], (ProfileLink{"https://youtube.com/x", "Channel"}));
    EXPECT_EQ(f.links[1], (ProfileLink{"", ""})) << "null url reads as empty";

    // Links must be an array of objects: plain address strings inside it are refused, and so is an
    // object in place of the array.
    const Json bad[] = {
        without(metadata(), "profileUrl"), without(metadata(), "profileVersion"), without(metadata(), "userId"),
        with(metadata(), "followedByMe", "yes"), with(metadata(), "links", Json::array({"https://x"})),
        with(metadata(), "links", Json::object()), with(metadata(), "totalLists", "3"),
    };
    for (const Json& b : bad) EXPECT_THROW(ProfileMetadata::fromJson(b), FormatError) << b.dump();
}

TEST(ProfileLinkWriting, AlwaysBothMembersUrlFirst) {
    // The input has the label first and a null url. The output turns the order round and writes
    // the url as empty text, so a link that was read and written again has a fixed shape.
    const Json written = ProfileLink::fromJson(Json{{"label", "Shop"}, {"url", nullptr}}).toJson();
    EXPECT_EQ(written.dump(), R"({"url":"","label":"Shop"})");
    EXPECT_THROW(ProfileLink::fromJson(Json{{"url", 3}}), FormatError);
}

TEST(PublishProfileRequestWriting, OnlyPresentMembersInTheirOrder) {
    // Unset optionals leave no trace in the JSON, not even a null.
    PublishProfileRequest bare;
    bare.username = "wolf";
    EXPECT_EQ(bare.toJson().dump(), R"({"username":"wolf"})");

    PublishProfileRequest full;
    full.username = "wolf";
    full.links = std::vector<ProfileLink>{{"https://a.test", "A"}};
    // An empty bio is a set value and is written as "", unlike an unset one. That is what lets a
    // request carry an emptied bio.
    full.bio = "";
    full.displayName = "Iron Wolf";
    full.lists = std::vector<Json>{Json{{"id", "l1"}, {"name", "Raid"}, {"shareId", "s1"}}};
    // The fields were filled in a different order than they are written, so the member order comes
    // from toJson() itself. The list entries are passed through unchanged.
    EXPECT_EQ(full.toJson().dump(),
              R"({"username":"wolf","display_name":"Iron Wolf","bio":"","lists":[{"id":"l1","name":"Raid","shareId":"s1"}],)"
              R"("links":[{"url":"https://a.test","label":"A"}]})");
}

TEST(SmallReplies, PublishAndUsernameAnswersCheckTheirTypes) {
    const Json published{{"userId", "u1"}, {"username", "wolf"}, {"profileVersion", "v1"}, {"profileUrl", "https://x/p/wolf"}};
    // The list count is optional in the reply, but if present it must be a number.
    EXPECT_EQ(PublishProfileResponse::fromJson(published).totalLists, std::nullopt);
    EXPECT_EQ(PublishProfileResponse::fromJson(with(published, "totalLists", 3)).totalLists, 3);
    EXPECT_THROW(PublishProfileResponse::fromJson(without(published, "profileUrl")), FormatError);
    EXPECT_THROW(PublishProfileResponse::fromJson(with(published, "totalLists", "3")), FormatError);

    EXPECT_TRUE(CheckUsernameResponse::fromJson(Json{{"available", true}}).available);
    EXPECT_FALSE(CheckUsernameResponse::fromJson(Json{{"available", false}}).available);
    // The answer has no default: a reply without a clear true or false throws, so it cannot be
    // mistaken for a free or a taken name.
    for (const Json& b : {Json::object(), Json{{"available", nullptr}}, Json{{"available", "true"}}})
        EXPECT_THROW(CheckUsernameResponse::fromJson(b), FormatError) << b.dump();
}

TEST(UserSearchReading, ItemsNeedIdAndName) {
    // The avatar is left out on purpose, to show that it reads as none while the id and the
    // username are required.
    const UserSearchResponse r = UserSearchResponse::fromJson(
        Json{{"items", Json::array({Json{{"userId", "u1"}, {"username", "wolf"}, {"displayName", "Iron Wolf"}}})}, {"limit", 10}});
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].displayName, "Iron Wolf");
    EXPECT_FALSE(r.items[0].avatarUrl);
    EXPECT_THROW(UserSearchResponse::fromJson(Json{{"items", Json::array({Json{{"userId", "u1"}}})}}), FormatError);
}

}  // namespace
}  // namespace tallyhorn
