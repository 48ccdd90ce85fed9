/*
 * Builds small selections and profiles by hand and checks what the view code makes of them: the
 * count behind a unit profile, the order of weapons and other profiles, the merge of an attached
 * leader into its host, and the grid for a generic profile. Selections go through ProfileGrouping,
 * which returns grouped lists with counts, while the two sort functions change the vector they are
 * given. GenericProfileLayout is checked apart from that, first for column arithmetic and then for
 * sorting characteristics into short values, keywords and long texts. The tests share no state, so
 * each can run alone.
 */
#include "core/view/profile_grouping.h"

#include <gtest/gtest.h>

#include "core/gamedata/game_data_ids.h"
#include "view_fixtures.h"

namespace tallyhorn {
namespace {

using namespace testview;

// One row of the count table: the child models as name and number, the name of the unit's only
// profile, and the count that profile must get.
struct ModelCountCase {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> models;   // child models in order
    std::string profileName;
    std::int64_t expected;
};

class UnitProfileCount : public ::testing::TestWithParam<ModelCountCase> {};

TEST_P(UnitProfileCount, CountsModelsBehindTheProfile) {
    const auto& c = GetParam();
    auto unit = selection("u", "Intercessor Squad", 1);
    unit->profiles = std::vector<Profile>{profile(c.profileName, "Unit", {{"M", "6\""}, {"SV", "3+"}})};
    int i = 0;
    // The children keep the order of the table, which matters because the sergeant case depends on
    // which model is met first. The running index gives each child its own id.
    for (const auto& [name, number] : c.models) unit->addChild(selection("m" + std::to_string(i++), name, number, "model"));
    const auto grouped = ProfileGrouping::getAllProfilesGrouped(*unit);
    ASSERT_EQ(grouped.unit.size(), 1u) << c.what;
    // No case expects -1, so a result equal to that second argument fails the test.
    EXPECT_EQ(grouped.countOf(grouped.unit[0], -1), c.expected) << c.what;
}

// The first model whose name contains the profile name decides, even when a later one matches
// exactly: "Intercessor Sergeant" (1) is met before "Intercessor" (4), so the count is 1.
// "Sergeant" does not contain "Terminator", so the last case goes on to the second model and gets
// 4.
INSTANTIATE_TEST_SUITE_P(Cases, UnitProfileCount, ::testing::Values(
    ModelCountCase{"plural profile, singular models", {{"Intercessor", 5}}, "Intercessors", 5},
    ModelCountCase{"sergeant met first contains the name", {{"Intercessor Sergeant", 1}, {"Intercessor", 4}}, "Intercessor", 1},
    ModelCountCase{"no match counts the selection's own number", {{"Sergeant", 1}}, "Terminator", 1},
    ModelCountCase{"exact name", {{"Sergeant", 1}, {"Terminator", 4}}, "Terminator", 4}));

// Ranges are compared as text and not as numbers, so 12", 24" and 48" come before 6" and 9". Melee
// weapons follow the ranged ones, and a profile without a Range comes last.
TEST(WeaponOrder, RangeTextThenGroupThenPosition) {
    std::vector<Profile> weapons{
        profile("Power fist", "Melee Weapons", {{"Range", "Melee"}}),
        weapon("\xE2\x9E\xA4 Plasma gun - supercharge", "24\""),
        weapon("Bolt rifle", "24\""),
        weapon("Flamer", "12\""),
        weapon("Plasma gun - standard", "24\""),
        weapon("Grenade", "6\""),
        profile("Odd", "Weapons", {{"A", "1"}}),
        weapon("Lascannon", "48\""),
        weapon("Pistol", "9\""),
        profile("Astartes chainsword", "Melee Weapons", {{"Range", "Melee"}}),
    };
    ProfileGrouping::sortWeaponProfilesByRange(weapons);
    // Both Plasma gun modes stay together although only one has the leading mark, and they keep
    // their input order: supercharge stays ahead of standard, which the alphabet would reverse. At
    // equal range the groups go by name, so Bolt rifle passes the Plasma gun that stood before it.
    EXPECT_EQ(names(weapons), (std::vector<std::string>{
        "Flamer", "Bolt rifle", "\xE2\x9E\xA4 Plasma gun - supercharge", "Plasma gun - standard", "Lascannon",
        "Grenade", "Pistol", "Astartes chainsword", "Power fist", "Odd"}));
}

TEST(InvulnerableSaves, DroppedOnlyForAnUnconditionalUnitSave) {
    // "kept" says whether the ability survives the grouping, and "described" whether its
    // description text survives with it.
    struct Case { std::string insv; std::string abilityName; bool kept; bool described; };
    // A plain "4+" on the unit makes the ability redundant, so it goes. The star in "4+*" marks a
    // condition, so the ability stays. With no save on the unit it stays too, but it keeps its
    // description only when its own name carries the star.
    const std::vector<Case> cases{
        {"4+", "Invulnerable Save", false, false},
        {"4+*", "Invulnerable Save", true, false},
        {"", "Invulnerable Save*", true, true},
        {"", "Invulnerable Save", true, false},
    };
    for (const auto& c : cases) {
        auto unit = selection("u", "Unit");
        unit->profiles = std::vector<Profile>{profile("Unit", "Unit", {{"SV", "3+"}, {"InSv", c.insv}}),
                                              profile(c.abilityName, "Abilities", {{"Description", "A 4+ save."}})};
        const auto grouped = ProfileGrouping::getAllProfilesGrouped(*unit);
        // This has to be an ASSERT, because the next check indexes the first entry and an empty
        // list would be read out of bounds.
        ASSERT_EQ(grouped.other.size(), c.kept ? 1u : 0u) << c.insv << " " << c.abilityName;
        if (c.kept) {
            EXPECT_EQ(grouped.other[0].characteristics[0].value.empty(), !c.described) << c.abilityName;
        }
    }
}

// Eight profiles go in and seven come out, since the repeated Deep Strike collapses to one. The
// invulnerable save leads, Leader and Damaged close the abilities, and the other types follow with
// Psychic Power before Transport, the reverse of their input order.
TEST(OtherOrder, PriorityHeadingsFollowersAndTypeSections) {
    std::vector<Profile> other{
        profile("Leader", "Abilities", {{"Description", "x"}}, "lead"),
        profile("Oath of Moment", "Abilities", {{"Description", "x"}}, "oath"),
        profile("Deep Strike", "Abilities", {{"Description", "x"}}, "ds"),
        profile("Deep Strike", "Abilities", {{"Description", "x"}}, "ds"),    // two models, one ability
        profile("Rhino capacity", "Transport", {{"Capacity", "6"}}, "tr"),
        profile("Invulnerable Save", "Abilities", {{"Description", ""}}, "inv"),
        profile("Damaged: 1-5 wounds", "Abilities", {{"Description", "x"}}, "dmg"),
        profile("Psychic hood", "Psychic Power", {{"Description", "x"}}, "ph"),
    };
    ProfileGrouping::sortOtherProfiles(other);
    EXPECT_EQ(names(other), (std::vector<std::string>{"Invulnerable Save", "Deep Strike", "Oath of Moment", "Leader",
                                                      "Damaged: 1-5 wounds", "Psychic hood", "Rhino capacity"}));
}

TEST(AttachedMerge, SuffixesOtherProfilesAndAddsSharedWeaponCounts) {
    auto host = selection("b", "Bladeguard Veterans", 1);
    host->profiles = std::vector<Profile>{weapon("Heavy bolt pistol", "18\""),
                                          profile("Oath", "Abilities", {{"Description", "x"}}, "oath")};
    // Three models on the host make its share of the pistol count 3, while the leader adds 1.
    host->number = 3;
    auto leader = selection("l", "Captain", 1);
    // An ability named like its owner gets no suffix, so "Captain" does not become "Captain
    // (Captain)", while "Rites" becomes "Rites (Captain)".
    leader->profiles = std::vector<Profile>{weapon("Heavy bolt pistol", "18\""),
                                            profile("Rites", "Abilities", {{"Description", "y"}}, "rites"),
                                            profile("Captain", "Abilities", {{"Description", "z"}}, "cap"),
                                            profile("Oath", "Abilities", {{"Description", "x"}}, "oath")};
    // Leaders are passed as raw pointers; the test keeps ownership, so host and leader must both
    // outlive the call.
    const auto merged = ProfileGrouping::getMergedProfilesForAttachedGroup(*host, {leader.get()});
    ASSERT_EQ(merged.weapons.size(), 1u);
    EXPECT_EQ(merged.countOf(merged.weapons[0]), 4);   // 3 on the host, 1 on the leader
    // The leader's "Oath" keeps the host's id and so only the host's, shorter name stays.
    EXPECT_EQ(names(merged.other), (std::vector<std::string>{"Captain", "Oath", "Rites (Captain)"}));
}

TEST(ModelBreakdown, LaterWriteReplacesNumberKeepsPosition) {
    auto unit = selection("u", "Squad");
    auto a = selection("a", "Marine", 4, "model");
    auto b = selection("b", "Sergeant", 1, "model");
    // The nested Marine has to be added before b is moved into the unit, as b is empty after the
    // move.
    b->addChild(selection("c", "Marine", 2, "model"));
    unit->addChild(std::move(a));
    unit->addChild(std::move(b));
    const auto breakdown = ProfileGrouping::getModelCountBreakdown(*unit);
    ASSERT_EQ(breakdown.size(), 2u);
    // The second Marine entry overwrites the 4 with 2 but stays in first place. The total still
    // adds up every model, 4 + 1 + 2 = 7, so it is not the sum of the breakdown.
    EXPECT_EQ(breakdown[0], (std::pair<std::string, std::int64_t>{"Marine", 2}));
    EXPECT_EQ(ProfileGrouping::getTotalModelCount(*unit), 7);
}

}  // namespace
}  // namespace tallyhorn

