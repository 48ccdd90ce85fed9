/*
 * Turns each profile, feed and social operation into one HTTP request and its JSON answer into a
 * typed record. A public method builds the percent-encoded path and picks how much sign-in it
 * needs; the request then goes through send, which adds the headers and uses the one shared HTTP
 * client. The answer's status is checked before its body is decoded, and readAs makes the record
 * from the decoded object. Calls whose answer has no use stop after the status check. Apart from
 * the client, the state kept between calls is the user's own posts and their loaded flag.
 */
#include "app/social/public_profile_api_service.h"

#include "app/account/bearer_headers.h"
#include "app/gamedata/http_client.h"
#include "app/util/error_text.h"
#include "core/social/json_fields.h"
#include "core/util/api_base.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// A user id, list id or name as one percent-encoded path segment or query value ("/" and blanks
// included), so that no value can change which path is asked for.
std::string enc(const std::string& value) {
    // For example "a/b c" becomes "a%2Fb%20c", which stays a single segment.
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

std::string profilePath(const std::string& userId) { return "/api/profiles/" + enc(userId); }

std::string postPath(const std::string& userId, std::int64_t postId) {
    return profilePath(userId) + "/posts/" + std::to_string(postId);
}

// Brings its own "?", so it fits only a path without a query; no game or an empty one adds
// nothing.
std::string gameQuery(const std::optional<std::string>& game) {
    return game && !game->empty() ? "?game=" + enc(*game) : std::string();
}

Json decodeObject(const QByteArray& body) {
    // The last argument turns parse exceptions off: bad or empty input gives a discarded value,
    // which is reported as a FormatError like any other wrong shape.
    const Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded()) throw FormatError("The server's answer is not JSON");
    if (!json.is_object()) throw FormatError("The server's answer is not a JSON object");
    return json;
}

// The texts of a reply's list member: every element in its text form.
std::vector<std::string> textList(const Json& reply, const char* key) {
    const JsonFields f(reply, key);
    std::vector<std::string> out;
    const Json* list = f.find(key);
    // A missing list counts as an empty one, while a member of another type is a failure.
    if (!list) return out;
    if (!list->is_array()) f.fail(key, "is not a list");
    for (const Json& element : *list) out.push_back(textForm(element));
    return out;
}

// Takes the pending call by value so that it lives in the coroutine until the answer is there. The
// lifetime is only referenced, so it has to be the service's own member and not a temporary.
template <class T>
Future<T> readAs(Future<Json> pending, const Lifetime& lifetime) {
    const Json body = co_await lifetime.guard(pending);
    co_return T::fromJson(body);
}

}  // namespace

// The base class is initialised first, so the message is still whole when it is joined into the
// what() text and is moved only afterwards. That text carries the class name and status; message()
// gives the bare message.
PublicProfileApiException::PublicProfileApiException(int statusCode, std::string message)
    : std::runtime_error("PublicProfileApiException(" + std::to_string(statusCode) + "): " + message),
      statusCode_(statusCode),
      message_(std::move(message)) {}

// Statuses below 400 pass, redirects included. A 409 with {"error":"taken","message":"Pick
// another"} throws "taken: Pick another"; with the "message" member alone it stays "HTTP 409".
void throwIfProfileApiError(int status, const std::string& body) {
    if (status < 400) return;
    std::string message = "HTTP " + std::to_string(status);
    // Parsed without exceptions, so an HTML error page is no object and leaves the "HTTP <status>"
    // text in place.
    const Json json = Json::parse(body, nullptr, false);
    if (json.is_object()) {
        std::optional<std::string> error;
        std::optional<std::string> detail;
        // A null member is treated as absent, so the word "null" does not end up in the message.
        if (auto it = json.find("error"); it != json.end() && !it->is_null()) error = textForm(*it);
        if (auto it = json.find("message"); it != json.end() && !it->is_null()) detail = textForm(*it);
        if (error && detail && !detail->empty())
            message = *error + ": " + *detail;
        else if (error)
            message = *error;
    }
    throw PublicProfileApiException(status, message);
}

