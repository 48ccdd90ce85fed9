#pragma once

// The records of the social calls of the public profile client: notifications, comments,
// likes, follows and follow lists. Readers fail with a FormatError on a value of the wrong JSON
// type or a missing required member; members marked "checked" are type-checked and dropped.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The kind of a notification; any other wire text (or none) is `unknown`.
enum class ProfileNotificationType { like, follow, comment, reply, mention, unknown };

// Exact, case-sensitive: "like" gives like, "Like" gives unknown.
ProfileNotificationType profileNotificationTypeFromWire(std::string_view text);
// "ProfileNotificationType.like" and so on.
std::string toString(ProfileNotificationType type);

struct ProfileNotification {
    ProfileNotificationType type = ProfileNotificationType::unknown;
    std::int64_t id = 0;
    std::optional<std::int64_t> postId;
    std::string actorId;
    std::string actorUsername;
    std::optional<std::string> commentText;
    std::string profileId;  // the user id of the profile that holds the post
    bool isRead = false;
    std::optional<std::string> createdAt;

    bool operator==(const ProfileNotification&) const = default;
    static ProfileNotification fromJson(const nlohmann::ordered_json& json);
};

struct NotificationsResponse {
    std::vector<ProfileNotification> items;
    int unreadCount = 0;

    static NotificationsResponse fromJson(const nlohmann::ordered_json& json);
};

// One comment of a post; no parent means a top-level comment.
struct ProfileComment {
    std::int64_t id = 0;
    std::optional<std::int64_t> parentCommentId;
    std::string userId;  // the commenter
    std::string commenterUsername;
    std::string commentText;
    std::optional<std::string> createdAt;

    bool operator==(const ProfileComment&) const = default;
    static ProfileComment fromJson(const nlohmann::ordered_json& json);
};

struct CommentsListResponse {
    std::vector<ProfileComment> items;

    static CommentsListResponse fromJson(const nlohmann::ordered_json& json);
};

// The body of a new comment. The wire keys are snake case, unlike the comment's reply keys.
struct PostCommentRequest {
    std::string text;
    std::string commenterUsername;
    std::optional<std::int64_t> parentCommentId;
    std::int64_t postId = 0;

    nlohmann::ordered_json toJson() const;
};

// The answers of like, unlike, follow and unfollow carry nothing the program keeps: a read that
// succeeds only says that the call did.
struct LikeResponse {
    static LikeResponse fromJson(const nlohmann::ordered_json& json);
};

struct FollowResponse {
    static FollowResponse fromJson(const nlohmann::ordered_json& json);
};

// One user of a follow list.
struct FollowUser {
    std::string userId;
    std::string username;
    std::optional<std::string> displayName;

    bool operator==(const FollowUser&) const = default;
    static FollowUser fromJson(const nlohmann::ordered_json& json);
};

struct FollowListResponse {
    std::vector<FollowUser> items;

    static FollowListResponse fromJson(const nlohmann::ordered_json& json);
};

// The game keys of the feed's "games" list: the "game" text of each object element, in the
// server's order with duplicates kept; other elements are skipped.
std::vector<std::string> readFeedGames(const nlohmann::ordered_json& json);

}  // namespace tallyhorn
