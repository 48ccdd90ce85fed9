// Points totals and cost texts, once-per-force entries and child-list operations.

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
#include "core/roster/child_selection_ops.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/cost_totals.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/points_cost.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

TEST(RulesCosts, TotalsAndTexts) {
    RulesWorld w;
    auto& force = w.addForce();
    auto& unit = force.addSelection(sel("u", "U", 3, "unit"));
    unit.costs = std::vector<Cost>{pts("20"), Cost{"Crusade Points", "cr", "4"}, Cost{"DP", "dp", "1"}};
    addChild(unit, sel("a", "U::A")).costs = std::vector<Cost>{pts("5")};
    addChild(unit, sel("b", "U::B")).costs = std::vector<Cost>{pts("5")};
    // A selection's number multiplies its own cost line and not those of its children: 3 x 20 plus
    // 5 and 5 gives 70. Multiplying the children by 3 as well would give 90.
    EXPECT_EQ(CostService::calculateTotalPoints(*w.list, w.costNames()), 70);
    EXPECT_EQ(CostService::getSelectionCostText(unit, *w.list, w.costNames(), true), "70 pts");  // 10th edition: no DP shown
    EXPECT_EQ(CostService::calculateTotalDetachmentPoints(*w.list), 3);
    // The detachment total of 3 x 1 was already there under the earlier id; the game system id
    // decides whether the text shows it. The header needs the last argument true as well, and
    // without it stays at 70 pts.
    w.list->gameSystemId = "wh40k-11e";
    EXPECT_EQ(CostService::getSelectionCostText(unit, *w.list, w.costNames(), true), "70 pts, 3 DP");
    EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames()), "70 pts");
    EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames(), true), "70 pts, 3 DP");
    {
        // Detachment points before any points are spent keep the points beside them.
        RulesWorld empty;
        empty.list->gameSystemId = "wh40k-11e";
        empty.addForce().addSelection(sel("d", "D", 1, "unit")).costs = std::vector<Cost>{pts("0"), Cost{"DP", "dp", "3"}};
        EXPECT_EQ(CostService::getTotalCostText(*empty.list, empty.costNames(), true), "0 pts, 3 DP");
    }
    {
        // No detachment chosen and nothing spent: the header still has its total.
        RulesWorld none;
        none.list->gameSystemId = "wh40k-11e";
        // With no DP line the text has no "0 DP": a zero is kept for points and dropped for
        // detachment points.
        none.addForce().addSelection(sel("n", "N", 1, "unit")).costs = std::vector<Cost>{pts("0")};
        EXPECT_EQ(CostService::getTotalCostText(*none.list, none.costNames(), true), "0 pts");
    }

    // The new name turns this into a Crusade list and the header into "deployed / total". Crusade
    // points are multiplied by the number too, 3 x 4 = 12, and both halves are equal because the
    // one unit is deployed.
    force.name = "Crusade Force";
    unit.deployed = true;
    EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames()), "70 pts 12 CrPts / 70 pts 12 CrPts");
    Selection crusadeOnly("c", "C", "C", 1);
    // With no points line, the text of a selection leaves points out, where the header of a list
    // writes 0 pts.
    crusadeOnly.costs = std::vector<Cost>{Cost{"Crusade Points", "cr", "4"}};
    EXPECT_EQ(CostService::getSelectionCostText(crusadeOnly, *w.list, w.costNames()), "4 CrPts");

    auto e = entry("E");
    // An entry's text keeps 12.5 as written and does not round it to a whole number.
    e.costs = SharedList<Cost>({pts("12.5")});
    EXPECT_EQ(CostService::getSelectionEntryCostText(e, *w.list, w.costNames()), "12.5 pts");
}

