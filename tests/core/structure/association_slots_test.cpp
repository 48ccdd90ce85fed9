// Per-model upgrade assignments: finding the slots in a unit's entry tree, the model selections a
// slot may go to, the editor's rows, one-step changes, and re-fitting after the unit changed.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/building/association_slots.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn::test {
namespace {

Association perModel(std::string childId, std::string action = "") {
    Association a;
    a.id = "as-" + childId;
    a.name = "Per model";
    a.childId = std::move(childId);
    a.action = std::move(action);
    return a;
}

Constraint maxOf(std::int64_t value, std::string field = "selections") {
    return Constraint("max", value, std::move(field), "parent", false, "max" + std::to_string(value));
}

SelectionEntry carried(std::string id, std::string name, std::string childId, std::vector<Constraint> constraints = {}) {
    SelectionEntry e = entry(std::move(id), std::move(name));
    e.associations = SharedList<Association>({perModel(std::move(childId))});
    if (!constraints.empty()) e.constraints = SharedList<Constraint>(std::move(constraints));
    return e;
}

std::vector<std::string> keysOf(const std::vector<AssociationSlot>& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) out.push_back(s.key());
    return out;
}

std::vector<std::string> idsOf(const std::vector<const Selection*>& selections) {
    std::vector<std::string> out;
    for (const auto* s : selections) out.push_back(s->id);
    return out;
}

// A squad entry "u" (reached through root link "lu") with every kind of place an upgrade can sit:
// - model "m", whose own upgrade with an association is never a slot;
// - "plain" (no association) holding "deep" (association, max -1 ignored);
// - "flag" for models of entry "m", at most 1;
// - link "lk" declaring an association, to shared "kit" (unlimited);
// - link "lplain" without association to shared "kit2" (whose entry has one): no slot;
// - group links "lg" and "lg2" to shared group "sg" holding "sgi";
// - group "gw" holding "gun" (max 2 and max 1) and the same links "lg" and "lk" again.
struct SlotWorld : RulesWorld {
    SlotWorld() {
        SelectionEntry unit = entry("u", "Squad", "unit");
        SelectionEntry model = entry("m", "Marine", "model");
        model.selectionEntries = SharedList<SelectionEntry>({carried("mup", "Model upgrade", "m")});
        SelectionEntry plain = entry("plain", "Plain");
        plain.selectionEntries = SharedList<SelectionEntry>({carried("deep", "Deep", "", {maxOf(-1)})});
        SelectionEntryGroup gw = group("gw", "Weapons");
        gw.selectionEntries = SharedList<SelectionEntry>({carried("gun", "Gun", "model", {maxOf(2), maxOf(1)})});
        EntryLink lk = link("lk", "kit");
        lk.associations = SharedList<Association>({perModel("")});
        gw.entryLinks = SharedList<EntryLink>({link("lg", "sg", "selectionEntryGroup"), lk});
        unit.selectionEntries = SharedList<SelectionEntry>({model, plain, carried("flag", "Flag", "m", {maxOf(1)})});
        unit.entryLinks = SharedList<EntryLink>({lk, link("lplain", "kit2"), link("lg", "sg", "selectionEntryGroup"),
                                                 link("lg2", "sg", "selectionEntryGroup")});
        unit.selectionEntryGroups = SharedList<SelectionEntryGroup>({gw});

        SelectionEntryGroup sg = group("sg", "Shared");
        sg.selectionEntries = SharedList<SelectionEntry>({carried("sgi", "Shared item", "")});
        catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({sg});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>(
            {unit, entry("kit", "Kit"), carried("kit2", "Kit two", "")});
        catalogue->entryLinks = SharedList<EntryLink>({link("lu", "u")});
        load();
    }

    // A squad of three and two Marines and a sergeant of another entry.
    std::unique_ptr<Selection> squad() {
        auto u = sel("U", "lu::u", 1, "unit");
        u->name = "Squad";
        addChild(*u, sel("m1", "lu::u::m", 3, "model"));
        addChild(*u, sel("m2", "lu::u::m", 2, "model"));
        addChild(*u, sel("sgt", "lu::u::sgtEntry", 1, "model"));
        return u;
    }

    const AssociationSlot& slot(const std::vector<AssociationSlot>& slots, const std::string& entryId) {
        for (const auto& s : slots)
            if (s.entry.id == entryId) return s;
        throw std::runtime_error("no slot for " + entryId);
    }
};

