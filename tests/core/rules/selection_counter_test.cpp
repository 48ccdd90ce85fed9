// What the data's counts mean beyond one game system: the child id "any" stands for every
// selection wherever a child id is compared, and "self" holds what the selection itself holds
// (its direct children). Small rosters show the rule in every scope; Age of Sigmar's data, whose
// notice hides itself once a force holds anything and whose units double their points when
// reinforced, shows what a player sees.

#include <gtest/gtest.h>

#include <string>

#include "../building/building_world.h"
#include "core/building/child_selection_builder.h"
#include "core/building/force_builder.h"
#include "core/building/update_passes.h"
#include "core/roster/entry_path.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/selection_counter.h"
#include "core/util/log.h"
#include "rules_fixture.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Force "fe1" with unit U1 (option O1 x2 holding W1 x3, models M1 x4) and U2; force "fe2" with U3.
struct HeldWorld : RulesWorld {
    // These four point into selections owned by the forces, so they stay usable only while the
    // world lives.
    Selection* unit = nullptr;
    Selection* option = nullptr;
    Selection* weapon = nullptr;
    Selection* lone = nullptr;

    // U1, U2 and U3 share the entry path LU::U, so a count by entry id cannot tell them apart;
    // scope alone decides which are counted. The numbers are chosen so that a wrong scope mostly
    // gives a wrong total.
    HeldWorld() {
        auto& f1 = addForce("fe1");
        auto u = sel("U1", "LU::U", 1, "unit");
        // The children are attached while the unit is still held locally. Moving the owning
        // pointer into the force later does not move the selection itself, so references taken
        // here remain valid.
        auto& opt = addChild(*u, sel("O1", "LU::U::LO::O", 2));
        weapon = &addChild(opt, sel("W1", "LU::U::LO::O::W", 3));
        addChild(*u, sel("M1", "LU::U::M", 4, "model"));
        unit = &f1.addSelection(std::move(u));
        option = &opt;
        f1.addSelection(sel("U2", "LU::U", 1, "unit"));
        lone = &addForce("fe2").addSelection(sel("U3", "LU::U", 5, "unit"));
    }
};

TEST(SelectionCounterAny, AnyCountsEverySelectionWhereverAChildIdIsCompared) {
    HeldWorld w;
    RulesEngine& engine = w.engine();
    SelectionCounter& counts = engine.counts();
    struct Case {
        const char* scope;
        const Selection* subject;
        // The top-level selection that holds the subject, or the subject itself when it sits
        // directly in a force.
        const Selection* top;
        std::int64_t expected;
        const char* why;
    } cases[] = {
        {"self", w.unit, w.unit, 1, "the subject is a selection"},
        {"self", w.weapon, w.unit, 3, "the subject's own number"},
        {"parent", w.weapon, w.unit, 2, "the parent of W1 is O1"},
        {"root-entry", w.weapon, w.unit, 1, "the top-level selection"},
        {"unit", w.option, w.unit, 1, "the unit itself, not its children again"},
        {"force", w.option, w.unit, 2, "the force's two units"},
        {"force", w.lone, w.lone, 5, "the second force's unit of five"},
        {"parent", w.unit, w.unit, 2, "a top-level selection's parent is its force"},
        {"O", w.weapon, w.unit, 2, "scope by entry id: the first selection of O"},
    };
    // Expected values are sums of selection numbers at one level. In scope "force", U1 x1 and U2
    // x1 give 2, while the option, weapon and models below U1 add nothing.
    for (const auto& c : cases) {
        // Non-fatal checks let the remaining rows run after a failure, and the streamed scope and
        // reason tell which row it was.
        EXPECT_EQ(counts.countMatchingSelectionsInScope(*c.subject, c.scope, "any", *c.top), c.expected)
            << c.scope << ": " << c.why;
        // The force counts a read-only pass holds by id answer the same.
        EXPECT_EQ(counts.forceCountMemo.runReadOnly(
                      [&] { return counts.countMatchingSelectionsInScope(*c.subject, c.scope, "any", *c.top); }),
                  c.expected)
            << c.scope << " (held): " << c.why;
    }
    // Called on the bare list of fe1, without a scope or subject, the count must agree with the
    // "force" rows: 1 + 1 = 2.
    EXPECT_EQ(counts.countMatchingSelections(w.list->forces()[0]->selections, "any"), 2);

    // Conditions: on selections, and on forces (every force of the roster).
    ConditionEvaluator& conditions = engine.conditions();
    // Together with the next check this pins the count from both sides: "at least 2" holds and "at
    // least 3" does not, so the condition saw exactly 2.
    EXPECT_TRUE(conditions.evaluateCondition(condition("selections", "force", "any", "atLeast", 2), *w.unit, *w.unit));
    EXPECT_FALSE(conditions.evaluateCondition(condition("selections", "force", "any", "atLeast", 3), *w.unit, *w.unit));
    // No value is given here: the question is whether the subject counts as an instance of "any",
    // which W1 must.
    EXPECT_TRUE(conditions.evaluateCondition(condition("selections", "self", "any", "instanceOf"), *w.weapon, *w.unit));
    // Forces are counted one each, fe1 and fe2, whatever they contain; the units inside them
    // number 1 + 1 + 5 and must not leak into this result.
    EXPECT_TRUE(conditions.evaluateCondition(condition("forces", "roster", "any", "equalTo", 2), *w.unit, *w.unit));
    EXPECT_FALSE(conditions.evaluateCondition(condition("forces", "roster", "any", "atLeast", 3), *w.unit, *w.unit));
}

