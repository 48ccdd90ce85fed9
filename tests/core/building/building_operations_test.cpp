// Roster-building operations on small hand-made game data: entry paths, which default children a
// unit takes, the limits on adding, the order of default filling and automatic model counts.

#include <gtest/gtest.h>

#include "../rules/rules_fixture.h"
#include "core/gamedata/catalogue_parser.h"
#include "core/building/child_selection_builder.h"
#include "core/building/default_selections.h"
#include "core/building/force_builder.h"
#include "core/building/max_addable.h"
#include "core/building/quantity_adjustment.h"
#include "core/building/unit_builder.h"
#include "core/roster/unit_default_hook.h"
#include "core/building/size_defaults.h"
#include "core/rules/rules_state.h"

#include <optional>

namespace tallyhorn::test {
namespace {

// Puts together tiny catalogues, units and groups in memory, runs the building functions on them
// and compares the resulting selections with exact names, counts and paths. A test fills whatever
// must be found through the catalogue before w.load(), while entries handed straight to a builder
// can be made afterwards. Control then goes through addSelectionFromEntry or addForceFromEntry, or
// directly into a single step such as the group filler, the limit calculation or the automatic
// count reconciler. The rules state in the world is shared by these calls: it supplies the game
// system, the current list and the selected unit that the limits are counted against.
Constraint cons(std::string type, std::int64_t value, std::string scope = "parent", std::string field = "selections",
                std::string id = "") {
    // The counter lives for the whole test process, so generated ids differ between constraints
    // but depend on what ran before. A constraint that a modifier must address needs an explicit
    // id, as "wmax" does further down.
    static int n = 0;
    return Constraint(std::move(type), value, std::move(field), std::move(scope), false,
                      id.empty() ? "c" + std::to_string(++n) : std::move(id));
}

// A world whose game system is (or is not) Warhammer 40,000, with one force.
struct BuildWorld : RulesWorld {
    // Borrowed pointer to the force made in the constructor; tests add their units to it.
    Force* force = nullptr;
    explicit BuildWorld(bool wh40k = true) {
        // The name is what switches the game-specific defaults: the same "max 2" pistol is taken
        // twice under the first name and not at all under the second.
        gameSystem->name = wh40k ? "Warhammer 40,000 10th Edition" : "Other Game";
        force = &addForce();
    }
};

// Flattens the direct children to "Name xN" in roster order. Grandchildren do not appear, so tests
// on nested models call it again on the child.
std::vector<std::string> buildingOperationsChildNames(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) out.push_back(c->name + " x" + std::to_string(c->number));
    return out;
}

// An entry id is the parent's path followed by link id and entry id, joined with "::". The link's
// place is kept when there is no link, which is why an unlinked root gives "::E" and not "E".
TEST(RosterBuildingPaths, EntryIdsAndGroupPathsFollowTheLinkPath) {
    BuildWorld w;
    w.load();
    SelectionEntry root = entry("E", "Unit", "unit");
    EXPECT_EQ(addSelectionFromEntry(w.state, *w.force, root).entryId, "::E");
    root.entryLinkid = "L";
    Selection& unit = addSelectionFromEntry(w.state, *w.force, root);
    EXPECT_EQ(unit.entryId, "L::E");
    EXPECT_EQ(w.force->selections.size(), 2u);
    // Two selections built from the same entry still need separate instance ids.
    EXPECT_NE(w.force->selections[0]->id, unit.id);

    AddSelectionOptions add;
    add.entryLinkId = "L2";
    add.selectionEntryGroupId = "G";
    addSelectionToSelection(w.state, unit, entry("E2", "Option"), add);
    ASSERT_EQ(unit.children().size(), 1u);
    Selection& option = *unit.children()[0];
    EXPECT_EQ(option.entryId, "L::E::L2::E2");
    EXPECT_EQ(option.entryGroupId, "G");
    // With the link cleared but the group kept, the sub-option's group path is its parent's path
    // plus its own group: "G" and "G" give "G::G".
    add.entryLinkId.reset();
    addSelectionToSelection(w.state, option, entry("E3", "Sub"), add);
    EXPECT_EQ(option.children()[0]->entryGroupId, "G::G");
    // Without a group of its own the child gets an empty path; it does not inherit the parent's
    // "G".
    add.selectionEntryGroupId.clear();
    addSelectionToSelection(w.state, option, entry("E4", "Sub2"), add);
    EXPECT_EQ(option.children()[1]->entryGroupId, "");
}

// Which of a unit's own child entries are taken by default.
struct ChildCase {
    // Also becomes the suffix of the test name, so it has to be alphanumeric and unique within the
    // suite.
    const char* label;
    bool wh40k;
    std::string name;
    std::string type;
    std::vector<Constraint> constraints;
    std::string points;
    std::int64_t expected;   // number added; 0 for none
};

class RosterBuildingUnitChildren : public ::testing::TestWithParam<ChildCase> {};

// Wraps the case's child in a unit without other content, so whatever the unit holds after
// building comes from the default rules for that one child.
TEST_P(RosterBuildingUnitChildren, DefaultChildQuantity) {
    const ChildCase& c = GetParam();
    BuildWorld w(c.wh40k);
    w.load();
    SelectionEntry unit = entry("U", "Unit", "unit");
    SelectionEntry child = entry("C", c.name, c.type);
    if (!c.constraints.empty()) child.constraints = SharedList<Constraint>(c.constraints);
    if (!c.points.empty()) child.costs = SharedList<Cost>({pts(c.points)});
    unit.selectionEntries = SharedList<SelectionEntry>({child});
    Selection& s = addSelectionFromEntry(w.state, *w.force, unit);
    // A quantity of 0 must leave no child behind, not a child whose number is 0.
    if (c.expected == 0) {
        EXPECT_TRUE(s.children().empty()) << c.label;
    } else {
        ASSERT_EQ(s.children().size(), 1u) << c.label;
        EXPECT_EQ(s.children()[0]->number, c.expected) << c.label;
    }
}

// The rows come in contrasting pairs. A free upgrade with "max 2" is taken twice but with "max 5"
// once; a model with just a maximum is left out, while a minimum of 3 brings in 3 in either game.
// A cost of 5, or "Upgrade" in the name, keeps an option out. The Blackstone row shows that a
// minimum of 1 does not force that entry in.
INSTANTIATE_TEST_SUITE_P(
    RosterBuilding, RosterBuildingUnitChildren,
    ::testing::Values(ChildCase{"max2", true, "Pistol", "upgrade", {cons("max", 2)}, "", 2},
                      ChildCase{"max2other", false, "Pistol", "upgrade", {cons("max", 2)}, "", 0},
                      ChildCase{"max5", true, "Pistol", "upgrade", {cons("max", 5)}, "", 1},
                      ChildCase{"optionalModel", true, "Trooper", "model", {cons("max", 4)}, "", 0},
                      ChildCase{"requiredModel", true, "Trooper", "model", {cons("min", 3), cons("max", 4)}, "", 3},
                      ChildCase{"requiredOther", false, "Trooper", "model", {cons("min", 3)}, "", 3},
                      ChildCase{"costed", true, "Pistol", "upgrade", {}, "5", 0},
                      ChildCase{"upgradeName", true, "Weapon Upgrade", "upgrade", {}, "", 0},
                      ChildCase{"blackstone", true, "Blackstone Fragments", "upgrade", {cons("min", 1)}, "", 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Listing A, B, C and expecting C, B, A fixes the reverse order in which a unit's own child
// entries are added. Code that reads children by position depends on it.
TEST(RosterBuildingUnitChildren, ChildEntriesComeOutLastFirstAndCostsLoseDuplicates) {
    BuildWorld w;
    w.load();
    SelectionEntry unit = entry("U", "Unit", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({entry("A", "A"), entry("B", "B"), entry("C", "C")});
    // The first two costs are identical and collapse into one. The third has the same name and
    // value but a different second field, so it is kept and two remain.
    unit.costs = SharedList<Cost>({pts("10"), pts("10"), Cost{"pts", "other", "10"}});
    Selection& s = addSelectionFromEntry(w.state, *w.force, unit);
    EXPECT_EQ(buildingOperationsChildNames(s), (std::vector<std::string>{"C x1", "B x1", "A x1"}));
    ASSERT_TRUE(s.costs);
    EXPECT_EQ(s.costs->size(), 2u);
}

// A saved default that restores one child of its own.
struct SavedDefault : UnitDefaultHook {
    // Lets one hook play both outcomes: a saved default was applied, or there was none to apply.
    bool apply = true;
    int calls = 0;
    // Returning true tells the builder that the selection is already filled. Returning false must
    // leave the selection untouched, because the normal default filling then runs on it.
    bool applyUnitDefaultConfig(const SelectionEntry&, Selection& selection) override {
        ++calls;
        if (!apply) return false;
        selection.number = 2;
        selection.addChild(sel("saved", selection.entryId + "::S", 1));
        return true;
    }
};

TEST(RosterBuildingUnitChildren, AnAppliedSavedDefaultReplacesTheDefaultFilling) {
    BuildWorld w;
    w.load();
    SavedDefault hook;
    // Declared after the hook, so it is destroyed first and the installed pointer does not outlive
    // the object it points to.
    ScopedUnitDefaultHook installed(&hook);
    SelectionEntry unit = entry("U", "Unit", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({entry("A", "A")});
    int callbacks = 0;
    // The callback is expected once even though the saved default replaced the filling, so callers
    // may rely on it in that path too.
    Selection& s = addSelectionFromEntry(w.state, *w.force, unit, [&] { ++callbacks; });
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(s.number, 2);
    // The child "A" must be absent: the saved default replaces the normal children and is not
    // merged with them. "Sel" is the name that the fixture's helper gives the restored child.
    EXPECT_EQ(buildingOperationsChildNames(s), (std::vector<std::string>{"Sel x1"}));
    EXPECT_EQ(w.state.selectedSelection(), &s);
    // The same installed hook now declines, and the unit falls back to its own child entry. This
    // shows that the hook's answer, not its mere presence, decides.
    hook.apply = false;
    Selection& plain = addSelectionFromEntry(w.state, *w.force, unit);
    EXPECT_EQ(buildingOperationsChildNames(plain), (std::vector<std::string>{"A x1"}));
}

// The working state the application uses reads the game data, the list and the unit the editor
// has open from the controller (a source). While a unit is built it is the selected selection
// there too, as in a plain state, so the rules that count within "the unit" see it; once built,
// the source answers again and no pointer to the new unit is kept.
struct EditorSource : RulesStateSource {
    RulesWorld& world;
    // Not owned. It stands for the unit open in the editor and stays the same while another unit
    // is being built.
    Selection* editorUnit = nullptr;
    EditorSource(RulesWorld& w, Selection* open) : world(w), editorUnit(open) {}
    const GameSystem* gameSystem() const override { return world.gameSystem.get(); }
    const Catalogue* catalogue() const override { return world.catalogue.get(); }
    const std::vector<Catalogue>* libraries() const override { return world.libraries.get(); }
    ArmyList* armyList() const override { return world.list.get(); }
    Selection* selectedSelection() const override { return editorUnit; }
};

// What the state being built in names as its selected unit while the unit's defaults apply.
struct SeesTheSelected : UnitDefaultHook {
    // Has to be set before a unit is built, since the hook reads through it without a null check.
    const RulesState* building = nullptr;
    const Selection* seen = nullptr;
    // Looks at the state in the middle of building, after the selection exists and before its
    // defaults are filled. It returns false so that building carries on as usual.
    bool applyUnitDefaultConfig(const SelectionEntry&, Selection&) override {
        seen = building->selectedSelection();
        return false;
    }
};

TEST(RosterBuildingUnitChildren, TheUnitBeingBuiltIsTheSelectedSelectionWithOrWithoutASource) {
    for (const bool withSource : {false, true}) {
        SCOPED_TRACE(withSource ? "the application's state" : "a plain state");
        BuildWorld w;
        w.load();
        // The open unit is built through the plain state before the hook is installed, so it
        // cannot be mistaken for the one the hook sees.
        Selection& editorUnit = addSelectionFromEntry(w.state, *w.force, entry("O", "Open Unit", "unit"));
        EditorSource source(w, &editorUnit);
        RulesState appState(source);
        // Both states work on the same world and force; they differ in where the selected
        // selection comes from.
        RulesState& building = withSource ? appState : w.state;
        SeesTheSelected hook;
        hook.building = &building;
        ScopedUnitDefaultHook installed(&hook);
        Selection& built = addSelectionFromEntry(building, *w.force, entry("U", "Unit", "unit"));
        EXPECT_EQ(hook.seen, &built) << "the rules saw another unit as the one being built";
        // After building, the two states part: the plain one keeps the new unit selected, while
        // the one with a source answers with the editor's unit again.
        EXPECT_EQ(building.selectedSelection(), withSource ? &editorUnit : &built);
    }
}

// One X is already in the unit, so each expected number is what may still be added out of the
// requested quantity. A request of 0 stays 0, and with no constraints the request passes
// unchanged.
TEST(RosterBuildingLimits, MaxAllowedToAdd) {
    BuildWorld w;
    w.load();
    auto unit = sel("u", "::U", 1, "unit");
    addChild(*unit, sel("x", "::U::X", 1));
    SelectionEntry x = entry("X");
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 0, *unit, nullptr), 0);
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 5, *unit, nullptr), 5);
    // Room is the maximum minus what the unit holds: 2 - 1 = 1, which cuts the request of 3 down
    // to 1.
    x.constraints = SharedList<Constraint>({cons("max", 2, "unit")});
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 3, *unit, nullptr), 1);
    // A force-wide maximum does not cut the quantity here, although one X is already held; all 3
    // are granted.
    x.constraints = SharedList<Constraint>({cons("max", 2, "force")});
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 3, *unit, nullptr), 3);
    x.constraints = SharedList<Constraint>({cons("max", 1, "parent")});
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 3, *unit, nullptr), 3) << "parent scope needs a group id";
    // Once a group id is passed, the parent maximum does take effect: with the further argument 2,
    // the request of 3 is cut to 2.
    x.constraints = SharedList<Constraint>({cons("max", 1, "parent")});
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 3, *unit, nullptr, 2, std::string("G")), 2);
    // The constraints are removed so that the error modifier is the sole limit in the checks that
    // follow.
    x.constraints = SharedList<Constraint>::absent();
    // The error appears at 3 and one X is held, so the highest permitted total is 2 and one more
    // may be added out of the 5 requested.
    x.modifiers = SharedList<Modifier>({modifier("add", "error", "x", {condition("selections", "parent", "X", "atLeast", 3)})});
    EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 5, *unit, nullptr), 1);
    // The same error counted across the force or roster limits the unit there, not its options.
    for (const char* scope : {"force", "roster"}) {
        // With one X held this condition is already true, so a result of 5 shows that the modifier
        // was left out of the calculation altogether.
        x.modifiers = SharedList<Modifier>({modifier("add", "error", "x", {condition("selections", scope, "X", "atLeast", 1)})});
        EXPECT_EQ(getMaxAllowedToAdd(w.engine(), *unit, x, 5, *unit, nullptr), 5) << scope;
    }
}