// Crusade (deployment, Crusade points, the "deployed / total" header) is Warhammer 40,000's; a
// force of another game named "Crusade ..." is an ordinary force, its totals in its own cost's
// name.
TEST(RulesCosts, CrusadeIsWarhammer40kOnly) {
    // The name of the force and the game system must both fit: the Army Roster row fails on the
    // name, the horus-heresy and age-of-sigmar rows on the system. The unit is not deployed, so
    // the left half of a Crusade header stays 0 while the right half shows 50 and 4.
    const struct Case {
        const char* systemId;
        const char* force;
        bool crusade;
        const char* header;
    } cases[] = {
        {"wh40k-10e", "Crusade Force", true, "0 Point(s) 0 CrPts / 50 Point(s) 4 CrPts"},
        {"sys-352e-adc2-7639-d610_main", "Crusade Force", true, "0 Point(s) 0 CrPts / 50 Point(s) 4 CrPts"},
        {"", "Crusade Force", true, "0 Point(s) 0 CrPts / 50 Point(s) 4 CrPts"},
        {"wh40k-10e", "Army Roster", false, "50 Point(s)"},
        {"horus-heresy-3rd-edition", "Crusade Force Organization Chart", false, "50 Point(s)"},
        {"age-of-sigmar-4th", "Crusade", false, "50 Point(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.systemId) + " / " + c.force);
        RulesWorld w;
        // The points type has its own name and id here, so the texts get the right unit only
        // through the names that CostNames::of reads from this game system further down.
        w.gameSystem->costTypes = SharedList<CostType>({CostType{"9893", "Point(s)", std::nullopt}});
        w.list->gameSystemId = c.systemId;
        auto& force = w.addForce();
        force.name = c.force;
        auto& unit = force.addSelection(sel("u", "U", 1, "unit"));
        unit.costs = std::vector<Cost>{Cost{"Point(s)", "9893", "50"}, Cost{"Crusade Points", "cr", "4"}};
        const CostNames names = CostNames::of(w.gameSystem.get());
        EXPECT_EQ(CostService::isCrusadeForce(*w.list), c.crusade);
        EXPECT_EQ(CostService::getTotalCostText(*w.list, names), c.header);
        EXPECT_EQ(CostService::getSelectionCostText(unit, *w.list, names), c.crusade ? "50 Point(s), 4 CrPts" : "50 Point(s)");
        // The unit carries its Crusade Points line in every row, so the 0 of an ordinary force
        // comes from the kind of force and not from missing data.
        EXPECT_EQ(CostService::calculateTotalCrusadePoints(*w.list), c.crusade ? 4 : 0);
    }
}

TEST(RulesCosts, PointsCostTypeOfAGameSystemWithoutPts) {
    // A type named pts wins even in second place; failing that, the first type that is not hidden
    // is taken; failing that, the default id with the name pts. In the second row h is skipped and
    // cans comes before slots.
    struct Case {
        const char* label;
        std::vector<CostType> types;
        const char* typeId;
        // The name keeps its leading blank because cost lines carry it in that form, as those of
        // the next test do. The unit is the same name trimmed for display.
        const char* costName;
        const char* unit;
    } cases[] = {
        {"\"pts\" wherever it stands", {{"pl", "PL", std::nullopt}, {"p", "pts", std::nullopt}}, "p", "pts", "pts"},
        {"the first that is not hidden",
         {{"h", "Hidden", std::nullopt, true}, {"cans", " Cans", std::nullopt}, {"slots", " Build Slots", std::nullopt}},
         "cans", " Cans", "Cans"},
        {"only hidden ones", {{"h", "Hidden", std::nullopt, true}}, "51b2-306e-1021-d207", "pts", "pts"},
        {"no cost types", {}, "51b2-306e-1021-d207", "pts", "pts"},
    };
    for (const auto& c : cases) {
        GameSystem gs;
        gs.costTypes = SharedList<CostType>(c.types);
        EXPECT_EQ(PointsCost::typeIdOf(&gs), c.typeId) << c.label;
        EXPECT_EQ(PointsCost::costNameOf(&gs), c.costName) << c.label;
        EXPECT_EQ(PointsCost::unitOf(&gs), c.unit) << c.label;
    }
    EXPECT_EQ(PointsCost::costNameOf(nullptr), "pts");
}

TEST(RulesCosts, ListsOfAGameSystemWithoutPtsTotalItsFirstCostType) {
    RulesWorld w;
    w.list->gameSystemId = "gaslands";
    w.gameSystem->costTypes = SharedList<CostType>(
        {CostType{"cans", " Cans", std::nullopt}, CostType{"slots", " Build Slots", std::nullopt}});
    SelectionEntry car = entry("CAR", "Car", "model");
    car.costs = SharedList<Cost>({Cost{" Cans", "cans", "12.0"}, Cost{" Build Slots", "slots", "2.0"}});
    SelectionEntry gun = entry("GUN", "Gun");
    gun.costs = SharedList<Cost>({Cost{" Cans", "cans", "4.0"}, Cost{" Build Slots", "slots", "1.0"}});
    // The field is the id of the cost type and not its name, so this raises the gun's " Cans" line
    // from 4 to 6.
    gun.modifiers = SharedList<Modifier>({modifier("increment", "cans", "2")});
    car.selectionEntries = SharedList<SelectionEntry>({gun});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({car});
    auto& engine = w.load();
    auto& force = w.addForce();
    // Neither selection is given cost lines, so the total has to come from the entries that the
    // paths CAR and CAR::GUN lead to when the passes run.
    auto& unit = force.addSelection(sel("car", "CAR", 1, "model"));
    addChild(unit, sel("gun", "CAR::GUN", 2));
    EXPECT_EQ(engine.index().ptsTypeId(), "cans");
    // 12 + 2 x (4 + 2), the build slots not counted.
    EXPECT_EQ(runUpdatePasses(engine, *w.list), 24);
    // The passes return the total and store it in the list as well, and the two must agree.
    EXPECT_EQ(w.list->points, 24);
    EXPECT_EQ(CostService::getSelectionCostText(unit, *w.list, w.costNames()), "24 Cans");
    EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames()), "24 Cans");
    // An entry's text shows its own price as written, 12.0, without the gun; the text of the
    // selection covers its whole tree and gives 24.
    EXPECT_EQ(CostService::getSelectionEntryCostText(car, *w.list, w.costNames()), "12.0 Cans");
}

