// What the list editor works out without widgets: the keys of its forces and cards, which units
// stand in a card, what a change heard asks of the next rebuild and which built cards it reaches,
// whether a built row takes a unit's new texts in place, where the keyboard goes after a removal
// and which violations mark a unit's row. The lists are small and built by hand.
#include "core/view/list_editor_model.h"

#include "core/edit/edit_change.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/cost_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {
// Named, so that its helpers meet no others in a batch of test files.
namespace list_editor_model_test {

using Model = ListEditorModel;
using Strings = std::vector<std::string>;

// Makes a unit whose primary category stands second, after an ordinary one, so code that takes the
// first category instead of the primary one fails. An empty primary leaves the categories unset,
// and 0 points leaves the costs unset. Without an entry id each unit gets one of its own, so two
// units share an entry only when a test asks for it.
std::unique_ptr<Selection> unit(std::string id, std::string name, std::string primary, std::string entryId = {},
                                std::int64_t points = 0) {
    auto s = std::make_unique<Selection>(id, name, entryId.empty() ? "entry-" + id : entryId, 1);
    s->type = "unit";
    if (!primary.empty()) {
        Category c;
        c.primary = true;
        c.entryId = primary;
        c.name = primary;
        Category other;
        other.entryId = "keyword";
        other.name = "Keyword";
        s->categories = std::vector<Category>{other, c};
    }
    if (points) s->costs = std::vector<Cost>{Cost{"pts", "t", std::to_string(points)}};
    return s;
}

CategoryEntry category(std::string id, std::string name = {}) {
    CategoryEntry c;
    c.id = id;
    // Most tests look at the id alone, so it doubles as the name when none is given.
    c.name = name.empty() ? id : std::move(name);
    return c;
}

// Two detachments made from one force entry ("det") and one of another ("allies"): the first
// holds two Troops and a Character, the second a Troop, the third a unit of no primary category.
struct Lists {
    ArmyList list{"list", "Lances", "wh40k-10e"};
    // These three point at forces held by the list and are good only as long as it lives.
    Force* first = nullptr;
    Force* second = nullptr;
    Force* allies = nullptr;

    Lists() {
        first = &list.addForce(std::make_shared<Force>("det", "First", "cat", "Cat", "1"));
        second = &list.addForce(std::make_shared<Force>("det", "Second", "cat", "Cat", "1"));
        allies = &list.addForce(std::make_shared<Force>("allies", "Allies", "cat", "Cat", "1"));
        // The order is deliberately not alphabetical, and two units share a name, so sorting by
        // name and keeping the order of equals can both be seen.
        first->addSelection(unit("zeta", "Zeta Squad", "troops"));
        first->addSelection(unit("cap", "Captain", "character"));
        first->addSelection(unit("alpha", "Alpha Squad", "troops"));
        first->addSelection(unit("alpha2", "Alpha Squad", "troops"));
        second->addSelection(unit("beta", "Beta Squad", "troops"));
        allies->addSelection(unit("loose", "Loose", ""));
        // The front selection is zeta, so the sergeant is a selection inside a unit and not a unit
        // of the force.
        first->selections.front()->addChild(std::make_unique<Selection>("inner", "Sergeant", "entry-inner", 1));
    }
};

Strings idsOf(const std::vector<Selection*>& units) {
    // Ids are compared instead of pointers, so a failure prints which units came back and in what
    // order.
    Strings out;
    for (const Selection* u : units) out.push_back(u->id);
    return out;
}

// A force's key is its entry id and the number of forces of that entry before it in the list, so
// the two made from det get det#0 and det#1. A unit's card key adds its primary category after a
// bar. The last table goes back from key to force.
TEST(ListEditorModelKeys, ForcesOfOneEntryAreKeyedByTheirPlaceAndUnitsByTheirCard) {
    Lists l;
    // Made from the same entry but never added to the list. The count finds no place to stop,
    // passes both det forces and gives 2.
    Force stray("det", "Stray", "cat", "Cat", "1");
    struct ForceCase {
        const char* name;
        const ArmyList* list;
        const Force* force;
        std::string expected;
    };
    const ForceCase forces[] = {
        {"the first of its entry", &l.list, l.first, "det#0"},
        {"the second of its entry", &l.list, l.second, "det#1"},
        {"the first of another entry after two", &l.list, l.allies, "allies#0"},
        {"no list", nullptr, l.second, "det#0"},
        {"a force of no list counts all of its entry", &l.list, &stray, "det#2"},
    };
    for (const ForceCase& c : forces) {
        // Puts the row's name into each failure inside this scope, since the expectation alone
        // would not say which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::forceKeyIn(c.list, *c.force), c.expected);
    }
    EXPECT_EQ(Model::cardKey("det#1", "troops"), "det#1|troops");

    struct UnitCase {
        const char* name;
        std::string unitId;
        std::string expected;
    };
    // An empty key means the unit stands in no card. That covers an unknown id, a selection inside
    // a unit and a unit with no primary category, so a caller need not tell them apart.
    const UnitCase units[] = {
        {"a unit of the first force", "zeta", "det#0|troops"},
        {"its primary category, not its first", "cap", "det#0|character"},
        {"a unit of the second force of the entry", "beta", "det#1|troops"},
        {"a unit of no primary category", "loose", ""},
        {"a selection inside a unit", "inner", ""},
        {"no such unit", "gone", ""},
    };
    for (const UnitCase& c : units) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::cardOfUnit(l.list, c.unitId), c.expected);
    }

    struct ByKeyCase {
        std::string key;
        const Force* expected;
    };
    // A number past the last force of the entry, or a key without a number, finds nothing. The
    // elements name their type because a bare braced list would give the loop no type to deduce.
    for (const ByKeyCase& c : {ByKeyCase{"det#0", l.first}, ByKeyCase{"det#1", l.second}, ByKeyCase{"allies#0", l.allies},
                               ByKeyCase{"det#2", nullptr}, ByKeyCase{"det", nullptr}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Model::forceByKey(l.list, c.key), c.expected);
    }
}