// A unit whose own data forbids a second of it in a force ("atLeast 1" of its own id in scope
// "force", an error) still takes the options its wargear group requires.
TEST(RosterBuildingLimits, AUnitLimitedInItsForceTakesItsRequiredOptions) {
    BuildWorld w;
    w.load();
    SelectionEntry rifle = entry("R", "Rifle");
    rifle.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 1)});
    SelectionEntry blade = entry("B", "Blade");
    blade.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 1)});
    SelectionEntryGroup wargear = group("G", "Wargear");
    wargear.selectionEntries = SharedList<SelectionEntry>({rifle, blade});
    // Naming the rifle as default must not push out the blade: both have a minimum of 1, and the
    // default merely comes first.
    wargear.defaultSelectionEntryId = "R";
    SelectionEntry unit = entry("U", "Fireblade", "model");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({wargear});
    // The unit counts itself as soon as it is in the force, so this error already holds while its
    // options are being filled. If it limited them, the rifle and blade would come out as 0.
    unit.modifiers = SharedList<Modifier>(
        {modifier("add", "error", "Only one", {condition("selections", "force", "U", "atLeast", 1)})});
    Selection& s = addSelectionFromEntry(w.state, *w.force, unit);
    EXPECT_EQ(buildingOperationsChildNames(s), (std::vector<std::string>{"Rifle x1", "Blade x1"}));
}

