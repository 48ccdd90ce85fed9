// Unit-size option groups (model-count alternatives) and the costs shown on option tiles.

#include <gtest/gtest.h>

#include "core/rules/unit_size_options.h"
#include "rules_fixture.h"
#include "rules_real_data.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

constexpr const char* unitSizeOptionsPtsId = "51b2-306e-1021-d207";
constexpr const char* cpId = "cp-type";

// Builds a group whose member ids derive from its own id: a group called "sizes" gets entries
// sizes-e0, sizes-e1 and links sizes-l0, sizes-l1. The tests below spell these ids out, so
// changing the scheme here breaks their tables.
SelectionEntryGroup groupOf(std::vector<std::string> entryNames, std::vector<std::string> linkNames = {},
                            std::string id = "g") {
    auto g = group(std::move(id));
    std::vector<SelectionEntry> entries;
    for (std::size_t i = 0; i < entryNames.size(); ++i) entries.push_back(entry(g.id + "-e" + std::to_string(i), entryNames[i]));
    std::vector<EntryLink> links;
    for (std::size_t i = 0; i < linkNames.size(); ++i) {
        // The target id depends on the position alone, not on the group, so the first link of any
        // group built here points to target-0. The name is set on the link itself, which lets a
        // link be judged by its name without any target entry existing.
        auto l = link(g.id + "-l" + std::to_string(i), "target-" + std::to_string(i));
        l.name = linkNames[i];
        links.push_back(l);
    }
    g.selectionEntries = SharedList<SelectionEntry>(entries);
    g.entryLinks = SharedList<EntryLink>(links);
    return g;
}

// With its defaults this builds the constraint that makes a child mandatory: a minimum on
// selections, counted in the parent. The further arguments exist to build near misses that differ
// in one property, such as scope "roster" or type "max".
Constraint minParent(std::int64_t value, std::string field = "selections", std::string scope = "parent",
                     std::string type = "min") {
    Constraint c;
    c.type = std::move(type);
    c.value = value;
    c.field = std::move(field);
    c.scope = std::move(scope);
    return c;
}

// Everything is taken by value and moved into the entry, so the result owns its whole subtree.
// That lets a test wrap an entry in a new parent repeatedly, reusing one variable.
SelectionEntry costed(std::string id, std::vector<Cost> costs, std::vector<Constraint> constraints = {},
                      std::vector<SelectionEntry> children = {}) {
    auto e = entry(std::move(id));
    e.costs = SharedList<Cost>(std::move(costs));
    e.constraints = SharedList<Constraint>(std::move(constraints));
    e.selectionEntries = SharedList<SelectionEntry>(std::move(children));
    return e;
}

std::string valueOf(const std::vector<Cost>& costs, const std::string& typeId) {
    for (const auto& c : costs)
        if (c.typeId == typeId) return c.value;
    return "<none>";
}

TEST(RulesUnitSizeGroup, OptionNamesDecideWhetherAGroupIsASizeGroup) {
    struct Case {
        const char* what;
        std::vector<std::string> entries, links;
        bool sizeGroup;
    };
    // A size group needs at least two options, and each name must be nothing more than a count of
    // models. Entries and links are counted together, so one of each is enough. Case and
    // surrounding spaces do not matter: " 5 models " passes. A single name with extra words, like
    // "5 Models with Sergeant", disqualifies the whole group.
    const Case cases[] = {
        {"entries", {"5 Models", "10 Models"}, {}, true},
        {"links", {}, {"5 Models", "10 models"}, true},
        {"entries and links mixed", {" 5 models "}, {"10 Models"}, true},
        {"a single option", {"1 Model"}, {}, false},
        {"a name that is more than a count", {"5 Models", "5 Models with Sergeant"}, {}, false},
        {"an empty group", {}, {}, false},
    };
    for (const auto& c : cases) {
        auto unit = entry("u", "Unit", "unit");
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({groupOf(c.entries, c.links)});
        EXPECT_EQ(UnitSizeOptions::unitSizeOptionGroup(unit).has_value(), c.sizeGroup) << c.what;
    }
}

