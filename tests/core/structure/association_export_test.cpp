// Per-model upgrades written out for export: each copy of an upgrade placed under the model
// selection that carries it, with model selections split so each part carries exactly its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/structure/association_export.h"
#include "core/building/association_slots.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn::test {
namespace {

// "name(number)[children]" for a subtree, with the ids left out: the shape an export shows.
std::string shape(const Selection& s) {
    std::string out = s.name + "(" + std::to_string(s.number) + ")";
    if (s.associatedTo) out += "{" + *s.associatedTo + "}";
    if (!s.children().empty()) {
        out += "[";
        for (std::size_t i = 0; i < s.children().size(); ++i) {
            if (i) out += " ";
            out += shape(*s.children()[i]);
        }
        out += "]";
    }
    return out;
}

std::unique_ptr<Selection> named(std::string id, std::string name, std::int64_t number, std::string type = "upgrade") {
    auto s = sel(id, "u::" + id, number, std::move(type));
    s->name = std::move(name);
    return s;
}

ArmyList listOf(std::unique_ptr<Selection> unit) {
    ArmyList list("list", "List", "wh40k-10e");
    auto& force = list.addForce(std::make_shared<Force>("f", "Force", "cat", "Catalogue", "7"));
    Category hq;
    hq.id = "c";
    hq.name = "HQ";
    force.categories.push_back(hq);
    force.addSelection(std::move(unit));
    return list;
}

const Selection& unitOf(const ArmyList& list) { return *list.forces()[0]->selections[0]; }

ArmyList materialized(const ArmyList& list) {
    return AssociationMaterializer::materialize(list, [](Selection&) {});
}

TEST(AssociationExport, WithoutAssignmentsTheTreeIsCopiedAsItIs) {
    auto unit = named("U", "Squad", 1, "unit");
    auto& m = addChild(*unit, named("m", "Marine", 4, "model"));
    addChild(m, named("w", "Bolter", 4));
    ArmyList list = listOf(std::move(unit));
    list.frozenAt = "2026-01-01T00:00:00.000Z";
    const ArmyList out = materialized(list);

    EXPECT_EQ(shape(unitOf(out)), shape(unitOf(list)));
    EXPECT_NE(&unitOf(out), &unitOf(list)) << "a deep copy";
    EXPECT_NE(out.forces()[0].get(), list.forces()[0].get());
    EXPECT_EQ(unitOf(out).id, "U") << "top-level selections keep their ids";
    const Force& f = *out.forces()[0];
    EXPECT_EQ(f.id + f.name + f.catalogueId + f.catalogueName + f.catalogueRevision, "fForcecatCatalogue7");
    ASSERT_EQ(f.categories.size(), 1u);
    EXPECT_EQ(out.frozenAt, list.frozenAt);
}

TEST(AssociationExport, SplitsAModelSelectionByItsAssignedCopies) {
    auto unit = named("U", "Squad", 1, "unit");
    auto& m = addChild(*unit, named("m", "Marine", 5, "model"));
    addChild(m, named("w", "Bolter", 5));
    addChild(m, named("g", "Grenade", 1));
    auto& holder = addChild(*unit, named("h", "Flag", 2));
    holder.associatedTo = "m::m";
    ArmyList list = listOf(std::move(unit));
    const std::string before = shape(unitOf(list));
    // Below the top level the copy has ids of its own; the step sees them before the rewrite.
    std::string copiedModelId;
    const ArmyList out = AssociationMaterializer::materialize(
        list, [&](Selection& u) { copiedModelId = u.children()[0]->id; });

    // 5 Marines become 3 and 2; the Bolters are divided alike; the one Grenade rounds to 0 on the
    // split-off side and stays on the source only; the fully assigned Flag leaves the unit level.
    EXPECT_EQ(shape(unitOf(out)),
              "Squad(1)[Marine(3)[Bolter(3) Grenade(1)] Marine(2)[Bolter(2) Flag(2)]]");
    EXPECT_EQ(shape(unitOf(list)), before) << "the list being edited is not changed";
    const auto& parts = unitOf(out).children();
    EXPECT_EQ(parts[0]->id, copiedModelId) << "the source keeps its id";
    EXPECT_NE(parts[1]->id, copiedModelId);
    EXPECT_NE(parts[1]->children()[1]->id, "h") << "the placed copy is a new selection";
}

TEST(AssociationExport, RemaindersForeignIdsAndSeveralCarriers) {
    struct Case {
        const char* what;
        std::int64_t holderNumber;
        std::string associatedTo;
        std::string expected;
    } cases[] = {
        {"a remainder stays under the unit", 3, "a::b",
         "Squad(1)[Marine(1)[Kit(1)] Marine(1)[Kit(1)] Kit(1) Other(1)]"},
        {"an id outside the unit keeps its share at the unit level", 2, "a::elsewhere",
         "Squad(1)[Marine(1)[Kit(1)] Marine(1) Kit(1) Other(1)]"},
        {"more copies than the model has are capped", 3, "a::a::a", "Squad(1)[Marine(1)[Kit(1)] Marine(1) Kit(2) Other(1)]"},
        {"one copy on each model", 2, "b::a", "Squad(1)[Marine(1)[Kit(1)] Marine(1)[Kit(1)] Other(1)]"},
    };
    for (const auto& c : cases) {
        auto unit = named("U", "Squad", 1, "unit");
        addChild(*unit, named("a", "Marine", 1, "model"));
        addChild(*unit, named("b", "Marine", 1, "model"));
        auto& holder = addChild(*unit, named("h", "Kit", c.holderNumber));
        holder.associatedTo = c.associatedTo;
        addChild(*unit, named("o", "Other", 1));
        ArmyList list = listOf(std::move(unit));
        EXPECT_EQ(shape(unitOf(materialized(list))), c.expected) << c.what;
    }
}

TEST(AssociationExport, DeeperLevelsAreRewrittenFirstAndEachUnitIsStepped) {
    // A sub-unit with its own holder; the outer unit's holder names the inner model.
    auto unit = named("U", "Squad", 1, "unit");
    auto& inner = addChild(*unit, named("I", "Retinue", 1));
    addChild(inner, named("im", "Guard", 2, "model"));
    auto& innerHolder = addChild(inner, named("ih", "Banner", 1));
    innerHolder.associatedTo = "im";
    auto& outerHolder = addChild(*unit, named("oh", "Horn", 1));
    outerHolder.associatedTo = "im";
    ArmyList list = listOf(std::move(unit));
    std::vector<std::string> stepped;
    const ArmyList out = AssociationMaterializer::materialize(list, [&](Selection& s) { stepped.push_back(s.id); });
    EXPECT_EQ(stepped, (std::vector<std::string>{"U"}));
    // The inner rewrite splits the Guards first; the Horn then goes to the first Guard found.
    EXPECT_EQ(shape(unitOf(out)), "Squad(1)[Retinue(1)[Guard(1)[Horn(1)] Guard(1)[Banner(1)]]]");
}

// A host whose rules cannot be reached, as when no game data could be loaded for the list.
struct HostWithoutRules : RulesState {
    RulesEngine& rules() override { throw StateError("no rules for this list"); }
};

TEST(AssociationExport, PreparationFallsBackToTheInputList) {
    auto unit = named("U", "Squad", 1, "unit");
    addChild(*unit, named("m", "Marine", 2, "model"));
    auto& holder = addChild(*unit, named("h", "Flag", 1));
    holder.associatedTo = "m";
    ArmyList list = listOf(std::move(unit));

    std::vector<std::string> errors;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::error) errors.emplace_back(line);
    });
    {
        // Without the host's rules the slots cannot be computed: the input goes out as it is.
        HostWithoutRules broken;
        const ArmyList out = AssociationService(broken).prepareForExport(list);
        EXPECT_EQ(out.forces()[0].get(), list.forces()[0].get());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Association export preparation failed: no rules for this list");
    }
    // A failing loadout step: the input list, not the step's partial result.
    RulesWorld w;
    const ArmyList out = AssociationService(w.state).prepareForExport(
        list, [](const ArmyList&) -> ArmyList { throw std::runtime_error("bad loadout"); });
    EXPECT_EQ(out.forces()[0].get(), list.forces()[0].get());
    EXPECT_EQ(errors.back(), "Association export preparation failed: bad loadout");
}