TEST(SelectionCounterSelf, SelfHoldsTheSelectionsDirectChildren) {
    HeldWorld w;
    SelectionCounter& counts = w.engine().counts();
    struct Case {
        const char* childId;
        // Passed on as includeChildSelections, which decides whether the count goes below the
        // direct children.
        bool includeChildren;
        const Selection* subject;
        std::int64_t expected;
        const char* why;
    } cases[] = {
        {"O", false, w.unit, 2, "the unit holds the option"},
        {"M", false, w.unit, 4, "the unit holds its models"},
        {"W", false, w.unit, 0, "a grandchild is not the unit's own without child selections"},
        {"W", true, w.unit, 3, "with child selections the whole tree"},
        {"W", false, w.option, 3, "the option holds the weapon"},
        {"U", false, w.unit, 1, "the selection itself"},
        {"X", false, w.unit, 0, "nothing of that id"},
    };
    // The top-level selection is U1 in each row, also where the option is the subject. The W row
    // with child selections expects 3, the weapon's own number: it is not multiplied by the 2 of
    // the option that holds it.
    for (const auto& c : cases)
        EXPECT_EQ(counts.countMatchingSelectionsInScope(*c.subject, "self", c.childId, *w.unit,
                                                        {.includeChildSelections = c.includeChildren}),
                  c.expected)
            << c.childId << ": " << c.why;
    // A catalogue entry as subject stands for its first selection in the unit.
    EXPECT_EQ(counts.countMatchingSelectionsInScope(entry("O"), "self", "W", *w.unit), 3);
}

// A unit whose link doubles its points while the unit holds its "Reinforced" option.
TEST(SelectionCounterSelf, AModifierOnSelfSeesWhatTheUnitHolds) {
    // This world starts without the HeldWorld roster, so the list's points come from the one unit
    // added below.
    RulesWorld w;
    SelectionEntry reinforced = entry("R", "Reinforced");
    SelectionEntry unitEntry = entry("U", "Unit", "unit");
    // The entry is completed before it goes into the catalogue, because the braced list there
    // takes a copy and later changes to this local would not reach it.
    unitEntry.costs = SharedList<Cost>({pts("180")});
    unitEntry.selectionEntries = SharedList<SelectionEntry>({reinforced});
    // The condition counts R in "self" and needs at least 1. With no R the factor is not applied
    // and 180 stays; with one R the result is 180 x 2 = 360.
    unitEntry.modifiers = SharedList<Modifier>({modifier("multiply", "51b2-306e-1021-d207", "2",
                                                         {condition("selections", "self", "R", "atLeast", 1)})});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unitEntry});
    RulesEngine& engine = w.load();
    Force& force = w.addForce();
    // The selection is built by hand, so its name and cost are filled in to match the entry. Its
    // path "U" is what ties it to the catalogue entry.
    auto unit = sel("u1", "U", 1, "unit");
    unit->name = "Unit";
    unit->costs = std::vector<Cost>{pts("180")};
    // The local pointer is empty after the move, so the test goes on through this reference.
    Selection& held = force.addSelection(std::move(unit));
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(w.list->points, 180);
    // The path ends in R, the id the condition asks for. The same engine runs the second pass, so
    // a count of 0 kept from the first one would show up as 180 again.
    addChild(held, sel("r1", "U::R"));
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(w.list->points, 360) << "the unit holds Reinforced";
}