// One unit is changed step by step, so each lookup depends on the state left by the step before.
// The ids of the groups, not their contents, tell which one was found.
TEST(RulesUnitSizeGroup, UnitGroupsComeBeforeChildEntryGroupsAndOnlyOneEntryLevelCounts) {
    const auto sizes = groupOf({"5 Models", "10 Models"}, {}, "sizes");
    const auto childSizes = groupOf({"1 Model", "2 Models"}, {}, "child-sizes");
    const auto plain = groupOf({"Wargear"}, {}, "plain");

    // Nested in a subgroup of the unit.
    auto outer = plain;
    // The outer group holds only "Wargear" and is no size group itself, so the search has to go on
    // into its subgroups to reach "sizes".
    outer.selectionEntryGroups = SharedList<SelectionEntryGroup>({sizes});
    auto unit = entry("u", "Unit", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({outer});
    auto found = UnitSizeOptions::unitSizeOptionGroup(unit);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "sizes");

    // The unit's own group wins over an earlier child entry's one.
    auto child = entry("c", "Child", "model");
    child.selectionEntryGroups = SharedList<SelectionEntryGroup>({childSizes});
    // The child's size group is attached directly, while the unit's own still sits inside the
    // outer group. The unit's groups are thus searched through their subgroups before any child
    // entry is looked at.
    unit.selectionEntries = SharedList<SelectionEntry>({child});
    found = UnitSizeOptions::unitSizeOptionGroup(unit);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "sizes");

    // Without own size groups the child's is used.
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({plain});
    found = UnitSizeOptions::unitSizeOptionGroup(unit);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "child-sizes");

    // Two entry levels down is out of reach.
    auto middle = entry("m", "Middle");
    middle.selectionEntries = SharedList<SelectionEntry>({child});
    // The child with the size group is now a grandchild of the unit, and the unit itself has kept
    // only the plain group. Nothing within reach qualifies, so the result is empty.
    unit.selectionEntries = SharedList<SelectionEntry>({middle});
    EXPECT_FALSE(UnitSizeOptions::unitSizeOptionGroup(unit));
}

