// The unit editor's option edits on a small unit: each plus, minus or tick changes the option's
// count as the option-count rules say, reports the unit, and asks for the unit to be rebuilt
// from its entry; a minus on an option that is not chosen, or a control whose selection has
// gone, changes nothing.
#include "core/edit/option_count_edit.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tallyhorn {
namespace {

// Builds just enough of a game-data entry for an option edit. The name matters as much as the id,
// since the tests find an added selection by the name given here.
SelectionEntry optionEntry(const std::string& id, const std::string& name) {
    SelectionEntry e;
    e.id = id;
    e.name = name;
    e.type = "upgrade";
    return e;
}

// The squad "u" holds two children: a Flamer already chosen at 2, so that a plus (3) and a minus
// (1) both leave it in place, and a "Detachment Choice" that options can be added under. A second
// unit, "other", serves as the wrong unit to aim at and as the one that must stay unnamed.
class OptionCountEditTest : public ::testing::Test {
public:
    // The table tests call this again for each case, so it builds a whole new list and points the
    // state at it; nothing from the previous list is carried over.
    void SetUp() override {
        list = std::make_shared<ArmyList>("l", "List", "gs");
        auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
        Selection& unit = force->addSelection(std::make_unique<Selection>("u", "Squad", "squadE", 1));
        unit.addChild(std::make_unique<Selection>("chosen", "Flamer", "squadE::flamer", 2));
        unit.addChild(std::make_unique<Selection>("det", "Detachment Choice", "squadE::det", 1)).ensureChildren();
        force->addSelection(std::make_unique<Selection>("other", "Other", "otherE", 1));
        list->addForce(force);
        state.setArmyList(list);
    }
    // Relies on "u" being the first selection added to the only force. It is looked up on each
    // call, so it stays right after SetUp has replaced the list.
    Selection& unit() { return *list->forces().front()->selections.front(); }
    // Searches direct children only and returns null when none has the name, which is how the
    // tests see that an option was removed.
    const Selection* child(const Selection& parent, const std::string& name) {
        for (const auto& c : parent.children())
            if (c->name == name) return c.get();
        return nullptr;
    }

