#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/profile_records.h"
#include "core/social/social_records.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

class AuthSessionState;
class HttpClient;
class IdTokenSource;
struct HttpResponse;

// A refused call of the public profile client: the HTTP status (401 when nothing was sent for
// want of a sign-in) and the message that screens show.
class PublicProfileApiException : public std::runtime_error {
public:
    PublicProfileApiException(int statusCode, std::string message);
    int statusCode() const { return statusCode_; }
    const std::string& message() const { return message_; }

private:
    int statusCode_;
    std::string message_;
};

// The one client of the maker's profile, feed and social endpoints. Every call lets its failures
// reach the caller: PublicProfileApiException for a status of 400 or more (or no sign-in where
// one is needed), the transport's error, and a FormatError for a reply of the wrong shape. It
// also keeps the signed-in user's own posts for the profile screens.
class PublicProfileApiService {
public:
    struct Dependencies {
        IdTokenSource* tokens = nullptr;      // else the registered one
        AuthSessionState* session = nullptr;  // else the registered one, if any
    };

    // The server gets no limit of its own from the callers; this bounds a silent server so that
    // every call ends with an answer or a failure.
    static constexpr std::chrono::seconds kTransportLimit{60};
    static constexpr int kFeedPageSize = 30;

    PublicProfileApiService();
    explicit PublicProfileApiService(Dependencies deps);
    ~PublicProfileApiService();
    PublicProfileApiService(const PublicProfileApiService&) = delete;
    PublicProfileApiService& operator=(const PublicProfileApiService&) = delete;

    // The signed-in user's posts, replaced by each successful refresh.
    RxValueCell<std::vector<PostFeedItem>> ownPosts;
    // Set once a refresh has ended, whether it succeeded or not.
    RxValueCell<bool> ownPostsLoaded{false};

    // Feed, search and profiles.
    Future<PostFeedResponse> getFeedPosts(std::string sort, int offset, std::optional<std::string> game = std::nullopt,
                                          std::optional<std::string> faction = std::nullopt,
                                          std::optional<std::string> detachment = std::nullopt);
    Future<std::vector<std::string>> getFeedFactions(std::optional<std::string> game = std::nullopt);
    Future<std::vector<std::string>> getFeedDetachments(std::optional<std::string> game = std::nullopt);
    // The feed's game keys; empty when the server does not offer the list (404).
    Future<std::vector<std::string>> getFeedGames();
    Future<UserSearchResponse> searchUsers(std::string query);
    Future<PostFeedResponse> getUserPosts(std::string userId);
    Future<ProfileMetadata> getMetadataByUserId(std::string userId, bool withAuth = false);
    Future<PublishProfileResponse> publishProfile(PublishProfileRequest request);
    Future<CheckUsernameResponse> checkUsername(std::string name);
    Future<void> updateUsername(std::string username);

    // Never fails: a failure is logged and keeps the previous posts.
    Future<void> refreshOwnPosts(std::string userId);
    void clearOwnPosts();

    // Notifications.
    Future<NotificationsResponse> getNotifications(int limit);
    Future<void> markAllNotificationsRead();

    // Follows.
    Future<FollowResponse> followProfile(std::string userId);
    Future<FollowResponse> unfollowProfile(std::string userId);
    Future<FollowListResponse> getFollowing(std::string userId);
    Future<FollowListResponse> getFollowers(std::string userId);

    // Posts, likes and comments; `userId` is the post's author.
    Future<PostFeedItem> getPost(std::string userId, std::int64_t postId);
    Future<PostFeedItem> updatePostCaption(std::string userId, std::int64_t postId, std::string caption);
    Future<void> resharePost(std::string userId, std::string localListId, std::string shareId);
    Future<LikeResponse> likePost(std::string userId, std::int64_t postId);
    Future<LikeResponse> unlikePost(std::string userId, std::int64_t postId);
    Future<CommentsListResponse> getComments(std::string userId, std::int64_t postId);
    Future<ProfileComment> postComment(std::string userId, PostCommentRequest request);

private:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    enum class Auth { none, whenAvailable, required };

    Future<std::optional<Headers>> authHeaders();
    // One request; `Auth::required` without headers throws 401 "Not authenticated" and sends nothing.
    Future<HttpResponse> send(std::string method, std::string path, Auth auth, std::optional<nlohmann::ordered_json> body = std::nullopt);
    // Sends, maps an error status and decodes the body as a JSON object.
    Future<nlohmann::ordered_json> call(std::string method, std::string path, Auth auth,
                                        std::optional<nlohmann::ordered_json> body = std::nullopt);
    Future<void> callIgnoringBody(std::string method, std::string path, Auth auth,
                                  std::optional<nlohmann::ordered_json> body = std::nullopt);
    HttpClient& client();

    Dependencies deps_;
    std::unique_ptr<HttpClient> client_;
    Lifetime lifetime_;
};

// Throws PublicProfileApiException for a status of 400 or more: "<error>: <message>" when the
// body is an object with both (a non-empty message), "<error>" with an error alone, else
// "HTTP <status>".
void throwIfProfileApiError(int status, const std::string& body);

}  // namespace tallyhorn
