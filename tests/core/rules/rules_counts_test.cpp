// Selection counts in scopes, parents, model counts, attachment groups, cost sums and local
// condition groups.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/rules/attached_buff_service.h"
#include "core/rules/local_condition_evaluator.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/selection_counter.h"
#include "rules_fixture.h"

namespace tallyhorn::test {
namespace {

TEST(RulesCounts, CountingInAList) {
    RulesWorld w;
    auto& engine = w.engine();
    SelectionList list;
    // A unit of 5 whose path has the id in the middle; its child matches too but is not counted.
    auto unit = sel("u", "L::X::E", 5);
    // The unit already matches through the X in the middle of its path, and the walk does not go
    // below a match. The count is therefore 5 and not 5 + 2.
    addChild(*unit, sel("c", "L::X::E::X", 2));
    list.push_back(std::move(unit));
    EXPECT_EQ(engine.counts().countMatchingSelections(list, "X"), 5);
    // The unit's path ends in E and no longer matches, so the walk goes on to the child, which
    // ends in X and counts 2.
    EXPECT_EQ(engine.counts().countMatchingSelections(list, "X", {.countLastIdSectionOnly = true}), 2)
        << "last segment only: the child matches";

    // A selection matched through a category counts its number, not 1.
    SelectionList byCategory;
    auto tagged = sel("t", "A", 3);
    // The path A does not contain CAT, so the match can come only from this category.
    tagged->categories = std::vector<Category>{Category::fromCategoryLink(CategoryLink{"CAT", "cl", false, "Cat"})};
    byCategory.push_back(std::move(tagged));
    EXPECT_EQ(engine.counts().countMatchingSelections(byCategory, "CAT"), 3);

    // One child level without the whole tree.
    SelectionList nested;
    auto top = sel("top", "T");
    // D stands at two depths: 2 directly below T and 7 below M. One child level finds 2, the whole
    // tree 2 + 7 = 9, and without children there is T alone, which does not match.
    auto& mid = addChild(*top, sel("m", "T::M"));
    addChild(*top, sel("d", "T::D", 2));
    addChild(mid, sel("g", "T::M::D", 7));
    nested.push_back(std::move(top));
    EXPECT_EQ(
        engine.counts().countMatchingSelections(nested, "D", {.includeChildSelections = false, .includeOneChildLevel = true}), 2);
    EXPECT_EQ(engine.counts().countMatchingSelections(nested, "D", {.includeChildSelections = true}), 9);
    EXPECT_EQ(engine.counts().countMatchingSelections(nested, "D", {.includeChildSelections = false}), 0);
}

// A roster: force F1 (id "fe1") with unit U (entry path "LU::U") holding options; force F2.
struct ScopeWorld : RulesWorld {
    // These pointers look into the tree the list owns, so the tests can name a subject at each
    // depth and compare addresses.
    Selection* unit = nullptr;
    Selection* option = nullptr;
    Selection* weapon = nullptr;
    Selection* otherForceUnit = nullptr;