// A free optional default is left out when taking it breaks a limit of what the defaults already
// chose: an option whose data empties the weapon group already filled, and a weapon that the data
// allows only beside a gun the model did not get.
TEST(RosterBuildingLimits, AnOptionalDefaultThatBreaksALimitOfTheChosenOnesIsLeftOut) {
    BuildWorld w;
    w.load();
    // The claws replace the sergeant's weapons: the group's limits fall to 0 once they are taken.
    SelectionEntry pistol = entry("P", "Pistol");
    SelectionEntryGroup weapons = group("W", "Weapon 1");
    // The constraints get fixed ids because the modifiers below name them as the field they set.
    weapons.constraints = SharedList<Constraint>({cons("min", 1, "parent", "selections", "wmin"),
                                                  cons("max", 1, "parent", "selections", "wmax")});
    const Condition clawsTaken = condition("selections", "S", "TC", "atLeast", 1, true);
    weapons.modifiers = SharedList<Modifier>({modifier("set", "wmin", "0", {clawsTaken}), modifier("set", "wmax", "0", {clawsTaken})});
    weapons.selectionEntries = SharedList<SelectionEntry>({pistol});
    weapons.defaultSelectionEntryId = "P";
    // Free, with a maximum of 1 and no minimum, the claws are the kind of optional upgrade that
    // would otherwise be taken by default.
    SelectionEntry claws = entry("TC", "Twin claws");
    claws.constraints = SharedList<Constraint>({cons("max", 1)});
    // The sergeant has no constraints and is still taken once, unlike a model that has a maximum
    // but no minimum.
    SelectionEntry sergeant = entry("S", "Sergeant", "model");
    sergeant.selectionEntryGroups = SharedList<SelectionEntryGroup>({weapons});
    sergeant.selectionEntries = SharedList<SelectionEntry>({claws});
    SelectionEntry squad = entry("Q", "Squad", "unit");
    squad.selectionEntries = SharedList<SelectionEntry>({sergeant});
    Selection& built = addSelectionFromEntry(w.state, *w.force, squad);
    ASSERT_EQ(built.children().size(), 1u);
    // Adding the claws would drop the weapon group's maximum to 0 while it holds one pistol. The
    // pistol was chosen first, so the claws give way.
    EXPECT_EQ(buildingOperationsChildNames(*built.children()[0]), std::vector<std::string>{"Pistol x1"});

    // Holy fire only beside the plasma gun; the weapon group's free choice took the meltagun.
    SelectionEntry plasma = entry("PG", "Plasma gun");
    SelectionEntry melta = entry("MG", "Meltagun");
    SelectionEntryGroup gun = group("G", "Weapon");
    gun.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 1)});
    gun.selectionEntries = SharedList<SelectionEntry>({plasma, melta});
    // The default names the plasma gun, yet the meltagun is the expected pick. The holy fire check
    // rests on that: with the plasma gun present its maximum would stay at 1.
    gun.defaultSelectionEntryId = "PG";
    SelectionEntry holyFire = entry("HF", "Holy fire");
    holyFire.constraints = SharedList<Constraint>({cons("max", 1, "parent", "selections", "hfmax")});
    // While fewer than one plasma gun is beside it, the maximum of holy fire is 0, so adding even
    // one would break its own limit.
    holyFire.modifiers = SharedList<Modifier>(
        {modifier("set", "hfmax", "0", {condition("selections", "parent", "PG", "lessThan", 1, true)})});
    SelectionEntry missionary = entry("M", "Missionary", "model");
    missionary.selectionEntryGroups = SharedList<SelectionEntryGroup>({gun});
    missionary.selectionEntries = SharedList<SelectionEntry>({holyFire});
    SelectionEntry unit = entry("U", "Sanctifiers", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({missionary});
    Selection& sanctifiers = addSelectionFromEntry(w.state, *w.force, unit);
    ASSERT_EQ(sanctifiers.children().size(), 1u);
    EXPECT_EQ(buildingOperationsChildNames(*sanctifiers.children()[0]), std::vector<std::string>{"Meltagun x1"});
}

