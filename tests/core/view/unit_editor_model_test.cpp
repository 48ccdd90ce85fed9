// What the unit editor works out without widgets: which rows a patch after an edit builds again
// (and when the whole unit is redrawn instead), what an option's row counts and which control it
// gets, and the counts and titles its rows show. The unit is small and built by hand: a squad
// with a chosen weapon, a sergeant with a pistol, and wargear picks stored under a group.
#include "core/view/unit_editor_model.h"

#include "core/edit/option_count_rules.h"
#include "core/gamedata/condition.h"
#include "core/gamedata/modifier.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/rules_state.h"
#include "core/structure/model_loadout_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace tallyhorn {
// Named, so that its helpers meet no others in a batch of test files.
namespace unit_editor_model_test {

using Kind = UnitEditorModel::RowKind;
using Row = UnitEditorModel::ShownRow;

// Builds a selection that no unit holds yet; the caller owns it until it passes it to addChild.
// The entry id is a path joined with "::": its last part is the chosen entry, and a link in
// between shows how it was reached, as in "squadE::lnk::bannerE". An empty group means the
// selection is stored outside any group.
std::unique_ptr<Selection> make(std::string id, std::string name, std::string entryId, std::int64_t number,
                                std::string type = "upgrade", std::string group = {}) {
    auto s = std::make_unique<Selection>(std::move(id), std::move(name), std::move(entryId), number);
    s->type = std::move(type);
    s->entryGroupId = std::move(group);
    return s;
}

// The squad as the rows were drawn: "flamer" chosen twice, a sergeant model holding a pistol,
// and two wargear picks stored under the group "gear" (one through the link "lnk").
std::unique_ptr<Selection> squad() {
    // Each call builds a fresh unit, so an edit made by one case cannot leak into the next. The
    // ids given here are the ones the cases name and the rows point to.
    auto unit = make("u", "Squad", "squadE", 1, "unit");
    unit->addChild(make("flamer", "Flamer", "squadE::flamerE", 2));
    // addChild hands back a reference to the child now held by the unit, so the sergeant can be
    // given its pistol after ownership has moved.
    Selection& sergeant = unit->addChild(make("sgt", "Sergeant", "squadE::sgtE", 1, "model"));
    sergeant.addChild(make("pistol", "Pistol", "sgtE::pistolE", 1));
    unit->addChild(make("knife", "Knife", "squadE::knifeE", 1, "upgrade", "gear"));
    unit->addChild(make("banner", "Banner", "squadE::lnk::bannerE", 1, "upgrade", "gear"));
    return unit;
}

// The rows the squad's page shows, by the selection they stand under.
std::vector<Row> squadRows() {
    // The arguments are string literals, which live as long as the program, so a row stays valid
    // after this helper returns however its fields hold the text.
    const auto row = [](Kind kind, std::string_view parent, std::string_view match, std::string_view entry,
                        std::string_view existing = {}) {
        Row r;
        r.kind = kind;
        r.parentId = parent;
        r.matchId = match;
        r.entryId = entry;
        r.existingId = existing;
        return r;
    };
    // The order matters: a row's place in this list is the number the expected answers use. A row
    // added in the middle shifts the ones after it and breaks the cases that name them, so add new
    // rows at the end.
    std::vector<Row> rows;
    rows.push_back(row(Kind::option, "u", "flamerE", "flamerE", "flamer"));     // 0
    rows.push_back(row(Kind::option, "u", "meltaE", "meltaE"));                 // 1: not chosen
    rows.push_back(row(Kind::option, "u", "sgtE", "sgtE", "sgt"));             // 2
    // This row stands under the sergeant, not under the unit. It is what makes the sergeant a
    // model with rows of its own, so a change to the sergeant himself redraws the whole unit,
    // while a change to the pistol patches this row alone.
    rows.push_back(row(Kind::option, "sgt", "pistolE", "pistolE", "pistol"));  // 3
    // The group's own row has no entry and no selection behind it; it is tied to its picks by the
    // group path. It shows their count, so a changed knife or banner brings in row 4 beside the
    // pick's own row.
    Row group;
    group.kind = Kind::group;
    group.parentId = "u";
    group.groupPath = "gear";
    group.groupId = "gear";
    rows.push_back(group);                                                      // 4
    rows.push_back(row(Kind::groupEntry, "u", "", "knifeE", "knife"));          // 5
    // A linked row matches on the link's id, not on the entry's, and keeps the entry it leads to
    // apart as the link's target. The banner's path "squadE::lnk::bannerE" holds both.
    Row linked = row(Kind::linkOption, "u", "lnk", "bannerE", "banner");        // 6
    linked.linkTarget = "bannerE";
    rows.push_back(linked);
    // It has the same entry as row 0 but no parent. No expected answer includes it, so matching
    // rows by entry alone, without the parent, would fail the flamer cases with an extra 7.
    rows.push_back(row(Kind::option, "", "flamerE", "flamerE"));                // 7: under a stand-in
    return rows;
}

// The search goes below the unit's direct children, since the cases reach the sergeant's pistol
// with it. They use the result without a check, so the id must be one that squad() made.
Selection* find(Selection& unit, const std::string& id) { return UnitEditorModel::findById(unit, id); }

// Takes the direct child of the id out of the unit.
void takeOut(Selection& unit, const std::string& id) {
    auto& children = unit.ensureChildren();
    // An id that no direct child has leaves the unit as it was. What stands below the child goes
    // with it: taking out "sgt" takes the pistol too.
    children.erase(std::remove_if(children.begin(), children.end(), [&](const auto& c) { return c->id == id; }), children.end());
}

// One edit and the answer it should give. An empty edit or rows function is skipped, which leaves
// the unit or the rows as first drawn.
struct PatchCase {
    const char* name;
    std::function<void(Selection& unit)> edit;     // what the edit did to the unit
    std::vector<std::string> named;                // what its change named
    std::function<void(std::vector<Row>& rows)> rows;  // how the rows stood, when not as drawn
    std::optional<std::vector<std::size_t>> expected;  // none: the whole unit is redrawn
};

// Plays one edit through: facts of the unit before it, the edit, facts after it, then the question
// put to rowsToPatch. Without the last two arguments the answer rests on the facts, the names and
// the rows alone.
std::optional<std::vector<std::size_t>> patchFor(const PatchCase& c, const OptionDependencies& dependencies = {},
                                                 std::function<bool(std::size_t)> hideTurned = {}) {
    auto unit = squad();
    // Must be taken before the edit runs; taken later, both sets of facts would agree and an added
    // or removed option could not be told from an unchanged one.
    const UnitFacts drawn = unitFactsOf(*unit);
    if (c.edit) c.edit(*unit);
    const UnitFacts now = unitFactsOf(*unit);
    std::vector<Row> rows = squadRows();
    if (c.rows) c.rows(rows);
    UnitEditorModel::PatchQuestion question;
    question.unitId = "u";
    // The question only points at the facts, the dependencies and the rows, so they have to
    // outlive the call below; as locals and parameters of this function they do.
    question.drawn = &drawn;
    question.now = &now;
    question.named = c.named;
    question.dependencies = &dependencies;
    question.hideTurned = std::move(hideTurned);
    question.rows = &rows;
    return UnitEditorModel::rowsToPatch(question);
}

using Rows = std::vector<std::size_t>;
// An optional without a value, which stands for a redraw of the whole unit. It differs from an
// empty list, which would mean that there are no rows to build again.
const std::optional<Rows> whole;

// The named ids alone do not settle the answer. Raising the flamer names the unit as well, yet
// only row 0 is expected because the unit's own facts did not change. Adding the melta names just
// the unit, so the new child has to come out of comparing the facts, and its entry "meltaE" then
// leads to row 1, which showed no selection before.
TEST(UnitEditorModelPatch, AnEditReachesTheRowsOfWhatItChangedAlone) {
    const PatchCase cases[] = {
        {"a count raised: the option's row", [](Selection& u) { find(u, "flamer")->number = 3; }, {"u", "flamer"}, {}, Rows{0}},
        {"named but as it was: its row all the same", {}, {"flamer"}, {}, Rows{0}},
        {"an option added: the row of its entry",
         [](Selection& u) { u.addChild(make("melta", "Melta", "squadE::meltaE", 1)); }, {"u"}, {}, Rows{1}},
        {"an option taken out: the row that showed it", [](Selection& u) { takeOut(u, "flamer"); }, {"u"}, {}, Rows{0}},
        {"a pick under a model: the model's row of it", [](Selection& u) { find(u, "pistol")->number = 2; }, {"pistol"}, {}, Rows{3}},
        {"a pick of a group: its row and the group's count", [](Selection& u) { find(u, "knife")->number = 2; }, {"knife"}, {}, Rows{4, 5}},
        {"a pick through a link: the linked row and the group's count", [](Selection& u) { find(u, "banner")->number = 2; }, {"banner"},
         {}, Rows{4, 6}},
        {"named outside the unit before and after", {}, {"elsewhere"}, {}, whole},
        {"the unit's own count", [](Selection& u) { u.number = 2; }, {"u"}, {}, whole},
        {"the unit's categories", [](Selection& u) { u.categories = std::vector<Category>{Category{}}; }, {"u"}, {}, whole},
        {"a model with rows of its own counted again", [](Selection& u) { find(u, "sgt")->number = 2; }, {"sgt"}, {}, whole},
        {"a model with rows of its own taken out", [](Selection& u) { takeOut(u, "sgt"); }, {"u"}, {}, whole},
        {"the row that shows it is open", [](Selection& u) { find(u, "flamer")->number = 3; }, {"flamer"},
         [](std::vector<Row>& rows) { rows[0].open = true; }, whole},
        {"an open group still has its count patched", [](Selection& u) { find(u, "knife")->number = 2; }, {"knife"},
         [](std::vector<Row>& rows) { rows[4].open = true; }, Rows{4, 5}},
        {"the row that shows it was keyed apart", [](Selection& u) { find(u, "flamer")->number = 3; }, {"flamer"},
         [](std::vector<Row>& rows) { rows[0].keyedApart = true; }, whole},
        {"the row that shows it is not a tile", [](Selection& u) { find(u, "flamer")->number = 3; }, {"flamer"},
         [](std::vector<Row>& rows) { rows[0].tile = false; }, whole},
    };
    // The trace puts the case's name into a failure message, and EXPECT lets the remaining cases
    // run after one has failed.
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(patchFor(c), c.expected);
    }
}