TEST(AssociationExport, PreparationRunsTheLoadoutStepThenReconcilesAndPlaces) {
    // A catalogue unit whose Flag goes to its Marines; the stored ids name a model that is gone.
    RulesWorld w;
    SelectionEntry unitEntry = entry("u", "Squad", "unit");
    SelectionEntry flag = entry("h", "Flag");
    Association a;
    a.childId = "m";
    flag.associations = SharedList<Association>({a});
    unitEntry.selectionEntries = SharedList<SelectionEntry>({entry("m", "Marine", "model"), flag});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unitEntry});
    w.catalogue->entryLinks = SharedList<EntryLink>({link("lu", "u")});
    w.load();

    auto unit = sel("U", "lu::u", 1, "unit");
    unit->name = "Squad";
    auto& m = addChild(*unit, sel("m", "lu::u::m", 2, "model"));
    m.name = "Marine";
    auto& holder = addChild(*unit, sel("h", "lu::u::h", 1));
    holder.name = "Flag";
    holder.associatedTo = "removed";
    ArmyList list = listOf(std::move(unit));
    bool stepRan = false;
    const ArmyList out = AssociationService(w.state).prepareForExport(list, [&](const ArmyList& in) {
        stepRan = true;
        return in.copyWith({});
    });
    EXPECT_TRUE(stepRan);
    EXPECT_EQ(shape(unitOf(out)), "Squad(1)[Marine(1) Marine(1)[Flag(1)]]");
    EXPECT_EQ(unitOf(list).children()[1]->associatedTo, std::optional<std::string>("removed"))
        << "reconciling happens on the copy";
    // Without arranged loadouts the default loadout step changes nothing; the result is a copy.
    const ArmyList plain = AssociationService(w.state).prepareForExport(list);
    EXPECT_EQ(shape(unitOf(plain)), "Squad(1)[Marine(1) Marine(1)[Flag(1)]]");
    EXPECT_NE(plain.forces()[0].get(), list.forces()[0].get());
}

}  // namespace
}  // namespace tallyhorn::test