// A group's limits that its modifiers lower as it fills (a weapons team standing for two models
// lowers the squad's count of selections from 3 to 2) are read again before each later add.
TEST(RosterBuildingLimits, AGroupWhoseLimitsFallAsItFillsStopsAtTheLoweredLimit) {
    BuildWorld w;
    w.load();
    SelectionEntry trooper = entry("TR", "Trooper", "model");
    trooper.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 3)});
    SelectionEntry team = entry("WT", "Weapons Team");
    team.constraints = SharedList<Constraint>({cons("max", 1)});
    SelectionEntryGroup troopers = group("T", "3 Troopers");
    troopers.constraints = SharedList<Constraint>({cons("min", 3, "parent", "selections", "tmin"),
                                                   cons("max", 3, "parent", "selections", "tmax")});
    const Condition teamTaken = condition("selections", "parent", "WT", "atLeast", 1);
    troopers.modifiers = SharedList<Modifier>({modifier("set", "tmin", "2", {teamTaken}), modifier("set", "tmax", "2", {teamTaken})});
    troopers.selectionEntries = SharedList<SelectionEntry>({trooper, team});
    troopers.defaultSelectionEntryId = "TR";
    SelectionEntry unit = entry("U", "Recon Squad", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({troopers});
    Selection& squad = addSelectionFromEntry(w.state, *w.force, unit);
    EXPECT_EQ(buildingOperationsChildNames(squad), (std::vector<std::string>{"Trooper x1", "Weapons Team x1"}));
}

