/*
 * Covers the rules around publishing a profile and keeping its view current. Usernames are
 * normalised and checked, lists become ordered JSON entries, and posts are matched back to local
 * lists or given substitute metadata. The last test turns to the view state, where follower counts
 * react to a tap and polled posts are merged into those already shown.
 */
#include "core/social/profile_publishing.h"
#include "core/social/profile_view_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(ProfilePublishingTest, UsernameRuleAndTypingAdvice) {
    struct Case {
        const char* typed;
        bool valid;                     // after normalising
        // None means there is nothing to say: the name is fine, or the field is still blank. A
        // blank field is therefore invalid without showing advice.
        std::optional<std::string> advice;
    };
    const std::string advice = "3-30 chars: letters, numbers, _ . - only";
    // The two long names mark the upper limit: 26 letters and 4 digits make 30 characters and
    // pass, one more digit makes 31 and fails. "@ab" fails because the sign is not counted,
    // leaving two characters.
    const Case cases[] = {
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"@ab", false, advice},
        {"@abc", true, std::nullopt},
        {"  @ann.lee-2_x  ", true, std::nullopt},
        {"ab", false, advice},
        {"ann lee", false, advice},
        {"@@abc", false, advice},  // only one "@" is dropped
        {"abcdefghijklmnopqrstuvwxyz0123", true, std::nullopt},
        {"abcdefghijklmnopqrstuvwxyz01234", false, advice},
        {"caf\xC3\xA9s", false, advice},
    };
    for (const Case& c : cases) {
        // The validity check expects a name that is already normalised, while the advice function
        // takes the raw typed text. Swapping them would reject "@abc".
        EXPECT_EQ(isValidProfileUsername(normalizedProfileUsername(c.typed)), c.valid) << c.typed;
        EXPECT_EQ(usernameTypingError(c.typed), c.advice) << c.typed;
    }
    // Each space becomes one underscore, so a double space stays two characters wide.
    EXPECT_EQ(usernameFieldText("ann lee  smith"), "ann_lee__smith");
}

TEST(ProfilePublishingTest, ConflictsShareIdsAndBadges) {
    for (const char* text : {"HTTP 409", "Username ALREADY in use", "duplicate key", "unique constraint", "Conflict"})
        EXPECT_TRUE(looksLikeUsernameConflict(text)) << text;
    EXPECT_FALSE(looksLikeUsernameConflict("HTTP 500"));

    // The id ends before the query and the fragment, so a shared link with tracking parameters
    // still finds the same list.
    EXPECT_EQ(shareIdFromUrl("https://tallyhorn.app/list/abc123"), "abc123");
    EXPECT_EQ(shareIdFromUrl("https://tallyhorn.app/list/abc123?ref=x#top"), "abc123");
    EXPECT_EQ(shareIdFromUrl("https://tallyhorn.app/list/"), "");
    EXPECT_EQ(shareIdFromUrl("https://tallyhorn.app"), "") << "a host is not a share id";

    EXPECT_EQ(unreadBadgeText(0), "");
    // Zero and negative counts hide the badge, and counts above 99 are capped.
    EXPECT_EQ(unreadBadgeText(-3), "");
    EXPECT_EQ(unreadBadgeText(99), "99");
    EXPECT_EQ(unreadBadgeText(100), "99+");
}

// Builds list metadata in which only the id and the name vary, so lookups are decided by those two
// alone.
ArmyListMetadata list(std::string id, std::string name) {
    ArmyListMetadata m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.catalogue = "Imperium - Space Marines";
    m.gameSystemName = "Warhammer 40,000 10th Edition";
    m.gameSystemId = "sys-352e-adc2-7639-d6a9";
    m.points = 1995;
    return m;
}

TEST(ProfilePublishingTest, PublishEntriesKeepTheirKeyOrderAndOptionalMembers) {
    ArmyListMetadata m = list("L1", "Gladius");
    // Comparing the whole dump fixes the key order too. The "game" value is worked out from the
    // game system, since the helper never sets one, and members without a value are absent rather
    // than null.
    EXPECT_EQ(publishListEntry(m, std::nullopt).dump(),
              R"({"id":"L1","name":"Gladius","points":1995,"gameSystem":"Warhammer 40,000 10th Edition","game":"wh40k","catalogue":"Imperium - Space Marines"})");
    m.detachment = "Gladius Task Force";
    m.disposition = "Vanguard";
    EXPECT_EQ(publishListEntry(m, std::string()).dump().find("caption"), std::string::npos) << "an empty caption is left out";
    const auto entry = publishListEntry(m, std::string("Tournament list"));
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "points", "gameSystem", "game", "catalogue", "detachment", "disposition", "caption"}));
}

