/*
 * Turns the JSON answers of the social calls into records, and a new comment into its request
 * body. Each reader wraps its object in a JsonFields that carries the record's name, then asks it
 * for one member after another. The list readers hand each element to the element's own reader, so
 * one bad element fails the whole list. The feed's game list is the exception: it skips elements
 * it cannot use.
 */
#include "core/social/social_records.h"

#include "core/social/json_fields.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Tests presence and value separately, so that a missing member and one that gives no integer fail
// with different messages. The final dereference relies on `fail` not returning.
std::int64_t requiredLenient(const JsonFields& f, const char* key) {
    if (!f.find(key)) f.fail(key, "is missing");
    const std::optional<std::int64_t> v = f.lenientNumber(key);
    if (!v) f.fail(key, "is not an integer");
    return *v;
}

}  // namespace

ProfileNotificationType profileNotificationTypeFromWire(std::string_view text) {
    if (text == "like") return ProfileNotificationType::like;
    if (text == "follow") return ProfileNotificationType::follow;
    if (text == "comment") return ProfileNotificationType::comment;
    if (text == "reply") return ProfileNotificationType::reply;
    if (text == "mention") return ProfileNotificationType::mention;
    return ProfileNotificationType::unknown;
}

// The text carries the type's prefix, so it cannot be fed back to profileNotificationTypeFromWire:
// "ProfileNotificationType.like" would give unknown there.
std::string toString(ProfileNotificationType type) {
    switch (type) {
        case ProfileNotificationType::like: return "ProfileNotificationType.like";
        case ProfileNotificationType::follow: return "ProfileNotificationType.follow";
        case ProfileNotificationType::comment: return "ProfileNotificationType.comment";
        case ProfileNotificationType::reply: return "ProfileNotificationType.reply";
        case ProfileNotificationType::mention: return "ProfileNotificationType.mention";
        // Leaves the switch for the shared return below, which also answers for a value outside
        // the enumerators. Without a default case, a compiler can warn when a new kind is not
        // handled here.
        case ProfileNotificationType::unknown: break;
    }
    return "ProfileNotificationType.unknown";
}

ProfileNotification ProfileNotification::fromJson(const Json& json) {
    const JsonFields f(json, "ProfileNotification");
    ProfileNotification n;
    // An absent type becomes empty text, which matches no wire name and so gives unknown instead
    // of a failure.
    n.type = profileNotificationTypeFromWire(f.optionalText("type").value_or(std::string()));
    // The id has no fallback, unlike the actor and profile texts below, which become empty when
    // absent.
    n.id = requiredLenient(f, "id");
    n.postId = f.lenientNumber("postId");
    // Read only for its type; the record has no field for the recipient.
    f.checkText("recipientId");
    n.actorId = f.optionalText("actorId").value_or(std::string());
    n.actorUsername = f.optionalText("actorUsername").value_or(std::string());
    n.commentText = f.optionalText("commentText");
    n.profileId = f.optionalText("profileId").value_or(std::string());
    n.isRead = f.optionalBool("isRead").value_or(false);
    n.createdAt = f.timeText("createdAt");
    return n;
}

NotificationsResponse NotificationsResponse::fromJson(const Json& json) {
    const JsonFields f(json, "NotificationsResponse");
    NotificationsResponse r;
    for (const Json& element : f.objectList("items")) r.items.push_back(ProfileNotification::fromJson(element));
    const std::int64_t unread = f.optionalNumber("unreadCount").value_or(0);
    // The count is read as 64 bits and tested before it is narrowed. With a 32-bit int, 3000000000
    // is above 2147483647 and fails here instead of turning into another number in the cast.
    if (unread < std::numeric_limits<int>::min() || unread > std::numeric_limits<int>::max()) f.fail("unreadCount", "is out of range");
    r.unreadCount = static_cast<int>(unread);
    f.checkNumber("limit");
    f.checkNumber("offset");
    return r;
}

ProfileComment ProfileComment::fromJson(const Json& json) {
    const JsonFields f(json, "ProfileComment");
    ProfileComment c;
    c.id = requiredLenient(f, "id");
    c.parentCommentId = f.lenientNumber("parentCommentId");
    // The profile id must be present and be text, although it is then dropped; the presence test
    // stands apart from the type check.
    if (!f.find("profileId")) f.fail("profileId", "is missing");
    f.checkText("profileId");
    c.userId = f.requiredText("userId");
    c.commenterUsername = f.requiredText("commenterUsername");
    c.commentText = f.requiredText("commentText");
    c.createdAt = f.timeText("createdAt");
    return c;
}

CommentsListResponse CommentsListResponse::fromJson(const Json& json) {
    const JsonFields f(json, "CommentsListResponse");
    CommentsListResponse r;
    for (const Json& element : f.objectList("items")) r.items.push_back(ProfileComment::fromJson(element));
    // "limit" and "offset" are read leniently and not kept: nothing to check.
    return r;
}

// The ordered JSON type keeps the keys in the order they are added here.
Json PostCommentRequest::toJson() const {
    Json j = Json::object();
    j["text"] = text;
    j["commenter_username"] = commenterUsername;
    // A top-level comment leaves the key out altogether instead of sending null.
    if (parentCommentId) j["parent_comment_id"] = *parentCommentId;
    j["post_id"] = postId;
    return j;
}

// The type checks are the whole effect: the returned record is empty, and the values of the flags
// are not looked at.
LikeResponse LikeResponse::fromJson(const Json& json) {
    const JsonFields f(json, "LikeResponse");
    f.checkBool("liked");
    f.checkBool("alreadyLiked");
    return {};
}

FollowResponse FollowResponse::fromJson(const Json& json) {
    const JsonFields f(json, "FollowResponse");
    f.checkBool("following");
    f.checkBool("alreadyFollowing");
    f.checkBool("removed");
    return {};
}

FollowUser FollowUser::fromJson(const Json& json) {
    const JsonFields f(json, "FollowUser");
    FollowUser u;
    u.userId = f.requiredText("userId");
    u.username = f.requiredText("username");
    u.displayName = f.optionalText("displayName");
    f.checkText("avatarUrl");
    return u;
}

FollowListResponse FollowListResponse::fromJson(const Json& json) {
    const JsonFields f(json, "FollowListResponse");
    FollowListResponse r;
    for (const Json& element : f.objectList("items")) r.items.push_back(FollowUser::fromJson(element));
    f.checkNumber("limit");
    f.checkNumber("offset");
    return r;
}

// A missing "games" member gives an empty result, while one that is not a list fails. For example,
// the elements {"game":"a"}, 5, {"game":7} and {"game":"a"} give "a", "a".
std::vector<std::string> readFeedGames(const Json& json) {
    const JsonFields f(json, "FeedGames");
    std::vector<std::string> keys;
    const Json* games = f.find("games");
    if (!games) return keys;
    if (!games->is_array()) f.fail("games", "is not a list");
    for (const Json& element : *games) {
        if (!element.is_object()) continue;
        auto it = element.find("game");
        if (it != element.end() && it->is_string()) keys.push_back(it->get<std::string>());
    }
    return keys;
}

}  // namespace tallyhorn