TEST(AssociationSlots, DiscoveryOrderPathsAndLinks) {
    SlotWorld w;
    auto unit = w.squad();
    const auto slots = AssociationService(w.state).slotsForUnit(*unit);
    // The group link "lg" and the entry link "lk" are taken once each although met twice; the
    // second link "lg2" to the same group is walked as well.
    EXPECT_EQ(keysOf(slots),
              (std::vector<std::string>{"|deep|", "|flag|", "lk|kit|", "|sgi|sg", "|sgi|sg", "|gun|gw"}));
    const auto& kit = w.slot(slots, "kit");
    EXPECT_EQ(kit.entry.entryLinkid, "lk");
    EXPECT_EQ(kit.association.childId, "");
}

TEST(AssociationSlots, EffectiveMaximum) {
    SlotWorld w;
    auto unit = w.squad();
    const auto slots = AssociationService(w.state).slotsForUnit(*unit);
    struct Case {
        const char* entryId;
        std::optional<std::int64_t> max;
    } cases[] = {
        {"flag", 1},            // one "max"
        {"gun", 1},             // the smallest of 2 and 1
        {"deep", std::nullopt}, // -1 is no maximum
        {"kit", std::nullopt},  // no constraints
    };
    for (const auto& c : cases) EXPECT_EQ(w.slot(slots, c.entryId).max, c.max) << c.entryId;
}

TEST(AssociationSlots, NestingDepthAndUnresolvedUnits) {
    SlotWorld w;
    // Upgrades with associations nested five and six levels of child entries below the unit.
    auto chain = [](int levels) {
        SelectionEntry inner = carried("level" + std::to_string(levels), "Level", "");
        for (int i = levels - 1; i >= 1; --i) {
            SelectionEntry outer = entry("level" + std::to_string(i), "Level");
            outer.selectionEntries = SharedList<SelectionEntry>({inner});
            inner = outer;
        }
        return inner;
    };
    SelectionEntry five = entry("five", "Five", "unit");
    five.selectionEntries = SharedList<SelectionEntry>({chain(5)});
    SelectionEntry six = entry("six", "Six", "unit");
    six.selectionEntries = SharedList<SelectionEntry>({chain(6)});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({five, six});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("l5", "five"), link("l6", "six")});
    w.load();
    EXPECT_EQ(keysOf(AssociationService(w.state).slotsForUnit(*sel("a", "l5::five", 1, "unit"))),
              (std::vector<std::string>{"|level5|"}));
    EXPECT_TRUE(AssociationService(w.state).slotsForUnit(*sel("b", "l6::six", 1, "unit")).empty());

    auto unknown = sel("c", "nowhere", 1, "unit");
    EXPECT_TRUE(AssociationService(w.state).slotsForUnit(*unknown).empty());
    EXPECT_FALSE(AssociationService(w.state).reconcileUnit(*unknown));
}

// Slots are found in the catalogue of the host the service is made with; there is no service
// without one.
TEST(AssociationSlots, NeedARulesHost) {
    static_assert(!std::is_default_constructible_v<AssociationService>);
    static_assert(!std::is_constructible_v<AssociationService, std::nullptr_t>);
}

