/*
 * Checks how uses of limited weapons and abilities are recognised, counted, stored as text and
 * shown. An id made of the unit, the owning selection and the profile is the key under which a
 * count is kept, so the ids from weaponId and counterFor must match the keys in the usage maps.
 * Stored text goes through parseCounts and formatCounts, and the step functions change a map by
 * one at a time.
 */
#include "core/view/in_game_usage.h"

#include <gtest/gtest.h>

#include "view_fixtures.h"

namespace tallyhorn {
namespace {

using namespace testview;

std::vector<std::pair<std::string, std::int64_t>> entries(const UsageCountMap& map) {
    // Flattened to a vector in the map's own order, so two maps can be compared with a plain
    // equality check.
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& [k, v] : map) out.emplace_back(k, v);
    return out;
}

TEST(ParseCounts, StoredTextRules) {
    using E = std::vector<std::pair<std::string, std::int64_t>>;
    // The count follows the last colon, since ids contain double colons themselves. A missing or
    // unreadable count is 1, as for def and p:x, while an entry with no key, an empty count, zero
    // or a negative number is dropped. A later valid entry replaces an earlier one, but a dropped
    // one does not clear it: a:3,a:0 leaves 3.
    const std::vector<std::pair<std::string, E>> cases{
        {"abc:2,def,ghi:0,:5,jkl:", {{"abc", 2}, {"def", 1}}},
        {"u::e::p:x", {{"u::e::p", 1}}},
        {"u::e::p:2,v::f::q:1", {{"u::e::p", 2}, {"v::f::q", 1}}},
        {"a:3,a:-1,a:5", {{"a", 5}}},
        {"a:3,a:0", {{"a", 3}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(entries(InGameUsage::parseCounts(text)), expected) << text;
}

TEST(ParseCounts, FormatReadsBack) {
    UsageCountMap map;
    map.set("t::e::p", 2);
    map.set("t::f::q", 1);
    EXPECT_EQ(InGameUsage::formatCounts(map), "t::e::p:2,t::f::q:1");
    EXPECT_EQ(entries(InGameUsage::parseCounts(InGameUsage::formatCounts(map))), entries(map));
}

TEST(ProfileTests, OneShotAndOncePerBattle) {
    struct Case { std::string keywords; bool oneShot; };
    // Keywords are split at a comma with a blank after it and compared whole, without regard to
    // case. So Assault,One Shot is one keyword and does not match.
    for (const auto& c : std::vector<Case>{{"Assault, One Shot", true}, {"one shot", true}, {"One-Shot", false},
                                           {"Assault,One Shot", false}, {"One Shot Weapon", false}, {"-", false}}) {
        EXPECT_EQ(InGameUsage::hasOneShotKeyword(weapon("W", "24\"", c.keywords)), c.oneShot) << c.keywords;
    }
    struct Desc { std::string text; bool once; };
    // The phrase may stand anywhere in a longer description, but not when it goes on to say round,
    // which is a different limit.
    for (const auto& d : std::vector<Desc>{{"Once per battle, you can ...", true}, {"ONCE PER BATTLE", true},
                                           {"Once per battle round, ...", false}, {"-", false}, {"", false}}) {
        EXPECT_EQ(InGameUsage::hasOncePerBattleDescription(profile("A", "Abilities", {{"Description", d.text}})), d.once)
            << d.text;
    }
}

TEST(UsageIds, TopSelectionFirstOwnerEntryIdElseId) {
    auto unit = selection("top", "Squad");
    auto model = selection("m", "Marine", 1, "model");
    // With no entry id the selection's own id must take its place, giving m as the middle part of
    // the weapon id.
    model->entryId = "";
    model->profiles = std::vector<Profile>{weapon("Krak grenade", "6\"", "Blast, One Shot")};
    unit->addChild(std::move(model));
    // The move above left model empty, so the owner is reached through its parent.
    const Selection& owner = *unit->children()[0];
    EXPECT_EQ(InGameUsage::weaponId(owner, (*owner.profiles)[0], *unit), "top::m::Krak grenade");
    EXPECT_EQ(InGameUsage::findSelectionContainingProfile(*unit, (*owner.profiles)[0]), &owner);
}

TEST(CountingRules, MaxUsesAndUsedMarkers) {
    // A selection that counts 0 still allows one use.
    for (const auto& [number, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 3}, {1, 1}, {0, 1}}) {
        auto s = selection("s", "Hunter-killer", number);
        s->profiles = std::vector<Profile>{weapon("Missile", "48\"", "One Shot")};
        EXPECT_EQ(InGameUsage::maxWeaponCountForSelection(*s), expected) << number;
    }
    auto unit = selection("top", "Squad");
    auto upgrade = selection("up", "Banner");
    upgrade->profiles = std::vector<Profile>{profile("Banner", "Abilities", {{"Description", "Once per battle ..."}}, "ban")};
    // The banner sits two levels below the unit. The search has to go that deep, and the key still
    // begins with the unit's id, not that of the selection in between.
    auto deeper = selection("deep", "Holder");
    deeper->addChild(std::move(upgrade));
    unit->addChild(std::move(deeper));
    UsageCounts usage;
    EXPECT_FALSE(InGameUsage::hasUsedAbilities(usage, *unit));
    usage.usedAbilityCounts.set("top::entry-up::ban", 1);
    EXPECT_TRUE(InGameUsage::hasUsedAbilities(usage, *unit));
}

TEST(CounterSteps, BoundedIncrementAndRemovingDecrement) {
    UsageCountMap map;
    // Both steps return whether they changed the map. A count that falls to zero is removed, so a
    // key in the map means at least one use.
    EXPECT_FALSE(InGameUsage::decrement(map, "a"));
    EXPECT_TRUE(InGameUsage::increment(map, "a", 1));
    EXPECT_FALSE(InGameUsage::increment(map, "a", 1));
    EXPECT_EQ(*map.find("a"), 1);
    EXPECT_TRUE(InGameUsage::decrement(map, "a"));
    EXPECT_FALSE(map.contains("a"));
}

TEST(CounterLabel, SuffixByLimit) {
    auto unit = selection("top", "Squad", 1);
    unit->profiles = std::vector<Profile>{weapon("Missile", "48\"", "One Shot")};
    UsageCounts usage;
    const Profile& w = (*unit->profiles)[0];
    auto c = InGameUsage::counterFor(usage, w, *unit, true, false, 3);
    EXPECT_EQ(c.kind, UsageKind::oneShotWeapon);
    EXPECT_EQ(c.labelSuffix(), "");
    // The counter's own id is the key, so the next counterFor call finds this use.
    usage.usedWeaponCounts.set(c.id, 1);
    EXPECT_EQ(InGameUsage::counterFor(usage, w, *unit, true, false, 3).labelSuffix(), " (1 used)");
    // With a limit of 1 the number would say nothing more, so the suffix leaves it out.
    EXPECT_EQ(InGameUsage::counterFor(usage, w, *unit, true, false, 1).labelSuffix(), " (used)");
    // With the two flags swapped the same weapon gets no counter, although a use is recorded for
    // it.
    EXPECT_EQ(InGameUsage::counterFor(usage, w, *unit, false, true, 1).kind, UsageKind::none);
}

}  // namespace
}  // namespace tallyhorn