// ---- Age of Sigmar ------------------------------------------------------------------------

struct SigmarList {
    std::unique_ptr<BuildingWorld> world;
    std::shared_ptr<ArmyList> list;
    // Stays null when the catalogue or the force entry was not found, so callers must check it
    // before using the rest.
    Force* force = nullptr;
};

// Builds a list with one empty-handed force from real data. The checks are EXPECT with an early
// return, since a fatal ASSERT cannot be used in a function that returns a value.
SigmarList sigmarList(const RealGameData& data, const std::string& catalogueFile) {
    SigmarList out;
    auto catalogue = data.byFileName(catalogueFile);
    EXPECT_TRUE(catalogue) << catalogueFile;
    if (!catalogue) return out;
    out.world = std::make_unique<BuildingWorld>(data, catalogue);
    out.list = std::make_shared<ArmyList>("list", "List", data.gameSystem->id);
    out.list->gameSystemName = data.gameSystem->name;
    out.list->catalogue = catalogue->name;
    out.world->state.setArmyList(out.list);
    const ForceEntry* handbook = nullptr;
    for (const auto& f : data.gameSystem->forceEntries)
        if (f.name == "General's Handbook 2025-26") handbook = &f;
    EXPECT_TRUE(handbook);
    if (!handbook) return out;
    out.force = &addForceFromEntry(out.world->state, *out.list, *handbook, catalogue->name);
    out.force->catalogueId = catalogue->id;
    // The passes run once here, after the force knows its catalogue, so each test starts from an
    // already updated list.
    runUpdatePasses(out.world->state.rules(), *out.list);
    return out;
}

// Compared with an entry's own id, and with the last part of a selection's path, since a path may
// carry link ids before it.
constexpr const char* readMeId = "eb00-fe05-1949-bed7";

TEST(SelectionCounterRealData, AnAgeOfSigmarListTotalsItsUnitsWithoutTheNoticeTheDataHides) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "age-of-sigmar-4th");
    const RealGameData& data = realGameData(dir);
    // The sink drops each message. It needs a name to live until the end of the test; an unnamed
    // temporary would be destroyed at once.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    SigmarList made = sigmarList(data, "Blades of Khorne.cat");
    ASSERT_TRUE(made.force);
    RulesEngine& engine = made.world->state.rules();
    const CostNames names = CostNames::of(data.gameSystem.get());
    EXPECT_EQ(made.list->points, 0) << "a new list";
    for (const auto& s : made.force->selections) EXPECT_NE(EntryPath::lastOf(s->entryId), readMeId) << "a new list holds the notice";

    std::int64_t units = 0;
    for (const char* name : {"Bloodsecrator", "Blood Warriors", "Bloodletters", "Bloodmaster, Herald of Khorne", "Bloodstoker",
                             "Wrathmongers"}) {
        const SelectionEntry* root = made.world->rootEntry(name);
        ASSERT_TRUE(root) << name;
        Selection& unit = addSelectionFromEntry(made.world->state, *made.force, *root);
        // The passes must follow each addition, because the cost read next depends on what they
        // work out.
        runUpdatePasses(engine, *made.list);
        // Without this check, units that all cost 0 would satisfy the totals below.
        EXPECT_GT(CostService::calculateSelectionPoints(unit, names), 0) << name;
        // Each cost is taken when its unit joins, so the final comparison also fails if a later
        // unit changes the cost of an earlier one.
        units += CostService::calculateSelectionPoints(unit, names);
    }
    // Two routes are compared with the same sum: the points stored on the list by the passes, and
    // a fresh calculation over the list.
    EXPECT_EQ(made.list->points, units) << "the list costs what its units cost";
    EXPECT_EQ(CostService::calculateTotalPoints(*made.list, names), units);

    // The notice itself is hidden by its data once the force holds anything.
    const SelectionEntry* readMe = nullptr;
    for (const auto& e : made.world->state.sharedData().selectionEntriesFromLinks)
        if (e.id == readMeId) readMe = &e;
    ASSERT_TRUE(readMe);
    // The subject is the force's first selection, which exists because six units were added above.
    EXPECT_TRUE(engine.conditions().isEntryHidden(*readMe, made.force->selections.front().get(), false));
}