TEST(RosterBuildingLimits, ErrorModifierAdjustment) {
    BuildWorld w;
    w.load();
    auto unit = sel("u", "::U", 1, "unit");
    addChild(*unit, sel("c", "::U::C", 1));
    // Judges one condition against a unit that holds a single C, and returns how much of the
    // requested quantity remains.
    auto adjust = [&](std::string type, std::int64_t value, std::int64_t quantity) {
        Modifier m = modifier("add", "error", "x", {condition("selections", "parent", "C", type, value)});
        m.conditionGroups = SharedList<ConditionGroup>::empty_list();
        return applyErrorModifierAdjustment(w.engine().counts(), quantity, SharedList<Modifier>({m}), unit->children());
    };
    // "atLeast 2" fails at a total of 2, so the highest permitted total is 1, which is already
    // reached: nothing remains. "greaterThan 2" still permits a total of 2, so one remains.
    EXPECT_EQ(adjust("atLeast", 2, 3), 0);
    EXPECT_EQ(adjust("greaterThan", 2, 3), 1);
    // Requests of zero or less are handed back as they are; the adjustment lowers a quantity but
    // does not raise -2 to 0.
    EXPECT_EQ(adjust("atLeast", 2, 0), 0);
    EXPECT_EQ(adjust("atLeast", 2, -2), -2);
    ConditionGroup andGroup;
    andGroup.type = "and";
    andGroup.conditions = SharedList<Condition>({condition("selections", "parent", "C", "atLeast", 1)});
    // By the arithmetic above, this condition alone would leave room for 7 and so keep all 5. The
    // result of 1 therefore comes from the group, which takes precedence over the modifier's own
    // conditions.
    Modifier grouped = modifier("add", "error", "x", {condition("selections", "parent", "C", "atLeast", 9)});
    grouped.conditionGroups = SharedList<ConditionGroup>({andGroup});
    EXPECT_EQ(applyErrorModifierAdjustment(w.engine().counts(), 5, SharedList<Modifier>({grouped}), unit->children()), 1)
        << "judged by its groups alone";
}

