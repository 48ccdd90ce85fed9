/*
 * Checks the short texts built for post cards and notifications: ages, initials, badges, summary
 * lines, comment bodies and titles. Functions that deal in time receive the current moment as an
 * argument, so the tests pass fixedNow() and derive timestamps from it with isoAgo(), and no
 * result depends on the clock or time zone of the machine. The post card and notification
 * formatters share these helpers but follow different rules for old timestamps.
 */
#include "core/social/notification_text.h"
#include "core/social/post_card_text.h"
#include "core/gamedata/game_profiles.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// DateTime counts in microseconds, so ages in the tables below are written as multiples of this
// unit.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// A fixed "now": 2026-06-15 12:00 UTC, with local time two hours ahead.
PostCardText::Now fixedNow() {
    const DateTime utc = *DateTime::parseIso8601("2026-06-15T12:00:00Z");
    // The false flag marks the value as local rather than UTC. Shifting the count itself by two
    // hours makes the local reading 14:00, which matters for timestamps that carry no zone.
    return {utc, DateTime{utc.micros + 2 * 3600 * kSecond, false}};
}

// Subtracts from the UTC reading and writes a UTC timestamp, so the local offset plays no part. A
// negative age gives a moment in the future: minus five minutes becomes 12:05.
std::string isoAgo(std::int64_t micros) { return DateTime{fixedNow().utc.micros - micros, true}.toIso8601(); }

TEST(PostCardText, TimeAgoStepsFromNowToYears) {
    // Units are cut, not rounded, and the steps lie at 30 and 365 days: day 30 still reads in
    // days, day 31 is "1mo", day 365 is 365 / 30 = "12mo" and day 366 is "1y". A timestamp in the
    // future reads "now" instead of a negative age.
    const std::pair<std::int64_t, const char*> cases[] = {
        {59 * kSecond, "now"},       {61 * kSecond, "1m"},      {59 * 60 * kSecond, "59m"}, {3600 * kSecond, "1h"},
        {23 * 3600 * kSecond, "23h"}, {kDay, "1d"},            {30 * kDay, "30d"},         {31 * kDay, "1mo"},
        {365 * kDay, "12mo"},         {366 * kDay, "1y"},      {800 * kDay, "2y"},         {-5 * 60 * kSecond, "now"},
    };
    for (const auto& [age, text] : cases) EXPECT_EQ(PostCardText::timeAgo(isoAgo(age), fixedNow()), text) << age / kSecond << " s";
    // A missing, empty or unreadable time gives no text at all, which keeps it distinct from a
    // fresh post's "now".
    EXPECT_EQ(PostCardText::timeAgo(std::nullopt, fixedNow()), "");
    EXPECT_EQ(PostCardText::timeAgo(std::string(), fixedNow()), "");
    EXPECT_EQ(PostCardText::timeAgo(std::string("yesterday"), fixedNow()), "");
    // Without a zone the time is local: 13:30 local is 30 minutes before the local 14:00.
    EXPECT_EQ(PostCardText::timeAgo(std::string("2026-06-15T13:30:00"), fixedNow()), "30m");
}

TEST(PostCardText, InitialsComeFromTheDisplayNameElseTheUsername) {
    struct Case {
        std::optional<std::string> display;
        std::string username;
        const char* initials;
    };
    // Two or more words give the first letters of the first two, and a single word gives its first
    // two letters. A display name of spaces counts as missing. The accented case shows that
    // letters are taken and capitalised as whole characters, not bytes, and a username of spaces
    // yields a space, not the "?" of an empty one.
    const Case cases[] = {
        {std::string("Iron Wolf Company"), "iw", "IW"},
        {std::string("  captain  "), "x", "CA"},
        {std::string("   "), "bravo", "BR"},
        {std::nullopt, "q", "Q"},
        {std::string(""), "", "?"},
        {std::string("\u00e9mile zola"), "ez", "\u00c9Z"},
        {std::nullopt, "  ", " "},
    };
    for (const Case& c : cases) EXPECT_EQ(PostCardText::initials(c.display, c.username), c.initials) << c.username;
    EXPECT_EQ(PostCardText::commenterInitials("alpha"), "AL");
    EXPECT_EQ(PostCardText::commenterInitials("z"), "Z");
    EXPECT_EQ(PostCardText::commenterInitials(""), "?");
}

TEST(PostCardText, GameBadgeIsTheEditionForWarhammerElseTheShortName) {
    // The edition is read from the system's name, so a missing or empty game id does not prevent
    // the badge. A Warhammer name without an edition number gives an empty badge.
    EXPECT_EQ(PostCardText::gameBadge(std::nullopt, std::string("Warhammer 40,000 10th Edition")), "10e");
    EXPECT_EQ(PostCardText::gameBadge(std::string("wh40k"), std::string("Warhammer 40,000 11th Edition")), "11e");
    EXPECT_EQ(PostCardText::gameBadge(std::string(""), std::string("Warhammer 40,000")), "");
    // The expected text comes from the profile itself, so changing the short name there does not
    // break this check.
    EXPECT_EQ(PostCardText::gameBadge(std::string("drumvale"), std::string("Drumvale")),
              std::string(GameProfiles::drumvale().shortName));
    EXPECT_EQ(PostCardText::gameBadge(std::string("some-other-game"), std::nullopt), "") << "a generic game has no short name";
}

