#pragma once

// The rules of the own profile screen that need no window: the username rule and its messages,
// the entries of a publication, the share ids of uploaded lists, local previews of posts and
// the notification badge text.

#include "core/roster/army_list_metadata.h"
#include "core/social/profile_records.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// "^[a-zA-Z0-9_.\-]{3,30}$": 3 to 30 ASCII letters, digits, "_", "." or "-".
bool isValidProfileUsername(std::string_view username);

// The typed username as it is checked and sent: trimmed, one leading "@" dropped.
std::string normalizedProfileUsername(std::string_view typed);

// The advice under the username field while typing: none for an empty or valid name, else
// "3-30 chars: letters, numbers, _ . - only".
std::optional<std::string> usernameTypingError(std::string_view typed);

// A stored username as the field shows it: every blank replaced by "_".
std::string usernameFieldText(std::string_view username);

// Whether a failed first publication reads as a taken username ("unique", "conflict", "409",
// "duplicate" or "already", in any case).
bool looksLikeUsernameConflict(std::string_view errorText);

// The share id of an uploaded list: the last segment of the share link's path (empty when none).
std::string shareIdFromUrl(std::string_view url);

// One list entry of a publication: "id", "name", "points", "gameSystem", "game", "catalogue",
// then "detachment" and "disposition" when the list has them and "caption" when it is not
// empty; the caller appends "shareId".
nlohmann::ordered_json publishListEntry(const ArmyListMetadata& list, const std::optional<std::string>& caption);

// The game key of a list's game profile.
std::string listGameKey(const ArmyListMetadata& list);

// A post shown for a public list before the server's posts have arrived.
PostFeedItem localPreviewPost(const ArmyListMetadata& list, const std::optional<std::string>& caption, const std::string& userId,
                              const ProfileMetadata* profile);

// A post's list as the dialogs need it when the list is not on this device.
ArmyListMetadata syntheticListMetadata(const PostFeedItem& post);

// The public list a post shows: by local id, else share id, else name (a later list of a name
// wins); null when none.
const ArmyListMetadata* findPostList(const PostFeedItem& post, const std::vector<ArmyListMetadata>& publicLists);

// The notification badge: empty for 0 or less, the count up to 99, "99+" from 100.
std::string unreadBadgeText(int unread);

}  // namespace tallyhorn