TEST(ProfilePublishingTest, PostsFindTheirListsAndStandInForMissingOnes) {
    // Two lists share the name Bravo so that the lookup by name has a tie to settle.
    const std::vector<ArmyListMetadata> lists = {list("L1", "Alpha"), list("L2", "Bravo"), list("L3", "Bravo")};
    PostFeedItem post;
    post.shareId = "S9";
    post.listName = "Bravo";
    EXPECT_EQ(findPostList(post, lists)->id, "L3") << "by name, the later list wins";
    // The name still says Bravo here, so finding L1 proves that the share id was tried first. The
    // next step adds a local id that outranks both.
    post.shareId = "L1";
    EXPECT_EQ(findPostList(post, lists)->id, "L1") << "the share id before the name";
    post.localId = "L2";
    EXPECT_EQ(findPostList(post, lists)->id, "L2") << "the local id first";
    post.localId = "gone";
    post.shareId = "gone-too";
    post.listName = "Charlie";
    EXPECT_EQ(findPostList(post, lists), nullptr);

    // The substitute takes its id in the same order as the lookup, local id before share id.
    // Missing points and game system become zero and empty text.
    ArmyListMetadata made = syntheticListMetadata(post);
    EXPECT_EQ(made.id, "gone");
    post.localId.reset();
    made = syntheticListMetadata(post);
    EXPECT_EQ(made.id, "gone-too");
    EXPECT_EQ(made.points, 0);
    EXPECT_EQ(made.gameSystemName, "");

    ProfileMetadata profile;
    profile.username = "alpha";
    profile.totalFollowers = 7;
    // The preview has no server post yet, so its id is 0 and the list's own id serves as share id.
    // The follower count comes from the profile, which may be null, as the last line shows.
    const PostFeedItem preview = localPreviewPost(lists[0], std::string("hi"), "uA", &profile);
    EXPECT_EQ(preview.postId, 0);
    EXPECT_EQ(preview.shareId, "L1");
    EXPECT_FALSE(preview.localId.has_value());
    EXPECT_EQ(preview.game, "wh40k");
    EXPECT_EQ(preview.totalFollowers, 7);
    EXPECT_EQ(localPreviewPost(lists[0], std::nullopt, "", nullptr).username, "");
}

TEST(ProfileViewStateTest, FollowCountsAndPolledPosts) {
    // The count never drops below zero here. Taking one from 1000005 gives 999999 and not 1000004,
    // so a decrease from above a million lands just under it.
    EXPECT_EQ(followerCountAfterTap(0, false), 0);
    EXPECT_EQ(followerCountAfterTap(5, false), 4);
    EXPECT_EQ(followerCountAfterTap(999999, true), 1000000);
    EXPECT_EQ(followerCountAfterTap(1000005, false), 999999);

    PostFeedItem a;
    a.shareId = "A";
    a.caption = "mine";
    a.game = "drumvale";
    a.likedByMe = true;
    PostFeedItem b;
    b.shareId = "B";
    PostFeedItem freshA;
    freshA.shareId = "A";
    freshA.postId = 12;
    freshA.totalLikes = 9;
    freshA.commentCount = 3;
    freshA.totalFollowers = 4;
    freshA.caption = "server";
    PostFeedItem freshC;
    freshC.shareId = "C";
    // The posts on screen decide the result: C is polled but not shown, so it is not added, and B
    // is shown but not polled, so it stays as it was. A is matched by share id, whatever its place
    // in the poll.
    const auto merged = mergePolledPosts({a, b}, {freshC, freshA});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].postId, 12);
    EXPECT_EQ(merged[0].totalLikes, 9);
    EXPECT_EQ(merged[0].commentCount, 3);
    EXPECT_EQ(merged[0].totalFollowers, 4);
    // Server counts and the post id are taken over, while caption, game and the like flag keep
    // their shown values. The polled copy had likedByMe false, so copying the whole record would
    // undo the user's like.
    EXPECT_EQ(merged[0].caption, "mine");
    EXPECT_EQ(merged[0].game, "drumvale");
    EXPECT_TRUE(merged[0].likedByMe);
    EXPECT_EQ(merged[1], b);
    // An empty poll leaves the shown posts untouched instead of clearing them.
    EXPECT_EQ(mergePolledPosts({a}, {}).front(), a);
}

}  // namespace
}  // namespace tallyhorn