TEST(PostCardText, SummaryLineJoinsFactionDetachmentAndDisposition) {
    struct Case {
        std::optional<std::string> catalogue, gameSystem, detachment, disposition;
        bool showDetachments;
        const char* line;
    };
    // With showDetachments off, a disposition takes the detachment's place, but a detachment
    // without a disposition is still shown. Blank parts are skipped together with their dash, and
    // an empty catalogue falls back to the game system.
    const Case cases[] = {
        {std::string("Imperium - Space Marines"), {}, std::string(" Gladius "), {}, false, "Space Marines - Gladius"},
        {std::string("Orks"), {}, std::string("Waaagh"), std::string("Take and Hold"), false, "Orks - Take and Hold"},
        {std::string("Orks"), {}, std::string("Waaagh"), std::string("Take and Hold"), true, "Orks - Waaagh - Take and Hold"},
        {std::string("Orks"), {}, std::string(" "), std::string("Hold"), true, "Orks - Hold"},
        {std::string(""), std::string("Chaos - Daemons"), {}, {}, false, "Daemons"},
        {{}, {}, {}, {}, false, ""},
    };
    for (const Case& c : cases) {
        PostFeedItem post;
        post.catalogue = c.catalogue;
        post.gameSystem = c.gameSystem;
        post.detachment = c.detachment;
        post.disposition = c.disposition;
        EXPECT_EQ(PostCardText::summaryLine(post, c.showDetachments), c.line);
    }
}

TEST(PostCardText, CommentBodyDropsTheReplyPrefixInAnyCase) {
    EXPECT_EQ(PostCardText::commentBody("  @Bravo   nice list  ", std::string("bravo")), "nice list");
    EXPECT_EQ(PostCardText::commentBody("@bravo ", std::string("bravo")), "") << "nothing left: nothing is sent";
    EXPECT_EQ(PostCardText::commentBody("@bravo\tgg", std::string("bravo")), "gg");
    EXPECT_EQ(PostCardText::commentBody("well played", std::string("bravo")), "well played");
    EXPECT_EQ(PostCardText::commentBody("@bravo hi", std::nullopt), "@bravo hi") << "no reply target, no prefix removed";
    // The name must end where the prefix ends: "@bravox" addresses somebody else, so the text
    // stays whole.
    EXPECT_EQ(PostCardText::commentBody("@bravox hi", std::string("bravo")), "@bravox hi");
    EXPECT_EQ(PostCardText::commentBody("   ", std::nullopt), "");
}

TEST(NotificationText, TitlesFollowTheKind) {
    ProfileNotification n;
    n.actorUsername = "alpha";
    // No comment text is set yet, so a comment reads "commented", and an unknown kind is worded
    // like a comment.
    const std::pair<ProfileNotificationType, const char*> cases[] = {
        {ProfileNotificationType::like, "alpha liked your post"},
        {ProfileNotificationType::follow, "alpha started following you"},
        {ProfileNotificationType::reply, "alpha replied to your comment"},
        {ProfileNotificationType::mention, "alpha mentioned you in a comment"},
        {ProfileNotificationType::comment, "alpha: commented"},
        {ProfileNotificationType::unknown, "alpha: commented"},
    };
    for (const auto& [type, title] : cases) {
        n.type = type;
        EXPECT_EQ(NotificationText::title(n), title);
    }
    // The text is set after the loop because the table above expects it to be absent.
    n.type = ProfileNotificationType::comment;
    n.commentText = "great list";
    EXPECT_EQ(NotificationText::title(n), "alpha: great list");
}

TEST(NotificationText, RelativeTimeEndsInADateAfterThirtyDays) {
    // Hours are cut as well: 61 minutes is "1h ago" and 23 h 59 min is still "23h ago". Day 29 is
    // the last age tested as a count before the date form starts at 30.
    const std::pair<std::int64_t, const char*> cases[] = {
        {59 * kSecond, "just now"},           {5 * 60 * kSecond, "5m ago"},    {61 * 60 * kSecond, "1h ago"},
        {(23 * 60 + 59) * 60 * kSecond, "23h ago"}, {29 * kDay, "29d ago"},   {-3 * 60 * kSecond, "just now"},
    };
    for (const auto& [age, text] : cases) EXPECT_EQ(NotificationText::relativeTime(isoAgo(age), fixedNow()), text) << age / kSecond;
    // Thirty days before 15 June is 16 May. The second date, 5 March, shows that the day comes
    // first and is padded to two digits.
    EXPECT_EQ(NotificationText::relativeTime(isoAgo(30 * kDay), fixedNow()), "16/05/2026");
    EXPECT_EQ(NotificationText::relativeTime(std::string("2024-03-05T08:00:00Z"), fixedNow()), "05/03/2024");
    EXPECT_EQ(NotificationText::relativeTime(std::string("not a time"), fixedNow()), "");
    EXPECT_EQ(NotificationText::relativeTime(std::nullopt, fixedNow()), "");
}

}  // namespace
}  // namespace tallyhorn
