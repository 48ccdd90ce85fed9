// The list edits: each applied to a small list changes what it names and reports exactly the
// units whose rows change (the unit, and the units its row names or that name it) or the
// list's own details; an edit that finds nothing to do reports nothing and leaves the list as
// it was.
#include "core/edit/detail_edits.h"
#include "core/edit/unit_edits.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tallyhorn {
namespace {

using namespace list_edit_lookup;

// A force of four units: a leader "lead" attached to "host", and two more ("a", "b"); a list
// counter "CP" and a list note "Plan".
std::shared_ptr<ArmyList> smallList() {
    auto list = std::make_shared<ArmyList>("l", "List", "gs");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    for (const char* id : {"a", "lead", "host", "b"}) force->addSelection(std::make_unique<Selection>(id, std::string("Unit ") + id, "e", 1));
    force->selections[1]->attached = "host";
    list->addForce(force);
    list->setCounter("CP", 3);
    list->setNamedNote("Plan", "Hold the middle");
    return list;
}

Selection& unit(ArmyList& list, const char* id) { return *topLevelUnit(list, id); }

std::vector<std::string> unitIdsOf(const ArmyList& list) {
    std::vector<std::string> out;
    for (const auto& force : list.forces())
        for (const auto& u : force->selections) out.push_back(u->id);
    return out;
}

struct EditCase {
    const char* name;
    std::function<std::unique_ptr<ListEdit>()> make;
    std::vector<std::string> units;  // the units reported, in list order (removed ones last)
    bool listDetails;
    std::function<void(ArmyList&)> check;
};

void runCases(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = smallList();
        auto edit = c.make();
        EditChange change = edit->apply(*list);
        orderUnitIds(*list, change);
        EXPECT_EQ(change.unitIds, c.units);
        EXPECT_EQ(change.has(EditChange::unitsChanged), !c.units.empty());
        EXPECT_EQ(change.has(EditChange::listDetailsChanged), c.listDetails);
        EXPECT_FALSE(change.has(EditChange::listReplaced));
        if (c.check) c.check(*list);
    }
}

TEST(ListEdits, UnitEditsReportTheRowsTheyChange) {
    runCases({
        {"rename", [] { return std::make_unique<RenameUnitEdit>("a", "Alpha"); }, {"a"}, false,
         [](ArmyList& l) { EXPECT_EQ(unit(l, "a").name, "Alpha"); }},
        // The leader's row names its host, and the host's row its leader.
        {"rename a host", [] { return std::make_unique<RenameUnitEdit>("host", "Bodyguard"); }, {"lead", "host"}, false, {}},
        {"rename a leader", [] { return std::make_unique<RenameUnitEdit>("lead", "Captain"); }, {"lead", "host"}, false, {}},
        {"notes", [] { return std::make_unique<SetUnitNotesEdit>("b", "  Painted  "); }, {"b"}, false,
         [](ArmyList& l) { EXPECT_EQ(unit(l, "b").notes.value_or(""), "Painted"); }},
        {"attach: the leader, its old host and its new one", [] { return std::make_unique<AttachUnitEdit>("lead", "b"); },
         {"lead", "host", "b"}, false, [](ArmyList& l) { EXPECT_EQ(unit(l, "lead").attached.value_or(""), "b"); }},
        {"detach", [] { return std::make_unique<AttachUnitEdit>("lead", ""); }, {"lead", "host"}, false,
         [](ArmyList& l) { EXPECT_FALSE(unit(l, "lead").attached.has_value()); }},
        {"remove a host: its leader's row loses the name", [] { return std::make_unique<RemoveUnitEdit>("host"); },
         {"lead", "host"}, false, [](ArmyList& l) { EXPECT_EQ(unitIdsOf(l), (std::vector<std::string>{"a", "lead", "b"})); }},
        {"remove", [] { return std::make_unique<RemoveUnitEdit>("b"); }, {"b"}, false,
         [](ArmyList& l) { EXPECT_EQ(unitIdsOf(l), (std::vector<std::string>{"a", "lead", "host"})); }},
        {"deploy a leader: its host with it", [] { return std::make_unique<ToggleDeployedEdit>("lead", true); },
         {"lead", "host"}, false, [](ArmyList& l) {
             EXPECT_TRUE(unit(l, "lead").isDeployed());
             EXPECT_TRUE(unit(l, "host").isDeployed());
         }},
        {"deploy outside a crusade: the unit alone", [] { return std::make_unique<ToggleDeployedEdit>("host", false); },
         {"host"}, false, [](ArmyList& l) { EXPECT_FALSE(unit(l, "lead").isDeployed()); }},
        {"unit counter", [] { return std::make_unique<CounterEdit>("a", CounterEdit::Op::increment, "Kills"); }, {"a"}, false,
         [](ArmyList& l) { EXPECT_EQ(*unit(l, "a").counters->find("Kills"), 1); }},
    });
}