// A saved list summarised without its game system (the home screen, the overlay, hobby) names
// its points by its own data, as the game system would: "pts" when it has such lines, else
// Gaslands' " Cans" beside " Build Slots", whichever of the two an entry writes first.
TEST(RulesCosts, ASavedListNamesItsPointsByItsOwnCostLines) {
    const Cost pts{"pts", PointsCost::defaultTypeId, "20"};
    const Cost crusade{"Crusade Points", "cr", "2"};
    const Cost cans{" Cans", "91a9-beed-6d55-d7ea", "12.0"};
    const Cost slots{" Build Slots", "ba54-acdf-648d-86c5", "2.0"};
    struct Case {
        const char* label;
        std::vector<Cost> lines;  // of the one unit
        // The saved points are compared with the total of each cost type in the lines. 12 equals
        // the sum of the Cans and picks " Cans" even where Build Slots come first; 7 equals
        // neither 12 nor 2, so the name falls back to pts.
        std::int64_t savedPoints;
        // Limits and stated costs help by their order when the saved points are 0: Cans stands
        // first in them though the unit writes Build Slots first. A limit named pts settles the
        // name by itself, and the total is then 0 because no line has that name.
        std::vector<CostLimit> limits;
        std::optional<std::vector<Cost>> stated;
        const char* name;
        std::int64_t total;
    } cases[] = {
        {"pts lines", {crusade, pts}, 20, {}, std::nullopt, "pts", 20},
        {"the default points type under another name", {crusade, Cost{"Points", PointsCost::defaultTypeId, "20"}}, 20, {},
         std::nullopt, "Points", 20},
        {"a pts limit beside other lines", {cans, slots}, 0, {CostLimit{"x", "pts", "500"}}, std::nullopt, "pts", 0},
        {"Cans saved as the points, Build Slots written first", {slots, cans}, 12, {}, std::nullopt, " Cans", 12},
        {"Cans saved as the points, Cans written first", {cans, slots}, 12, {}, std::nullopt, " Cans", 12},
        {"another builder's limits in the game system's order", {slots, cans}, 0,
         {CostLimit{cans.typeId, cans.name, "-1.0"}, CostLimit{slots.typeId, slots.name, "-1.0"}}, std::nullopt, " Cans", 12},
        {"another builder's totals in the game system's order", {slots, cans}, 0, {},
         std::vector<Cost>{Cost{cans.name, cans.typeId, "12.0"}, Cost{slots.name, slots.typeId, "2.0"}}, " Cans", 12},
        {"saved points that no cost type totals", {slots, cans}, 7, {}, std::nullopt, "pts", 0},
        {"no cost lines", {}, 0, {}, std::nullopt, "pts", 0},
    };
    for (const auto& c : cases) {
        ArmyList list("l", "L", "some-system", {}, c.limits);
        list.points = c.savedPoints;
        list.statedCosts = c.stated;
        auto& force = list.addForce(std::make_shared<Force>("f", "F", "cat", "Catalogue", "1"));
        force.addSelection(sel("u", "U", 1, "unit")).costs = c.lines;
        // The name is worked out from the points, limits, stated costs and lines of the list, so
        // they have to be in place before this call.
        const CostNames names = CostNames::ofList(list);
        EXPECT_EQ(names.points, c.name) << c.label;
        EXPECT_EQ(names.gameSystem, nullptr) << c.label;
        EXPECT_EQ(CostService::calculateTotalPoints(list, names), c.total) << c.label;
    }
}