    RulesState state;
    std::shared_ptr<ArmyList> list;
};

TEST_F(OptionCountEditTest, EachControlChangesTheCountAndAsksForTheUnitRebuilt) {
    using Kind = OptionCountEdit::Kind;
    struct Case {
        const char* name;
        Kind kind;
        // The ids of the unit, of the parent whose children are edited, and of the chosen
        // selection; the last is empty when the option is not chosen yet.
        OptionCountEdit::Target target;
        SelectionEntry entry;
        bool ticked;
        // Takes the fixture as an argument, so the lambdas capture nothing and look the list up
        // after the edit has run.
        std::function<void(OptionCountEditTest&)> check;
    };
    const Case cases[] = {
        {"plus on an option not chosen adds it", Kind::plus, {"u", "u", ""}, optionEntry("melta", "Melta gun"), false,
         [](OptionCountEditTest& t) {
             const Selection* added = t.child(t.unit(), "Melta gun");
             ASSERT_NE(added, nullptr);
             EXPECT_EQ(added->number, 1);
         }},
        {"plus on a chosen option raises it", Kind::plus, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false,
         [](OptionCountEditTest& t) { EXPECT_EQ(t.child(t.unit(), "Flamer")->number, 3); }},
        {"minus lowers it", Kind::minus, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false,
         [](OptionCountEditTest& t) { EXPECT_EQ(t.child(t.unit(), "Flamer")->number, 1); }},
        {"a tick adds the option", Kind::tick, {"u", "u", ""}, optionEntry("banner", "Banner"), true,
         [](OptionCountEditTest& t) { EXPECT_NE(t.child(t.unit(), "Banner"), nullptr); }},
        {"an untick removes it", Kind::tick, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false,
         [](OptionCountEditTest& t) { EXPECT_EQ(t.child(t.unit(), "Flamer"), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to start from a Flamer count of 2. Without this, the minus after the
        // "raises it" case would go from 3 to 2 instead of the expected 1.
        SetUp();
        OptionCountEdit edit(state, c.kind, c.target, c.entry);
        edit.ticked(c.ticked);
        const EditChange change = edit.apply(*list);
        EXPECT_EQ(change.unitIds, std::vector<std::string>{"u"});
        EXPECT_TRUE(change.has(EditChange::unitsChanged));
        const EditPasses passes = edit.passes();
        EXPECT_TRUE(passes.run);
        EXPECT_TRUE(passes.reassessHidden);
        EXPECT_EQ(passes.rebuildUnitId, "u");
        // The squad is no detachment, so its own rebuild is enough; a choice under the detachment
        // child expects the opposite.
        EXPECT_FALSE(passes.recalculate);
        c.check(*this);
    }
}

// Inside its unit, an option edit names the selection whose children it changed and the child it
// counted or added (one taken out is named by its parent): what the unit editor redraws.
TEST_F(OptionCountEditTest, AnEditNamesTheSelectionsItChangedInsideItsUnit) {
    using Kind = OptionCountEdit::Kind;
    struct Case {
        const char* name;
        Kind kind;
        OptionCountEdit::Target target;
        SelectionEntry entry;
        bool ticked;
        // The new child's id is not known in advance, so the table gives its name and the test
        // looks the id up after the edit.
        const char* added;  // the name of the child the edit adds, when it adds one
        // Ids in the order they are expected, without the added child, whose id goes on the end:
        // "plus adds" starts as {"u"} and is compared as "u" followed by the Melta gun's id.
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"plus adds", Kind::plus, {"u", "u", ""}, optionEntry("melta", "Melta gun"), false, "Melta gun", {"u"}},
        {"plus raises", Kind::plus, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false, nullptr, {"u", "chosen"}},
        {"minus lowers", Kind::minus, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false, nullptr, {"u", "chosen"}},
        {"a tick adds", Kind::tick, {"u", "u", ""}, optionEntry("banner", "Banner"), true, "Banner", {"u"}},
        {"an untick removes", Kind::tick, {"u", "u", "chosen"}, optionEntry("flamer", "Flamer"), false, nullptr, {"u"}},
        {"under another option", Kind::tick, {"u", "det", ""}, optionEntry("rites", "Rites"), true, "Rites", {"det"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OptionCountEdit edit(state, c.kind, c.target, c.entry);
        edit.ticked(c.ticked);
        const EditChange change = edit.apply(*list);
        std::vector<std::string> named = c.named;
        if (c.added) {
            // The table uses just two parents, so whatever is not "u" is the detachment child.
            const Selection* parent = c.target.parentId == "u" ? &unit() : child(unit(), "Detachment Choice");
            const Selection* added = child(*parent, c.added);
            ASSERT_NE(added, nullptr);
            named.push_back(added->id);
        }
        const std::vector<std::string>* selections = change.selectionsOf("u");
        ASSERT_NE(selections, nullptr);
        EXPECT_EQ(*selections, named);
        EXPECT_EQ(change.selectionsOf("other"), nullptr);
    }
}

// Here the detachment is a child of the unit, not the unit itself: the change still reports "u",
// yet the passes reach beyond it.
TEST_F(OptionCountEditTest, AChoiceUnderADetachmentRecomputesTheWholeList) {
    OptionCountEdit edit(state, OptionCountEdit::Kind::tick, {"u", "det", ""}, optionEntry("rites", "Rites"));
    edit.ticked(true);
    const EditChange change = edit.apply(*list);
    EXPECT_EQ(change.unitIds, std::vector<std::string>{"u"});
    EXPECT_NE(child(*child(unit(), "Detachment Choice"), "Rites"), nullptr);
    EXPECT_TRUE(edit.passes().recalculate);
    EXPECT_TRUE(edit.passes().syncDisposition);
}

TEST_F(OptionCountEditTest, AControlThatFindsNothingToDoReportsNothing) {
    using Kind = OptionCountEdit::Kind;
    // Every target has one id that leads nowhere: an empty or unknown selection, an unknown unit,
    // or a parent "u" that does not lie in the unit "other".
    const struct {
        const char* name;
        Kind kind;
        OptionCountEdit::Target target;
    } cases[] = {
        {"minus on an option not chosen", Kind::minus, {"u", "u", ""}},
        {"the unit is gone", Kind::plus, {"gone", "u", ""}},
        {"the parent is in another unit", Kind::plus, {"other", "u", ""}},
        {"the chosen selection is gone", Kind::minus, {"u", "u", "gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OptionCountEdit edit(state, c.kind, c.target, optionEntry("melta", "Melta gun"));
        EXPECT_TRUE(edit.apply(*list).empty());
        // The count of two is the Flamer and the Detachment Choice, so a Melta gun added by
        // mistake would show here, and a changed Flamer in the next check.
        EXPECT_EQ(unit().children().size(), 2u);
        EXPECT_EQ(child(unit(), "Flamer")->number, 2);
    }
}

}  // namespace
}  // namespace tallyhorn