TEST(SelectionCounterRealData, TwentyReinforcedBloodWarriorsCostTwiceTen) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "age-of-sigmar-4th");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    SigmarList made = sigmarList(data, "Blades of Khorne.cat");
    ASSERT_TRUE(made.force);
    RulesEngine& engine = made.world->state.rules();
    const CostNames names = CostNames::of(data.gameSystem.get());
    const SelectionEntry* root = made.world->rootEntry("Blood Warriors");
    ASSERT_TRUE(root);
    Selection& unit = addSelectionFromEntry(made.world->state, *made.force, *root);
    runUpdatePasses(engine, *made.list);
    // The starting cost is fixed first, so that the 360 below can only be read as a doubling.
    EXPECT_EQ(CostService::calculateSelectionPoints(unit, names), 180);

    // Reinforced, as the unit editor adds it, and the models raised to the twenty it allows.
    const SelectionEntry& unitEntry = engine.index().getSharedEntryForSelection(unit);
    // Guards against the loop finding no link of that name, which would otherwise surface only as
    // a puzzling wrong cost.
    bool added = false;
    for (const auto& link : unitEntry.entryLinks) {
        if (link.name != "Reinforced") continue;
        AddSelectionOptions add;
        add.entryLinkId = link.id;
        // The option goes directly under the unit, so the unit is both the parent and the
        // top-level selection.
        add.topLevelSection = &unit;
        // std::get throws if the link resolves to something other than a selection entry, which
        // fails the test here.
        addSelectionToSelection(made.world->state, unit, std::get<SelectionEntry>(engine.index().getSelectionEntryFromEntryLink(link)), add);
        added = true;
    }
    ASSERT_TRUE(added);
    // Wargear every model carries follows the models; the one champion and standard stay one.
    for (auto& child : *unit.selections)
        if (child->type == "model") {
            // Weapons are compared before the model's number changes. With 10 models, a weapon
            // numbered 10 becomes 20 and one numbered 1 stays; raising the models first would make
            // the comparison 10 against 20 and leave the weapons behind.
            for (auto& weapon : child->children())
                if (weapon->number == child->number) weapon->number = 20;
            child->number = 20;
        }
    // The numbers were edited directly on the selections, so nothing is recalculated until this
    // run.
    runUpdatePasses(engine, *made.list, nullptr, {.reassessHidden = true});
    // 180 x 2 = 360: the reinforcement doubles the cost, and the added models bring no further
    // points of their own.
    EXPECT_EQ(CostService::calculateSelectionPoints(unit, names), 360);
    EXPECT_EQ(made.list->points, 360);
    // An absent result counts as no violations. Only messages naming the unit fail the test, in
    // singular or plural; complaints about the rest of this one-unit list are let through.
    for (const auto& v : engine.modifierPass().lastViolations.value_or(std::vector<ConstraintViolation>{}))
        EXPECT_EQ(v.message.find("Blood Warrior"), std::string::npos) << v.message;
}

}  // namespace
}  // namespace tallyhorn::test