TEST(AssociationSlots, EligibleTargets) {
    SlotWorld w;
    auto unit = w.squad();
    unit->children()[1]->number = 0;  // m2 has no models left
    // A model nested under an upgrade counts; a model chosen from group "grpM" matches by group.
    auto& holder = addChild(*unit, sel("up", "lu::u::plain", 1));
    auto& nested = addChild(holder, sel("nm", "lu::u::plain::other", 1, "model"));
    nested.entryGroupId = "x::grpM";
    const auto slots = AssociationService(w.state).slotsForUnit(*unit);

    EXPECT_EQ(idsOf(AssociationService::eligibleTargets(*unit, w.slot(slots, "flag"))), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(idsOf(AssociationService::eligibleTargets(*unit, w.slot(slots, "gun"))),
              (std::vector<std::string>{"m1", "sgt", "nm"}));
    EXPECT_EQ(idsOf(AssociationService::eligibleTargets(*unit, w.slot(slots, "kit"))),
              (std::vector<std::string>{"m1", "sgt", "nm"}));
    AssociationSlot byGroup = w.slot(slots, "flag");
    byGroup.association.childId = "grpM";
    EXPECT_EQ(idsOf(AssociationService::eligibleTargets(*unit, byGroup)), (std::vector<std::string>{"nm"}));
}

TEST(AssociationSlots, HolderIsADirectChildOnTheRightLink) {
    SlotWorld w;
    auto unit = w.squad();
    const auto slots = AssociationService(w.state).slotsForUnit(*unit);
    auto& deep = addChild(*unit->children()[0], sel("nested-kit", "lu::u::lk::kit", 1));
    (void)deep;
    EXPECT_EQ(AssociationService::holderFor(*unit, w.slot(slots, "kit")), nullptr) << "deeper selections never hold";
    addChild(*unit, sel("wrong-link", "lu::u::other::kit", 1));
    EXPECT_EQ(AssociationService::holderFor(*unit, w.slot(slots, "kit")), nullptr);
    auto& right = addChild(*unit, sel("right", "lu::u::lk::kit", 1));
    EXPECT_EQ(AssociationService::holderFor(*unit, w.slot(slots, "kit")), &right);
}

TEST(AssociationSlots, RowsAndOneStepChanges) {
    SlotWorld w;
    auto unitPtr = w.squad();
    Selection& unit = *unitPtr;
    const Selection& m1 = *unit.children()[0];
    const Selection& m2 = *unit.children()[1];
    const Selection& sgt = *unit.children()[2];
    const auto slots = AssociationService(w.state).slotsForUnit(unit);
    const AssociationSlot& flag = w.slot(slots, "flag");
    const AssociationSlot& kit = w.slot(slots, "kit");

    auto row = [&](const Selection& model, const std::string& entryId) -> std::optional<AssociationOption> {
        for (auto& o : AssociationService::optionsForModel(unit, model, slots))
            if (o.slot.entry.id == entryId) return o;
        return std::nullopt;
    };
    EXPECT_FALSE(row(sgt, "flag")) << "the flag is for Marines only";
    ASSERT_TRUE(row(m1, "flag"));
    EXPECT_EQ(row(m1, "flag")->name(), "Flag");
    EXPECT_EQ(row(m1, "flag")->assigned, 0);
    EXPECT_EQ(row(m1, "flag")->addable, 1);
    EXPECT_TRUE(AssociationService::optionsForModel(unit, m1, {}).empty());

    // Adding creates the holder through the link the slot was reached by.
    AssociationService(w.state).adjustAssignment(unit, flag, m2, +1);
    const Selection* flagHolder = AssociationService::holderFor(unit, flag);
    ASSERT_NE(flagHolder, nullptr);
    EXPECT_EQ(flagHolder->entryId, "lu::u::flag");
    EXPECT_EQ(flagHolder->associatedTo, std::optional<std::string>("m2"));
    EXPECT_EQ(flagHolder->number, 1);
    EXPECT_EQ(row(m1, "flag")->addable, 0) << "the one flag is taken";
    EXPECT_EQ(row(m2, "flag")->assigned, 1);
    EXPECT_EQ(row(m2, "flag")->addable, 0);

    // An unlimited upgrade: each model selection takes up to its number of copies.
    for (int i = 0; i < 3; ++i) AssociationService(w.state).adjustAssignment(unit, kit, m1, +5);  // only the sign counts
    const Selection* kitHolder = AssociationService::holderFor(unit, kit);
    ASSERT_NE(kitHolder, nullptr);
    EXPECT_EQ(kitHolder->entryId, "lu::u::lk::kit");
    EXPECT_EQ(kitHolder->associatedTo, std::optional<std::string>("m1::m1::m1"));
    EXPECT_EQ(kitHolder->number, 3);
    EXPECT_EQ(row(m1, "kit")->assigned, 3);
    EXPECT_EQ(row(m1, "kit")->addable, 0);
    EXPECT_EQ(row(m2, "kit")->addable, 2);

    AssociationService(w.state).adjustAssignment(unit, kit, m2, +1);
    AssociationService(w.state).adjustAssignment(unit, kit, m1, -1);
    EXPECT_EQ(kitHolder->associatedTo, std::optional<std::string>("m1::m1::m2"));
    EXPECT_EQ(kitHolder->number, 3);
    AssociationService(w.state).adjustAssignment(unit, kit, sgt, -1);  // no copy on it: nothing
    AssociationService(w.state).adjustAssignment(unit, kit, m1, 0);
    EXPECT_EQ(kitHolder->associatedTo, std::optional<std::string>("m1::m1::m2"));

    // Removing the last copy removes the holder itself.
    const auto before = unit.children().size();
    AssociationService(w.state).adjustAssignment(unit, flag, m2, -1);
    EXPECT_EQ(AssociationService::holderFor(unit, flag), nullptr);
    EXPECT_EQ(unit.children().size(), before - 1);
    AssociationService(w.state).adjustAssignment(unit, flag, m2, -1);  // no holder: nothing
}

TEST(AssociationSlots, FailedHolderCreationIsLoggedAndChangesNothing) {
    SlotWorld w;
    auto unit = w.squad();
    auto slots = AssociationService(w.state).slotsForUnit(*unit);
    AssociationSlot slot = w.slot(slots, "flag");
    slot.entry.name = "Override points limit";  // an entry the roster model never adds
    std::vector<std::string> warnings;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) warnings.emplace_back(line);
    });
    const auto before = unit->children().size();
    AssociationService(w.state).adjustAssignment(*unit, slot, *unit->children()[0], +1);
    EXPECT_EQ(unit->children().size(), before);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Association assign failed: could not create Override points limit on Squad"}));
}