TEST(ListEditorModelCards, ACardListsItsForcesUnitsOfItsPrimaryCategoryByName) {
    Lists l;
    struct Case {
        const char* name;
        Force* force;
        std::string category;
        Strings expected;
    };
    // Every unit made with a primary category also holds keyword as an ordinary one, so the empty
    // result for keyword shows that only the primary counts. The row with an empty category shows
    // that a unit without a primary one is not matched by an empty id.
    const Case cases[] = {
        {"by name, equal names in the force's order", l.first, "troops", {"alpha", "alpha2", "zeta"}},
        {"the primary category alone", l.first, "character", {"cap"}},
        {"a category no unit holds as primary", l.first, "keyword", {}},
        {"another force's units are its own", l.second, "troops", {"beta"}},
        {"a unit with no primary category stands nowhere", l.allies, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(Model::unitsOfCategory(c.category, *c.force)), c.expected);
    }
}

TEST(ListEditorModelCards, ANoteRowShowsItsFirstTwoLines) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The text is cut at the second line break, and the ellipsis stands for whatever followed it,
    // even if that was only the break itself: one, two and a final break still gets the mark. An
    // empty line counts as a line, so in the fifth row the second line shown holds the ellipsis
    // alone.
    const Case cases[] = {
        {"", ""},
        {"one", "one"},
        {"one\ntwo", "one\ntwo"},
        {"one\ntwo\nthree", "one\ntwo\u2026"},
        {"one\n\nthree\nfour", "one\n\u2026"},
        {"one\ntwo\n", "one\ntwo\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Model::noteShownText(c.text), c.expected);
    }
}