// The same minimums stand on the entries, on their groups and on the outer group. They must be met
// once, not added up: 1 sergeant and 4 troopers already satisfy the outer minimum of 5, so no
// further trooper is added.
TEST(RosterBuildingGroups, NestedGroupsFillToTheirMinimums) {
    BuildWorld w;
    w.load();
    SelectionEntry sergeant = entry("S", "Sergeant", "model");
    sergeant.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 1)});
    SelectionEntry trooper = entry("T", "Trooper", "model");
    trooper.constraints = SharedList<Constraint>({cons("min", 4), cons("max", 9)});
    SelectionEntryGroup sg = group("GS", "Sergeant");
    sg.selectionEntries = SharedList<SelectionEntry>({sergeant});
    sg.constraints = SharedList<Constraint>({cons("min", 1), cons("max", 1)});
    SelectionEntryGroup tg = group("GT", "Troopers");
    tg.selectionEntries = SharedList<SelectionEntry>({trooper});
    tg.constraints = SharedList<Constraint>({cons("min", 4), cons("max", 9)});
    SelectionEntryGroup models = group("GM", "Models");
    models.selectionEntryGroups = SharedList<SelectionEntryGroup>({sg, tg});
    models.constraints = SharedList<Constraint>({cons("min", 5), cons("max", 10)});
    SelectionEntry unit = entry("U", "Squad", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({models});
    Selection& s = addSelectionFromEntry(w.state, *w.force, unit);
    EXPECT_EQ(buildingOperationsChildNames(s), (std::vector<std::string>{"Sergeant x1", "Trooper x4"}));
    // The path runs from the outer group to the inner one, so nested groups can be told apart.
    EXPECT_EQ(s.children()[0]->entryGroupId, "GM::GS");
}

TEST(RosterBuildingGroups, OptionalWargearInReversedOrderUpToTheGroupMaximum) {
    BuildWorld w;
    w.load();
    SelectionEntryGroup g = group("G", "Options");
    std::vector<SelectionEntry> items;
    for (const char* n : {"A", "B", "C"}) {
        SelectionEntry e = entry(n, n);
        e.constraints = SharedList<Constraint>({cons("max", 1)});
        items.push_back(e);
    }
    g.selectionEntries = SharedList<SelectionEntry>(items);
    g.constraints = SharedList<Constraint>({cons("max", 2)});
    // No entry has this id, so the group has no usable default and the optional filling alone
    // decides what is taken.
    g.defaultSelectionEntryId = "none";
    auto unit = sel("u", "::U", 1, "unit");
    unit->ensureChildren();
    // The unit is passed twice, as the parent that receives the children and as the unit in which
    // they are counted; for a model inside a squad the two would differ.
    addDefaultSelectionsInGroup(w.state, *unit, g, *unit);
    // Filling starts from the last entry: C, then B, and the group's maximum of 2 stops it before
    // A.
    EXPECT_EQ(buildingOperationsChildNames(*unit), (std::vector<std::string>{"C x1", "B x1"}));
}

