// The rules engine's update passes tell the controller's cells nothing while they run: the
// screens bound to the list hear of an update or an edit once, when it is done (an edit from its
// list's document).
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "core/rules/rules_state.h"
#include "app/shell/rules_passes.h"
#include "core/edit/detail_edits.h"
#include "core/edit/unit_edits.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_host.h"

#include "app/shell/controller_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn {
namespace {

// The real passes, with the cells' emissions counted while they run.
class CountingPasses : public RulesPasses {
public:
    int listEmissions = 0;
    int selectedEmissions = 0;
    // Every run overwrites this and the field below, so a test reads the figures of the last run
    // only, and zero also when no run has taken place.
    int listDuringRun = 0;
    int selectedDuringRun = 0;
    RulesPassResult run(RulesHost& host, ArmyList& list, Selection* scope, const UpdatePassOptions& options) override {
        // The emission counters only grow, so the difference around the base call isolates what
        // was emitted inside it. Emissions before or after the run still raise the totals but stay
        // out of the DuringRun fields.
        const int listBefore = listEmissions;
        const int selectedBefore = selectedEmissions;
        RulesPassResult result = RulesPasses::run(host, list, scope, options);
        listDuringRun = listEmissions - listBefore;
        selectedDuringRun = selectedEmissions - selectedBefore;
        return result;
    }
};

// Unit ids count from zero, so three units are u0, u1 and u2, and removing "u1" takes the middle
// one. The list id is the same on every call, so a test that opens two of these lists at once has
// to change one.
std::shared_ptr<ArmyList> listWithUnits(int units) {
    auto list = std::make_shared<ArmyList>("l1", "List", "gs");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    for (int i = 0; i < units; ++i)
        force->addSelection(std::make_unique<Selection>("u" + std::to_string(i), "Unit", "e" + std::to_string(i), 1));
    list->addForce(force);
    return list;
}

class ControllerNotifyTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        AppController::Dependencies deps;
        // The counting passes have to be in the dependencies before the controller is built from
        // them. The fixture keeps its own reference to read the counters.
        deps.rulesPasses = passes;
        controller = makeController(deps);
        QObject::connect(&controller->pipeline().documents().editorListCell(), &RxValueCellBase::changed, [this] { ++passes->listEmissions; });
        QObject::connect(&controller->pipeline().documents().editorSelectedCell(), &RxValueCellBase::changed,
                         [this] { ++passes->selectedEmissions; });
    }
    // Counts what the document announces from here on.
    void hear(const std::shared_ptr<ListDocument>& document) {
        // Each call adds a connection, so hearing the same document twice would count each change
        // twice. The counter is not reset here.
        QObject::connect(document.get(), &ListDocument::changed, [this](const EditChange&) { ++announced; });
    }
    // Declared before the controller and so destroyed after it: the cell handlers reach the
    // counters through this member, which must outlive the cells they are connected to.
    std::shared_ptr<CountingPasses> passes = std::make_shared<CountingPasses>();
    std::unique_ptr<AppController> controller;
    int announced = 0;
};

TEST_F(ControllerNotifyTest, AnUpdateOrAnEditIsHeardOnceWhenDoneNotWhileThePassesRun) {
    for (const bool recalculate : {false, true}) {
        auto list = listWithUnits(3);
        EditPipeline::UpdateOptions options;
        options.persist = false;
        options.recalculate = recalculate;
        // Taken afresh in each round, since the total carries over from the round before.
        const int before = passes->listEmissions;
        // The future is not awaited: the checks below count on the open being finished when this
        // call returns.
        controller->pipeline().openForEdit(list, options).detach();
        EXPECT_EQ(passes->listDuringRun, 0) << recalculate;
        EXPECT_EQ(passes->selectedDuringRun, 0) << recalculate << ": units reset and rebuilt";
        EXPECT_GE(passes->listEmissions - before, 1) << recalculate << ": the open is heard once it is done";
        EXPECT_EQ(controller->pipeline().rulesState().armyList(), list.get());
    }
    // An edit that runs the passes: its observers hear it once, from its document.
    hear(controller->pipeline().documents().editorDocument());
    // The list under edit is the one from the second round, still with u0 to u2. The document was
    // connected after the loop, so neither open is in the count.
    controller->pipeline().documents().editorSession().apply(RemoveUnitEdit("u1")).detach();
    EXPECT_EQ(passes->listDuringRun, 0);
    EXPECT_EQ(passes->selectedDuringRun, 0);
    EXPECT_EQ(announced, 1);
}

