// Freezing a list: the badge text, the dialog texts, the stored stamp and the refreshed summary.

#include <gtest/gtest.h>

#include <chrono>

#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_parser.h"
#include "core/structure/list_freezing.h"

namespace tallyhorn {
namespace {

// A missing, an empty and an unreadable stamp all give the bare word, so the badge still says the
// list is frozen when no date can be shown. A readable stamp adds weekday, month and day without
// the year: 2024-02-29 gives "Frozen Thu, Feb 29".
TEST(ListFreezing, Label) {
    struct Case {
        std::optional<std::string> stamp;
        const char* expected;
    } cases[] = {
        {std::nullopt, "Frozen"},
        {"", "Frozen"},
        {"not a date", "Frozen"},
        {"2026-12-15T10:00:00", "Frozen Tue, Dec 15"},        // a local time as it stands
        {"2024-02-29T08:30:00.000", "Frozen Thu, Feb 29"},
        {"2026-07-04T12:00:00.000Z", "Frozen Sat, Jul 4"},    // noon UTC is the same day in any zone but the extremes
    };
    for (const auto& c : cases) EXPECT_EQ(ListFreezeService::label(c.stamp), c.expected) << c.stamp.value_or("<none>");
    // With no stamp the note opens with the same bare "Frozen" as the badge.
    EXPECT_EQ(ListFreezeService::panelNote(std::nullopt),
              "Frozen. Units and points stay as they were. Rules and stratagems show the current reference data.");
}

TEST(ListFreezing, DialogTexts) {
    // The flag is the state the list is in now, not the one wanted: false asks for the texts that
    // offer freezing, true for those that offer unfreezing.
    const auto freeze = ListFreezeService::dialogTexts(false, "Iron Hands");
    EXPECT_EQ(freeze.confirm, "Freeze");
    EXPECT_EQ(freeze.title, "Freeze List");
    EXPECT_EQ(freeze.cancel, "Cancel");
    EXPECT_EQ(freeze.body,
              "Freezing keeps \"Iron Hands\" exactly as it is now. Game data updates and points hotfixes skip it, and "
              "it opens read-only until you unfreeze it.\n\nStratagems and rules text shown with the list always "
              "follow the current reference data.");
    const auto unfreeze = ListFreezeService::dialogTexts(true, "Iron Hands");
    EXPECT_EQ(unfreeze.confirm, "Unfreeze");
    EXPECT_EQ(unfreeze.title, "Unfreeze List");
    EXPECT_EQ(unfreeze.body,
              "Unfreezing lets \"Iron Hands\" be edited again. The next time you open it, its points and options are "
              "brought up to the current game data. This cannot be undone.\n\nTip: duplicate the list first if you "
              "want to keep the frozen version.");
}

TEST(ListFreezing, StampIsUtcIsoTextAndUnfreezingLeavesNoAttribute) {
    ArmyList list("id-1", "Iron Hands", "wh40k-10e");
    // The time is passed in so that the stamp can be compared to the exact text, down to the
    // milliseconds.
    const auto now = *DateTime::parseIso8601("2026-12-15T09:08:07.123Z");
    // The stamp is both returned and stored in the list, so a caller need not read the list again.
    EXPECT_EQ(ListFreezeService::applyTo(list, true, now), std::optional<std::string>("2026-12-15T09:08:07.123Z"));
    EXPECT_TRUE(list.isFrozen());
    EXPECT_NE(ArmyListParser::generateXml(list).find("frozenAt=\"2026-12-15T09:08:07.123Z\""), std::string::npos);

    // Unfreezing takes a time as well, but the result is no stamp at all. The XML then leaves the
    // attribute out instead of writing it empty.
    EXPECT_EQ(ListFreezeService::applyTo(list, false, now), std::nullopt);
    EXPECT_FALSE(list.isFrozen());
    EXPECT_EQ(ArmyListParser::generateXml(list).find("frozenAt"), std::string::npos);

    // The stamp of the real clock reads back as a UTC time.
    ListFreezeService::applyTo(list, true);
    // This has to stop the test on failure, because the next line dereferences the stamp.
    ASSERT_TRUE(list.frozenAt);
    const auto read = DateTime::parseIso8601(*list.frozenAt);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isUtc);
}

TEST(ListFreezing, MetadataEntryIsReplacedKeepingItsModificationTime) {
    ArmyList list("id-1", "Iron Hands", "wh40k-10e");
    // The matching entry is the second one, so a refresh that took the first entry instead of
    // comparing ids would fail here.
    std::vector<ArmyListMetadata> entries(2);
    entries[0].id = "other";
    entries[1].id = "id-1";
    entries[1].name = "Old name";
    // A fixed past time shows that the refresh keeps the old value; freezing must not make the
    // list look freshly edited.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    entries[1].lastModified = when;

    ListFreezeService::applyTo(list, true, *DateTime::parseIso8601("2026-12-15T09:08:07.000Z"));
    EXPECT_TRUE(ListFreezeService::refreshMetadata(entries, list));
    EXPECT_EQ(entries[1].name, "Iron Hands");
    EXPECT_EQ(entries[1].frozenAt, list.frozenAt) << "the tile shows the badge without loading the list";
    EXPECT_TRUE(entries[1].isFrozen());
    EXPECT_EQ(entries[1].lastModified, when);
    EXPECT_EQ(entries[0].id, "other");

    ArmyList unknown("id-2", "New", "wh40k-10e");
    // An id without an entry gives false, and the list is not appended.
    EXPECT_FALSE(ListFreezeService::refreshMetadata(entries, unknown));
    EXPECT_EQ(entries.size(), 2u);

    EXPECT_EQ(ListFreezeService::changeLogLine("id-1", true), "List frozen: id-1");
    EXPECT_EQ(ListFreezeService::changeLogLine("id-1", false), "List unfrozen: id-1");
}

}  // namespace
}  // namespace tallyhorn