TEST(RulesUnitSizeOption, MatchesEntriesAndLinksOfTheUnitsSizeGroup) {
    RulesWorld w;
    auto sizes = groupOf({"5 Models"}, {"10 Models"}, "sizes");
    auto unit = entry("u1", "Unit", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({sizes});
    // isUnitSizeOption gets a selection, not an entry, and has to find the unit by the selection's
    // entry id. Both units must therefore be in the catalogue; the id "missing" used below
    // deliberately is not.
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit, entry("plain", "Plain", "unit")});
    auto& engine = w.load();
    auto top = sel("top", "u1", 1, "unit");
    auto plainTop = sel("top2", "plain", 1, "unit");
    auto unknownTop = sel("top3", "missing", 1, "unit");

    struct Case {
        const char* what;
        std::string optionId;
        const Selection* top;
        bool expected;
    };
    // An option taken from a link may be known by the link's id or by its target's, so both have
    // to match. An empty id must match nothing, and a top selection that leads to no entry or no
    // size group gives false rather than an error.
    const Case cases[] = {
        {"entry of the group", "sizes-e0", top.get(), true},
        {"link target id", "target-0", top.get(), true},
        {"link's own id", "sizes-l0", top.get(), true},
        {"an unrelated option", "other", top.get(), false},
        {"an option without id", "", top.get(), false},
        {"a unit without size group", "sizes-e0", plainTop.get(), false},
        {"a selection whose unit is unknown", "sizes-e0", unknownTop.get(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitSizeOptions::isUnitSizeOption(engine, entry(c.optionId, "Option"), *c.top), c.expected)
            << c.what;
}

TEST(RulesUnitSizeDisplayCosts, OnlyNonPointsCostModifiersWhoseConditionsHoldApply) {
    RulesWorld w;
    w.gameSystem->costTypes =
        SharedList<CostType>({CostType{unitSizeOptionsPtsId, "pts", std::nullopt}, CostType{cpId, "CP", std::nullopt}});
    auto& engine = w.load();

    // "self" counts the stand-alone selection itself: one of the entry.
    const auto holds = condition("selections", "self", "opt", "atLeast", 1);
    // The count is 1, so asking for at least 2 makes this condition fail while its twin above
    // holds.
    const auto fails = condition("selections", "self", "opt", "atLeast", 2);
    struct Case {
        const char* what;
        Modifier modifier;
        std::string pts, cp;
    };
    // Every row starts from 20 points and 1 CP. An increment of 2 whose condition holds gives 1 +
    // 2 = 3 CP, and a set gives 5 whatever was there before. The points stay at 20 even under an
    // unconditional set to 99, because this function leaves points modifiers out.
    const Case cases[] = {
        {"second cost type, condition holds", modifier("increment", cpId, "2", {holds}), "20", "3"},
        {"second cost type, unconditional set", modifier("set", cpId, "5"), "20", "5"},
        {"second cost type, condition fails", modifier("increment", cpId, "2", {fails}), "20", "1"},
        {"points modifier", modifier("set", unitSizeOptionsPtsId, "99"), "20", "1"},
        {"not a cost field", modifier("set", "hidden", "true"), "20", "1"},
    };
    for (const auto& c : cases) {
        auto option = costed("opt", {pts("20"), Cost{"CP", cpId, "1"}});
        option.modifiers = SharedList<Modifier>({c.modifier});
        const auto costs = UnitSizeOptions::effectiveEntryCostsForDisplay(engine, option);
        // The exact size matters because valueOf would not notice a cost type listed twice.
        ASSERT_EQ(costs.size(), 2u) << c.what;
        EXPECT_EQ(valueOf(costs, unitSizeOptionsPtsId), c.pts) << c.what;
        EXPECT_EQ(valueOf(costs, cpId), c.cp) << c.what;
    }
    // An entry without costs gives an empty list, not a zero for each cost type of the game
    // system.
    EXPECT_TRUE(UnitSizeOptions::effectiveEntryCostsForDisplay(engine, entry("bare")).empty());
}

// The total is the unit's own cost plus each mandatory child's cost times its minimum, with the
// minimums multiplied along the path down.
TEST(RulesUnitSizeDisplayCosts, MandatoryChildrenAreMultipliedOut) {
    RulesWorld w;
    w.gameSystem->costTypes =
        SharedList<CostType>({CostType{unitSizeOptionsPtsId, "pts", std::nullopt}, CostType{cpId, "CP", std::nullopt}});
    // This entry is reached only through a link. Its minimum of 2 stands on the target, not on the
    // link, and still counts: 20 + 2 * 3 = 26.
    w.catalogue->sharedSelectionEntries =
        SharedList<SelectionEntry>({costed("linked", {pts("3")}, {minParent(2)})});
    auto& engine = w.load();
    auto top = sel("top", "unit", 1, "unit");

    auto hiddenChild = costed("hidden", {pts("100")}, {minParent(1)});
    hiddenChild.hidden = true;
    auto deep = costed("d5", {pts("1000")}, {minParent(1)});  // fifth level: not counted
    // The loop wraps from the inside out: d4 takes in d5, and d1 ends up outermost. Levels d1 to
    // d4 add 1 point each, giving 20 + 4 = 24. If the fifth level were counted, the total would
    // jump by 1000.
    for (const char* id : {"d4", "d3", "d2", "d1"}) deep = costed(id, {pts("1")}, {minParent(1)}, {deep});

    struct Case {
        const char* what;
        std::vector<SelectionEntry> children;
        std::vector<EntryLink> links;
        std::string expected;
    };
    // The unit itself costs 20. A child of 10 points with a minimum of 4 gives 20 + 40 = 60, and a
    // 2-point grandchild adds 4 * 1 * 2 = 8, giving 68. Several minimums do not add up: of 1 and 2
    // the larger is used, so 20 + 2 * 10 = 40. Whole totals print without decimals, while 20 + 3 *
    // 2.5 prints as 27.5.
    const Case cases[] = {
        {"one mandatory child", {costed("m", {pts("10")}, {minParent(4)})}, {}, "60"},
        {"grandchild multiplied through",
         {costed("m", {pts("10")}, {minParent(4)}, {costed("g", {pts("2")}, {minParent(1)})})}, {}, "68"},
        {"largest min wins, other constraints ignored",
         {costed("m", {pts("10")}, {minParent(1), minParent(2), minParent(9, "selections", "parent", "max"),
                                    minParent(9, "selections", "roster"), minParent(9, "forces")})}, {}, "40"},
        {"optional and negative minimums count nothing",
         {costed("opt", {pts("10")}), costed("neg", {pts("10")}, {minParent(-3)})}, {}, "20"},
        {"hidden child skipped", {hiddenChild}, {}, "20"},
        {"child repeating an ancestor id skipped",
         {costed("m", {pts("10")}, {minParent(1)}, {costed("unit", {pts("500")}, {minParent(1)})})}, {}, "30"},
        {"four levels down at most", {deep}, {}, "24"},
        {"fractional values keep decimals", {costed("f", {pts("2.5")}, {minParent(3)})}, {}, "27.5"},
        {"unreadable value counts as 0", {costed("x", {pts("abc")}, {minParent(3)})}, {}, "20"},
        {"entry link resolved", {}, {link("lk", "linked")}, "26"},
        {"link to nothing contributes nothing", {}, {link("lk", "nowhere")}, "20"},
    };
    for (const auto& c : cases) {
        // The id "unit" is needed by the row in which a grandchild also has the id "unit". That
        // repeat is skipped, so the total is 20 + 10 = 30, and data that refers back to itself
        // cannot recurse.
        auto unit = costed("unit", {pts("20")}, {}, c.children);
        unit.entryLinks = SharedList<EntryLink>(c.links);
        const auto costs = UnitSizeOptions::aggregateEntryCostsForDisplay(engine, unit, *top);
        EXPECT_EQ(valueOf(costs, unitSizeOptionsPtsId), c.expected) << c.what;
    }

    // One total per cost type, first-met order and name; types met only on children still show.
    auto unit = costed("unit", {pts("20")}, {},
                       {costed("m", {Cost{"CP", cpId, "1"}, Cost{"points", unitSizeOptionsPtsId, "10"}}, {minParent(2)})});
    // The unit's 20 points and the child's 2 * 10 make 40, and CP comes from the child alone as 2
    // * 1. The child lists CP first and calls its points "points", yet the unit was met first, so
    // "pts" keeps both its name and its place.
    const auto costs = UnitSizeOptions::aggregateEntryCostsForDisplay(engine, unit, *top);
    ASSERT_EQ(costs.size(), 2u);
    EXPECT_EQ(costs[0], (Cost{"pts", unitSizeOptionsPtsId, "40"}));
    EXPECT_EQ(costs[1], (Cost{"CP", cpId, "2"}));
}

TEST(RulesUnitSizeReal, DecimusKillTeamOffersFiveOrTenModels) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto& data = realGameData(dir);
    auto catalogue = data.byFileName("Imperium - Deathwatch.cat");
    ASSERT_TRUE(catalogue);
    RulesState state;
    std::set<std::string> missing;
    state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
    state.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k-10e"));
    auto& engine = state.rules();
    // The shared entries are indexed before the selection below is looked up by its entry id.
    engine.index().populateSharedSelectionEntries(true);

    auto top = sel("kt", "8b60-d2f3-62a3-e41f::b169-ff89-b05e-3884", 1, "unit");
    const SelectionEntry unit = engine.index().getSharedEntryForSelection(*top);
    ASSERT_EQ(unit.name, "Decimus Kill Team");
    const auto sizes = UnitSizeOptions::unitSizeOptionGroup(unit);
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->name, "Unit composition");
    std::vector<std::string> names;
    for (const auto& e : sizes->selectionEntries) {
        names.push_back(e.name);
        EXPECT_TRUE(UnitSizeOptions::isUnitSizeOption(engine, e, *top)) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"5 models", "10 models"}));
    // A model of the unit is not a size option.
    const auto& tenModels = sizes->selectionEntries[1];
    // Stops the test here if the option has no models, since the next line reads the first one.
    ASSERT_FALSE(tenModels.selectionEntries.empty());
    EXPECT_FALSE(UnitSizeOptions::isUnitSizeOption(engine, tenModels.selectionEntries[0], *top));

    // The unit tile shows its 100 points; every cost type of the entry is listed once.
    const auto costs = UnitSizeOptions::aggregateEntryCostsForDisplay(engine, unit, *top);
    EXPECT_EQ(valueOf(costs, unitSizeOptionsPtsId), "100");
    EXPECT_EQ(costs.size(), unit.costs.size());

    // Intercessors choose their size by model count, not by a group of counts.
    auto sm = data.byFileName("Imperium - Space Marines.cat");
    ASSERT_TRUE(sm);
    const SelectionEntry* intercessors = nullptr;
    // Iterating by reference is essential, because the address of the match is kept after the
    // loop. It points into the catalogue, which sm keeps alive.
    for (const auto& e : sm->sharedSelectionEntries)
        if (e.id == "8da0-4570-c3c-819f") intercessors = &e;
    ASSERT_NE(intercessors, nullptr);
    EXPECT_FALSE(UnitSizeOptions::unitSizeOptionGroup(*intercessors));
}

}  // namespace
}  // namespace tallyhorn::test
