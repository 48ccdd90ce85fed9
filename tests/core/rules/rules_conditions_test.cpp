// Conditions, condition groups, modifier flattening and evaluation, repeats and hiding.

#include <gtest/gtest.h>

#include "rules_fixture.h"
#include "core/rules/condition_compare.h"
#include "core/rules/modifier_groups.h"

namespace tallyhorn::test {
namespace {

// Each row gives the operator, the count and the limit, so lessThan with 1 and 2 asks whether 1 is
// below 2. notInstanceOf holds at a count of 0 even against a value of 5. notEqualTo gives false
// for 1 against 2 although the numbers differ.
TEST(RulesConditions, Comparisons) {
    struct Case {
        const char* type;
        std::int64_t count;
        std::int64_t value;
        bool expected;
    } cases[] = {
        {"lessThan", 1, 2, true},     {"lessThan", 2, 2, false},   {"equalTo", 2, 2, true},
        {"moreThan", 0, 0, false},    {"greaterThan", 1, 0, true}, {"atLeast", 0, 0, true},
        {"atMost", 3, 2, false},      {"instanceOf", 1, 0, true},  {"instanceOf", 0, 0, false},
        {"notInstanceOf", 0, 5, true}, {"notEqualTo", 1, 2, false}, {"", 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareValues(c.count, c.value, c.type), c.expected) << c.type << " " << c.count;
}

// The unit holds an option O of number 1 and three models M, so a count of 3 points at M. The
// tests pass option as the subject and unit as the top-level selection it belongs to.
struct ConditionWorld : RulesWorld {
    Selection* unit = nullptr;
    Selection* option = nullptr;
    ConditionWorld() {
        gameSystem->costTypes = SharedList<CostType>({CostType{"51b2-306e-1021-d207", "pts", std::nullopt}});
        auto& force = addForce("fe1");
        auto u = sel("U1", "LU::U", 1, "unit");
        // The fraction matters: the root-entry row of ConditionFields compares this sum with 3,
        // which holds once 2.5 has been rounded.
        u->costs = std::vector<Cost>{pts("2.5")};
        auto& o = addChild(*u, sel("O1", "LU::U::O", 1));
        addChild(*u, sel("M1", "LU::U::M", 3, "model"));
        // Moving u hands over the owning pointer and leaves the Selection objects where they are,
        // so the reference o taken earlier still leads to O1 in the list.
        unit = &force.addSelection(std::move(u));
        option = &o;
        load();
    }
};

TEST(RulesConditions, ConditionFields) {
    ConditionWorld w;
    auto& engine = w.engine();
    // The field picks what is counted: selections, forces, the sum of a cost type given by its id,
    // or attached units. The unknown-cost row uses atLeast 0, which a count of 0 would satisfy, so
    // its false shows that an unknown field fails the condition instead of counting as nothing.
    struct Case {
        Condition condition;
        bool expected;
        const char* why;
    } cases[] = {
        {condition("selections", "unit", "model", "atLeast", 3), true, "childId model counts models"},
        {condition("selections", "unit", "M", "atLeast", 3), true, "selections of M: its number"},
        {condition("selections", "unit", "O", "notEqualTo", 5), false, "notEqualTo is never true"},
        {condition("selections", "unit", "O", "instanceOf"), true, "instance check"},
        {condition("selections", "unit", "Z", "notInstanceOf"), true, "nothing of Z"},
        {condition("forces", "roster", "fe1", "instanceOf"), true, "a force of that entry"},
        {condition("forces", "roster", "fe9", "instanceOf"), false, "no such force"},
        {condition("forces", "roster", "fe9", "notInstanceOf"), true, "no such force"},
        {condition("51b2-306e-1021-d207", "root-entry", "any", "equalTo", 3), true, "2.5 rounds to 3"},
        {condition("unknown-cost", "root-entry", "any", "atLeast", 0), false, "not a cost type"},
        {condition("associations", "unit", "any", "atLeast", 1), false, "nothing attached yet"},
        {condition("selections", "primary-catalogue", "cat", "instanceOf"), true, "the loaded catalogue"},
        {condition("selections", "primary-catalogue", "base", "instanceOf"), false, "not a homebrew overlay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.conditions().evaluateCondition(c.condition, *w.option, *w.unit), c.expected) << c.why;

    auto& force = *w.list->forces()[0];
    auto leader = sel("L1", "LL::L", 1, "unit");
    // attached names the id of the unit joined, U1, and not its entry path LU::U. The same
    // condition was false in the table while nothing was attached; one attached unit now reaches
    // atLeast 1.
    leader->attached = "U1";
    force.addSelection(std::move(leader));
    EXPECT_TRUE(engine.conditions().evaluateCondition(condition("associations", "unit", "any", "atLeast", 1), *w.option, *w.unit));

    // A homebrew overlay answers for the catalogue it overlays too.
    auto overlay = std::make_shared<Catalogue>(*w.catalogue);
    overlay->baseCatalogueId = "base";
    // The engine reference was taken before this swap and is used again after it, so
    // primary-catalogue has to be answered from the new catalogue and not from one remembered
    // earlier.
    w.state.setGameData(w.gameSystem, overlay, w.libraries);
    EXPECT_TRUE(engine.conditions().evaluateCondition(condition("selections", "primary-catalogue", "base", "instanceOf"), *w.option,
                                         *w.unit));
}

TEST(RulesConditions, Groups) {
    ConditionWorld w;
    auto& engine = w.engine();
    // This one holds because O has number 1; the next fails because the unit has nothing of Z, and
    // 0 is below 1.
    const Condition yes = condition("selections", "unit", "O", "atLeast", 1);
    const Condition no = condition("selections", "unit", "Z", "atLeast", 1);
    auto make = [](std::string type, std::vector<Condition> conditions) {
        ConditionGroup g;
        g.type = std::move(type);
        g.conditions = SharedList<Condition>(std::move(conditions));
        return g;
    };
    // With no conditions there is nothing to fail, so the group holds. EvaluateModifierAndRepeats
    // uses such an empty group as one that passes.
    EXPECT_TRUE(engine.conditions().evaluateConditionGroup(make("and", {}), *w.option, *w.unit)) << "empty group";
    EXPECT_TRUE(engine.conditions().evaluateConditionGroup(make("or", {no, yes}), *w.option, *w.unit));
    EXPECT_FALSE(engine.conditions().evaluateConditionGroup(make("and", {no, yes}), *w.option, *w.unit));
    EXPECT_FALSE(engine.conditions().evaluateConditionGroup(make("", {no, no}), *w.option, *w.unit));
    auto nested = make("and", {yes});
    // The outer condition holds by itself, so the false result comes from the inner group: nested
    // groups count towards the result beside the group's own conditions.
    nested.conditionGroups = SharedList<ConditionGroup>({make("or", {no})});
    EXPECT_FALSE(engine.conditions().evaluateConditionGroup(nested, *w.option, *w.unit));

    // A local condition group for a selection that is not in the roster is false.
    auto local = make("or", {});
    LocalConditionGroup lcg;
    lcg.type = "atLeast";
    // A count of siblings cannot be below 0, so this local group cannot fail by its number. A
    // false result then means that the selection was not found.
    lcg.value = 0;
    local.localConditionGroups = SharedList<LocalConditionGroup>({lcg});
    EXPECT_TRUE(engine.conditions().evaluateConditionGroup(local, *w.option, *w.unit));
    // fresh has the same entry path as the unit in the roster but stands in no force. An equal
    // path is not enough to give it siblings.
    Selection fresh("fresh", "F", "LU::U", 1);
    EXPECT_FALSE(engine.conditions().evaluateConditionGroup(local, fresh, fresh));
}

TEST(RulesModifiers, ProcessModifiersFlattensAndGroups) {
    Modifier own = modifier("set", "hidden", "true");
    Modifier inAnd = modifier("set", "name", "A", {condition("selections", "self", "m1", "atLeast", 1)});
    inAnd.affects = "profiles.Unit";
    Modifier inOr = modifier("set", "name", "B");
    ModifierGroup andGroup;
    // andGroup sets no type, unlike orGroup, and is flattened through the default one. Its
    // modifiers take the conditions and repeats of the group along, since the group itself is gone
    // from the result.
    andGroup.modifiers = SharedList<Modifier>({inAnd, inAnd});
    andGroup.conditions = SharedList<Condition>({condition("selections", "self", "g1", "atLeast", 1)});
    Repeat r;
    r.value = 1;
    r.childId = "x";
    andGroup.repeats = SharedList<Repeat>({r});
    ModifierGroup orGroup;
    orGroup.type = "or";
    orGroup.modifiers = SharedList<Modifier>({inOr});
    ModifierGroup untyped;
    untyped.modifiers = SharedList<Modifier>({own});

    // The result follows the input: the entry's own modifier at 0, the two from andGroup at 1 and
    // 2, the one from untyped at 3.
    auto out = processModifiers(SharedList<Modifier>({own}), SharedList<ModifierGroup>({andGroup, orGroup, untyped}));
    // The size is asserted because the checks below index up to 3, which would read past the end
    // of a shorter result.
    ASSERT_EQ(out.size(), 4u) << "own, two from the untyped group, one from the untyped-or-and group; none from or";
    EXPECT_EQ(out[1].conditions.size(), 2u);
    EXPECT_EQ(out[1].conditions[0].childId, "m1") << "own conditions first";
    EXPECT_EQ(out[1].conditions[1].childId, "g1");
    EXPECT_EQ(out[1].repeats.size(), 1u);
    EXPECT_EQ(out[1].affects, std::optional<std::string>("profiles.Unit")) << "other fields kept";
    EXPECT_TRUE(out[3].conditions.isAbsent()) << "no conditions on either side: absent";

    ConditionGroup g;
    g.conditions = SharedList<Condition>({condition("a", "", "1", "")});
    ConditionGroup inner;
    inner.conditions = SharedList<Condition>({condition("b", "", "2", "")});
    ConditionGroup innermost;
    innermost.conditions = SharedList<Condition>({condition("c", "", "3", "")});
    inner.conditionGroups = SharedList<ConditionGroup>({innermost});
    g.conditionGroups = SharedList<ConditionGroup>({inner});
    // The walk goes down through the nested groups and the deepest condition comes last: g, inner
    // and innermost give one each, and index 2 holds c.
    auto all = getAllConditionsFromGroup(g);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].field, "c");
}

TEST(RulesModifiers, EvaluateModifierAndRepeats) {
    ConditionWorld w;
    auto& engine = w.engine();
    Modifier failingConditions = modifier("set", "hidden", "true", {condition("selections", "unit", "Z", "atLeast", 1)});
    ConditionGroup holds;
    holds.type = "and";
    // The empty group passes while the condition on Z fails. evaluateModifier needs both to hold,
    // so a passing group does not make up for a failed condition.
    failingConditions.conditionGroups = SharedList<ConditionGroup>({holds});
    EXPECT_FALSE(engine.conditions().evaluateModifier(failingConditions, *w.option, *w.unit));

    // value is the step that the count in the scope is divided by, and roundUp decides whether a
    // started step counts.
    auto repeat = [](std::int64_t value, bool roundUp, std::string childId = "M", std::string scope = "unit") {
        Repeat r;
        r.value = value;
        r.roundUp = roundUp;
        r.childId = std::move(childId);
        r.scope = std::move(scope);
        r.includeChildSelections = true;
        return r;
    };
    // children()[1] is M1, since the fixture adds O1 first. 12 / 5 then gives 2 or 3 by rounding,
    // two steps of 6 give 2 + 2, and a step of 0 yields 0 instead of dividing.
    w.unit->children()[1]->number = 12;  // twelve M
    struct Case {
        std::vector<Repeat> repeats;
        std::int64_t expected;
        const char* why;
    } cases[] = {
        {{repeat(5, false)}, 2, "12 / 5 rounded down"},
        {{repeat(5, true)}, 3, "12 / 5 rounded up"},
        {{repeat(6, false), repeat(6, false)}, 4, "two repeats add up"},
        {{repeat(0, false)}, 0, "a step of 0 fires no times"},
        {{repeat(0, true), repeat(12, false)}, 1, "and the other repeats still count"},
        {{repeat(4, false, "model")}, 3, "models of the unit"},
        {{}, 0, "no repeats"},
    };
    for (const auto& c : cases) {
        Modifier m = modifier("increment", "pts", "5");
        m.repeats = SharedList<Repeat>(c.repeats);
        // evaluateModifier tells whether the modifier applies and evaluateRepeat how many times. A
        // step of 0 passes the first and gives 0 in the second, so a caller needs both answers.
        EXPECT_TRUE(engine.conditions().evaluateModifier(m, *w.option, *w.unit)) << "repeats alone do not gate";
        EXPECT_EQ(engine.conditions().evaluateRepeat(m, *w.option, *w.unit), c.expected) << c.why;
    }
}

TEST(RulesModifiers, HiddenEntries) {
    RulesWorld w;
    auto toggle = entry("toggle", "Show/Hide Options");
    toggle.selectionEntries = SharedList<SelectionEntry>({entry("show-legends", "Show Legends")});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({toggle});
    w.addForce("f");
    auto& engine = w.load();

    auto item = entry("x", "Thing");
    // Both modifiers apply and the later one decides. Case does not matter in the value: False
    // shows the entry here, and TRUE hides the profile at the end of the test.
    item.modifiers = SharedList<Modifier>({modifier("set", "hidden", "true"), modifier("set", "hidden", "False")});
    EXPECT_FALSE(engine.conditions().isEntryHidden(item)) << "the last applicable modifier wins";

    auto detachment = entry("d", "Detachment");
    // The entry's own hidden flag is set and no modifier clears it, yet an entry named Detachment
    // is reported as shown.
    detachment.hidden = true;
    EXPECT_FALSE(engine.conditions().isEntryHidden(detachment));

    auto gated = entry("g", "Gated");
    // The roster has no show-legends selection, so its count of 0 is less than 1 and the entry is
    // hidden.
    gated.modifiers = SharedList<Modifier>(
        {modifier("set", "hidden", "true", {condition("selections", "roster", "show-legends", "lessThan", 1)})});
    EXPECT_TRUE(engine.conditions().isEntryHidden(gated));
    EXPECT_FALSE(engine.conditions().isEntryHidden(gated, nullptr, true)) << "gated on a visibility toggle: ignored";
    RulesHost& host = w.state;
    EXPECT_TRUE(host.isEntryHidden(gated)) << "the host forwards to its engine";
    EXPECT_TRUE(engine.index().visibilityToggleEntryIds().count("show-legends"));

    Profile profile;
    profile.name = "P";
    profile.modifiers = SharedList<Modifier>({modifier("set", "hidden", "TRUE")});
    EXPECT_TRUE(engine.conditions().isEntryHidden(profile));
}

TEST(RulesModifiers, UnitConstraintModifiersComeFromChosenOptions) {
    RulesWorld w;
    auto option = entry("opt", "Option");
    Constraint limit("max", 1, "selections", "parent", false, "limit-1");
    option.constraints = SharedList<Constraint>({limit});
    // limit-1 is the id of the option's constraint, and a modifier's field names the constraint it
    // changes. The set on hidden names no constraint and the append is not taken, which leaves the
    // increment.
    option.modifiers = SharedList<Modifier>({modifier("increment", "limit-1", "1"), modifier("set", "hidden", "true"),
                                             modifier("append", "limit-1", "1")});
    auto unit = entry("U", "Unit", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({option});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("LU", "U")});
    auto& engine = w.load();
    auto s = sel("s", "LU::U", 1, "unit");
    // Number 0 keeps the option in the tree without it being chosen, so its modifiers stay out
    // until the number is raised to 1 below.
    auto& chosen = addChild(*s, sel("c", "LU::U::opt", 0));
    EXPECT_TRUE(engine.conditions().collectUnitConstraintModifiers(*s, "").empty()) << "only options of number 0";
    chosen.number = 1;
    auto mods = engine.conditions().collectUnitConstraintModifiers(*s, "");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].type, "increment");
    // The second argument is an entry to leave out, matched with the last part of the path
    // LU::U::opt.
    EXPECT_TRUE(engine.conditions().collectUnitConstraintModifiers(*s, "opt").empty()) << "the excluded entry";
}

}  // namespace
}  // namespace tallyhorn::test
