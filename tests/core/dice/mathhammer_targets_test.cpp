/*
 * Checks the target side of the calculator: number formatting, the option names that stand for
 * modifiers, the list of built-in and custom targets, and how custom targets are loaded and saved.
 * Loading sorts stored members, upgrades old fields and fills in ids; list building then adds
 * defaults, hides and orders; saving writes the position back. Ids come from a function passed in,
 * which lets the tests fix them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_targets.h"

namespace tallyhorn {
namespace {

using nlohmann::json;

std::vector<std::string> names(const std::vector<json>& list) {
    std::vector<std::string> out;
    for (const json& t : list) out.push_back(t["name"]);
    return out;
}

// Makes ids predictable: position 1 gives "1000_1_7". The position is the last argument but stands
// in the middle of the text.
std::function<std::string(int)> fixedIds() {
    return [](int position) { return makeCustomTargetId(1000, 7, position); };
}

TEST(MathhammerFormat, FixedPointTiesGoUpAndNoNegativeZero) {
    struct Case { double value; int decimals; const char* text; };
    // 0.125 is an exact tie in binary, and rounding half to even would give "0.12"; likewise 0.5
    // would give "0". A small negative value such as -0.001 must lose its sign once it rounds to
    // zero.
    const Case cases[] = {{0.125, 2, "0.13"}, {2.5, 2, "2.50"}, {6, 1, "6.0"}, {0.005, 2, "0.01"},
                          {0.004999, 2, "0.00"}, {-0.001, 2, "0.00"}, {0.25 * 100, 0, "25"}, {1.0 / 3, 2, "0.33"},
                          {12.345, 1, "12.3"}, {0.5, 0, "1"}};
    for (const Case& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
}

TEST(MathhammerTargets, OptionTables) {
    struct HitCase { const char* option; int modifier; const char* type; };
    // An unknown option such as "sideways" gives the same result as "none" and raises no error.
    for (const HitCase& c : {HitCase{"none", 0, "all"}, {"always", -1, "all"}, {"melee_only", -1, "melee"},
                             {"ranged_only", -1, "ranged"}, {"sideways", 0, "all"}}) {
        const auto r = parseHitModifierOption(c.option);
        EXPECT_EQ(r.modifier, c.modifier) << c.option;
        EXPECT_EQ(r.type, c.type) << c.option;
    }
    struct WoundCase { const char* option; int modifier; const char* type; const char* condition; };
    // An option joins a weapon type and a condition: "ranged_s_gte_t" gives type "ranged" and
    // condition "s_gte_t". If the second half is unknown the whole option is dropped, so
    // "melee_sometimes" does not keep "melee".
    for (const WoundCase& c :
         {WoundCase{"none", 0, "all", "always"}, {"all_always", -1, "all", "always"}, {"all_s_gt_t", -1, "all", "s_gt_t"},
          {"all_s_gte_t", -1, "all", "s_gte_t"}, {"ranged_always", -1, "ranged", "always"},
          {"ranged_s_gt_t", -1, "ranged", "s_gt_t"}, {"ranged_s_gte_t", -1, "ranged", "s_gte_t"},
          {"melee_always", -1, "melee", "always"}, {"melee_s_gt_t", -1, "melee", "s_gt_t"},
          {"melee_s_gte_t", -1, "melee", "s_gte_t"}, {"melee_sometimes", 0, "all", "always"}}) {
        const auto r = parseWoundModifierOption(c.option);
        EXPECT_EQ(r.modifier, c.modifier) << c.option;
        EXPECT_EQ(r.type, c.type) << c.option;
        EXPECT_EQ(r.condition, c.condition) << c.option;
    }
}

TEST(MathhammerTargets, BuiltInToughnessFollowsTheEdition) {
    const auto tenth = builtInMathhammerTargets(false);
    const auto eleventh = builtInMathhammerTargets(true);
    ASSERT_EQ(tenth.size(), 6u);
    EXPECT_EQ(names(tenth), (std::vector<std::string>{"Light Infantry", "Elite Infantry", "Heavy Infantry",
                                                      "Light Vehicle", "Heavy Vehicle", "Titanic Vehicle"}));
    EXPECT_EQ(tenth[1]["toughness"], 4);
    EXPECT_EQ(eleventh[1]["toughness"], 5);
    EXPECT_EQ(tenth[2]["toughness"], 5);
    EXPECT_EQ(eleventh[2]["toughness"], 6);
    // The edition flag may change only the toughness checked above, at indexes 1 and 2. Whole
    // objects are compared here, so a difference in any other field of the remaining four fails
    // too.
    for (std::size_t i = 0; i < 6; ++i)
        if (i != 1 && i != 2) {
            EXPECT_EQ(tenth[i], eleventh[i]);
        }
}

TEST(MathhammerTargets, ListHidesOrdersAndFillsCustomDefaults) {
    std::vector<json> customs{
        json{{"id", "a"}, {"name", "Alpha"}, {"hitModifierOption", "melee_only"}, {"apModifierOption", "always"}},
        json{{"id", "b"}, {"hidden", true}},
        json{{"id", "c"}, {"woundModifierOption", "ranged_s_gte_t"}, {"keywords", json::array({"Monster", 3})}},
        // A bad member: fields of the wrong kind take their defaults.
        json{{"id", 42}, {"number", "lots"}, {"toughness", 4.0}, {"save", nullptr}, {"keywords", "Infantry"}}};
    std::set<std::string> hidden{"Light Infantry"};
    // Left empty for the first build, which means no saved order: built-in targets come first,
    // then the custom ones.
    std::optional<std::vector<std::string>> order;
    auto list = buildTargetDefinitions({&customs, &hidden, &order, false});
    // The hidden custom target still uses up a number. The member with id "c" is third in the
    // source list, so its default name is "Custom Target 3" although it is the second custom
    // target shown.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Elite Infantry", "Heavy Infantry", "Light Vehicle",
                                                     "Heavy Vehicle", "Titanic Vehicle", "Alpha", "Custom Target 3",
                                                     "Custom Target 4"}));
    const json& alpha = list[5];
    EXPECT_EQ(alpha["hitModifier"], -1);
    EXPECT_EQ(alpha["hitModifierType"], "melee");
    EXPECT_EQ(alpha["apModifier"], -1);
    EXPECT_EQ(alpha["apModifierType"], "all");
    EXPECT_EQ(alpha["keywords"], json::array({"Custom"}));
    // Custom targets are ordered by "custom_" and their id, while built-in ones are ordered by
    // name, as the saved order further down shows.
    EXPECT_EQ(alpha["_orderId"], "custom_a");
    // The index points into the source list of custom targets, not the visible list, so a caller
    // can find the entry to edit even when others are hidden.
    EXPECT_EQ(alpha["customIndex"], 0);
    const json& third = list[6];
    EXPECT_EQ(third["woundModifier"], -1);
    EXPECT_EQ(third["woundModifierType"], "ranged");
    EXPECT_EQ(third["woundModifierCondition"], "s_gte_t");
    // Only the text entry survives; the number 3 in the keyword list is dropped without losing the
    // rest.
    EXPECT_EQ(third["keywords"], json::array({"Monster"}));
    EXPECT_EQ(third["customIndex"], 2);
    const json& bad = list[7];
    EXPECT_EQ(bad["number"], 1);
    // The JSON library compares numbers by value, so 4 and 4.0 count as equal here.
    EXPECT_EQ(bad["toughness"], 4);
    EXPECT_EQ(bad["save"], 6);
    // A numeric id is turned into text and not replaced, so the target can still be ordered.
    EXPECT_EQ(bad["_orderId"], "custom_42");

    // The order names some targets; the rest keep their places after them.
    order = std::vector<std::string>{"custom_c", "Titanic Vehicle", "gone", "Elite Infantry"};
    // "gone" matches no target and is skipped. "Light Infantry" stays hidden, and unnamed targets
    // such as "Heavy Infantry" follow in their former sequence.
    list = buildTargetDefinitions({&customs, &hidden, &order, false});
    EXPECT_EQ(names(list), (std::vector<std::string>{"Custom Target 3", "Titanic Vehicle", "Elite Infantry",
                                                     "Heavy Infantry", "Light Vehicle", "Heavy Vehicle", "Alpha",
                                                     "Custom Target 4"}));
}

TEST(MathhammerTargets, ReorderCountsSlotsBeforeTheMove) {
    struct Case { int from, to; std::vector<std::string> expected; };
    const std::vector<std::string> ids{"a", "b", "c"};
    // The target slot is a gap between entries, counted while the moved entry is still in place.
    // Moving 0 to 3 puts "a" at the end, and moving 0 to 1 drops it into the gap right behind
    // itself, so nothing changes. A start index outside the list, such as 5, also leaves the list
    // alone.
    for (const Case& c : {Case{0, 3, {"b", "c", "a"}}, Case{2, 0, {"c", "a", "b"}}, Case{0, 1, {"a", "b", "c"}},
                          Case{1, 3, {"a", "c", "b"}}, Case{5, 0, {"a", "b", "c"}}})
        EXPECT_EQ(reorderedTargetIds(ids, c.from, c.to), c.expected) << c.from << "->" << c.to;
}

TEST(MathhammerTargets, LoadSortsByPositionMigratesAndGivesIds) {
    const std::vector<std::pair<std::string, json>> members{
        {"x", json{{"id", "x"}, {"position", 2}, {"invulCondition", "melee"}, {"invul", 4}}},
        {"y", json{{"position", 0}, {"name", "No id"}}},
        {"z", json{{"id", "z"}, {"position", 1}, {"invulCondition", "ranged"}, {"invul", 5}, {"keywords", {"A"}}}},
        {"junk", json("not a map")},
        {"w", json{{"id", "w"}, {"position", 3}, {"invulCondition", 17}, {"invul", 3}}}};
    const LoadedCustomTargets loaded = loadCustomTargets(members, fixedIds());
    // Five members give four targets, as the one that is not an object is skipped. Sorted by
    // position the rest are y, z, x, w.
    ASSERT_EQ(loaded.targets.size(), 4u);
    EXPECT_TRUE(loaded.migrated);
    // The member without an id gets a made one; its storage key "y" is not used.
    EXPECT_EQ(loaded.targets[0]["id"], "1000_0_7");
    EXPECT_EQ(loaded.targets[0]["keywords"], json::array());
    // An old save with a condition moves into the field for that weapon type, and the general save
    // becomes 0. Leaving 5 in both would grant it against melee as well.
    EXPECT_EQ(loaded.targets[1]["invulRanged"], 5);
    EXPECT_EQ(loaded.targets[1]["invul"], 0);
    EXPECT_EQ(loaded.targets[2]["invulMelee"], 4);
    EXPECT_EQ(loaded.targets[2]["invul"], 0);
    EXPECT_EQ(loaded.targets[3]["invul"], 3);  // an unknown condition is only dropped
    // Position and condition exist only in storage. In memory the order of the list is the
    // position.
    for (const json& t : loaded.targets) {
        EXPECT_FALSE(t.contains("position"));
        EXPECT_FALSE(t.contains("invulCondition"));
    }

    // With an id, a keyword list and no old condition there is nothing to upgrade. A missing
    // position alone does not set the flag.
    const LoadedCustomTargets clean = loadCustomTargets({{"q", json{{"id", "q"}, {"keywords", json::array()}}}}, fixedIds());
    EXPECT_FALSE(clean.migrated);
}

TEST(MathhammerTargets, MembersCarryPositionAndIds) {
    std::vector<json> targets{json{{"id", "a"}}, json{{"name", "New"}}};
    // Besides building the members, the call writes new ids back into the list passed in, so later
    // saves use the same id. The position goes into the stored copy only.
    const auto members = customTargetMembers(targets, fixedIds());
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(members[1].first, "1000_1_7");
    EXPECT_EQ(members[1].second["position"], 1);
    EXPECT_EQ(targets[1]["id"], "1000_1_7");
    EXPECT_FALSE(targets[1].contains("position"));
}

TEST(MathhammerTargets, FeelNoPainAndTradeValue) {
    struct Fnp { int global, target, expected; };
    // The lower roll is the better one, but 0 means no such roll and must not win: 5 and 0 give 5,
    // and 0 and 0 stay 0.
    for (const Fnp& c : {Fnp{5, 6, 5}, Fnp{5, 4, 4}, Fnp{0, 6, 6}, Fnp{0, 0, 0}, Fnp{5, 0, 5}})
        EXPECT_EQ(effectiveFeelNoPain(c.global, c.target), c.expected);

    const json unit{{"number", 5}, {"points", 100}};
    // Each of five models is worth 100 / 5 = 20 points, so 2.5 kills make 50 points, and 50 / 200
    // is 0.25.
    EXPECT_DOUBLE_EQ(*pointsKilledPerPoint(2.5, unit, 200), 0.25);
    // The result is empty when a ratio cannot be formed: attackers worth 0 points, a unit without
    // points, or a unit of 0 models.
    EXPECT_FALSE(pointsKilledPerPoint(2.5, unit, 0));
    EXPECT_FALSE(pointsKilledPerPoint(2.5, json{{"number", 5}}, 200));
    EXPECT_FALSE(pointsKilledPerPoint(2.5, json{{"number", 0}, {"points", 100}}, 200));
    // Kills beyond the unit's size are not worth more points than the unit.
    EXPECT_DOUBLE_EQ(*pointsKilledPerPoint(7.3, unit, 100), 1.0);
    EXPECT_DOUBLE_EQ(cappedKills(7.3, unit), 5.0);
    EXPECT_DOUBLE_EQ(cappedKills(2.0, unit), 2.0);
}

TEST(MathhammerTargets, CustomNamesAndIds) {
    // The index counts from 0 but the name counts from 1.
    EXPECT_EQ(customTargetName(json::object(), 2), "Custom Target 3");
    EXPECT_EQ(customTargetName(json{{"name", "Bob"}}, 2), "Bob");
    EXPECT_EQ(makeCustomTargetId(1700000000000, 42), "1700000000000_42");
    // The position goes between the two numbers, so targets made with the same pair still get
    // different ids.
    EXPECT_EQ(makeCustomTargetId(1700000000000, 42, 3), "1700000000000_3_42");
}

}  // namespace
}  // namespace tallyhorn
