#pragma once

#include "core/social/profile_records.h"
#include "core/util/date_time.h"

#include <optional>
#include <string>

namespace tallyhorn {

// The texts of a post card that need no screen: relative times, initials, the game badge, the
// summary line and the reply prefix of a comment.
struct PostCardText {
    // "Now" in both clocks, so that a time written without a zone is compared with local time.
    struct Now {
        DateTime utc;
        DateTime local;
        static Now current() { return {DateTime::nowUtc(), DateTime::now()}; }
    };

    // The microseconds from `then` to now (negative for a time in the future).
    static std::int64_t ageMicros(const DateTime& then, const Now& now);

    // "now", "5m", "3h", "12d", "4mo", "2y"; empty for a missing or unreadable time. A future
    // time reads "now".
    static std::string timeAgo(const std::optional<std::string>& time, const Now& now = Now::current());

    // The author's initials: two letters of a one-word name, the first letters of the first two
    // words otherwise; the display name when it has more than blanks, else the username; "?"
    // when both are empty.
    static std::string initials(const std::optional<std::string>& displayName, const std::string& username);
    // The first two characters of the commenter's name in upper case; "?" for an empty name.
    static std::string commenterInitials(const std::string& username);

    // The small game badge of the list box: the edition ("10e", "11e") of a Warhammer 40,000
    // post, the game's short name otherwise; empty when there is none.
    static std::string gameBadge(const std::optional<std::string>& game, const std::optional<std::string>& gameSystem);

    // Faction, then detachment and disposition as the library tiles show them.
    static std::string summaryLine(const PostFeedItem& post, bool showDetachmentsOn11eTiles);

    // "@name " — what a reply starts with.
    static std::string replyPrefix(const std::string& username) { return "@" + username + " "; }
    // The text to post: trimmed, and without the reply prefix (in any letter case) when it
    // starts with it. Empty means nothing to send.
    static std::string commentBody(const std::string& typed, const std::optional<std::string>& replyToUsername);
};

}  // namespace tallyhorn