PublicProfileApiService::PublicProfileApiService() : PublicProfileApiService(Dependencies{}) {}

PublicProfileApiService::PublicProfileApiService(Dependencies deps) : deps_(deps) {}

PublicProfileApiService::~PublicProfileApiService() {
    // The client exists only once a request has needed it.
    if (client_) client_->close();
}

// Made at the first request and reused by later ones.
HttpClient& PublicProfileApiService::client() {
    if (!client_) client_ = std::make_unique<HttpClient>();
    return *client_;
}

Future<std::optional<PublicProfileApiService::Headers>> PublicProfileApiService::authHeaders() {
    auto asking = bearerJsonHeaders(deps_.tokens, deps_.session);
    std::optional<Headers> headers = co_await lifetime_.guard(asking);
    co_return headers;
}

// Runs one request and hands back the answer whatever its status; judging the status is left to
// the caller. The headers are asked for again at each request, so a changed sign-in counts from
// the next call on.
Future<HttpResponse> PublicProfileApiService::send(std::string method, std::string path, Auth auth, std::optional<Json> body) {
    Headers headers{{"Content-Type", "application/json"}};
    if (auth != Auth::none) {
        auto asking = authHeaders();
        const std::optional<Headers> found = co_await lifetime_.guard(asking);
        // The found headers replace the default set instead of adding to it. Without them,
        // whenAvailable goes on anonymously, and required stops before a request is built.
        if (found)
            headers = *found;
        else if (auth == Auth::required)
            throw PublicProfileApiException(401, "Not authenticated");
    }
    HttpClient::Request request;
    request.method = QByteArray::fromStdString(method);
    // The path is already percent-encoded, so it is read as encoded text; encoding it again would
    // turn "%2F" into "%252F".
    request.url = QUrl::fromEncoded(QByteArray::fromStdString(makerApiBaseUrl() + path), QUrl::StrictMode);
    request.headers = std::move(headers);
    // Compact output. Text that is not valid UTF-8 gets replacement characters, where the default
    // handler would throw.
    if (body) request.body = QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace));
    // The limit is set for the head and for the body separately, not once for the sum.
    request.headTimeout = kTransportLimit;
    request.bodyTimeout = kTransportLimit;
    auto sending = client().send(std::move(request));
    const HttpResponse response = co_await lifetime_.guard(sending);
    co_return response;
}

Future<Json> PublicProfileApiService::call(std::string method, std::string path, Auth auth, std::optional<Json> body) {
    auto sending = send(std::move(method), std::move(path), auth, std::move(body));
    const HttpResponse response = co_await lifetime_.guard(sending);
    // Has to come before decoding: an error answer need not be JSON, and its status would be lost
    // behind a FormatError.
    throwIfProfileApiError(response.status, response.body.toStdString());
    co_return decodeObject(response.body);
}

Future<void> PublicProfileApiService::callIgnoringBody(std::string method, std::string path, Auth auth, std::optional<Json> body) {
    // The body of a success is not decoded, so an empty or non-JSON one is fine here.
    auto sending = send(std::move(method), std::move(path), auth, std::move(body));
    const HttpResponse response = co_await lifetime_.guard(sending);
    throwIfProfileApiError(response.status, response.body.toStdString());
}

// The offset counts posts, not pages: with 30 a page, the second page starts at 30. Empty filters
// are left out like missing ones. Sort "new", offset 30 and game "a b" give
// "?sort=new&limit=30&offset=30&game=a%20b".
Future<PostFeedResponse> PublicProfileApiService::getFeedPosts(std::string sort, int offset, std::optional<std::string> game,
                                                               std::optional<std::string> faction, std::optional<std::string> detachment) {
    std::string path = "/api/feed/posts?sort=" + enc(sort) + "&limit=" + std::to_string(kFeedPageSize) + "&offset=" + std::to_string(offset);
    if (game && !game->empty()) path += "&game=" + enc(*game);
    if (faction && !faction->empty()) path += "&faction=" + enc(*faction);
    if (detachment && !detachment->empty()) path += "&detachment=" + enc(*detachment);
    return readAs<PostFeedResponse>(call("GET", std::move(path), Auth::whenAvailable), lifetime_);
}