// A condition of another option counts the flamer: that option's row is worked out again too,
// and a hide that turned redraws the whole unit (the rows that stand change).
TEST(UnitEditorModelPatch, OptionsWhoseConditionsCountTheChangeAreWorkedOutAgain) {
    RulesState state;
    // Holds once the parent has at least 3 flamers, so raising the squad's 2 to 3 is the step that
    // would turn it. The test does not rely on working that out: whether a hide turned is answered
    // by the function passed in.
    Condition counts;
    counts.field = "selections";
    counts.scope = "parent";
    counts.childId = "flamerE";
    counts.type = "atLeast";
    counts.value = 3;
    // Both options get the same condition and differ only in the field it changes. That field
    // decides the outcome: a changed name means building the row again, a changed hide means
    // asking whether it turned.
    const auto modifierOn = [&](const std::string& field) {
        Modifier m("set", "true", field);
        m.conditions = std::vector<Condition>{counts};
        return m;
    };
    SelectionEntry squadEntry;
    squadEntry.id = "squadE";
    SelectionEntry melta;
    melta.id = "meltaE";
    melta.modifiers = std::vector<Modifier>{modifierOn("name")};
    SelectionEntry sergeant;
    sergeant.id = "sgtE";
    sergeant.modifiers = std::vector<Modifier>{modifierOn("hidden")};
    squadEntry.selectionEntries = std::vector<SelectionEntry>{melta, sergeant};
    const OptionDependencies dependencies = OptionDependencies::of(state, squadEntry);

    // The expected answer is left empty because patchFor does not read it; the same edit is
    // checked below against different answers.
    const PatchCase raised{"flamer raised", [](Selection& u) { find(u, "flamer")->number = 3; }, {"flamer"}, {}, {}};
    std::vector<std::size_t> asked;
    const auto noHideTurned = [&](std::size_t at) {
        asked.push_back(at);
        return false;
    };
    // Row 0 is the flamer itself and row 1 the melta, whose name depends on it. The sergeant's row
    // 2 stays out although his condition counts the flamer too, because his hide is reported as
    // not turned.
    EXPECT_EQ(patchFor(raised, dependencies, noHideTurned), (Rows{0, 1}));
    // The index handed to the function is not a row number: the sergeant stands in row 2 and is
    // second among the squad's entries, yet 0 is asked for.
    EXPECT_EQ(asked, std::vector<std::size_t>{0}) << "the sergeant's hide is looked at again";
    EXPECT_EQ(patchFor(raised, dependencies, [](std::size_t) { return true; }), whole);

    const PatchCase pistol{"pistol raised", [](Selection& u) { find(u, "pistol")->number = 2; }, {"pistol"}, {}, {}};
    // The function writes to this list by reference, so what the flamer's run left must go before
    // checking that the pistol's run asks nothing.
    asked.clear();
    EXPECT_EQ(patchFor(pistol, dependencies, noHideTurned), (Rows{3})) << "nothing counts the pistol";
    EXPECT_TRUE(asked.empty());
}