// The names of a game system at hand win over the list's lines; without one the lines decide.
TEST(RulesCosts, CostNamesOfTheGameSystemAtHandElseOfTheList) {
    GameSystem gaslands;
    gaslands.costTypes = SharedList<CostType>(
        {CostType{"91a9-beed-6d55-d7ea", " Cans", std::nullopt}, CostType{"ba54-acdf-648d-86c5", " Build Slots", std::nullopt}});
    // The list's one line is in pts while the game system calls its points Cans. The two sources
    // disagree, so each result below shows which of them was used.
    ArmyList list("l", "L", "gaslands");
    list.addForce(std::make_shared<Force>("f", "F", "cat", "Catalogue", "1"))
        .addSelection(sel("u", "U", 1, "unit"))
        .costs = std::vector<Cost>{Cost{"pts", PointsCost::defaultTypeId, "5"}};
    EXPECT_EQ(CostNames::of(&gaslands).points, " Cans");
    EXPECT_EQ(CostNames::of(&gaslands).unit(), "Cans");
    // The names point at the game system they were given and hold no copy, so it has to live at
    // least as long as they do.
    EXPECT_EQ(CostNames::of(&gaslands).gameSystem, &gaslands);
    EXPECT_EQ(CostNames::of(list, &gaslands).points, " Cans");
    EXPECT_EQ(CostNames::of(list, nullptr).points, "pts");
    // With neither a game system nor a list to read, the name falls back to pts, so unit() still
    // has something to print.
    EXPECT_EQ(CostNames::of(nullptr).unit(), "pts");
    EXPECT_EQ(CostNames{" "}.unit(), "pts") << "a blank name shows as pts";
}

TEST(RulesCosts, EveryCostTypeIsTotalledAndItsLimitCompared) {
    RulesWorld w;
    w.list->gameSystemId = "other";
    w.gameSystem->costTypes = SharedList<CostType>({CostType{"51b2-306e-1021-d207", "pts", std::nullopt},
                                                    CostType{"pl", "Power", std::nullopt},
                                                    CostType{"hid", "Tally", std::nullopt, true}});
    SelectionEntry tank = entry("T", "Tank", "unit");
    tank.costs = SharedList<Cost>({pts("100"), Cost{"Power", "pl", "5"}, Cost{"Tally", "hid", "1"}});
    SelectionEntry gun = entry("G", "Gun");
    gun.costs = SharedList<Cost>({pts("10"), Cost{"Power", "pl", "1.5"}});
    // A modifier of the other cost type changes it as it changes points.
    gun.modifiers = SharedList<Modifier>({modifier("increment", "pl", "0.5")});
    tank.selectionEntries = SharedList<SelectionEntry>({gun});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({tank});
    auto& engine = w.load();
    auto& force = w.addForce();
    // Selections carry the cost lines of their entries, as a new unit does.
    auto& first = force.addSelection(sel("t1", "T", 1, "unit"));
    first.costs = std::vector<Cost>(tank.costs.begin(), tank.costs.end());
    addChild(first, sel("g1", "T::G", 2)).costs = std::vector<Cost>(gun.costs.begin(), gun.costs.end());
    force.addSelection(sel("t2", "T", 1, "unit")).costs = std::vector<Cost>(tank.costs.begin(), tank.costs.end());
    // Two tanks at 100 and two guns at 10 give 220; the gun's modifier names pl and leaves the
    // points alone.
    EXPECT_EQ(runUpdatePasses(engine, *w.list), 220) << "points as before";

    // There is one total for each cost type in the order of the game system, hidden ones included:
    // index 0 is pts, 1 is Power and 2 is Tally, with 1 from each of the two tanks.
    const auto totals = CostTotals::ofList(*w.list, w.gameSystem.get());
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_DOUBLE_EQ(totals[0].value, 220);
    EXPECT_DOUBLE_EQ(totals[1].value, 14) << "5 + 2 x (1.5 + 0.5) + 5";
    EXPECT_DOUBLE_EQ(totals[2].value, 2);
    // The first tank with its guns has 5 + 2 x (1.5 + 0.5) = 9; the remaining 5 of the 14 belong
    // to the second tank.
    EXPECT_DOUBLE_EQ(CostTotals::ofSelection(first, w.gameSystem.get())[1].value, 9);
    EXPECT_DOUBLE_EQ(CostTotals::ofForce(force, w.gameSystem.get())[1].value, 14);
    // Shown where points are shown; the hidden type is totalled but not shown.
    EXPECT_EQ(CostService::getSelectionCostText(first, *w.list, w.costNames()), "120 pts, 9 Power");
    EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames()), "220 pts, 14 Power");

    // A limit on the other type is compared; a negative one is no limit.
    struct Case {
        const char* limit;
        const char* text;
        // Reaching a limit is allowed, so 14 / 14 gives no message, while going over it gives one.
        // The limit is kept as text: 12.0 is read as a number and printed as 12.
        std::vector<std::string> violations;
    } cases[] = {
        {"-1", "220 pts, 14 Power", {}},
        {"14", "220 pts, 14 / 14 Power", {}},
        {"12.0", "220 pts, 14 / 12 Power", {"The list has 14 Power, over its limit of 12"}},
    };
    for (const auto& c : cases) {
        w.list->costLimits = {CostLimit{"pl", "Power", c.limit}};
        // The violations are read from the modifier pass, so the passes have to run again after
        // the limit changes; otherwise the check would see those of the row before.
        runUpdatePasses(engine, *w.list);
        EXPECT_EQ(CostService::getTotalCostText(*w.list, w.costNames()), c.text) << c.limit;
        std::vector<std::string> got;
        // Picking messages by their beginning keeps violations of another kind out of the
        // comparison.
        for (const auto& v : *engine.modifierPass().lastViolations)
            if (v.message.starts_with("The list has")) got.push_back(v.message);
        EXPECT_EQ(got, c.violations) << c.limit;
    }
}

