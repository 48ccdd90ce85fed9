#pragma once

// The records that the public profile client exchanges with the maker's API server for the
// feed, user search, profile metadata, publishing and username checks. Readers take a decoded
// JSON object and fail with a FormatError on the first member that breaks its rule (a missing
// required member, or a value of the wrong JSON type); members they do not name are ignored.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// One posted list, with its author and counters.
struct PostFeedItem {
    std::int64_t postId = 0;                 // the server's number of the post
    std::string shareId;                     // the shared copy of the list the post shows
    std::optional<std::string> localId;      // the list's id in its author's list store
    std::optional<std::string> caption;
    std::optional<std::string> postedAt;     // as the server sends it, in text form
    bool isPinned = false;
    std::string userId;                      // the author
    std::string username;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    std::string listName;
    std::optional<std::string> gameSystem;   // the list's game-system name
    std::optional<std::string> game;         // game key; none or empty means "wh40k"
    std::optional<std::string> catalogue;
    std::optional<int> points;
    std::optional<std::string> detachment;
    std::optional<std::string> disposition;
    int totalLikes = 0;
    int totalFollowers = 0;                  // the author's followers
    int commentCount = 0;
    bool likedByMe = false;                  // filled by the server for a signed-in caller

    bool operator==(const PostFeedItem&) const = default;
    static PostFeedItem fromJson(const nlohmann::ordered_json& json);
};

// One page of posts ("limit", "offset" and "sort" are checked and dropped).
struct PostFeedResponse {
    std::vector<PostFeedItem> items;

    static PostFeedResponse fromJson(const nlohmann::ordered_json& json);
};

// One user found by the search.
struct UserSearchItem {
    std::string userId;
    std::string username;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;

    bool operator==(const UserSearchItem&) const = default;
    static UserSearchItem fromJson(const nlohmann::ordered_json& json);
};

struct UserSearchResponse {
    std::vector<UserSearchItem> items;

    static UserSearchResponse fromJson(const nlohmann::ordered_json& json);
};

// A link shown on a public profile.
struct ProfileLink {
    std::string url;
    std::string label;

    bool operator==(const ProfileLink&) const = default;
    static ProfileLink fromJson(const nlohmann::ordered_json& json);
    // Both members, "url" first.
    nlohmann::ordered_json toJson() const;
};

// A user's public profile.
struct ProfileMetadata {
    std::string userId;
    std::string username;
    std::optional<std::string> displayName;
    std::optional<std::string> bio;
    std::optional<std::string> avatarUrl;
    std::string profileUrl;       // the public profile page
    std::string profileVersion;   // version tag of the published profile
    int totalLists = 0;
    std::optional<int> totalLikes;
    int totalFollowers = 0;
    int totalFollowing = 0;
    std::optional<bool> isPublished;
    std::optional<std::string> createdAt;
    std::optional<std::string> lastPublished;
    std::optional<std::string> updatedAt;
    std::vector<ProfileLink> links;
    std::optional<bool> followedByMe;  // none when the server did not say (signed out)

    bool operator==(const ProfileMetadata&) const = default;
    static ProfileMetadata fromJson(const nlohmann::ordered_json& json);
};

// The body of a profile publication; only the username is always sent. Made empty and filled
// member by member: `lists` has no "{}" (its default construction would need the whole JSON
// header in every file that includes this one), so a braced list would leave it unnamed.
struct PublishProfileRequest {
    std::string username;
    std::optional<std::string> displayName{};
    std::optional<std::string> bio{};
    std::optional<std::vector<nlohmann::ordered_json>> lists;  // list entries built by the caller
    std::optional<std::vector<ProfileLink>> links{};

    nlohmann::ordered_json toJson() const;
};

// The server's answer to a publication; read for its types, its values are not used.
struct PublishProfileResponse {
    std::string userId;
    std::string username;
    std::string profileVersion;
    std::string profileUrl;
    std::optional<int> totalLists;

    static PublishProfileResponse fromJson(const nlohmann::ordered_json& json);
};

// Whether a username can be taken.
struct CheckUsernameResponse {
    bool available = false;

    static CheckUsernameResponse fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tallyhorn