TEST(AssociationSlots, ReconcileAssignmentsTable) {
    Selection a("a", "A", "u::m", 3), b("b", "B", "u::m", 2), b2("b", "B again", "u::m", 1);
    using Ids = std::vector<std::string>;
    struct Case {
        const char* what;
        Ids current;
        std::int64_t count;
        std::vector<const Selection*> targets;
        Ids expected;
    } cases[] = {
        {"nothing held", {"a"}, 0, {&a, &b}, {}},
        {"no targets", {"a"}, 1, {}, {}},
        {"a removed model is replaced by the first model with room", {"gone", "b"}, 2, {&a, &b}, {"b", "a"}},
        {"kept ids stop at the model's number", {"a", "a", "a", "a"}, 4, {&a, &b}, {"a", "a", "a", "b"}},
        {"new copies fill models in tree order", {}, 4, {&a, &b}, {"a", "a", "a", "b"}},
        {"kept ids stop at the count", {"b", "b", "b"}, 2, {&a, &b}, {"b", "b"}},
        {"no more copies than models", {}, 9, {&a, &b}, {"a", "a", "a", "b", "b"}},
        {"selections of one id add their numbers", {"b", "b", "b"}, 3, {&b, &b2}, {"b", "b", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssociationService::reconcileAssignments(c.current, c.count, c.targets), c.expected) << c.what;
}

TEST(AssociationSlots, ReconcileUnitRefitsHolders) {
    SlotWorld w;
    auto unit = w.squad();
    const auto slots = AssociationService(w.state).slotsForUnit(*unit);
    // A holder of 2 naming a removed model and m2; an empty holder.
    auto& kit = addChild(*unit, sel("kitH", "lu::u::lk::kit", 2));
    kit.associatedTo = "gone::m2";
    auto& flag = addChild(*unit, sel("flagH", "lu::u::flag", 0));
    flag.associatedTo = "m1";

    std::vector<std::string> debug;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::debug) debug.emplace_back(line);
    });
    EXPECT_TRUE(AssociationService(w.state).reconcileUnit(*unit, slots));
    EXPECT_EQ(kit.associatedTo, std::optional<std::string>("m2::m1"));
    EXPECT_EQ(kit.number, 2) << "numbers are left alone";
    EXPECT_FALSE(flag.associatedTo.has_value()) << "a holder of number 0 holds no ids";
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Association reconcile updated Squad"), debug.end());

    EXPECT_FALSE(AssociationService(w.state).reconcileUnit(*unit)) << "nothing left to change; slots computed afresh";
    EXPECT_FALSE(AssociationService(w.state).reconcileUnit(*unit, std::vector<AssociationSlot>{}));
}

TEST(AssociationSlots, EntryHasAssociation) {
    SelectionEntry e = entry("e");
    EXPECT_FALSE(AssociationService::entryHasAssociation(e));
    e.associations = SharedList<Association>({perModel("x", "group")});
    EXPECT_FALSE(AssociationService::entryHasAssociation(e));
    e.associations = SharedList<Association>({perModel("x", "group"), perModel("m", "model")});
    EXPECT_TRUE(AssociationService::entryHasAssociation(e));
}

}  // namespace
}  // namespace tallyhorn::test