TEST(RulesCosts, OncePerForceEntries) {
    RulesWorld w;
    auto unique = entry("H", "Hero", "unit");
    // A maximum of 1 selection in the roster scope makes the entry once per force. The same
    // maximum in the parent scope limits one parent, so perParent does not qualify.
    unique.constraints = SharedList<Constraint>({Constraint("max", 1, "selections", "roster", false, "c")});
    auto perParent = entry("P");
    perParent.constraints = SharedList<Constraint>({Constraint("max", 1, "selections", "parent", false, "c")});
    EXPECT_TRUE(ForceUniqueUse::isOncePerForce(unique));
    EXPECT_FALSE(ForceUniqueUse::isOncePerForce(perParent));
    w.addForce("f1");
    auto& second = w.addForce("f2");
    EXPECT_FALSE(ForceUniqueUse::alreadyInForce(unique, *w.list));
    // The path ends in H, the id of the entry, which ties the selection to it. It stands in the
    // second force and is still found, because alreadyInForce gets the whole list.
    auto& a = second.addSelection(sel("a", "L::H", 1, "unit"));
    a.name = "Unit A";
    EXPECT_TRUE(ForceUniqueUse::alreadyInForce(unique, *w.list));
    // Held below another unit; a top-level selection of the entry does not count.
    EXPECT_EQ(ForceUniqueUse::heldByOther(unique, *w.list, nullptr), std::nullopt);
    auto& b = second.addSelection(sel("b", "X", 1, "unit"));
    b.name = "Unit B";
    // The hero now sits below Unit B as well. heldByOther returns the name of the unit around it
    // and skips the unit passed last: asked for a it finds Unit B, asked for b itself it finds
    // nothing.
    addChild(b, sel("up", "X::L::H"));
    EXPECT_EQ(ForceUniqueUse::heldByOther(unique, *w.list, &a), std::optional<std::string>("Unit B"));
    EXPECT_EQ(ForceUniqueUse::heldByOther(unique, *w.list, &b), std::nullopt);
}

