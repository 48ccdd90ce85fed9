// The edits of a unit's models on a small unit: a per-model upgrade given to and taken from
// model selections, and a model stack's loadout rearranged. Each reports the unit and the
// passes that follow; one that finds nothing to do reports nothing and leaves the unit as it was.
#include "core/edit/model_edits.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"
#include "core/structure/model_loadout_arrangement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tallyhorn {
namespace {

using namespace list_edit_lookup;

// A squad "u" with two model selections ("m1" of two models, "m2" of one) and a stack of three
// models ("stack") carrying one plasma gun, so the gun's column leaves a choice; a second unit.
class ModelEditsTest : public ::testing::Test {
public:
    void SetUp() override {
        list = std::make_shared<ArmyList>("l", "List", "gs");
        auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
        Selection& squad = force->addSelection(std::make_unique<Selection>("u", "Squad", "squadE", 1));
        for (auto [id, number] : {std::pair{"m1", 2}, std::pair{"m2", 1}})
            squad.addChild(std::make_unique<Selection>(id, std::string("Model ") + id, std::string("squadE::") + id, number)).type = "model";
        Selection& stack = squad.addChild(std::make_unique<Selection>("stack", "Marines", "squadE::marine", 3));
        stack.type = "model";
        stack.addChild(std::make_unique<Selection>("gun", "Plasma gun", "squadE::marine::plasma", 1)).type = "upgrade";
        force->addSelection(std::make_unique<Selection>("other", "Other", "otherE", 1));
        list->addForce(force);
        state.setArmyList(list);
    }
    Selection& unit() { return *topLevelUnit(*list, "u"); }
    Selection& stack() { return *findBelow(unit(), "stack"); }
    // The models the relic is given to, one id per copy; empty when the unit holds none.
    std::vector<std::string> relicCarriers() {
        const Selection* holder = AssociationService::holderFor(unit(), relic());
        return holder ? holder->associatedToIds() : std::vector<std::string>{};
    }
    static AssociationSlot relic() {
        AssociationSlot slot;
        slot.entry.id = "relic";
        slot.entry.name = "Relic";
        slot.entry.type = "upgrade";
        return slot;
    }
    std::string plasmaRows() {
        for (const auto& slot : ModelLoadoutArrangement::loadoutSlots(stack()))
            if (slot.key == "u:plasma") {
                std::string out;
                for (const auto& row : slot.rows) out += (row.empty() ? "-" : row.front()) + std::string(" ");
                return out;
            }
        return {};
    }

    RulesState state;
    std::shared_ptr<ArmyList> list;
};

TEST_F(ModelEditsTest, AnUpgradeFollowsTheModelsItIsGivenTo) {
    using Carriers = std::vector<std::string>;
    const struct {
        const char* model;
        int delta;
        Carriers after;
    } steps[] = {
        {"m1", +1, {"m1"}},        // the first copy makes the holder
        {"m2", +1, {"m1", "m2"}},
        {"m1", +1, {"m1", "m2", "m1"}},
        {"m1", -1, {"m1", "m2"}},  // the last copy given to m1 goes
        {"m1", -1, {"m2"}},
        {"m2", -1, {}},            // the last copy takes the holder with it
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.model) + (step.delta > 0 ? " +1" : " -1"));
        AssignAssociationEdit edit(state, "u", relic(), step.model, step.delta);
        const EditChange change = edit.apply(*list);
        EXPECT_EQ(change.unitIds, std::vector<std::string>{"u"});
        EXPECT_EQ(relicCarriers(), step.after);
        if (const Selection* holder = AssociationService::holderFor(unit(), relic())) {
            EXPECT_EQ(holder->number, static_cast<std::int64_t>(step.after.size()));
        }
        // The unit is rebuilt from its entry, as after any option edit.
        EXPECT_EQ(edit.passes().rebuildUnitId, "u");
        EXPECT_TRUE(edit.passes().reassessHidden);
        EXPECT_FALSE(edit.passes().recalculate);
    }
}

