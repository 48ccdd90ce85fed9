/*
 * Converts the social records between JSON and structs. Each fromJson wraps the object in a
 * JsonFields reader and pulls members through it, so type checks and failures go through that
 * reader; smallNumber adds the int range check and readList builds nested records by calling their
 * own fromJson. A failure leaves no partly filled record, since the struct is returned only at the
 * end. toJson exists for what is sent: a profile link and the publish request.
 */
#include "core/social/profile_records.h"

#include "core/social/json_fields.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Counters and points are ints; a count beyond that range is no count this program can show.
std::optional<int> smallNumber(const JsonFields& f, const char* key) {
    const std::optional<std::int64_t> v = f.optionalNumber(key);
    if (!v) return std::nullopt;
    // A count such as 3000000000 fails the record instead of wrapping to a wrong int. The cast
    // below relies on fail not returning.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) f.fail(key, "is out of range");
    return static_cast<int>(*v);
}

// T must offer a static fromJson taking the ordered JSON type. Order is kept, and one bad element
// fails the whole list, so no shortened list is returned.
template <class T>
std::vector<T> readList(const JsonFields& f, const char* key) {
    std::vector<T> out;
    for (const Json& element : f.objectList(key)) out.push_back(T::fromJson(element));
    return out;
}

}  // namespace

PostFeedItem PostFeedItem::fromJson(const Json& json) {
    const JsonFields f(json, "PostFeedItem");
    PostFeedItem p;
    p.postId = f.requiredNumber("postId");
    p.shareId = f.requiredText("shareId");
    p.localId = f.optionalText("localId");
    p.caption = f.optionalText("caption");
    p.postedAt = f.timeText("postedAt");
    p.isPinned = f.optionalBool("isPinned").value_or(false);
    p.userId = f.requiredText("userId");
    p.username = f.requiredText("username");
    p.displayName = f.optionalText("displayName");
    p.avatarUrl = f.optionalText("avatarUrl");
    // A missing list name becomes the empty text, unlike the ids and username, whose absence fails
    // the post.
    p.listName = f.optionalText("listName").value_or(std::string());
    p.gameSystem = f.optionalText("gameSystem");
    p.game = f.optionalText("game");
    p.catalogue = f.optionalText("catalogue");
    // Points stay none when not given, so an unknown value differs from 0; the counters below read
    // a missing value as 0.
    p.points = smallNumber(f, "points");
    p.detachment = f.optionalText("detachment");
    p.disposition = f.optionalText("disposition");
    p.totalLikes = smallNumber(f, "totalLikes").value_or(0);
    p.totalFollowers = smallNumber(f, "totalFollowers").value_or(0);
    p.commentCount = smallNumber(f, "commentCount").value_or(0);
    p.likedByMe = f.optionalBool("likedByMe").value_or(false);
    return p;
}

PostFeedResponse PostFeedResponse::fromJson(const Json& json) {
    const JsonFields f(json, "PostFeedResponse");
    PostFeedResponse r;
    r.items = readList<PostFeedItem>(f, "items");
    f.checkNumber("limit");
    f.checkNumber("offset");
    f.checkText("sort");
    return r;
}

UserSearchItem UserSearchItem::fromJson(const Json& json) {
    const JsonFields f(json, "UserSearchItem");
    UserSearchItem u;
    u.userId = f.requiredText("userId");
    u.username = f.requiredText("username");
    u.displayName = f.optionalText("displayName");
    u.avatarUrl = f.optionalText("avatarUrl");
    return u;
}

UserSearchResponse UserSearchResponse::fromJson(const Json& json) {
    const JsonFields f(json, "UserSearchResponse");
    UserSearchResponse r;
    r.items = readList<UserSearchItem>(f, "items");
    f.checkNumber("limit");
    f.checkNumber("offset");
    return r;
}

ProfileLink ProfileLink::fromJson(const Json& json) {
    const JsonFields f(json, "ProfileLink");
    // Missing members become empty texts. An empty label matters later: profileLinkLabel then
    // derives one from the address.
    return ProfileLink{f.optionalText("url").value_or(std::string()), f.optionalText("label").value_or(std::string())};
}

Json ProfileLink::toJson() const {
    Json j = Json::object();
    // The keys match those fromJson reads, so a link survives being written and read back.
    j["url"] = url;
    j["label"] = label;
    return j;
}

ProfileMetadata ProfileMetadata::fromJson(const Json& json) {
    const JsonFields f(json, "ProfileMetadata");
    ProfileMetadata m;
    m.userId = f.requiredText("userId");
    m.username = f.requiredText("username");
    m.displayName = f.optionalText("displayName");
    m.bio = f.optionalText("bio");
    m.avatarUrl = f.optionalText("avatarUrl");
    m.profileUrl = f.requiredText("profileUrl");
    m.profileVersion = f.requiredText("profileVersion");
    m.totalLists = smallNumber(f, "totalLists").value_or(0);
    // Kept optional, unlike the neighbouring totals, so a missing like count can be told from 0.
    m.totalLikes = smallNumber(f, "totalLikes");
    m.totalFollowers = smallNumber(f, "totalFollowers").value_or(0);
    m.totalFollowing = smallNumber(f, "totalFollowing").value_or(0);
    m.isPublished = f.optionalBool("isPublished");
    m.createdAt = f.optionalText("createdAt");
    m.lastPublished = f.optionalText("lastPublished");
    m.updatedAt = f.optionalText("updatedAt");
    m.links = readList<ProfileLink>(f, "links");
    // No default to false here: that would turn an unanswered question into "not following".
    m.followedByMe = f.optionalBool("followedByMe");
    return m;
}

Json PublishProfileRequest::toJson() const {
    Json j = Json::object();
    j["username"] = username;
    // The request spells this key "display_name", while the readers above expect "displayName";
    // the two must not be unified on one side alone. An unset optional leaves its member out,
    // whereas a set but empty text is sent as "".
    if (displayName) j["display_name"] = *displayName;
    if (bio) j["bio"] = *bio;
    // Unset and empty differ: no lists omits the member, an empty vector sends "[]".
    if (lists) {
        Json array = Json::array();
        // Entries are copied as the caller built them, without a check of their members;
        // publishListEntry makes such entries.
        for (const Json& entry : *lists) array.push_back(entry);
        j["lists"] = std::move(array);
    }
    if (links) {
        Json array = Json::array();
        for (const ProfileLink& link : *links) array.push_back(link.toJson());
        // array is not used again, so moving it spares a deep copy of its elements.
        j["links"] = std::move(array);
    }
    return j;
}

PublishProfileResponse PublishProfileResponse::fromJson(const Json& json) {
    const JsonFields f(json, "PublishProfileResponse");
    PublishProfileResponse r;
    r.userId = f.requiredText("userId");
    r.username = f.requiredText("username");
    r.profileVersion = f.requiredText("profileVersion");
    r.profileUrl = f.requiredText("profileUrl");
    // Still subject to the int range check, although it may be absent.
    r.totalLists = smallNumber(f, "totalLists");
    return r;
}

CheckUsernameResponse CheckUsernameResponse::fromJson(const Json& json) {
    const JsonFields f(json, "CheckUsernameResponse");
    const std::optional<bool> available = f.optionalBool("available");
    // A missing answer must fail, since reading it as false would report a free name as taken. The
    // test also has to come before the dereference below.
    if (!available) f.fail("available", "is missing");
    return CheckUsernameResponse{*available};
}

}  // namespace tallyhorn
