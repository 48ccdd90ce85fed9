/*
 * Makes the short texts of a post card: age, initials, game badge, summary line and the comment to
 * send. The functions are independent and keep no state; missing or blank input mostly shortens
 * the result or leads to a fallback. Text is split by decoded code points, so multi-byte
 * characters stay whole.
 */
#include "core/social/post_card_text.h"

#include "core/gamedata/game_profiles.h"
#include "core/social/feed_options.h"
#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

#include <vector>

namespace tallyhorn {
namespace {

// Microseconds, the unit of the ages below.
constexpr std::int64_t kMinute = 60'000'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const utf16::CodePoint cp = utf16::decodeAt(text, at);
        if (TextUtils::isWhitespace(cp.value)) {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            word.clear();
        } else {
            word.append(text.substr(at, cp.bytes));
        }
        at += cp.bytes;
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// Gives a missing text and a blank one the same empty result, so callers need one test for both.
std::string trimmed(const std::optional<std::string>& text) { return text ? std::string(TextUtils::trim(*text)) : std::string(); }

}  // namespace

std::int64_t PostCardText::ageMicros(const DateTime& then, const Now& now) {
    // Both sides must be on the same clock: a UTC time set against the local one would be off by
    // the zone's offset.
    return (then.isUtc ? now.utc.micros : now.local.micros) - then.micros;
}

std::string PostCardText::timeAgo(const std::optional<std::string>& time, const Now& now) {
    if (!time || time->empty()) return {};
    const std::optional<DateTime> then = DateTime::parseIso8601(*time);
    if (!then) return {};
    const std::int64_t age = ageMicros(*then, now);
    const std::int64_t days = age / kDay;
    // The limits are exclusive: 30 days gives "30d" and 31 gives "1mo"; 365 days gives "12mo" and
    // 366 gives "1y".
    if (days > 365) return std::to_string(days / 365) + "y";
    if (days > 30) return std::to_string(days / 30) + "mo";
    if (days >= 1) return std::to_string(days) + "d";
    if (age / kHour >= 1) return std::to_string(age / kHour) + "h";
    if (age / kMinute >= 1) return std::to_string(age / kMinute) + "m";
    // Also the answer for a time in the future, whose negative age passes none of the tests above.
    return "now";
}

std::string PostCardText::initials(const std::optional<std::string>& displayName, const std::string& username) {
    const std::string display = trimmed(displayName);
    // A blank display name gives way to the user name. Only the first two words count: "iron wolf
    // pack" gives "IW", while "tally" alone gives "TA".
    const std::vector<std::string> parts = words(display.empty() ? username : display);
    // No words are left when the user name is empty or all blanks.
    if (parts.empty()) return username.empty() ? "?" : TextUtils::toUpperCase(utf16::truncate(username, 1));
    if (parts.size() == 1) return TextUtils::toUpperCase(utf16::truncate(parts[0], 2));
    return TextUtils::toUpperCase(utf16::truncate(parts[0], 1) + utf16::truncate(parts[1], 1));
}

std::string PostCardText::commenterInitials(const std::string& username) {
    if (username.empty()) return "?";
    return TextUtils::toUpperCase(utf16::truncate(username, 2));
}

std::string PostCardText::gameBadge(const std::optional<std::string>& game, const std::optional<std::string>& gameSystem) {
    const GameProfile profile = GameProfiles::forGameKey(game.value_or(""));
    if (profile.isWh40k()) {
        const std::string system = gameSystem.value_or("");
        // The edition is read from the game system's text; one naming both editions gives "11e",
        // and one naming neither gives no badge.
        if (system.find("11th") != std::string::npos) return "11e";
        if (system.find("10th") != std::string::npos) return "10e";
        return {};
    }
    return std::string(profile.shortName);
}

std::string PostCardText::summaryLine(const PostFeedItem& post, bool showDetachmentsOn11eTiles) {
    std::string line = FeedOptions::simplifiedFaction(post.catalogue && !post.catalogue->empty() ? post.catalogue : post.gameSystem);
    const std::string detachment = trimmed(post.detachment);
    const std::string disposition = trimmed(post.disposition);
    // With a disposition the detachment appears only when the flag is set: "Orks - Horde - Hold"
    // with it, "Orks - Hold" without. Lacking a disposition, the detachment is shown whatever the
    // flag says.
    if (!disposition.empty()) {
        if (showDetachmentsOn11eTiles && !detachment.empty()) line += " - " + detachment;
        line += " - " + disposition;
    } else if (!detachment.empty()) {
        line += " - " + detachment;
    }
    return line;
}

std::string PostCardText::commentBody(const std::string& typed, const std::optional<std::string>& replyToUsername) {
    std::string text(TextUtils::trim(typed));
    if (replyToUsername) {
        // The prefix ends in a blank that trimming removes when nothing follows it: a text of
        // the mention alone counts as the prefix too, and so sends nothing.
        const std::string mention = "@" + *replyToUsername;
        const std::string_view view(text);
        // The size test comes first, so a text shorter than the mention is never compared.
        const bool starts = view.size() >= mention.size() && equalsIgnoringAsciiCase(view.substr(0, mention.size()), mention);
        // The mention must end the text or be followed by whitespace: replying to "alpha", "@Alpha
        // thanks" is sent as "thanks", but "@alphabet thanks" stays whole. Testing for the end
        // first keeps decodeAt inside the text.
        if (starts && (view.size() == mention.size() || TextUtils::isWhitespace(utf16::decodeAt(view, mention.size()).value)))
            text = std::string(TextUtils::trim(view.substr(mention.size())));
    }
    return text;
}

}  // namespace tallyhorn
