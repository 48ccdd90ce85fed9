// The widget-free decisions of the reference pages: option choice texts and tags, stratagem
// order and labels, the combat section's place and the markup blocks.
#include "core/reference/reference_elements.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace referenceelements;

// Equal bounds are settled before the zero minimum: {0, 0} gives "Choose 0", not "Up to 0". Only a
// minimum of zero with a larger maximum reads "Up to", and a maximum of 1 is spelled out as "one".
// Without a maximum, a minimum of zero or less sets no real bound, so the text is empty; from 1
// upwards it becomes "at least".
TEST(ReferenceElements, ChoiceTextFollowsTheGroupBounds) {
    struct Case {
        std::int64_t min;
        std::optional<std::int64_t> max;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "Up to one"},          {0, 3, "Up to 3"},          {1, 1, "Choose one"},
        {2, 2, "Choose 2"},           {0, 0, "Choose 0"},         {1, 3, "Choose 1 to 3"},
        {0, std::nullopt, ""},        {-1, std::nullopt, ""},     {1, std::nullopt, "Choose at least 1"},
        {2, std::nullopt, "Choose at least 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(howManyText(c.min, c.max), c.text) << c.min << " / " << (c.max ? std::to_string(*c.max) : "none");
}

// A nonzero whole number of points decides the tag first, so the default option at 10 points shows
// "+10 pts" and not "Default". Zero, text or fractional points count as no cost, and then only a
// match with the group's defaultOptionId gives a tag. The plus sign is a fixed prefix, which is
// why -5 reads "+-5 pts".
TEST(ReferenceElements, OptionTagPrefersPointsOverDefault) {
    const ReferenceTerms terms{GameProfiles::wh40k10e()};
    const ReferenceJson group = {{"defaultOptionId", "opt-a"}};
    struct Case {
        ReferenceJson option;
        std::optional<std::string> tag;
    };
    const Case cases[] = {
        {{{"id", "opt-a"}, {"points", 0}}, "Default"},
        {{{"id", "opt-a"}, {"points", 10}}, "+10 pts"},
        {{{"id", "opt-b"}, {"points", 15}}, "+15 pts"},
        {{{"id", "opt-b"}, {"points", -5}}, "+-5 pts"},
        {{{"id", "opt-b"}, {"points", 0}}, std::nullopt},
        {{{"id", "opt-a"}, {"points", "10"}}, "Default"},  // a text cost is no cost
        {{{"id", "opt-b"}, {"points", 2.5}}, std::nullopt},
        {{{"id", "opt-b"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(optionTag(c.option, group, terms), c.tag) << c.option.dump();
    // A group without a default id marks no default.
    EXPECT_EQ(optionTag({{"id", "opt-a"}}, ReferenceJson::object(), terms), std::nullopt);
}

Stratagem named(std::string name, std::string key) {
    Stratagem s;
    // The id has to copy the name before the next line moves it away; in the other order the id
    // would be read from a moved-from string.
    s.id = name;
    s.name = std::move(name);
    s.key = std::move(key);
    return s;
}

// Turn keys rank as either player, your turn, opponent's turn, then anything unknown or empty, so
// "weird" and "" share the last place and fall back to the name. Keys ignore case ("yourturn"
// equals "YourTurn"), and so do names: by plain character codes "Boost" would come before
// "armour".
TEST(ReferenceElements, StratagemsSortByTurnThenNameIgnoringCase) {
    const auto sorted = sortedStratagems({named("zeal", ""), named("Counter", "OpponentsTurn"), named("armour", "YourTurn"),
                                          named("Boost", "yourturn"), named("insane", "eitherPlayer"), named("Odd", "weird")});
    std::vector<std::string> names;
    for (const auto& s : sorted) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"insane", "armour", "Boost", "Counter", "Odd", "zeal"}));
}

// Only a positive extra cost enters the label; zero and negative values both give the plain form.
TEST(ReferenceElements, SecondaryEffectLabelNamesAnExtraCost) {
    EXPECT_EQ(secondaryEffectLabel(0), "Secondary Effect: ");
    EXPECT_EQ(secondaryEffectLabel(-1), "Secondary Effect: ");
    EXPECT_EQ(secondaryEffectLabel(2), "Secondary Effect (+2 CP): ");
}

// Joins id and display order, as in "movement:1", so that one comparison checks both the sequence
// and the numbers.
std::vector<std::string> ids(const std::vector<RuleSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(s.id + ":" + std::to_string(s.displayOrder));
    return out;
}

// Both flags must be true for anything to be added. Combat goes right behind movement and takes
// its order plus one, here 1 + 1 = 2, while the later sections keep their numbers, so morale stays
// at 2 as well. Position in the list, not displayOrder alone, therefore tells the two apart.
// Without a movement section combat goes to the front with order 0, and a list that already has
// one comes back unchanged.
TEST(ReferenceElements, CombatSectionFollowsMovementOnTheCompanionRootOnly) {
    const std::vector<RuleSection> withMovement{{"basics", "Basics", 0}, {"movement", "Movement", 1}, {"morale", "Morale", 2}};
    const std::vector<RuleSection> without{{"basics", "Basics", 0}, {"morale", "Morale", 1}};
    const std::vector<RuleSection> already{{"combat", "Combat", 0}, {"movement", "Movement", 1}};
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(withCombat(withMovement, true, true)), (V{"basics:0", "movement:1", "combat:2", "morale:2"}));
    EXPECT_EQ(ids(withCombat(without, true, true)), (V{"combat:0", "basics:0", "morale:1"}));
    EXPECT_EQ(ids(withCombat(already, true, true)), (V{"combat:0", "movement:1"}));
    EXPECT_EQ(ids(withCombat(withMovement, false, true)), ids(withMovement));
    EXPECT_EQ(ids(withCombat(withMovement, true, false)), ids(withMovement));
    EXPECT_EQ(withCombat({}, true, true).front().sectionName, "Combat");
}

// Leading blanks are skipped, then a star followed by a space or tab is required; this keeps
// "**Bold**" as prose, since its second character is another star. The remaining text is trimmed.
// A bullet without text gives an empty string, which differs from nullopt, the answer for a line
// that is no bullet.
TEST(ReferenceElements, BulletLinesNeedAStarAndABlank) {
    struct Case {
        const char* line;
        std::optional<std::string> bullet;
    };
    const Case cases[] = {
        {"* Move 6\"", "Move 6\""}, {"   *\tTabbed  ", "Tabbed"}, {"**Bold** start", std::nullopt},
        {"*no blank", std::nullopt}, {"text * inside", std::nullopt}, {"* ", ""}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bulletText(c.line), c.bullet) << c.line;
    EXPECT_TRUE(hasBullets("Intro\n* one"));
    EXPECT_FALSE(hasBullets("**Bold**\nplain"));
}

TEST(ReferenceElements, MarkupBlocksSplitProseAtBullets) {
    using B = std::vector<MarkupBlock>;
    // The blank line between the two bullets neither makes a block nor joins them.
    EXPECT_EQ(markupBlocksOf("Before.\n* one\n\n* two\nAfter."),
              (B{{false, "Before."}, {true, "one"}, {true, "two"}, {false, "After."}}));
    // Prose lines stay together; blank runs around bullets give no block.
    EXPECT_EQ(markupBlocksOf("\nLine 1\nLine 2\n\n* only\n \n"), (B{{false, "Line 1\nLine 2"}, {true, "only"}}));
    EXPECT_EQ(markupBlocksOf("plain"), (B{{false, "plain"}}));
    const B gaps = markupBlocksOf("Before.\n* one\n* two\nAfter.");
    // Stops the test here if the count is off, because the lines below index up to gaps[3].
    ASSERT_EQ(gaps.size(), 4u);
    // A change between prose and bullet takes 6 in either direction, two neighbouring bullets only
    // 3.
    EXPECT_EQ(markupGap(gaps[0], gaps[1]), 6);
    EXPECT_EQ(markupGap(gaps[1], gaps[2]), 3);
    EXPECT_EQ(markupGap(gaps[2], gaps[3]), 6);
}

// "support" has its own wording; an empty type gets the same lead as "leader".
TEST(ReferenceElements, AttachLeadDependsOnTheGroupType) {
    EXPECT_EQ(attachGroupLead("support"), "The bearer can be attached to:");
    EXPECT_EQ(attachGroupLead("leader"), "The bearer can lead:");
    EXPECT_EQ(attachGroupLead(""), "The bearer can lead:");
}

// The data pointer refers to an empty object instead of being null.
Unit unit(std::string id, std::string name) { return Unit{std::move(id), std::move(name), std::make_shared<const ReferenceJson>(ReferenceJson::object())}; }

// Repeated ids are dropped before sorting: id "1" stays "bravo", and "alpha (repeat)" never
// reaches the list. Code-unit order puts capitals first, hence "Zulu" before "bravo".
TEST(ReferenceElements, FactionUnitsKeepTheFirstOfAnIdAndSortByCodeUnits) {
    const auto units = factionPageUnits({unit("1", "bravo"), unit("2", "Zulu"), unit("1", "alpha (repeat)"), unit("3", "Alpha")});
    std::vector<std::string> names;
    for (const auto& u : units) names.push_back(u.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zulu", "bravo"}));
}

TEST(ReferenceElements, ProfileGroupsKeepFirstSeenOrderAndSkipTheStatLine) {
    const ReferenceJson profiles = ReferenceJson::parse(R"([
        {"name": "Captain", "typeName": "Unit"},
        {"name": "Bolt pistol", "typeName": "Ranged Weapons"},
        {"name": "Oath", "typeName": "Abilities"},
        "not a map",
        {"name": "Boltgun", "typeName": "Ranged Weapons"},
        {"name": "Loose"},
        {"name": "Also loose", "typeName": null}
    ])");
    // The second pointer marks the stat line inside the same array, so the Captain row opens no
    // "Unit" group. The text entry is skipped, and a missing and a null typeName end up together
    // in the group with the empty name.
    const auto groups = profileGroups(&profiles, &profiles[0]);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].typeName, "Ranged Weapons");
    EXPECT_EQ(groups[0].profiles.size(), 2u);
    EXPECT_EQ(groups[1].typeName, "Abilities");
    EXPECT_EQ(groups[2].typeName, "");
    EXPECT_EQ(groups[2].profiles.size(), 2u);
    EXPECT_TRUE(profileGroups(nullptr, nullptr).empty());
}

}  // namespace
}  // namespace tallyhorn