TEST(RulesCosts, ChildSelectionOperations) {
    Selection parent("p", "P", "P", 1);
    auto& grouped = addChild(parent, sel("g", "P::W"));
    grouped.name = "Bolt rifle";
    grouped.entryGroupId = "OUTER::G";
    grouped.number = 5;
    auto& upgrade = addChild(parent, sel("up", "P::U"));
    upgrade.name = "Weapon upgrade";
    upgrade.entryGroupId = "G";
    upgrade.number = 5;
    auto& capped = addChild(parent, sel("c", "P::C"));
    capped.number = 3;
    // The maximum of 3 is already reached, so one more model leaves this selection at 3, while
    // free has the same number without a limit and goes to 4.
    capped.constraints = SharedList<Constraint>({Constraint("max", 3, "selections", "unit", false, "m")});
    auto& free = addChild(parent, sel("f", "P::F"));
    free.number = 3;
    SelectionEntry model("P", "Marines", false, "model");

    parent.number = 6;
    // The new number is set on the parent first and the difference is passed beside it. The rifle
    // moves with the models from 5 to 6, and the upgrade stays at 5.
    ChildSelectionOps::updateChildSelections(parent, model, 1);
    EXPECT_EQ(grouped.number, 6);
    EXPECT_EQ(upgrade.number, 5);
    EXPECT_EQ(capped.number, 3);
    EXPECT_EQ(free.number, 4);
    parent.number = 4;
    // The upgrade ends at 4 and not at 5 - 2 = 3: it is not moved by the difference but cut down
    // to the parent's number. The rifle gives 4 either way.
    ChildSelectionOps::updateChildSelections(parent, model, -2);
    EXPECT_EQ(grouped.number, 4);
    EXPECT_EQ(upgrade.number, 4);

    ChildSelectionOps::clearSelections(parent, "G");  // both group paths end in G
    EXPECT_EQ(parent.children().size(), 2u);
    // C is the last part of the entry path P::C; the selection's own id is a lower-case c.
    ChildSelectionOps::removeSelectionFromSelection(parent, "C");
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children()[0]->id, "f");
}

}  // namespace
}  // namespace tallyhorn::test

#include "core/rules/profile_modifier_service.h"

namespace tallyhorn::test {
namespace {

TEST(RulesProfileTargets, AnnotationsAndCharacteristicChanges) {
    Profile p;
    p.name = "Captain";
    p.typeName = "Unit";
    p.characteristics.emplace_back("W", "w", "5");
    p.characteristics.emplace_back("Description", "d", "Leads:");
    // The first annotation opens a bracket after the name, another one goes inside it, and one
    // already there is not repeated. Applying the same modifier twice therefore leaves the name as
    // it was.
    ProfileModifierService::handleAnnotationModifier(p, modifier("append", "annotation", "Warlord"));
    EXPECT_EQ(p.name, "Captain (Warlord)");
    ProfileModifierService::handleAnnotationModifier(p, modifier("append", "annotation", "Warlord"));
    ProfileModifierService::handleAnnotationModifier(p, modifier("append", "annotation", "Leader"));
    EXPECT_EQ(p.name, "Captain (Warlord, Leader)");

    // The field w is the second argument of the characteristic and not its name W. The sum 5 + 1
    // is written back as the text 6.
    ProfileModifierService::handleCharacteristicModifier(p, modifier("increment", "w", "1"));
    EXPECT_EQ(p.characteristics[0].value, "6");
    EXPECT_TRUE(p.characteristics[0].isModified);
    // A text from a data attribute has its bullet line breaks back, as a re-read would give.
    ProfileModifierService::handleCharacteristicModifier(p, modifier("set", "d", "Leads: - **^^Gargoyles^^**"));
    EXPECT_EQ(p.characteristics[1].value, "Leads:\n- **^^Gargoyles^^**");
    // p was changed above, so a copy with the flag cleared is used. A multiply and a set on a
    // field the profile lacks leave the flag alone, so it stands for a real change.
    Profile untouched = p;
    untouched.isModified = false;
    ProfileModifierService::handleCharacteristicModifier(untouched, modifier("multiply", "w", "2"));
    ProfileModifierService::handleCharacteristicModifier(untouched, modifier("set", "nowhere", "2"));
    EXPECT_FALSE(untouched.isModified);

    auto m = modifier("set", "w", "1");
    // The type after "profiles." is compared with the profile's typeName. Unit matches even behind
    // this longer path; Ranged Weapons names another type.
    m.affects = "self.entries.recursive.cat.profiles.Unit";
    EXPECT_TRUE(ProfileModifierService::doesModifierAffectProfile(m, p));
    m.affects = "profiles.Ranged Weapons";
    EXPECT_FALSE(ProfileModifierService::doesModifierAffectProfile(m, p));
}

}  // namespace
}  // namespace tallyhorn::test