Future<std::vector<std::string>> PublicProfileApiService::getFeedFactions(std::optional<std::string> game) {
    auto calling = call("GET", "/api/feed/factions" + gameQuery(game), Auth::none);
    const Json reply = co_await lifetime_.guard(calling);
    co_return textList(reply, "factions");
}

Future<std::vector<std::string>> PublicProfileApiService::getFeedDetachments(std::optional<std::string> game) {
    auto calling = call("GET", "/api/feed/detachments" + gameQuery(game), Auth::none);
    const Json reply = co_await lifetime_.guard(calling);
    co_return textList(reply, "detachments");
}

Future<std::vector<std::string>> PublicProfileApiService::getFeedGames() {
    // Uses send and not call, because call would turn the 404 into an exception before it could be
    // read as "no list".
    auto sending = send("GET", "/api/feed/games", Auth::none);
    const HttpResponse response = co_await lifetime_.guard(sending);
    // An older server has no game list: one game, no choice.
    if (response.status == 404) co_return std::vector<std::string>{};
    throwIfProfileApiError(response.status, response.body.toStdString());
    co_return readFeedGames(decodeObject(response.body));
}

Future<UserSearchResponse> PublicProfileApiService::searchUsers(std::string query) {
    // Asks for the first 10 matches only; there is no paging.
    return readAs<UserSearchResponse>(call("GET", "/api/profiles/search?q=" + enc(query) + "&limit=10&offset=0", Auth::none), lifetime_);
}

// Gives the first 50 posts at most, which also bounds what refreshOwnPosts can load.
Future<PostFeedResponse> PublicProfileApiService::getUserPosts(std::string userId) {
    return readAs<PostFeedResponse>(call("GET", profilePath(userId) + "/posts?limit=50&offset=0", Auth::whenAvailable), lifetime_);
}

Future<ProfileMetadata> PublicProfileApiService::getMetadataByUserId(std::string userId, bool withAuth) {
    // Even with withAuth set, a missing sign-in does not fail the call; it is sent anonymously.
    return readAs<ProfileMetadata>(call("GET", profilePath(userId) + "/metadata", withAuth ? Auth::whenAvailable : Auth::none), lifetime_);
}

Future<PublishProfileResponse> PublicProfileApiService::publishProfile(PublishProfileRequest request) {
    return readAs<PublishProfileResponse>(call("POST", "/api/profiles/publish", Auth::required, request.toJson()), lifetime_);
}

Future<CheckUsernameResponse> PublicProfileApiService::checkUsername(std::string name) {
    return readAs<CheckUsernameResponse>(call("GET", "/api/profiles/check-username/" + enc(name), Auth::none), lifetime_);
}

Future<void> PublicProfileApiService::updateUsername(std::string username) {
    // The nested braces make an object with one member, {"username": ...}.
    return callIgnoringBody("PATCH", "/api/profiles/username", Auth::required, Json{{"username", username}});
}

Future<void> PublicProfileApiService::refreshOwnPosts(std::string userId) {
    try {
        auto loading = getUserPosts(userId);
        PostFeedResponse page = co_await lifetime_.guard(loading);
        // Counted before the next line moves the items away.
        const std::size_t count = page.items.size();
        ownPosts.assign(std::move(page.items));
        // Set after the posts, so that whoever reacts to the flag finds the new posts in place.
        ownPostsLoaded.set(true);
        Log::info("PublicProfileApiService: refreshed " + std::to_string(count) + " own posts for " + userId);
    } catch (...) {
        // Has to stay first in this handler: the flag set below is a member of the service and
        // must not be touched once the service is gone.
        rethrowIfOwnerGone();
        Log::debug("PublicProfileApiService: failed to refresh own posts \xE2\x80\x94 " + describeCurrentError());
        ownPostsLoaded.set(true);
    }
}

