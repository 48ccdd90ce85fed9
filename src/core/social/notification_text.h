#pragma once

#include "core/social/post_card_text.h"
#include "core/social/social_records.h"

#include <optional>
#include <string>

namespace tallyhorn {

// The texts of one entry of the notifications sheet.
struct NotificationText {
    // "alpha liked your post", "alpha: nice list", "alpha: commented", ...
    static std::string title(const ProfileNotification& notification);
    // "just now", "5m ago", "3h ago", "12d ago", then the date as "05/03/2024"; empty for a
    // missing or unreadable time.
    static std::string relativeTime(const std::optional<std::string>& time, const PostCardText::Now& now = PostCardText::Now::current());
};

}  // namespace tallyhorn