#include "core/view/generic_profile_layout.h"

namespace tallyhorn {
namespace {

TEST(GenericGrid, ColumnsAndCellWidths) {
    // "widest" is the width of the widest name and stays 0 in rows that leave it out.
    struct Case { double width; std::size_t cells; bool icons; int columns; double cell; double widest = 0; };
    for (const auto& c : std::vector<Case>{{280, 5, false, 5, 56}, {250, 5, false, 4, 62.5}, {800, 10, true, 16, 50},
                                           {800, 20, true, 20, 40}, {20, 3, false, 1, 20}, {2000, 3, false, 12, 2000.0 / 12},
                                           // large text: names 90 px wide take fewer, wider columns
                                           {280, 5, false, 3, 280.0 / 3, 90}, {460, 5, false, 5, 92, 90},
                                           {280, 5, false, 5, 56, 40}}) {
        const auto grid = GenericProfileLayout::gridFor(c.width, c.cells, c.icons, c.widest);
        EXPECT_EQ(grid.columns, c.columns) << c.width << "/" << c.cells;
        // In each row the cell width is the whole width divided by the columns, so 250 over 4
        // columns gives 62.5. The column count may exceed the number of cells, as with 3 cells in
        // 12 columns. A widest name of 90 cuts 280 to 3 columns, because 280 / 90 is just over 3.
        EXPECT_DOUBLE_EQ(grid.cellWidth, c.cell) << c.width << "/" << c.cells;
    }
}

TEST(GenericLayout, ShortLongKeywordsAndBlanks) {
    using testview::profile;
    // "Special" has exactly 15 characters and already counts as long, while "Note" has only 9 and
    // is long because of its line break.
    const auto withLong = GenericProfileLayout::of(profile("Interceptor Car", "Vehicle", {
        {"Hull", "10"}, {"Crew", "-"}, {"Keywords", "Fast, , Armoured"}, {"Special", "A fifteen chars"},
        {"Rules", "Interceptor Car"}, {"Note", "two\nlines"}}));
    ASSERT_EQ(withLong.shortValues.size(), 1u);            // the blank "Crew" is dropped beside a long text
    EXPECT_EQ(withLong.shortValues[0].name, "Hull");
    ASSERT_TRUE(withLong.keywords);
    std::vector<std::string> longNames;
    for (const auto& c : withLong.longTexts) longNames.push_back(c.name);
    EXPECT_EQ(longNames, (std::vector<std::string>{"Special", "Note"}));   // "Rules" equals the name
    // With no long text beside it the blank "Crew" stays, so the grid has two values.
    const auto shortOnly = GenericProfileLayout::of(profile("Car", "Vehicle", {{"Hull", "10"}, {"Crew", "-"}}));
    EXPECT_EQ(shortOnly.shortValues.size(), 2u);
    EXPECT_TRUE(shortOnly.hasGrid());
}

}  // namespace
}  // namespace tallyhorn