// Puts both cells back to their starting state. The flag tells an empty list that was not asked
// for yet (false) from one left by a finished refresh (true).
void PublicProfileApiService::clearOwnPosts() {
    ownPosts.set({});
    ownPostsLoaded.set(false);
}

// The path says "me" instead of a user id, so the sign-in headers alone tell whose notifications
// are meant. Only the first page is asked for, as long as the given limit.
Future<NotificationsResponse> PublicProfileApiService::getNotifications(int limit) {
    return readAs<NotificationsResponse>(
        call("GET", "/api/profiles/me/notifications?limit=" + std::to_string(limit) + "&offset=0", Auth::required), lifetime_);
}

Future<void> PublicProfileApiService::markAllNotificationsRead() {
    // Json::object() sends "{}"; a default-made Json would be sent as "null".
    return callIgnoringBody("POST", "/api/profiles/me/notifications/mark-read", Auth::required, Json::object());
}

Future<FollowResponse> PublicProfileApiService::followProfile(std::string userId) {
    return readAs<FollowResponse>(call("POST", profilePath(userId) + "/follow", Auth::required), lifetime_);
}

// The same path as following, told apart by the method alone: POST adds and DELETE removes. Likes
// work the same way.
Future<FollowResponse> PublicProfileApiService::unfollowProfile(std::string userId) {
    return readAs<FollowResponse>(call("DELETE", profilePath(userId) + "/follow", Auth::required), lifetime_);
}

Future<FollowListResponse> PublicProfileApiService::getFollowing(std::string userId) {
    return readAs<FollowListResponse>(call("GET", profilePath(userId) + "/following?limit=50&offset=0", Auth::none), lifetime_);
}

Future<FollowListResponse> PublicProfileApiService::getFollowers(std::string userId) {
    return readAs<FollowListResponse>(call("GET", profilePath(userId) + "/followers?limit=50&offset=0", Auth::none), lifetime_);
}

// Works without a sign-in, but sends one when there is one.
Future<PostFeedItem> PublicProfileApiService::getPost(std::string userId, std::int64_t postId) {
    return readAs<PostFeedItem>(call("GET", postPath(userId, postId), Auth::whenAvailable), lifetime_);
}

Future<PostFeedItem> PublicProfileApiService::updatePostCaption(std::string userId, std::int64_t postId, std::string caption) {
    return readAs<PostFeedItem>(call("PATCH", postPath(userId, postId), Auth::required, Json{{"caption", caption}}), lifetime_);
}

// Finds the post by the id of its list, so a caller that knows the list but not the numeric post
// id can still point the post at a new share.
Future<void> PublicProfileApiService::resharePost(std::string userId, std::string localListId, std::string shareId) {
    return callIgnoringBody("PATCH", profilePath(userId) + "/posts/by-local-id/" + enc(localListId) + "/reshare", Auth::required,
                            Json{{"shareId", shareId}});
}

Future<LikeResponse> PublicProfileApiService::likePost(std::string userId, std::int64_t postId) {
    return readAs<LikeResponse>(call("POST", postPath(userId, postId) + "/like", Auth::required), lifetime_);
}

Future<LikeResponse> PublicProfileApiService::unlikePost(std::string userId, std::int64_t postId) {
    return readAs<LikeResponse>(call("DELETE", postPath(userId, postId) + "/like", Auth::required), lifetime_);
}

// Comments hang under the author's profile and not under the post's path, so the post is chosen by
// the post_id query value. At most the first 50 come back.
Future<CommentsListResponse> PublicProfileApiService::getComments(std::string userId, std::int64_t postId) {
    return readAs<CommentsListResponse>(
        call("GET", profilePath(userId) + "/comments?limit=50&offset=0&post_id=" + std::to_string(postId), Auth::none), lifetime_);
}

// Goes to the profile's comment path without a post id; whatever else the server is told is in the
// request's JSON.
Future<ProfileComment> PublicProfileApiService::postComment(std::string userId, PostCommentRequest request) {
    return readAs<ProfileComment>(call("POST", profilePath(userId) + "/comments", Auth::required, request.toJson()), lifetime_);
}

}  // namespace tallyhorn