// An edit in place is announced once, by its list's document; the list cell is not refreshed for
// it (it changes when another list is put under edit), whatever the edit and whichever document.
TEST_F(ControllerNotifyTest, AnEditIsAnnouncedByItsDocumentAndRefreshesNoCell) {
    auto shown = listWithUnits(4);
    EditPipeline::UpdateOptions options;
    options.persist = false;
    controller->pipeline().openForEdit(shown, options).detach();
    auto other = listWithUnits(2);
    // Both lists come out of the helper with the id "l1", and the second needs its own before it
    // is borrowed beside the first.
    other->id = "l2";
    const auto beside = controller->pipeline().documents().borrow(other);
    const auto editor = controller->pipeline().documents().editorDocument();
    ASSERT_TRUE(editor);
    int besideAnnounced = 0;
    QObject::connect(beside.get(), &ListDocument::changed, [&besideAnnounced](const EditChange&) { ++besideAnnounced; });
    hear(editor);

    struct Case {
        const char* name;
        std::shared_ptr<ArmyList> list;
        // A factory rather than the edit itself, because the vector copies its cases from the
        // initializer list and a unique_ptr member would make them uncopyable.
        std::function<std::unique_ptr<ListEdit>()> edit;
    };
    // The cases run in order on the same two lists and their edits add up: shown goes from four
    // units to three and is renamed, other goes from two units to one.
    const std::vector<Case> cases = {
        {"a unit removed (the passes run)", shown, [] { return std::make_unique<RemoveUnitEdit>("u1"); }},
        {"the list renamed (no passes)", shown, [] { return std::make_unique<RenameListEdit>("Renamed"); }},
        {"a counter added (no passes)", shown, [] { return std::make_unique<CounterEdit>("", CounterEdit::Op::increment, "Command"); }},
        {"a disposition set (validated)", shown, [] { return std::make_unique<SetDispositionEdit>("Vanguard"); }},
        {"a unit of the list beside removed", other, [] { return std::make_unique<RemoveUnitEdit>("u0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int cellBefore = passes->listEmissions;
        // Both counts restart here so that each case is judged alone: one announcement from the
        // edited list's document, none from the other.
        announced = 0;
        besideAnnounced = 0;
        const std::unique_ptr<ListEdit> edit = c.edit();
        controller->pipeline().applyToList(c.list, *edit).detach();
        EXPECT_EQ(passes->listEmissions, cellBefore) << "the list cell was refreshed";
        EXPECT_EQ(announced, c.list == shown ? 1 : 0);
        EXPECT_EQ(besideAnnounced, c.list == other ? 1 : 0);
    }
    // These two checks show that the edits took effect, which the announcement counts alone would
    // not prove.
    EXPECT_EQ(shown->name, "Renamed");
    EXPECT_EQ(other->forces().front()->selections.size(), 1u);
}

TEST_F(ControllerNotifyTest, AListOutsideTheCellLeavesItsObserversAlone) {
    auto shown = listWithUnits(2);
    controller->pipeline().loadArmyList(shown);
    // Another list, open beside the editor in a document of its own, edited there.
    auto other = std::make_shared<ArmyList>("l2", "Other", "gs");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    // These unit ids differ from u0 and u1 of the shown list, so the two removals below each name
    // a unit that only one list has.
    force->addSelection(std::make_unique<Selection>("o1", "Unit", "e1", 1));
    force->addSelection(std::make_unique<Selection>("o2", "Unit", "e2", 1));
    other->addForce(force);
    const auto beside = controller->pipeline().documents().borrow(other);
    ASSERT_TRUE(beside);
    ASSERT_FALSE(beside->isUnderEdit());
    // Read after the load and the borrow, so that whatever those emitted is not charged to the
    // edit.
    const int before = passes->listEmissions;
    hear(controller->pipeline().documents().editorDocument());
    RemoveUnitEdit removeOther("o1");
    controller->pipeline().applyToList(other, removeOther).detach();
    // Stops the test if nothing was removed, since the silence expected below would then prove
    // nothing.
    ASSERT_EQ(other->forces().front()->selections.size(), 1u) << "the other list was not edited";
    EXPECT_EQ(passes->listEmissions, before);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(controller->pipeline().rulesState().armyList(), shown.get());
    RemoveUnitEdit removeShown("u1");
    controller->pipeline().applyToList(shown, removeShown).detach();
    // The count was never reset, so one means this edit alone was heard. It also shows that the
    // connection works and that the earlier zero was real silence.
    EXPECT_EQ(announced, 1);
}

}  // namespace
}  // namespace tallyhorn
