/*
 * Holds the checks and conversions around publishing a profile. A typed username goes through
 * normalizedProfileUsername before isValidProfileUsername judges it. Lists are converted both
 * ways: publishListEntry and localPreviewPost turn list metadata into a JSON entry or a post,
 * while findPostList and syntheticListMetadata lead from a post back to a list. The functions keep
 * no state between calls.
 */
#include "core/social/profile_publishing.h"

#include "core/gamedata/game_profiles.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace tallyhorn {

bool isValidProfileUsername(std::string_view username) {
    // size() counts bytes; for an accepted name that equals its characters, because the test below
    // refuses bytes from 0x80 up.
    if (username.size() < 3 || username.size() > 30) return false;
    return std::all_of(username.begin(), username.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x80 && std::isalnum(u)) || c == '_' || c == '.' || c == '-';
    });
}

std::string normalizedProfileUsername(std::string_view typed) {
    std::string_view name = TextUtils::trim(typed);
    // Trimming comes first so that " @bob" loses its "@" too. "@@bob" becomes "@bob", which then
    // fails the character test.
    if (!name.empty() && name.front() == '@') name.remove_prefix(1);
    return std::string(name);
}

std::optional<std::string> usernameTypingError(std::string_view typed) {
    const std::string name = normalizedProfileUsername(typed);
    if (name.empty() || isValidProfileUsername(name)) return std::nullopt;
    return std::string("3-30 chars: letters, numbers, _ . - only");
}

std::string usernameFieldText(std::string_view username) {
    std::string out(username);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

bool looksLikeUsernameConflict(std::string_view errorText) {
    std::string lower(errorText);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One hit anywhere in the text is enough, and the words must stay in lower case to match the
    // lowered copy.
    for (const char* word : {"unique", "conflict", "409", "duplicate", "already"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string shareIdFromUrl(std::string_view url) {
    // The path ends at a query or fragment; the authority is not a path segment.
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    const std::size_t last = rest.rfind('/');
    return std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
}

std::string listGameKey(const ArmyListMetadata& list) { return std::string(GameProfiles::forSystemId(list.gameSystemId).gameKey); }

nlohmann::ordered_json publishListEntry(const ArmyListMetadata& list, const std::optional<std::string>& caption) {
    // The ordered type keeps members in the order they are added, so a member the caller appends
    // comes last.
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = list.id;
    entry["name"] = list.name;
    entry["points"] = list.points;
    entry["gameSystem"] = list.gameSystemName;
    entry["game"] = listGameKey(list);
    entry["catalogue"] = list.catalogue;
    if (list.detachment) entry["detachment"] = *list.detachment;
    if (list.disposition) entry["disposition"] = *list.disposition;
    if (caption && !caption->empty()) entry["caption"] = *caption;
    return entry;
}

PostFeedItem localPreviewPost(const ArmyListMetadata& list, const std::optional<std::string>& caption, const std::string& userId,
                              const ProfileMetadata* profile) {
    PostFeedItem post;
    post.postId = 0;
    // The list's own id stands in for a share id and localId stays unset; findPostList still finds
    // the list, since it looks up shareId among list ids as well.
    post.shareId = list.id;
    post.caption = caption;
    post.isPinned = false;
    post.userId = userId;
    // A null profile is allowed: the username is then empty, the display name unset and the
    // follower count 0.
    post.username = profile ? profile->username : std::string();
    if (profile) post.displayName = profile->displayName;
    post.listName = list.name;
    post.gameSystem = list.gameSystemName;
    post.game = listGameKey(list);
    post.catalogue = list.catalogue;
    post.points = static_cast<int>(list.points);
    post.detachment = list.detachment;
    post.disposition = list.disposition;
    post.totalFollowers = profile ? profile->totalFollowers : 0;
    return post;
}

ArmyListMetadata syntheticListMetadata(const PostFeedItem& post) {
    ArmyListMetadata list;
    // An empty local id counts as none. gameSystemId is left at its default, because a post
    // carries the system's name and key but not that id.
    list.id = post.localId && !post.localId->empty() ? *post.localId : post.shareId;
    list.name = post.listName;
    list.catalogue = post.catalogue.value_or("");
    list.gameSystemName = post.gameSystem.value_or("");
    list.points = post.points.value_or(0);
    list.detachment = post.detachment;
    list.disposition = post.disposition;
    return list;
}

const ArmyListMetadata* findPostList(const PostFeedItem& post, const std::vector<ArmyListMetadata>& publicLists) {
    std::unordered_map<std::string, const ArmyListMetadata*> byId;
    std::unordered_map<std::string, const ArmyListMetadata*> byName;
    for (const ArmyListMetadata& list : publicLists) {
        // The maps hold pointers into publicLists, and one of them is returned, so the result is
        // valid only while the caller's vector lives and is not changed.
        byId[list.id] = &list;
        byName[list.name] = &list;
    }
    // Ids go before the name because two lists may share a name, and the name map keeps just the
    // last of them.
    if (post.localId)
        if (auto it = byId.find(*post.localId); it != byId.end()) return it->second;
    if (auto it = byId.find(post.shareId); it != byId.end()) return it->second;
    if (auto it = byName.find(post.listName); it != byName.end()) return it->second;
    return nullptr;
}

std::string unreadBadgeText(int unread) {
    if (unread <= 0) return {};
    if (unread >= 100) return "99+";
    return std::to_string(unread);
}

}  // namespace tallyhorn