TEST(ListEdits, DuplicateAndAddNameTheNewUnit) {
    auto list = smallList();
    DuplicateUnitEdit copy("lead");
    EditChange change = copy.apply(*list);
    orderUnitIds(*list, change);
    ASSERT_EQ(unitIdsOf(*list).size(), 5u);
    const std::string copyId = unitIdsOf(*list).back();
    EXPECT_EQ(copy.copyId(), copyId);
    EXPECT_NE(copyId, "lead");
    // Shown beside its source, and it keeps the attachment: the host's row names two leaders.
    EXPECT_EQ(change.unitIds, (std::vector<std::string>{"lead", "host", copyId}));

    RulesState state;
    AddUnitEdit intoMissingForce(state, 3, SelectionEntry());
    EXPECT_TRUE(intoMissingForce.apply(*list).empty());
    EXPECT_TRUE(intoMissingForce.addedId().empty());
}

// A unit with a "Leader" ability of that text (none: no Leader profile), attached to "host".
void makeLeader(Selection& unit, const char* leaderText) {
    if (!leaderText) return;
    Profile leader;
    leader.name = "Leader";
    leader.typeName = "Abilities";
    leader.characteristics.emplace_back("Description", "d", leaderText);
    unit.profiles = std::vector<Profile>{leader};
}

