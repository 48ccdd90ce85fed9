#pragma once

#include "support/servers/loopback_server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn::test {

// The public profile, feed and social routes of the maker's API stand-in. Profiles are kept per
// user id and published with "POST /api/profiles/publish" (each list entry becomes a post,
// matched by its local id); posts carry likes, threaded comments and the author's followers;
// follows, likes and comments notify the other user. Writes need the bearer JWT of the acting
// user (401), and only the owner may change a post (403). Path segments are read percent-decoded
// one by one, so a "/" inside an encoded user id stays inside its segment.
class MirrorSocialRoutes {
public:
    using Json = nlohmann::ordered_json;

    std::optional<StandInResponse> handle(const StandInRequest& request, const QString& baseUrl);

    // A published profile as another device would leave it.
    void putProfile(const std::string& uid, const std::string& username, const std::string& displayName = {});
    // A post of `uid` with the given list fields ("listName", "game", "catalogue", "detachment",
    // "localId", ...); gives its post id.
    std::int64_t addPost(const std::string& uid, Json fields);
    void follow(const std::string& follower, const std::string& followee) { follows.insert({follower, followee}); }

    // The stored post, or null.
    Json* post(std::int64_t postId);
    const Json* profile(const std::string& uid) const;

    std::map<std::string, Json> profiles;                   // uid -> stored profile fields
    std::vector<Json> posts;                                // oldest first
    std::set<std::pair<std::string, std::string>> follows;  // (follower, followee)
    std::set<std::pair<std::string, std::int64_t>> likes;   // (user, post id)
    std::vector<Json> comments;                             // oldest first
    std::map<std::string, std::vector<Json>> notifications; // recipient -> oldest first
    std::vector<Json> lastPublished;                        // the bodies of the publish calls

private:
    StandInResponse feed(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer);
    StandInResponse profiles_(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer,
                              const QString& baseUrl);
    StandInResponse publish(const StandInRequest& request, const std::optional<std::string>& viewer, const QString& baseUrl);
    StandInResponse userPosts(const StandInRequest& request, const QStringList& parts, const std::optional<std::string>& viewer);
    Json postView(const Json& stored, const std::optional<std::string>& viewer) const;
    Json metadataView(const std::string& uid, const std::optional<std::string>& viewer, const QString& baseUrl) const;
    void notify(const std::string& recipient, const std::string& actor, const std::string& type, Json extra = Json::object());
    std::string usernameOf(const std::string& uid) const;
    bool usernameTaken(const std::string& name, const std::string& exceptUid) const;

    std::int64_t nextPostId_ = 100;
    std::int64_t nextCommentId_ = 1;
    std::int64_t nextNotificationId_ = 1;
    int clock_ = 0;  // seconds after a fixed start, one per write
};

}  // namespace tallyhorn::test