TEST(RosterBuildingGroups, GroupsThatLeadBackToThemselvesEnd) {
    BuildWorld w;
    SelectionEntryGroup g = group("G", "Loop");
    // The group holds a link to its own id, so following links without a guard would recurse for
    // ever. The group is put into the catalogue before load() so that the link has something to
    // resolve to.
    g.entryLinks = SharedList<EntryLink>({link("LG", "G", "selectionEntryGroup")});
    g.selectionEntries = SharedList<SelectionEntry>({entry("A", "A")});
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({g});
    w.load();
    auto unit = sel("u", "::U", 1, "unit");
    unit->ensureChildren();
    addDefaultSelectionsInGroup(w.state, *unit, g, *unit);
    // An upper bound is enough here: the point is that the call returns, and the single entry may
    // be met on more than one visit to the group.
    EXPECT_LE(unit->children().size(), 2u);
}

TEST(RosterBuildingSize, AutomaticCountsAddGrowAndShrink) {
    BuildWorld w;
    SelectionEntry model = entry("M", "Drone", "model");
    // Equal automatic limits of 3 pin the count, so the reconciler has one right answer and has to
    // correct it both upwards and downwards.
    Constraint min = cons("min", 3), max = cons("max", 3);
    min.automatic = max.automatic = true;
    model.constraints = SharedList<Constraint>({min, max});
    SelectionEntryGroup g = group("G", "Drones");
    g.selectionEntries = SharedList<SelectionEntry>({model});
    SelectionEntry unit = entry("U", "Unit", "unit");
    unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({g});
    // The selection below is made by hand and carries just the path "::U", so the unit's
    // definition has to be reachable through the catalogue.
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.load();
    Selection& s = w.force->addSelection(sel("u", "::U", 1, "unit"));
    s.ensureChildren();
    // The unit starts without models, so this first pass has to create the selection, set its
    // number to 3 and record the group it belongs to.
    AutomaticCountReconciler::reconcile(w.engine(), s);
    ASSERT_EQ(s.children().size(), 1u);
    EXPECT_EQ(s.children()[0]->number, 3);
    EXPECT_EQ(s.children()[0]->entryGroupId, "G");
    // Too many, in two selections: the last ones give way first; one without a group path heals.
    s.children()[0]->number = 4;
    // The total is now 4 + 3 = 7, which is 4 too many. Removing this last selection takes away 3,
    // and the first then shrinks from 4 to 3.
    auto& extra = addChild(s, sel("x", "::U::M", 3, "model"));
    // Taken before the second pass to prove that the original selection survives and is not
    // replaced by an equal new one.
    const Selection* first = s.children()[0].get();
    (void)extra;
    AutomaticCountReconciler::reconcile(w.engine(), s);
    ASSERT_EQ(s.children().size(), 1u);
    EXPECT_EQ(s.children()[0].get(), first);
    EXPECT_EQ(s.children()[0]->number, 3);
}