// A copy of a leader joins its source's bodyguard only while the Leaders' own rules allow
// another: copies of an ordinary Leader stand alone, however often it is copied.
TEST(ListEdits, ACopiedLeaderJoinsTheBodyguardOnlyWhereTheRulesAllowAnother) {
    constexpr const char* plain = "This model can be attached to the following units:\n\n\u25A0 Unit host";
    constexpr const char* oneOther =
        "This model can be attached to the following units:\n\n\u25A0 Unit host\n\nYou can attach this model to one of the above "
        "units even if\u00A0one Captain or Lieutenant model has already been attached to it.";
    constexpr const char* anyNumber =
        "You must attach this model to a Unit host, even if one or more other Datasmith models have already been attached to it.";
    const struct {
        const char* name;
        const char* leaderText;
        int copies;
        int attachedCopies;  // of the copies, how many lead "host"
    } cases[] = {
        {"an ordinary Leader: no copy joins", plain, 5, 0},
        {"a Leader that may join another: one copy joins, the next stands alone", oneOther, 2, 1},
        {"a Leader that may join any number: every copy joins", anyNumber, 3, 3},
        {"no Leader (attached by a rule of its own): the copy keeps it", nullptr, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = smallList();
        makeLeader(unit(*list, "lead"), c.leaderText);
        std::vector<std::string> copies;
        for (int i = 0; i < c.copies; ++i) {
            DuplicateUnitEdit copy("lead");
            copy.apply(*list);
            ASSERT_FALSE(copy.copyId().empty());
            copies.push_back(copy.copyId());
        }
        int attached = 0;
        for (const auto& id : copies) attached += unit(*list, id.c_str()).attached.value_or("") == "host";
        EXPECT_EQ(attached, c.attachedCopies);
        EXPECT_EQ(unit(*list, "lead").attached.value_or(""), "host") << "the source keeps its place";
    }
}

// Each named unit says how it changed, so a follower can tell a new row from an edited one, a
// row that only names a changed unit, and a row that goes.
TEST(ListEdits, EachNamedUnitSaysHowItChanged) {
    using Kinds = std::vector<std::pair<std::string, unsigned>>;
    constexpr unsigned edited = EditChange::unitEdited;
    constexpr unsigned neighbour = EditChange::unitNeighbourChanged;
    constexpr unsigned removed = EditChange::unitRemoved;
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> make;
        Kinds kinds;  // in list order; "+" stands for the unit the edit added
    } cases[] = {
        {"rename", [] { return std::make_unique<RenameUnitEdit>("a", "Alpha"); }, {{"a", edited}}},
        {"rename a host: its leader names it", [] { return std::make_unique<RenameUnitEdit>("host", "Guard"); },
         {{"lead", neighbour}, {"host", edited}}},
        {"attach elsewhere: both hosts name the leader", [] { return std::make_unique<AttachUnitEdit>("lead", "b"); },
         {{"lead", edited}, {"host", neighbour}, {"b", neighbour}}},
        {"remove a host", [] { return std::make_unique<RemoveUnitEdit>("host"); }, {{"lead", neighbour}, {"host", removed}}},
        {"duplicate: the copy is new, its source only beside it", [] { return std::make_unique<DuplicateUnitEdit>("a"); },
         {{"a", neighbour}, {"+", EditChange::unitAdded}}},
        {"notes", [] { return std::make_unique<SetUnitNotesEdit>("b", "Painted"); }, {{"b", edited}}},
        {"unit counter", [] { return std::make_unique<CounterEdit>("a", CounterEdit::Op::increment, "Kills"); }, {{"a", edited}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = smallList();
        const std::vector<std::string> before = unitIdsOf(*list);
        EditChange change = c.make()->apply(*list);
        orderUnitIds(*list, change);
        ASSERT_EQ(change.unitKinds.size(), change.unitIds.size());
        Kinds got;
        for (std::size_t i = 0; i < change.unitIds.size(); ++i) {
            const std::string& id = change.unitIds[i];
            const bool isNew = std::find(before.begin(), before.end(), id) == before.end();
            got.emplace_back(isNew ? "+" : id, change.unitKinds[i]);
            EXPECT_EQ(change.kindsOf(id), change.unitKinds[i]);
        }
        EXPECT_EQ(got, c.kinds);
    }
    // Merged reports add the kinds of a unit named twice.
    EditChange first;
    first.addUnit("a", EditChange::unitEdited);
    EditChange second;
    second.addUnit("a", EditChange::unitCostChanged);
    second.addUnit("b", EditChange::unitValidationChanged);
    first.merge(second);
    EXPECT_EQ(first.kindsOf("a"), EditChange::unitEdited | EditChange::unitCostChanged);
    EXPECT_EQ(first.kindsOf("b"), unsigned(EditChange::unitValidationChanged));
    EXPECT_EQ(first.kindsOf("c"), 0u);
}

TEST(ListEdits, ListDetailEditsReportTheListAndRunNoPass) {
    runCases({
        {"list counter up", [] { return std::make_unique<CounterEdit>("", CounterEdit::Op::increment, "CP"); }, {}, true,
         [](ArmyList& l) { EXPECT_EQ(*l.counters->find("CP"), 4); }},
        {"list counter renamed on save", [] { return std::make_unique<CounterEdit>(CounterEdit::set("", "Command", 5, "CP")); },
         {}, true, [](ArmyList& l) {
             EXPECT_FALSE(l.counters->contains("CP"));
             EXPECT_EQ(*l.counters->find("Command"), 5);
         }},
        {"note renamed on save", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::set("Plan B", "Flank", "Plan")); }, {},
         true, [](ArmyList& l) {
             EXPECT_FALSE(l.notes->contains("Plan"));
             EXPECT_EQ(*l.notes->find("Plan B"), "Flank");
         }},
        {"note duplicated", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::Op::duplicate, "Plan"); }, {}, true,
         [](ArmyList& l) { EXPECT_TRUE(l.notes->contains("Plan Copy")); }},
        {"last note removed", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::Op::remove, "Plan"); }, {}, true,
         [](ArmyList& l) { EXPECT_FALSE(l.notes.has_value()); }},
        {"disposition", [] { return std::make_unique<SetDispositionEdit>("Vanguard"); }, {}, true,
         [](ArmyList& l) { EXPECT_EQ(l.disposition.value_or(""), "Vanguard"); }},
    });
    EXPECT_FALSE(CounterEdit("", CounterEdit::Op::increment, "CP").passes().run);
    EXPECT_FALSE(NamedNoteEdit(NamedNoteEdit::Op::remove, "Plan").passes().run);
    EXPECT_FALSE(SetUnitNotesEdit("a", "x").passes().run);
    // Only the violations read the disposition.
    EXPECT_TRUE(SetDispositionEdit("x").passes().validate);
    EXPECT_TRUE(RenameUnitEdit("a", "x").passes().run);
}

