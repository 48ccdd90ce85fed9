/*
 * Words a notification's title from its type and its age from the time text. Ages are measured by
 * PostCardText::ageMicros, then shown in the largest unit that fits.
 */
#include "core/social/notification_text.h"

#include <fmt/format.h>

namespace tallyhorn {

std::string NotificationText::title(const ProfileNotification& n) {
    switch (n.type) {
    case ProfileNotificationType::like: return n.actorUsername + " liked your post";
    case ProfileNotificationType::follow: return n.actorUsername + " started following you";
    case ProfileNotificationType::reply: return n.actorUsername + " replied to your comment";
    case ProfileNotificationType::mention: return n.actorUsername + " mentioned you in a comment";
    // Both leave the switch and share the wording below, which quotes the comment or falls back to
    // "commented".
    case ProfileNotificationType::comment:
    case ProfileNotificationType::unknown: break;
    }
    return n.actorUsername + ": " + (n.commentText && !n.commentText->empty() ? *n.commentText : std::string("commented"));
}

std::string NotificationText::relativeTime(const std::optional<std::string>& time, const PostCardText::Now& now) {
    if (!time) return {};
    const std::optional<DateTime> then = DateTime::parseIso8601(*time);
    if (!then) return {};
    const std::int64_t age = PostCardText::ageMicros(*then, now);
    const std::int64_t minutes = age / 60'000'000;
    // A time in the future has a negative age and also lands here.
    if (minutes < 1) return "just now";
    if (minutes < 60) return std::to_string(minutes) + "m ago";
    // Division drops the remainder: 90 minutes gives "1h ago", and 23 hours 59 minutes still gives
    // "23h ago".
    const std::int64_t hours = age / 3'600'000'000LL;
    if (hours < 24) return std::to_string(hours) + "h ago";
    const std::int64_t days = age / 86'400'000'000LL;
    // Day 29 is the last one counted; from 30 days on the date is shown.
    if (days < 30) return std::to_string(days) + "d ago";
    const DateTime::Fields f = then->fields();
    return fmt::format("{:02}/{:02}/{}", f.day, f.month, f.year);
}

}  // namespace tallyhorn