// Picks are added up by their numbers, 2 + 1 = 3 in the second case, unless they hold models, in
// which case the models are counted in their place.
TEST(UnitEditorModelRows, AGroupCountsItsPicksOrTheirModels) {
    struct Case {
        const char* name;
        std::function<void(Selection& unit)> fill;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"nothing chosen", [](Selection&) {}, 0},
        {"picks counted by their numbers",
         [](Selection& u) {
             u.addChild(make("a", "A", "squadE::aE", 2, "upgrade", "gear"));
             u.addChild(make("b", "B", "squadE::bE", 1, "upgrade", "gear"));
         },
         3},
        {"picks of another group left out",
         [](Selection& u) {
             u.addChild(make("a", "A", "squadE::aE", 2, "upgrade", "gear"));
             u.addChild(make("o", "O", "squadE::oE", 5, "upgrade", "other"));
         },
         2},
        {"picks that hold models count the models",
         [](Selection& u) {
             // The team is one pick holding 2 gunners and 1 loader, and the answer is 3. Counting
             // picks would give 1, and adding the team to its models would give 4.
             Selection& team = u.addChild(make("t", "Team", "squadE::tE", 1, "upgrade", "gear"));
             // Sub-picks inherit the group's path.
             team.addChild(make("m1", "Gunner", "tE::m1E", 2, "model", "gear"));
             team.addChild(make("m2", "Loader", "tE::m2E", 1, "model", "gear"));
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = make("u", "Squad", "squadE", 1, "unit");
        c.fill(*unit);
        EXPECT_EQ(UnitEditorModel::groupCount(*unit, "gear"), c.expected);
    }
}

// A row of an entry of a group: its first chosen selection, the count of all of them, and the
// control the group's kind of choice gives.
TEST(UnitEditorModelRows, AGroupEntryRowCountsItsChoicesAndTakesTheGroupsControl) {
    // Knives of the group add up to 2 + 1 = 3; the 4 stored under "other" are the same entry but
    // belong to another row. "k1" is added first, which is why it is the selection the row is
    // expected to hold.
    auto unit = make("u", "Squad", "squadE", 1, "unit");
    unit->addChild(make("k1", "Knife", "squadE::knifeE", 2, "upgrade", "gear"));
    unit->addChild(make("k2", "Knife", "squadE::knifeE", 1, "upgrade", "gear"));
    unit->addChild(make("k3", "Knife", "squadE::knifeE", 4, "upgrade", "other"));
    SelectionEntry knife;
    knife.id = "knifeE";
    SelectionEntry axe;
    axe.id = "axeE";
    // The two flags choose the control: single gives "groupSingle", several gives "several", and
    // neither gives a stepper. A stepper stays unticked even with a count of 3, as its number
    // already tells what is chosen.
    struct Case {
        const char* name;
        const SelectionEntry* entry;
        bool single, several;
        const char* control;
        bool ticked;
        std::int64_t count;
        const char* existing;
    };
    const Case cases[] = {
        {"one of the group, chosen", &knife, true, false, "groupSingle", true, 3, "k1"},
        {"one of the group, not chosen", &axe, true, false, "groupSingle", false, 0, nullptr},
        {"several, chosen", &knife, false, true, "several", true, 3, "k1"},
        {"several, not chosen", &axe, false, true, "several", false, 0, nullptr},
        {"a count", &knife, false, false, "stepper", false, 3, "k1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = UnitEditorModel::groupEntryChoice(*c.entry, *unit, "gear", c.single, c.several);
        EXPECT_EQ(row.choice.control, c.control);
        EXPECT_EQ(row.choice.ticked, c.ticked);
        EXPECT_EQ(row.choice.count, c.count);
        // A missing selection is turned into an empty text on both sides, so null can be compared
        // without reading through it or building a string from a null pointer.
        EXPECT_EQ(row.existing ? row.existing->id : std::string(), c.existing ? c.existing : "");
    }
}

TEST(UnitEditorModelRows, AnOptionRowCountsItsChoiceAndTicksAOneOfAKind) {
    RulesState state;
    auto list = std::make_shared<ArmyList>("l", "List", "gs");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    // The unit is placed in a force, and the force in the state's list, before the edits are built
    // on it. The references to the unit and its children stay usable because the list and force
    // outlive the checks.
    Selection& unit = force->addSelection(make("u", "Captain", "capE", 1, "unit"));
    Selection& warlord = unit.addChild(make("w", "Warlord", "capE::warlordE", 1));
    Selection& bolter = unit.addChild(make("b", "Bolter", "capE::bolterE", 2));
    list->addForce(force);
    state.setArmyList(list);
    UnitOptionEdits edits(state, unit, UnitOptionEdits::HandOff());
    // The two entries differ in id and name alone and carry no limit, so the "single" control is
    // not owed to a maximum set here. Nor does it come from the chosen number, since the warlord
    // gets it with nothing chosen as well.
    SelectionEntry warlordEntry;
    warlordEntry.id = "warlordE";
    warlordEntry.name = "Warlord";
    SelectionEntry bolterEntry;
    bolterEntry.id = "bolterE";
    bolterEntry.name = "Bolter";
    struct Case {
        const char* name;
        const SelectionEntry* entry;
        Selection* existing;
        const char* control;
        bool ticked;
        std::int64_t count;
    };
    const Case cases[] = {
        {"a one of a kind chosen", &warlordEntry, &warlord, "single", true, 1},
        {"a one of a kind not chosen", &warlordEntry, nullptr, "single", false, 0},
        {"a count", &bolterEntry, &bolter, "stepper", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = UnitEditorModel::optionChoice(edits, *c.entry, c.existing, unit, std::nullopt);
        EXPECT_EQ(row.control, c.control);
        EXPECT_EQ(row.ticked, c.ticked);
        EXPECT_EQ(row.count, c.count);
    }
}

// What a click on a row's box asks for, whether the box can be used, and what its count reads.
TEST(UnitEditorModelRows, ABoxClickMakesTheEditItsControlStandsFor) {
    using Edit = OptionCountEdit::Kind;
    // Here ticked is the state the click leaves the box in: for "several", ticked asks for one
    // more and unticked for one less. The other two controls ask for the same kind of edit either
    // way.
    struct Case {
        const char* control;
        bool ticked;
        Edit edit;
        bool enabledWhenHeldElsewhere;
    };
    const Case cases[] = {
        {"single", true, Edit::tick, false},      {"single", false, Edit::tick, false},
        {"groupSingle", true, Edit::groupChoice, false}, {"groupSingle", false, Edit::groupChoice, false},
        {"several", true, Edit::plus, true},      {"several", false, Edit::minus, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.ticked ? " ticked" : " unticked"));
        EXPECT_EQ(UnitEditorModel::boxEdit(c.control, c.ticked), c.edit);
        EXPECT_TRUE(UnitEditorModel::boxEnabled(c.control, false));
        // When the choice is held elsewhere, the boxes that allow one choice are locked, while a
        // "several" box can still be used.
        EXPECT_EQ(UnitEditorModel::boxEnabled(c.control, true), c.enabledWhenHeldElsewhere);
    }
    // The first argument switches from a bare number to words, and zero then has a text of its own
    // instead of "0 assigned".
    EXPECT_EQ(UnitEditorModel::countText(false, 0), "0");
    EXPECT_EQ(UnitEditorModel::countText(false, 3), "3");
    EXPECT_EQ(UnitEditorModel::countText(true, 0), "Unassigned");
    EXPECT_EQ(UnitEditorModel::countText(true, 2), "2 assigned");
}

// An option reached through a link is the child stored under the link, else one of the target
// outside any group (a pick of the same target inside a group is another row's).
TEST(UnitEditorModelRows, ALinkedOptionFindsItsChoice) {
    // In the second case the target's child comes first in the unit, yet the one under the link
    // must win. A single pass that took the first match of either sort would return "a" and fail.
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, const char*>> children;  // id, entry id, group
        const char* expected;
    };
    const Case cases[] = {
        {"stored under the link", {{"a", "squadE::other", ""}, {"b", "squadE::lnk::tgt", ""}}, "b"},
        {"the link first, the target after", {{"a", "squadE::tgt", ""}, {"b", "squadE::lnk::tgt", ""}}, "b"},
        {"the target outside a group", {{"a", "squadE::tgt", ""}}, "a"},
        {"the target inside a group is not it", {{"a", "squadE::tgt", "gear"}}, nullptr},
        {"nothing chosen", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = make("u", "Squad", "squadE", 1, "unit");
        // The id serves as the name too, since the lookup is given only the link and the target.
        // An empty group text stores the child outside any group.
        for (const auto& [id, entry, group] : c.children) unit->addChild(make(id, id, entry, 1, "upgrade", group));
        const Selection* found = UnitEditorModel::chosenThroughLink(*unit, "lnk", "tgt");
        EXPECT_EQ(found ? found->id : std::string(), c.expected ? c.expected : "");
    }
}

// The value is text, not a number, which lets a test pass one that cannot be read as a number.
Cost cost(const char* name, const char* value) {
    Cost c;
    c.name = name;
    c.value = value;
    return c;
}

TEST(UnitEditorModelRows, TextsTheRowsShow) {
    // Adds 2 and 1.5 to get 3.5: the short name counts despite its case and the spaces around it,
    // points of another kind are left out, and a value that is no number adds nothing.
    EXPECT_DOUBLE_EQ(UnitEditorModel::detachmentPoints({cost("Detachment Points", "2"), cost(" dp ", "1.5"), cost("pts", "90"), cost("DP", "n/a")}),
                     3.5);
    struct Name {
        const char* name;
        bool headerless;
    };
    // "Detachment Rules" keeps its header, so a test for names that merely begin with "Detachment"
    // would be too wide.
    for (const Name n : {Name{"Detachment", true}, Name{"Detachment Choice", true}, Name{"Battle Size", true},
                         Name{"Show/Hide Options", true}, Name{"Detachment Rules", false}, Name{"Captain", false}})
        EXPECT_EQ(UnitEditorModel::isHeaderless(n.name), n.headerless) << n.name;

    // A slot of ungrouped children is headed by its items' names, each once.
    Selection bolter("b1", "Bolter", "bE", 1), again("b2", "Bolter", "bE", 1), knife("k", "Knife", "kE", 1);
    // The pool holds plain pointers to the selections above, which are declared first and so
    // outlive the slot. Two of them are named Bolter, and the title lists that name once, in the
    // pool's order.
    LoadoutSlot slot;
    slot.key = "u:items";
    slot.pool = {&bolter, &again, &knife};
    RulesState state;
    EXPECT_EQ(UnitEditorModel::loadoutSlotTitle(state, slot, bolter), "Bolter / Knife");
}

}  // namespace unit_editor_model_test
}  // namespace tallyhorn