// Edits that find nothing to do: the list is as it was and nothing is reported, so nothing is
// recomputed, saved or redrawn.
TEST(ListEdits, AnEditThatChangesNothingReportsNothing) {
    runCases({
        {"the same name", [] { return std::make_unique<RenameUnitEdit>("a", "Unit a"); }, {}, false, {}},
        {"a name that cleans to the same", [] { return std::make_unique<RenameUnitEdit>("a", "  Unit a\n"); }, {}, false, {}},
        {"a unit that is gone", [] { return std::make_unique<RemoveUnitEdit>("gone"); }, {}, false,
         [](ArmyList& l) { EXPECT_EQ(unitIdsOf(l).size(), 4u); }},
        {"attached where it already is", [] { return std::make_unique<AttachUnitEdit>("lead", "host"); }, {}, false, {}},
        {"attached to a unit that is gone", [] { return std::make_unique<AttachUnitEdit>("lead", "gone"); }, {}, false,
         [](ArmyList& l) { EXPECT_EQ(unit(l, "lead").attached.value_or(""), "host"); }},
        {"a counter of a unit that is gone", [] { return std::make_unique<CounterEdit>("gone", CounterEdit::Op::increment, "K"); },
         {}, false, {}},
        {"a counter removed that is not there", [] { return std::make_unique<CounterEdit>("", CounterEdit::Op::remove, "VP"); }, {},
         false, [](ArmyList& l) { EXPECT_EQ(*l.counters->find("CP"), 3); }},
        {"a counter named empty", [] { return std::make_unique<CounterEdit>("a", CounterEdit::Op::increment, "  "); }, {}, false,
         [](ArmyList& l) { EXPECT_FALSE(unit(l, "a").counters.has_value()); }},
        {"a note set to its text", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::set("Plan", "Hold the middle")); }, {},
         false, {}},
        {"the same disposition", [] {
             auto edit = std::make_unique<SetDispositionEdit>(std::nullopt);
             return edit;
         }, {}, false, {}},
    });
}

// The list editor looks at the forces and their categories again only when an edit says they
// may differ: an edit that adds or removes a unit says so, and none of the others does (a unit
// added from its entry needs the rules engine: the session's tests cover it).
TEST(ListEdits, OnlyEditsThatAddOrRemoveUnitsSayTheStructureMayDiffer) {
    RulesState state;
    SelectionEntry entry;
    entry.id = "e2";
    entry.name = "Added";
    entry.type = "unit";
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> make;
        bool structure;
    } cases[] = {
        {"copied", [] { return std::make_unique<DuplicateUnitEdit>("a"); }, true},
        {"removed", [] { return std::make_unique<RemoveUnitEdit>("b"); }, true},
        {"a copy of a unit that is gone", [] { return std::make_unique<DuplicateUnitEdit>("gone"); }, false},
        {"added to a force that is not there", [&] { return std::make_unique<AddUnitEdit>(state, 5, entry); }, false},
        {"renamed", [] { return std::make_unique<RenameUnitEdit>("a", "Other"); }, false},
        {"attached", [] { return std::make_unique<AttachUnitEdit>("lead", "b"); }, false},
        {"its notes", [] { return std::make_unique<SetUnitNotesEdit>("a", "Note"); }, false},
        {"deployed", [] { return std::make_unique<ToggleDeployedEdit>("a", false); }, false},
        {"a counter", [] { return std::make_unique<CounterEdit>("", CounterEdit::Op::increment, "CP"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = smallList();
        const EditChange change = c.make()->apply(*list);
        EXPECT_EQ(change.has(EditChange::structureChanged), c.structure);
    }
}

// An edit of what a unit or one of its selections holds of its own names that selection inside
// the unit, so a screen showing the unit's build redraws it alone; edits that change nothing of
// the unit's selections name none (the unit may differ anywhere).
TEST(ListEdits, EditsOfAUnitsOwnDetailsNameTheSelectionTheyChanged) {
    const auto inner = [](ArmyList& list) -> Selection& {
        return unit(list, "a").addChild(std::make_unique<Selection>("a1", "Model", "e::m", 1));
    };
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> make;
        const char* unitId;
        std::vector<std::string> named;  // empty: none named
    } cases[] = {
        {"a unit's notes", [] { return std::make_unique<SetUnitNotesEdit>("a", "Deep strike"); }, "a", {"a"}},
        {"a unit renamed", [] { return std::make_unique<RenameUnitEdit>("a", "Squad Varro"); }, "a", {"a"}},
        {"a unit's counter", [] { return std::make_unique<CounterEdit>(CounterEdit::set("a", "Wounds", 2)); }, "a", {"a"}},
        {"a counter of a model inside the unit", [] { return std::make_unique<CounterEdit>(CounterEdit::set("a1", "Wounds", 1)); }, "a", {"a1"}},
        {"a unit attached", [] { return std::make_unique<AttachUnitEdit>("lead", "b"); }, "lead", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = smallList();
        inner(*list);
        const EditChange change = c.make()->apply(*list);
        ASSERT_TRUE(change.names(c.unitId));
        const std::vector<std::string>* named = change.selectionsOf(c.unitId);
        EXPECT_EQ(named ? *named : std::vector<std::string>{}, c.named);
    }
}

}  // namespace
}  // namespace tallyhorn