    ScopeWorld() {
        auto& f1 = addForce("fe1");
        auto u = sel("U1", "LU::U", 1, "unit");
        // The numbers 2, 3, 4 and 10 of the nested selections differ, so a count in the tests
        // below tells which of them was counted.
        auto& opt = addChild(*u, sel("O1", "LU::U::LO::O", 2));
        auto& wpn = addChild(opt, sel("W1", "LU::U::LO::O::W", 3));
        addChild(*u, sel("M1", "LU::U::M", 4, "model"));
        unit = &f1.addSelection(std::move(u));
        option = &opt;
        weapon = &wpn;
        // With this second unit of the same path, U counts 2 in the first force; U3 of the other
        // force makes it 3 over the roster.
        f1.addSelection(sel("U2", "LU::U", 1, "unit"));
        auto& f2 = addForce("fe2");
        otherForceUnit = &f2.addSelection(sel("U3", "LU::U", 1, "unit"));
        addChild(*otherForceUnit, sel("W3", "LU::U::W", 10));
    }
};

// A scope that is not a keyword is tried as an entry id, as with O and U. When the roster has no
// such selection, the subject's children are searched, which for "nonsense" finds the 3 W below O.
// A top-level selection has no parent selection, so its force takes that place.
TEST(RulesCounts, Scopes) {
    ScopeWorld w;
    auto& engine = w.engine();
    struct Case {
        const char* scope;
        const char* childId;
        // Without this the children of the scope may go unsearched: upgrade with W gives 0
        // although the parent holds W, because the parent alone is compared.
        bool includeChildren;
        const Selection* subject;
        // The top-level selection the subject belongs to; unit and root-entry start from it.
        const Selection* top;
        std::int64_t expected;
        const char* why;
    } cases[] = {
        {"self", "W", false, w.weapon, w.unit, 3, "the subject itself"},
        {"parent", "W", true, w.weapon, w.unit, 3, "the parent of W is O, which holds W"},
        {"parent", "O", false, w.weapon, w.unit, 2, "parent of W is O"},
        {"upgrade", "O", false, w.weapon, w.unit, 2, "the parent counts its own number when it matches"},
        {"upgrade", "W", false, w.weapon, w.unit, 0, "without child selections the parent's children are not looked at"},
        {"root-entry", "W", true, w.option, w.unit, 3, "the whole unit tree"},
        {"unit", "M", false, w.option, w.unit, 4, "one child level"},
        {"O", "W", true, w.weapon, w.unit, 3, "scope by entry id: within the first selection of O"},
        {"U", "M", false, w.option, w.unit, 4, "the top-level's own entry id: itself and its direct children"},
        {"roster", "U", true, w.option, w.unit, 3, "every force"},
        {"force", "U", true, w.option, w.unit, 2, "the subject's own force"},
        {"force", "U", true, w.otherForceUnit, w.otherForceUnit, 1, "a unit of the second force counts there"},
        {"force", "fe2", true, w.otherForceUnit, w.otherForceUnit, 1, "a force whose id is the child id adds 1"},
        {"nonsense", "W", true, w.option, w.unit, 3, "unknown scope with no such selection: the subject's children"},
        {"parent", "U", false, w.unit, w.unit, 2, "a top-level selection's parent is its force"},
        {"parent", "U", false, w.otherForceUnit, w.otherForceUnit, 1, "the force of the subject, not the first"},
        {"parent", "W", false, w.otherForceUnit, w.otherForceUnit, 0, "in the force without child selections"},
        {"parent", "W", true, w.otherForceUnit, w.otherForceUnit, 10, "in the force with child selections"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.counts().countMatchingSelectionsInScope(*c.subject, c.scope, c.childId, *c.top,
                                                        {.includeChildSelections = c.includeChildren}),
                  c.expected)
            << c.scope << " / " << c.childId << ": " << c.why;
    }
}

TEST(RulesCounts, UnitScopeWithoutTopLevelUsesTheSelectedSelection) {
    ScopeWorld w;
    // The call below passes the placeholder as the top-level selection. The 4 is the number of M1
    // below U1, so the selected selection has taken the placeholder's place.
    w.state.setSelectedSelection(w.unit);
    EXPECT_EQ(w.engine().counts().countMatchingSelectionsInScope(*w.option, "ancestor", "M", emptySelection()),
              4);
}

TEST(RulesCounts, ParentSearch) {
    ScopeWorld w;
    auto& engine = w.engine();
    const auto& tops = w.list->forces()[0]->selections;
    // Addresses are compared, so the search has to return the selection in the tree and not a copy
    // of it.
    EXPECT_EQ(&engine.counts().getParentSelection(*w.weapon, tops, *w.unit), w.option);
    EXPECT_EQ(&engine.counts().getParentSelection(*w.option, tops, *w.unit), w.unit);
    // A path that does not lead to its parent: found as the container of its id.
    auto& odd = addChild(*w.option, sel("odd", "Q::R::S"));
    EXPECT_EQ(&engine.counts().getParentSelection(odd, tops, *w.unit), w.option);
    // A catalogue entry with no selection in the roster: the top-level selection.
    auto missing = entry("nothing");
    EXPECT_EQ(&engine.counts().getParentSelection(missing, tops, *w.unit), w.unit);
    // No parent at all: the placeholder.
    Selection loose("", "Loose", "A::B", 1);
    // The search returns a reference and so cannot report a miss with null; a caller has to
    // recognise the placeholder instead.
    EXPECT_EQ(engine.counts().getParentSelection(loose, tops, *w.unit).name, "Default Selection");
}

// Counts inside one selection's tree are held only while a pass that changes nothing runs
// (validation); an ordinary run, and everything after the read-only one, counts afresh. A probe
// at one address with another entry path is counted on its own.
TEST(RulesCounts, SubtreeCountsAreHeldOnlyDuringAReadOnlyRun) {
    ScopeWorld w;
    auto& engine = w.engine();
    // Counts W in the whole tree of U1, 3 at first from W1. The test then adds more W to see
    // whether the count follows the tree or is held.
    auto count = [&] { return engine.counts().countMatchingSelections(*w.unit, "W", {.includeChildSelections = true}); };
    EXPECT_EQ(count(), 3);
    engine.counts().forceCountMemo.run([&] {
        EXPECT_EQ(count(), 3);
        addChild(*w.option, sel("W2", "LU::U::LO::O::W", 5));
        EXPECT_EQ(count(), 8) << "an ordinary run holds no subtree counts";
    });
    engine.counts().forceCountMemo.runReadOnly([&] {
        EXPECT_EQ(count(), 8);
        // The tree now has 3 + 5 + 1 = 9, yet the held 8 comes back. Code in a read-only run must
        // not change the tree, or it works with outdated counts.
        addChild(*w.unit, sel("W4", "LU::U::W", 1));
        EXPECT_EQ(count(), 8) << "held inside the read-only run";
        Selection probe("p", "Probe", "LU::U::W", 0);
        EXPECT_EQ(engine.counts().countMatchingSelections(probe, "W", {}), 0);
        // One object is reused with changing paths, so its address stays the same. If the address
        // alone were the key, the last question for X would still get the 2 held for LU::U::X.
        probe.entryId = "LU::U::X";
        probe.number = 2;
        EXPECT_EQ(engine.counts().countMatchingSelections(probe, "X", {}), 2);
        probe.entryId = "LU::U::W";
        probe.number = 2;
        EXPECT_EQ(engine.counts().countMatchingSelections(probe, "X", {}), 0) << "another path at the same address";

        auto& tops = w.list->forces()[0]->selections;
        // The list is counted by itself and not put together from the 8 held for U1: 3 + 5 + 1
        // gives 9.
        const auto inList = engine.counts().countMatchingSelections(tops, "W");
        EXPECT_EQ(inList, 9);
        addChild(*w.option, sel("W6", "LU::U::LO::O::W", 1));
        EXPECT_EQ(engine.counts().countMatchingSelections(tops, "W"), inList) << "a list's count is held too";
        // The third unit changes the length of the list, and the held count is no longer used. The
        // fresh one is 3 + 5 + 1 + 1 + 1 = 11 and includes W6, which the held count had missed.
        w.list->forces()[0]->addSelection(sel("U5", "LU::W", 1, "unit"));
        EXPECT_EQ(engine.counts().countMatchingSelections(tops, "W"), 11) << "a longer list at the same address";
    });
    // The tree of U1 alone gives 3 + 5 + 1 + 1 = 10; U5 is a separate unit and adds nothing to it.
    EXPECT_EQ(count(), 10);
    (void)w.list->forces()[0]->removeSelection(w.list->forces()[0]->selections.back().get());
    // With the read-only run inside an ordinary one, its own end has to drop the held counts. W5
    // then makes 11 while the outer run still goes on.
    engine.counts().forceCountMemo.run([&] {
        engine.counts().forceCountMemo.runReadOnly([&] { EXPECT_EQ(count(), 10); });
        addChild(*w.unit, sel("W5", "LU::U::W", 1));
        EXPECT_EQ(count(), 11) << "the hold ends with the read-only run, not with the outer one";
    });
}

TEST(RulesCounts, ForceCountsGoThroughTheMemoDuringARun) {
    ScopeWorld w;
    auto& engine = w.engine();
    auto count = [&] { return engine.counts().countMatchingSelectionsInScope(*w.option, "force", "U", *w.unit, {.includeChildSelections = true}); };
    engine.counts().forceCountMemo.run([&] {
        EXPECT_EQ(count(), 2);
        // U4 would make it 3, but the 2 of the first call is reused. Selections added to a force
        // during a run stay out of its held counts.
        w.list->forces()[0]->addSelection(sel("U4", "LU::U"));
        EXPECT_EQ(count(), 2) << "cached inside the run";
        engine.counts().forceCountMemo.run([&] { EXPECT_EQ(count(), 2); });
        EXPECT_EQ(engine.counts().forceCountMemo.cachedCount(), 1u) << "an inner run keeps the cache";
        // A count for the other force drops the cache.
        engine.counts().countMatchingSelectionsInScope(*w.otherForceUnit, "force", "U", *w.otherForceUnit,
                                              {.includeChildSelections = true});
        // Counting for the second force dropped what was held for the first, so this count is made
        // anew and sees U1, U2 and U4.
        EXPECT_EQ(count(), 3);
    });
    EXPECT_EQ(engine.counts().forceCountMemo.cachedCount(), 0u);
    // The exception passes through run, and the depth must still return to 0. If it stayed at 1,
    // later runs would be taken for inner ones, which keep the cache.
    EXPECT_THROW(engine.counts().forceCountMemo.run([&]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(engine.counts().forceCountMemo.depth(), 0);
}

TEST(RulesCounts, ModelsAttachmentsAndCosts) {
    RulesWorld w;
    auto& engine = w.engine();
    auto& force = w.addForce("f");
    auto unitPtr = sel("U", "U", 1, "unit");
    // The direct models are 2 + 3 + 5 = 10. The 7 below m3 come in with child selections, and the
    // selection of number 0 adds nothing.
    addChild(*unitPtr, sel("m1", "U::m", 2, "model"));
    addChild(*unitPtr, sel("m2", "U::m", 3, "model"));
    auto& m3 = addChild(*unitPtr, sel("m3", "U::m", 5, "model"));
    addChild(m3, sel("g", "U::m::g", 7, "model"));
    addChild(*unitPtr, sel("zero", "U::z", 0, "model"));
    Selection& unit = force.addSelection(std::move(unitPtr));
    EXPECT_EQ(engine.counts().countModels(unit), 10);
    EXPECT_EQ(engine.counts().countModels(unit, {.includeChildSelections = true}), 17);
    // Although the scope is force, the result is m3 with what it holds, 5 + 7 = 12, and not the 17
    // of the unit.
    EXPECT_EQ(engine.counts().countModelsWithScope(m3, "force", unit, false), 12) << "the subject's own models";

    auto leader = sel("L", "L", 1, "unit");
    addChild(*leader, sel("lm", "L::m", 1, "model"));
    leader->attached = "U";
    Selection& lead = force.addSelection(std::move(leader));
    // The leader's own model is left out: 17 is the 2 + 3 + 5 + 7 of the unit it is attached to,
    // and lm would make it 18. The roster scope gives 0 for the same group.
    EXPECT_EQ(engine.counts().associationGroupCount(lead, "unit", "model", true, lead, true), 17);
    EXPECT_EQ(engine.counts().associationGroupCount(lead, "roster", "model", true, lead, true), 0);
    EXPECT_EQ(AttachedBuffService::attachmentPartners(*w.list, lead).size(), 1u);

    unit.costs = std::vector<Cost>{pts("15")};
    unit.number = 3;
    EXPECT_EQ(sumNamedCost(unit, "pts"), 45);
    // A number of 0 counts as 1 in this sum, so the result is 15 and not 0. A cost text that is
    // not a number, as in the next step, adds 0.
    unit.number = 0;
    EXPECT_EQ(sumNamedCost(unit, "pts"), 15);
    unit.costs = std::vector<Cost>{pts("abc")};
    EXPECT_EQ(sumNamedCost(unit, "pts"), 0);

    // Cost sums by scope over two forces.
    unit.costs = std::vector<Cost>{pts("10")};
    // At number 1 the unit adds its plain 10, and the 5 of F in the second force then tells the
    // roster sum of 15 from the force sum.
    unit.number = 1;
    auto& other = w.addForce("f2");
    auto far = sel("F", "F", 1, "unit");
    far->costs = std::vector<Cost>{pts("5")};
    Selection& farUnit = other.addSelection(std::move(far));
    EXPECT_EQ(engine.counts().sumCostAcrossScope("pts", "roster", unit, unit), 15);
    EXPECT_EQ(engine.counts().sumCostAcrossScope("pts", "force", unit, unit), 10);
    EXPECT_EQ(engine.counts().sumCostAcrossScope("pts", "force", farUnit, farUnit), 5) << "its own force";
    auto catalogueEntry = entry("m");
    // m3 is the third selection of the entry and now costs 4. The result of 0 shows that the
    // search stops at the first one, m1, and does not go on to one with a cost.
    m3.costs = std::vector<Cost>{pts("4")};
    EXPECT_EQ(engine.counts().sumCostAcrossScope("pts", "self", catalogueEntry, unit), 0)
        << "the first selection of the entry (m1, no cost)";
}

TEST(RulesCounts, AttachmentGroups) {
    RulesWorld w;
    auto& force = w.addForce("f");
    Selection& a = force.addSelection(sel("A", "A"));
    Selection& b = force.addSelection(sel("B", "B"));
    Selection& c = force.addSelection(sel("C", "C"));
    Selection& d = force.addSelection(sel("D", "D"));
    // attached holds the id of the selection joined. A and C both join B, which puts the three in
    // one group although A and C do not name each other.
    a.attached = "B";
    c.attached = "B";
    // No selection has this id, so D ends up with neither partners nor a group.
    d.attached = "nowhere";
    auto partners = AttachedBuffService::attachmentPartners(*w.list, a);
    ASSERT_EQ(partners.size(), 1u);
    EXPECT_EQ(partners[0], &b);
    // The partners above were the direct neighbours of A; the group goes on from B to C, and A
    // itself is left out.
    auto group = AttachedBuffService::attachmentGroupMembers(*w.list, a);
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0], &b);
    EXPECT_EQ(group[1], &c);
    EXPECT_TRUE(AttachedBuffService::attachmentPartners(*w.list, d).empty());
    EXPECT_TRUE(AttachedBuffService::attachmentGroupMembers(*w.list, d).empty());
}

TEST(RulesCounts, LocalConditionGroups) {
    SelectionList siblings;
    // a, b and c are of X, d and e of Y, at positions 0 to 4. The position in the cases is the
    // index of the tested selection in this list.
    for (const char* id : {"a", "b", "c", "d", "e"}) siblings.push_back(sel(id, std::string("P::") + (id[0] < 'd' ? "X" : "Y")));
    // The count of siblings is divided by repeats before it is compared with value, dropping the
    // remainder: three X in steps of 2 give 3 / 2 = 1.
    auto lcg = [](std::string type, std::int64_t value, std::vector<Condition> conditions, std::int64_t repeats = 1) {
        LocalConditionGroup g;
        g.type = std::move(type);
        g.value = value;
        g.repeats = repeats;
        g.conditions = SharedList<Condition>(std::move(conditions));
        return g;
    };
    Condition instanceX = condition("", "", "X", "instanceOf");
    // before and after compare a sibling's index with the tested position, which belongs to
    // neither: at position 2, before leaves a and b, after leaves d and e.
    Condition before = condition("", "", "", "before");
    Condition after = condition("", "", "", "after");
    Condition notAny = condition("", "", "any", "notInstanceOf");
    // A sibling has to pass the conditions of the group together: X with before at position 1
    // leaves a alone. Without conditions all five siblings count.
    struct Case {
        LocalConditionGroup group;
        std::size_t position;
        bool expected;
        const char* why;
    } cases[] = {
        {lcg("atLeast", 3, {instanceX}), 0, true, "three of X, itself included"},
        {lcg("equalTo", 2, {instanceX, before}), 2, true, "X before position 2"},
        {lcg("equalTo", 0, {before}), 0, true, "nothing before the first"},
        {lcg("equalTo", 0, {after}), 4, true, "nothing after the last"},
        {lcg("equalTo", 1, {instanceX}, 2), 0, true, "three matches in steps of 2"},
        {lcg("equalTo", 2, {}, 2), 0, true, "five siblings in steps of 2"},
        {lcg("equalTo", 5, {}, 0), 0, true, "repeats 0 divides by 1"},
        {lcg("atLeast", 1, {notAny}), 0, false, "notInstanceOf any matches nothing"},
        {lcg("notEqualTo", 1, {}), 0, false, "not a comparison"},
        // The count stops once the comparison is settled; each must still be the whole count's.
        {lcg("lessThan", 3, {instanceX}), 4, false, "three of X are not fewer than three"},
        {lcg("lessThan", 4, {instanceX}), 4, true, "three of X are fewer than four"},
        {lcg("atMost", 2, {instanceX}), 1, false, "three of X are more than two"},
        {lcg("equalTo", 2, {instanceX}), 0, false, "three of X are not two"},
        {lcg("moreThan", 2, {instanceX}), 3, true, "three of X are more than two"},
        {lcg("greaterThan", 3, {instanceX}), 3, false, "three of X are not more than three"},
        {lcg("atLeast", 2, {instanceX, before}), 2, true, "the two X before the third"},
        {lcg("atLeast", 2, {instanceX, before}), 1, false, "one X before the second"},
        {lcg("atLeast", 1, {instanceX, after}), 1, true, "an X after the second"},
        {lcg("atLeast", 1, {instanceX, after}), 2, false, "no X after the last X"},
        {lcg("equalTo", 2, {after}), 2, true, "two after the middle one"},
        {lcg("atLeast", 1, {before, after}), 2, false, "nothing is both before and after"},
        {lcg("atLeast", 1, {instanceX, condition("", "", "X", "sameAs")}), 0, false, "an unknown condition passes none"},
        {lcg("atLeast", 2, {instanceX, before}, 2), 4, false, "three X before the last are one step of 2"},
        {lcg("atLeast", 1, {instanceX, before}, 2), 4, true, "three X before the last hold a step of 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalConditionEvaluator::evaluate(c.group, siblings, c.position), c.expected) << c.why;
}

TEST(RulesCounts, SiblingsAreFoundInForceOrder) {
    RulesWorld w;
    auto& f1 = w.addForce("f1");
    auto& unit = f1.addSelection(sel("u", "U"));
    addChild(unit, sel("c0", "U::A"));
    auto& c1 = addChild(unit, sel("c1", "U::B"));
    auto& f2 = w.addForce("f2");
    auto& other = f2.addSelection(sel("v", "V"));
    // The result gives the list that holds the selection and its index there, so c1 is at 1 behind
    // c0.
    auto loc = w.engine().counts().locateSelectionSiblings(c1);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->position, 1u);
    EXPECT_EQ(loc->siblings, &unit.children());
    auto top = w.engine().counts().locateSelectionSiblings(other);
    ASSERT_TRUE(top);
    // The siblings of a top-level selection are the selections of its own force. Comparing
    // addresses shows that the list itself is returned and not a copy.
    EXPECT_EQ(top->siblings, &f2.selections);
    // fresh has the same path as unit but stands in no list, so the result is empty and has to be
    // tested before use.
    Selection fresh("new", "New", "U", 1);
    EXPECT_FALSE(w.engine().counts().locateSelectionSiblings(fresh));
}

// A place found once is kept; the tree rewritten under it (a sibling put before it, the
// selection moved to another unit or force, taken out) is found where it now stands.
TEST(RulesCounts, SiblingsAreFoundWhereTheyStandAfterTheTreeChanges) {
    RulesWorld w;
    auto& f1 = w.addForce("f1");
    auto& unit = f1.addSelection(sel("u", "U"));
    addChild(unit, sel("c0", "U::A"));
    addChild(unit, sel("c1", "U::B"));
    auto& other = f1.addSelection(sel("v", "V"));
    auto& f2 = w.addForce("f2");
    auto& far = f2.addSelection(sel("x", "X"));
    // One counter serves the whole test, so a place it kept in one step is still there when the
    // next step asks.
    const auto& counts = w.engine().counts();
    // The lists hold owning pointers, and moving one leaves the object at its address, so this
    // pointer stays good through the steps below.
    const Selection* c1 = unit.children()[1].get();
    auto place = [&](const Selection& s) -> std::pair<const SelectionList*, std::size_t> {
        const auto loc = counts.locateSelectionSiblings(s);
        if (!loc) return {nullptr, 0};
        // The index has to lead back to the selection, so an outdated position fails here even
        // when the list is the right one.
        EXPECT_EQ((*loc->siblings)[loc->position]->id, s.id);
        return {loc->siblings, loc->position};
    };
    // This lookup gives the counter a place to keep; without it the first change would have
    // nothing outdated to correct.
    ASSERT_EQ(place(*c1), std::make_pair(&unit.children(), std::size_t{1}));
    // The steps build on each other and have to run in this order. The children of u go from c0,
    // c1 to cx, c0, c1 and back; then c1 stands behind o0 in v, and at last alone in x.
    const struct {
        const char* what;
        std::function<const SelectionList*()> change;  // the list that holds c1 after it
        std::size_t position;
    } steps[] = {
        {"a sibling put before it",
         [&] {
             auto& children = unit.ensureChildren();
             children.insert(children.begin(), sel("cx", "U::C"));
             return &unit.children();
         },
         2},
        {"the sibling before it taken out",
         [&] {
             auto& children = unit.ensureChildren();
             children.erase(children.begin());
             return &unit.children();
         },
         1},
        {"moved to the end of another unit",
         [&] {
             // With o0 in first, c1 arrives at position 1, the index it had in the other unit. An
             // index kept from before would look right while the list is wrong.
             addChild(other, sel("o0", "V::A"));
             auto& children = unit.ensureChildren();
             auto moved = std::move(children.back());
             children.pop_back();
             other.addChild(std::move(moved));
             return &other.children();
         },
         1},
        {"moved to a unit of another force, after the first force lost a unit",
         [&] {
             auto moved = std::move(other.ensureChildren().back());
             other.ensureChildren().pop_back();
             far.addChild(std::move(moved));
             // This moves v to the front of f1 and takes u out, so the reference unit must not be
             // used from here on.
             f1.selections.erase(f1.selections.begin());
             return &far.children();
         },
         0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const SelectionList* holder = step.change();
        EXPECT_EQ(place(*c1), std::make_pair(holder, step.position));
    }
    // Taken out of the list: no longer found.
    Selection kept = std::move(*far.ensureChildren().front());
    // kept has the content of c1 at another address and stands in no list. Clearing removes the
    // object that was moved from, so c1 must not be used after this.
    far.ensureChildren().clear();
    EXPECT_FALSE(counts.locateSelectionSiblings(kept));
}

}  // namespace
}  // namespace tallyhorn::test
