// Model lines on a small hand-made datasheet whose variants' gear holds the unit's own words (a
// "Kill Team hammer" of a "Kill Team"): a line that names the models with the unit's words in
// front, or as a family in the plural, heads the runs of "N with ..." below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/textimport/unit_convergence.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;

// The id comes from type and value alone, so perParent("max", 9) yields "kt-max9" for the group
// and for the boltgun model alike. It is built from c.type because the parameter has already been
// moved from.
Constraint perParent(std::string type, std::int64_t value) {
    Constraint c;
    c.type = std::move(type);
    c.value = value;
    c.field = "selections";
    c.scope = "parent";
    c.id = "kt-" + c.type + std::to_string(value);
    return c;
}

// Models cost 20 points whatever they carry, so a unit's price follows from its head count: one
// sergeant, four boltguns and two hammers make 7 models and 140 points.
SelectionEntry pricedModel(std::string id, std::string name, std::vector<SelectionEntry> gear,
                           std::vector<Constraint> limits) {
    SelectionEntry e = entry(std::move(id), std::move(name), "model");
    e.costs = SharedList<Cost>({pts("20")});
    e.constraints = SharedList<Constraint>(std::move(limits));
    e.selectionEntries = SharedList<SelectionEntry>(std::move(gear));
    return e;
}

// A minimum and a maximum of 1 tie the gear to its model, so each loadout is a separate model
// entry and not a choice made inside one.
SelectionEntry carried(std::string id, std::string name) {
    SelectionEntry e = entry(std::move(id), std::move(name), "upgrade");
    e.constraints = SharedList<Constraint>({perParent("min", 1), perParent("max", 1)});
    return e;
}

// A Kill Team of one Watch Sergeant and four to nine veterans of two loadouts.
struct KillTeamWorld : RulesWorld {
    // Declared ahead of the convergence that is constructed with it, so it is destroyed after it.
    std::vector<ImportWarning> warnings;
    std::unique_ptr<UnitConvergence> convergence;
    Force* force = nullptr;

    KillTeamWorld() {
        list = std::make_shared<ArmyList>("list", "List", "wh40k-11e");
        state.setArmyList(list);
        SelectionEntryGroup veterans = group("kt-veterans", "4-9 Veterans");
        // This range sits on the group and spans both loadouts, while each model's own maximum
        // caps that loadout alone: 5 boltguns with 4 hammers fit, 4 boltguns with 5 hammers do
        // not.
        veterans.constraints = SharedList<Constraint>({perParent("min", 4), perParent("max", 9)});
        veterans.selectionEntries = SharedList<SelectionEntry>(
            {pricedModel("kt-bolt", "Veteran w/ boltgun", {carried("kt-boltgun", "Boltgun")}, {perParent("max", 9)}),
             pricedModel("kt-hammer", "Veteran w/ Kill Team hammer", {carried("kt-hammer-gear", "Kill Team hammer")},
                         {perParent("max", 4)})});
        SelectionEntryGroup sergeant = group("kt-sergeant", "Watch Sergeant");
        sergeant.selectionEntries = SharedList<SelectionEntry>({pricedModel(
            "kt-sgt", "Watch Sergeant", {carried("kt-sgt-boltgun", "Boltgun")}, {perParent("min", 1), perParent("max", 1)})});
        SelectionEntry team = entry("kt", "Kill Team", "unit");
        // The braces copy both groups, so their limits and models have to be complete by this
        // point.
        team.selectionEntryGroups = SharedList<SelectionEntryGroup>({veterans, sergeant});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({team});
        catalogue->entryLinks = SharedList<EntryLink>({link("l-kt", "kt")});
        load();
        force = &addForce();
        convergence = std::make_unique<UnitConvergence>(state, list, warnings);
    }
};

// Leaving models empty gives a plain line, such as a heading or the sergeant's gear; a number
// gives a run, so 4 with "Boltgun" stands for "4 with Boltgun".
ItemGroupRecipe run(std::vector<ItemRecipe> items, std::optional<int> models = std::nullopt) {
    return ItemGroupRecipe{std::move(items), models};
}

// Looks at direct children only and does not merge equal names, so a loadout split over two
// selections shows up as two strings and fails the comparison.
std::vector<std::string> modelCounts(const Selection& unit) {
    std::vector<std::string> out;
    for (const auto& c : unit.children())
        if (c->type == "model") out.push_back(std::to_string(c->number) + "x " + c->name);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ImportExactPlanning, AHeadingOfTheVeteransHeadsItsRuns) {
    struct Case {
        std::string what, heading;
        int hammers;
    };
    const std::vector<Case> cases = {
        {"the model's name", "Veteran", 2},
        {"the unit's words in front", "Kill Team Veteran", 2},
        {"in the plural", "Veterans", 2},
        {"the unit's words in front, in the plural", "Kill Team Veterans", 2},
        {"the unit's words in front, in the plural, one hammer", "Kill Team Veterans", 1},
    };
    for (const auto& [what, heading, hammers] : cases) {
        SCOPED_TRACE(what);
        // A fresh world for each case keeps the unit added by one heading out of the next one's
        // force.
        KillTeamWorld world;
        UnitRecipe recipe;
        recipe.name = "Kill Team";
        recipe.points = 140;
        // The heading counts the models of the runs below it, 4 + 2 = 6, and must not add six more
        // to them.
        recipe.itemGroups = {run({{"Watch Sergeant", 1}}), run({{"Boltgun", 1}}), run({{heading, 4 + hammers}}),
                             run({{"Boltgun", 4}}, 4), run({{"Kill Team hammer", hammers}}, hammers)};
        Selection* built = world.convergence->addAndConverge(*world.force, recipe);
        ASSERT_NE(built, nullptr);
        std::vector<std::string> want = {"1x Watch Sergeant", std::to_string(hammers) + "x Veteran w/ Kill Team hammer",
                                         "4x Veteran w/ boltgun"};
        // Sorted as text, like the result: with one hammer, "1x Veteran w/ Kill Team hammer" moves
        // ahead of "1x Watch Sergeant".
        std::sort(want.begin(), want.end());
        EXPECT_EQ(modelCounts(*built), want);
    }
}

}  // namespace
}  // namespace tallyhorn