// A roster minimum of 2 gives two separate root selections, not one with number 2. A minimum with
// scope "unit" says nothing about the force, so the second entry stays out.
TEST(RosterBuildingForces, OtherSystemsTakeTheirCompulsoryRootEntries) {
    BuildWorld w(false);
    SelectionEntry twice = entry("T", "Twice", "unit");
    twice.constraints = SharedList<Constraint>({cons("min", 2, "roster")});
    SelectionEntry unitScoped = entry("N", "Not", "unit");
    unitScoped.constraints = SharedList<Constraint>({cons("min", 1, "unit")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({twice, unitScoped});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l1", "T"), link("l2", "N")});
    w.load();
    ForceEntry fe;
    fe.id = "fe";
    fe.name = "Army";
    auto list = std::make_shared<ArmyList>("l", "L", "other");
    // The state has to point at the same list that receives the force, so that roster-wide counts
    // see what is being added.
    w.state.setArmyList(list);
    Force& f = addForceFromEntry(w.state, *list, fe, "Catalogue");
    EXPECT_EQ(f.id, "fe");
    ASSERT_EQ(f.selections.size(), 2u);
    EXPECT_EQ(f.selections[0]->name, "Twice");
    EXPECT_EQ(f.selections[1]->name, "Twice");
}

TEST(RosterBuildingForces, ANewArmyRosterTakesItsCompulsoryRootEntriesButNotThoseOfAnotherFaction) {
    BuildWorld w;
    // The faction's own detachment entry, named so that the configuration step does not find it,
    // and a rule that every force must take.
    SelectionEntry detachment = entry("D", "Detachments");
    detachment.constraints = SharedList<Constraint>({cons("min", 1, "roster")});
    SelectionEntry code = entry("C", "Code Chivalric");
    code.constraints = SharedList<Constraint>({cons("min", 1, "force")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({detachment, code});
    // The faction links just its detachment entry. The rule "C" reaches the root through the
    // allied catalogue's import link, although its definition is the faction's.
    w.catalogue->entryLinks = SharedList<EntryLink>({link("ld", "D")});
    w.catalogue->catalogueLinks = SharedList<CatalogueLink>({CatalogueLink{"cl", "Allies", "allies", "catalogue", true}});
    // The allied catalogue's root entries are imported; its own detachment entry declines.
    Catalogue allies = CatalogueParser::parseCatalogue(R"(<catalogue id="allies" name="Allies" library="false">
      <entryLinks>
        <entryLink id="la" name="Code Chivalric" targetId="C" type="selectionEntry" import="true"/>
        <entryLink id="lx" name="Detachment" targetId="X" type="selectionEntry" import="false"/>
      </entryLinks>
      <sharedSelectionEntries>
        <selectionEntry id="X" name="Detachment" type="upgrade">
          <constraints><constraint type="min" value="1.0" field="selections" scope="roster" id="xmin"/></constraints>
        </selectionEntry>
      </sharedSelectionEntries>
    </catalogue>)");
    // The allied catalogue must be among the libraries before load(), because the catalogue link
    // refers to it by id.
    w.libraries->push_back(allies);
    w.load();
    ForceEntry fe;
    fe.id = "fe";
    fe.name = "Army Roster";
    auto list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    w.state.setArmyList(list);
    Force& f = addForceFromEntry(w.state, *list, fe, "Faction");
    std::vector<std::string> names;
    for (const auto& s : f.selections) names.push_back(s->name);
    // The allied "Detachment" has a roster minimum of 1, yet its link is marked import="false", so
    // it is neither added nor counted as compulsory here.
    EXPECT_EQ(names, (std::vector<std::string>{"Detachments", "Code Chivalric"}));
}

struct ConfigCase {
    const char* label;
    std::string forceName;
    // Passed to addForceFromEntry as an argument; the world's own catalogue is the same in each
    // case, so this text alone makes the Imperial Fists row differ.
    std::string catalogueName;
    std::vector<std::string> expected;
};

class RosterBuildingForceConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(RosterBuildingForceConfig, ConfigurationEntriesInTheirOrder) {
    const ConfigCase& c = GetParam();
    BuildWorld w;
    std::vector<SelectionEntry> shared;
    // This order deliberately differs from the expected ones, so a result that merely copied the
    // catalogue's order would fail. The entries carry no constraints, which means none is taken
    // for being compulsory.
    for (const char* n : {"Battle Size", "Detachment Choice", "Order of Battle", "Show/Hide Options", "Detachment"})
        shared.push_back(entry(std::string("id-") + n, n));
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(shared);
    w.load();
    ForceEntry fe;
    fe.id = "fe";
    fe.name = c.forceName;
    auto list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    w.state.setArmyList(list);
    Force& f = addForceFromEntry(w.state, *list, fe, c.catalogueName);
    std::vector<std::string> names;
    for (const auto& s : f.selections) names.push_back(s->name);
    EXPECT_EQ(names, c.expected) << c.label;
}

// The army row takes "Detachment Choice", but Imperial Fists takes the plain "Detachment" in the
// same place. A crusade force swaps "Battle Size" for "Order of Battle" and puts it before the
// detachment. A force name outside these gets no configuration entries at all.
INSTANTIATE_TEST_SUITE_P(
    RosterBuilding, RosterBuildingForceConfig,
    ::testing::Values(
        ConfigCase{"army", "Army Roster", "Space Marines", {"Show/Hide Options", "Detachment Choice", "Battle Size"}},
        ConfigCase{"fists", "Army Roster", "Imperium - Imperial Fists", {"Show/Hide Options", "Detachment", "Battle Size"}},
        ConfigCase{"crusade", "Crusade Force", "Space Marines", {"Show/Hide Options", "Order of Battle", "Detachment Choice"}},
        ConfigCase{"other", "Boarding Patrol", "Space Marines", {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tallyhorn::test