TEST(ListEditorModelCards, TheHeaderNamesAHomebrewListAndWarnsOverTheLimit) {
    struct Case {
        const char* name;
        std::string catalogue;
        std::int64_t points;
        std::string title;
        bool overLimit;
    };
    // The limit of 2000 comes from the name of the battle size option, and the warning needs more
    // than that: 2000 is still within it and 2001 is over. The homebrew mark is added only when
    // the catalogue name ends with the bracketed word.
    const Case cases[] = {
        {"under the limit", "Imperium - Space Marines", 1990, "Lances", false},
        {"at the limit", "Imperium - Space Marines", 2000, "Lances", false},
        {"one point over", "Imperium - Space Marines", 2001, "Lances", true},
        {"a homebrew catalogue", "Orks [Homebrew]", 10, "Lances [HB]", false},
        {"homebrew named inside, not at the end", "Orks [Homebrew] Extra", 10, "Lances", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmyList list("list", "Lances", "wh40k-10e");
        list.catalogue = c.catalogue;
        Force& force = list.addForce(std::make_shared<Force>("det", "First", "cat", "Cat", "1"));
        auto size = unit("size", "Battle Size", "configuration");
        // The limit stands in the name of the child, not in the unit that holds it. That unit is
        // made without points, so the list's total is the squad's points alone.
        size->addChild(std::make_unique<Selection>("sf", "Strike Force (2000 Point limit)", "entry-sf", 1));
        force.addSelection(std::move(size));
        force.addSelection(unit("u", "Squad", "troops", {}, c.points));
        const Model::Header header = Model::header(list, CostNames::ofList(list));
        EXPECT_EQ(header.title, c.title);
        EXPECT_EQ(header.overLimit, c.overLimit);
        // Only the digits are looked for, so the wording around them may change, but a separator
        // inside the number would fail this.
        EXPECT_NE(header.points.find(std::to_string(c.points)), std::string::npos) << header.points;
    }
}

// ---- Following changes -----------------------------------------------------------------------

EditChange changeOf(unsigned kinds, Strings units = {}) {
    EditChange change;
    // The kinds are bit flags, so one change can carry several of them joined with a bitwise or.
    change.kinds = kinds;
    change.unitIds = std::move(units);
    return change;
}

TEST(ListEditorModelPending, AChangeAsksOfTheNextRebuildWhatItReached) {
    struct Case {
        const char* name;
        EditChange change;
        bool rebuild;
        bool allCards;
        bool structure;
        bool details;
        std::set<std::string> units;
    };
    // A replaced list asks for all cards and drops the unit ids, which belong to the list before
    // it. Edited units also count as a change of structure, since an edit may move a unit to
    // another card. Points, violations and other views of units leave everything unset, and follow
    // returns false for them.
    const Case cases[] = {
        {"another list", changeOf(EditChange::listReplaced | EditChange::unitsChanged, {"a"}), true, true, false, false, {}},
        {"units edited", changeOf(EditChange::unitsChanged, {"a", "b"}), true, false, true, false, {"a", "b"}},
        {"the structure alone", changeOf(EditChange::structureChanged), true, false, true, false, {}},
        {"the list's details", changeOf(EditChange::listDetailsChanged), true, false, false, true, {}},
        {"the points alone", changeOf(EditChange::pointsChanged), false, false, false, false, {}},
        {"the violations alone", changeOf(EditChange::violationsChanged), false, false, false, false, {}},
        {"other views of units", changeOf(EditChange::viewUnitsChanged), false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model::Pending pending;
        // A new Pending asks for every card, which would hide what a single change adds. Taking it
        // first clears that.
        pending.take();  // as after the first rebuild
        EXPECT_EQ(pending.follow(c.change), c.rebuild);
        EXPECT_EQ(pending.allCards, c.allCards);
        EXPECT_EQ(pending.structure, c.structure);
        EXPECT_EQ(pending.details, c.details);
        EXPECT_EQ(pending.units, c.units);
    }

    Model::Pending pending;
    EXPECT_TRUE(pending.allCards) << "the first rebuild builds every card";
    // Changes heard before a rebuild add up: the first brings unit a and the details, the second
    // adds unit b without losing either.
    pending.follow(changeOf(EditChange::unitsChanged | EditChange::listDetailsChanged, {"a"}));
    pending.follow(changeOf(EditChange::unitsChanged, {"b"}));
    // take hands over what has gathered and resets the original in one step, so a later change
    // starts a new round and nothing is rebuilt twice.
    const Model::Pending taken = pending.take();
    // allCards remains from the start here, since nothing was taken before these changes.
    EXPECT_TRUE(taken.allCards && taken.structure && taken.details);
    EXPECT_EQ(taken.units, (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(pending.allCards || pending.structure || pending.details || !pending.units.empty()) << "nothing left pending";
    pending.rebuildAll();
    EXPECT_TRUE(pending.take().allCards);
}

TEST(ListEditorModelPending, TheCategoriesAreLookedAtAgainOnlyWhereAChangeReachedThem) {
    struct Case {
        bool allCards, structure, shownMayDiffer, expected;
    };
    // A rebuild of all cards looks again in any case. Otherwise both are needed: a change of
    // structure, and shown categories that may differ because of it.
    const Case cases[] = {
        {true, false, false, true}, {false, true, true, true}, {false, true, false, false},
        {false, false, true, false}, {false, false, false, false},
    };
    for (const Case& c : cases) {
        Model::Pending pending;
        // Both flags are set by hand because a new Pending starts with allCards true, which would
        // make every row look again.
        pending.allCards = c.allCards;
        pending.structure = c.structure;
        EXPECT_EQ(pending.looksAgain(c.shownMayDiffer), c.expected) << c.allCards << c.structure << c.shownMayDiffer;
    }
}

TEST(ListEditorModelPending, TheBodyFitsOnlyTheForcesAndCategoriesItWasBuiltFor) {
    Lists l;
    // One inner list for each force, in the list's own order, since the helper below pairs them by
    // index.
    const std::vector<std::vector<CategoryEntry>> shown = {
        {category("troops"), category("character")}, {category("troops")}, {category("other")}};
    // Records what the body was made from: for each force its key, name and category ids in order.
    // builtAs later compares this record with the list and the categories shown now.
    const auto builtFor = [&](const std::vector<std::vector<CategoryEntry>>& categories) {
        std::vector<Model::BuiltForce> built;
        for (std::size_t f = 0; f < categories.size(); ++f)
            built.push_back(Model::builtForce(&l.list, *l.list.forces()[f], categories[f]));
        return built;
    };
    EXPECT_EQ(builtFor(shown)[1].key, "det#1");
    EXPECT_EQ(builtFor(shown)[0].categoryIds, (Strings{"troops", "character"}));
    struct Case {
        const char* name;
        std::function<void(std::vector<Model::BuiltForce>&, std::vector<std::vector<CategoryEntry>>&)> change;
        bool expected;
    };
    // Each row changes one side only, either the record of the body or what is shown now. Order
    // counts for categories, and a missing force on either side must give false without reading
    // past the shorter list.
    const Case cases[] = {
        {"as built", {}, true},
        {"a force renamed", [](auto& built, auto&) { built[1].name = "Old name"; }, false},
        {"a force keyed otherwise", [](auto& built, auto&) { built[2].key = "allies#1"; }, false},
        {"the categories in another order", [](auto&, auto& now) { std::swap(now[0][0], now[0][1]); }, false},
        {"a category more", [](auto&, auto& now) { now[1].push_back(category("elites")); }, false},
        {"a category other", [](auto&, auto& now) { now[2][0] = category("elites"); }, false},
        {"a force fewer in the body", [](auto& built, auto&) { built.pop_back(); }, false},
        {"a force fewer shown", [](auto&, auto& now) { now.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are copied afresh for each row, so a change made for one does not reach the
        // next.
        auto built = builtFor(shown);
        auto now = shown;
        // The first row has no change, and calling an empty std::function would throw.
        if (c.change) c.change(built, now);
        EXPECT_EQ(Model::builtAs(built, l.list, now), c.expected);
    }
}

TEST(ListEditorModelPending, AChangeReachesTheCardsItsUnitsStoodInAndStandInNow) {
    Lists l;
    // The cards the body shows, by key. Only these may come back from cardsReached, however many
    // others a unit could stand in.
    std::map<std::string, Model::BuiltCard> cards = {
        {"det#0|troops", {category("troops"), "det#0"}},
        {"det#0|character", {category("character"), "det#0"}},
        {"det#0|config", {category("config", "Configuration"), "det#0"}},
        {"det#1|troops", {category("troops"), "det#1"}},
        {"det#1|config", {category("config", "Configuration"), "det#1"}},
    };
    // As the rows were built: the captain stood among the troops before it was moved.
    const std::map<std::string, std::string> unitCards = {
        {"zeta", "det#0|troops"}, {"cap", "det#0|troops"}, {"beta", "det#1|troops"}, {"gone", "det#1|troops"}};
    struct Case {
        const char* name;
        std::set<std::string> units;
        bool details;
        std::set<std::string> expected;
    };
    // A unit reaches the card in the record and the card it stands in now, because one has to lose
    // its row and the other gain it. For cap these are two cards, for zeta the same one, and for
    // gone and alpha only one of the two exists. A change of details reaches the configuration
    // card of each force.
    const Case cases[] = {
        {"a unit where it stands", {"zeta"}, false, {"det#0|troops"}},
        {"a unit moved: where it was and where it is", {"cap"}, false, {"det#0|troops", "det#0|character"}},
        {"a unit removed: where it was", {"gone"}, false, {"det#1|troops"}},
        {"a unit added: where it is", {"alpha"}, false, {"det#0|troops"}},
        {"a unit whose card is not built", {"loose"}, false, {}},
        {"the details: the configuration cards", {}, true, {"det#0|config", "det#1|config"}},
        {"both", {"beta"}, true, {"det#0|config", "det#1|config", "det#1|troops"}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::cardsReached(c.units, c.details, cards, unitCards, l.list), c.expected);
    }
    // A card the unit stands in now that the body does not show is left out.
    l.first->selections[1]->categories->back().entryId = "elites";
    EXPECT_EQ(Model::cardsReached({"cap"}, false, cards, unitCards, l.list), (std::set<std::string>{"det#0|troops"}));
}

// ---- Rows --------------------------------------------------------------------------------------

TEST(ListEditorModelRows, ARowTakesNewTextsInPlaceOnlyWithTheSameMakeUp) {
    // A row can take new texts only if the widgets it would need are the ones it has. RowMakeUp
    // describes those widgets, and patchable compares the make-up built with the one wanted.
    Model::RowMakeUp row;
    row.pointsChip = true;
    row.summaryLines = 2;
    row.menuKeys = Model::menuKeysText({"edit", "remove"});
    // Differs by the deployment chip alone, which ties the row to whether it has any summary line.
    Model::RowMakeUp crusade = row;
    crusade.deployChip = true;
    struct Case {
        const char* name;
        Model::RowMakeUp built;
        bool menuOpen;
        std::function<void(Model::RowMakeUp&)> wanted;
        bool expected;
    };
    // The number of summary lines is free without a deployment chip. With one, the step between no
    // line and some lines matters in both directions, since the chip shares the line if there is
    // one and stands alone if not. Different menu items matter only while the menu is open, and a
    // chip that comes or goes always needs a new row.
    const Case cases[] = {
        {"the same", row, false, {}, true},
        {"other texts, as many lines", row, false, [](auto& w) { w.summaryLines = 5; }, true},
        {"a line fewer", row, false, [](auto& w) { w.summaryLines = 0; }, true},
        {"other menu items while the menu is closed", row, false, [](auto& w) { w.menuKeys = "edit"; }, true},
        {"other menu items while the menu is open", row, true, [](auto& w) { w.menuKeys = "edit"; }, false},
        {"the same menu items while it is open", row, true, {}, true},
        {"a hobby chip comes", row, false, [](auto& w) { w.hobbyChip = true; }, false},
        {"the points chip goes", row, false, [](auto& w) { w.pointsChip = false; }, false},
        {"a deployment chip comes", row, false, [](auto& w) { w.deployChip = true; }, false},
        {"a deployment chip on its line", crusade, false, {}, true},
        {"a deployment chip whose line goes", crusade, false, [](auto& w) { w.summaryLines = 0; }, false},
        {"a deployment chip alone under the name", [&] { auto b = crusade; b.summaryLines = 0; return b; }(), false,
         [](auto& w) { w.summaryLines = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a copy of the built row, so each case differs only in what its function
        // changes.
        Model::RowMakeUp wanted = c.built;
        if (c.wanted) c.wanted(wanted);
        EXPECT_EQ(Model::patchable(c.built, c.menuOpen, wanted), c.expected);
    }
    // The keys are joined in order, so the same items in another order give another text and count
    // as a different menu.
    EXPECT_EQ(Model::menuKeysText({"edit", "save_default", "remove"}), "edit|save_default|remove");
    EXPECT_EQ(Model::menuKeysText({}), "");
}

TEST(ListEditorModelRows, TheFocusMovesToTheNextRowElseTheOneBefore) {
    // Units and notes share one sequence, so the focus can move from a unit to a note and back.
    const Strings rows = {"selection_a", "selection_b", "note_0_x", "selection_c"};
    struct Case {
        const char* name;
        Strings rows;
        std::size_t removed;
        std::string expected;
    };
    // The rows are those before the removal, and the index is that of the row going away. The next
    // row wins and the one before serves only at the end. An index past the end or an empty list
    // gives an empty key, and the empty list needs care because its size less one would wrap round
    // to a huge number.
    const Case cases[] = {
        {"the first", rows, 0, "selection_b"},
        {"one in the middle", rows, 1, "note_0_x"},
        {"the one before the last", rows, 2, "selection_c"},
        {"the last", rows, 3, "note_0_x"},
        {"the second of two", {"selection_a", "selection_b"}, 1, "selection_a"},
        {"alone", {"selection_a"}, 0, ""},
        {"not among them", rows, 4, ""},
        {"no rows", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::rowAfterRemoval(c.rows, c.removed), c.expected);
    }
}

TEST(ListEditorModelRows, AUnitIsMarkedByItsOwnViolationsAndByAMaximumItsEntryWentOver) {
    // Three captains of one entry and a squad of another.
    ArmyList list("list", "Lances", "wh40k-10e");
    Force& force = list.addForce(std::make_shared<Force>("det", "First", "cat", "Cat", "1"));
    // All three share one entry id, which is what lets a violation reported on one mark the
    // others.
    for (const char* id : {"cap1", "cap2", "cap3"}) force.addSelection(unit(id, "Captain", "character", "captainE"));
    force.addSelection(unit("squad", "Squad", "troops", "squadE"));
    // The defaults describe a rule that concerns one unit only, so a row has to ask for a shared
    // one by giving both the type and the scope.
    const auto violation = [](std::string unitId, std::string message, std::string type = "min", std::string scope = "parent") {
        ConstraintViolation v;
        v.selectionId = std::move(unitId);
        v.message = std::move(message);
        v.constraint.type = std::move(type);
        v.constraint.scope = std::move(scope);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<ConstraintViolation> violations;
        std::string unitId;
        Strings expected;
    };
    // A violation marks another unit only if it is a maximum, its scope is the force or the
    // roster, and both units come from the same entry, since removing any one of them would help.
    // The rows drop one condition at a time. In the last row B arrives three times, twice from the
    // unit and once shared, and is kept where it first stood.
    const Case cases[] = {
        {"its own", {violation("squad", "Needs a sergeant")}, "squad", {"Needs a sergeant"}},
        {"another unit's", {violation("squad", "Needs a sergeant")}, "cap1", {}},
        {"a maximum over the force its entry went over", {violation("cap3", "Too many Captains", "max", "force")}, "cap1",
         {"Too many Captains"}},
        {"a maximum over the list", {violation("cap3", "Too many Captains", "max", "roster")}, "cap2", {"Too many Captains"}},
        {"a maximum over the force of another entry", {violation("cap3", "Too many Captains", "max", "force")}, "squad", {}},
        {"a maximum of the unit itself counts only there", {violation("cap3", "Too many wargear", "max", "parent")}, "cap1", {}},
        {"a minimum over the force is not shared", {violation("cap3", "Too few", "min", "force")}, "cap1", {}},
        {"a rule of the force names no unit", {violation("", "Needs a Warlord", "max", "force")}, "cap1", {}},
        {"each message once, in order",
         {violation("cap1", "B"), violation("cap1", "A"), violation("cap2", "B", "max", "force"), violation("cap1", "B")},
         "cap1", {"B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model::ViolationMark mark = Model::violationMark(&list, c.violations, c.unitId);
        EXPECT_EQ(mark.messages, c.expected);
        // The mark is shown exactly when it has a message, so no row carries an empty warning.
        EXPECT_EQ(mark.shown(), !c.expected.empty());
    }
    const Model::ViolationMark two = Model::violationMark(&list, {violation("squad", "A"), violation("squad", "B")}, "squad");
    // The tip puts each message on its own line, while the accessible name joins them into one
    // sentence for a screen reader and is empty when there is nothing to report.
    EXPECT_EQ(two.tip(), "A\nB");
    EXPECT_EQ(two.accessibleName(), "Constraint violations: A; B");
    EXPECT_EQ(Model::ViolationMark{}.accessibleName(), "");
    // Matching cap1 with cap3 needs the entry id of both units, which only the list can give.
    EXPECT_TRUE(Model::violationMark(nullptr, {violation("cap3", "Too many", "max", "force")}, "cap1").messages.empty())
        << "without the list no entry is known";
}

TEST(ListEditorModelRows, ADefaultIsKeptUnderTheEntrysOwnId) {
    struct Case {
        std::string entryId, expected;
    };
    // The key is whatever follows the last double colon, so a::b::c gives c and an id without one
    // is used whole. An id that ends in a double colon gives an empty key, just as an empty id
    // does.
    for (const Case& c : {Case{"captainE", "captainE"}, Case{"link::captainE", "captainE"}, Case{"a::b::c", "c"}, Case{"", ""},
                          Case{"trailing::", ""}}) {
        SCOPED_TRACE(c.entryId);
        EXPECT_EQ(Model::defaultKeyOf(c.entryId), c.expected);
    }
}

}  // namespace list_editor_model_test
}  // namespace tallyhorn