TEST_F(ModelEditsTest, ALoadoutRearrangedReportsTheUnitWithoutRebuildingIt) {
    using Op = ArrangeLoadoutEdit::Change::Op;
    ASSERT_EQ(plasmaRows(), "plasma - - ");
    ArrangeLoadoutEdit swap("u", "stack", ArrangeLoadoutEdit::Change::swapping("u:plasma", 0, 2));
    EditChange change = swap.apply(*list);
    EXPECT_EQ(change.unitIds, std::vector<std::string>{"u"});
    EXPECT_EQ(plasmaRows(), "- - plasma ");
    EXPECT_TRUE(ModelLoadoutArrangement::isArranged(stack()));
    // Rebuilding the unit from its entry would drop the arrangement just made.
    EXPECT_TRUE(swap.passes().rebuildUnitId.empty());
    EXPECT_TRUE(swap.passes().reassessHidden);

    ArrangeLoadoutEdit reset("u", "stack", ArrangeLoadoutEdit::Change::of(Op::reset));
    change = reset.apply(*list);
    EXPECT_EQ(change.unitIds, std::vector<std::string>{"u"});
    EXPECT_FALSE(ModelLoadoutArrangement::isArranged(stack()));
    EXPECT_EQ(plasmaRows(), "plasma - - ");
}

TEST_F(ModelEditsTest, AModelEditThatFindsNothingToDoReportsNothing) {
    using Op = ArrangeLoadoutEdit::Change::Op;
    AssignAssociationEdit(state, "u", relic(), "m1", +1).apply(*list);
    ASSERT_EQ(relicCarriers(), std::vector<std::string>{"m1"});
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> make;
    } cases[] = {
        {"a copy taken from a model that carries none", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m2", -1); }},
        {"a model that is gone", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "gone", +1); }},
        {"a model of another unit", [this] { return std::make_unique<AssignAssociationEdit>(state, "other", relic(), "m1", +1); }},
        {"no change of count", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m1", 0); }},
        {"a reset of a stack already automatic", [] { return std::make_unique<ArrangeLoadoutEdit>("u", "stack", ArrangeLoadoutEdit::Change::of(Op::reset)); }},
        {"a swap in a column the stack lacks",
         [] { return std::make_unique<ArrangeLoadoutEdit>("u", "stack", ArrangeLoadoutEdit::Change::swapping("u:melta", 0, 1)); }},
        {"a swap of a model with itself",
         [] { return std::make_unique<ArrangeLoadoutEdit>("u", "stack", ArrangeLoadoutEdit::Change::swapping("u:plasma", 1, 1)); }},
        {"a stack that is gone", [] { return std::make_unique<ArrangeLoadoutEdit>("u", "gone", ArrangeLoadoutEdit::Change::of(Op::spread)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.make()->apply(*list).empty());
        EXPECT_EQ(relicCarriers(), std::vector<std::string>{"m1"});
        EXPECT_FALSE(ModelLoadoutArrangement::isArranged(stack()));
    }
}

// A unit that is itself a detachment choice: a change of its models recomputes the whole list
// and brings the disposition into step, as a change of its options does.
TEST_F(ModelEditsTest, AModelEditOfADetachmentRecomputesTheWholeList) {
    unit().name = "Detachment Choice";
    AssignAssociationEdit assign(state, "u", relic(), "m1", +1);
    ASSERT_FALSE(assign.apply(*list).empty());
    EXPECT_TRUE(assign.passes().recalculate);
    EXPECT_TRUE(assign.passes().syncDisposition);
}

// Each model edit names the selections it changed inside the unit: the upgrade's holder as it
// came, changed or went, and the stack whose loadout it arranged; the models carrying a copy hold
// nothing new.
TEST_F(ModelEditsTest, EachModelEditNamesTheSelectionsItChanged) {
    using Op = ArrangeLoadoutEdit::Change::Op;
    std::string holderId;
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> make;
        bool holderNamed;  // else the stack
    } steps[] = {
        {"the first copy makes the holder", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m1", +1); }, true},
        {"another copy", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m2", +1); }, true},
        {"a copy taken back", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m1", -1); }, true},
        {"the last copy takes the holder", [this] { return std::make_unique<AssignAssociationEdit>(state, "u", relic(), "m2", -1); }, true},
        {"a swap of the stack's column",
         [] { return std::make_unique<ArrangeLoadoutEdit>("u", "stack", ArrangeLoadoutEdit::Change::swapping("u:plasma", 0, 2)); }, false},
        {"the stack reset", [] { return std::make_unique<ArrangeLoadoutEdit>("u", "stack", ArrangeLoadoutEdit::Change::of(Op::reset)); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const EditChange change = step.make()->apply(*list);
        if (const Selection* holder = AssociationService::holderFor(unit(), relic())) holderId = holder->id;
        ASSERT_FALSE(holderId.empty());
        const std::vector<std::string>* named = change.selectionsOf("u");
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(*named, std::vector<std::string>{step.holderNamed ? holderId : std::string("stack")});
    }
}

}  // namespace
}  // namespace tallyhorn
