// The edit session: the selected unit is held by id and resolved in the list under edit, so a
// list replaced or a unit removed never leaves a pointer to freed memory behind; a list whose
// catalogue failed to load is neither updated nor saved.
#include "app/shell/edit_session.h"

#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <functional>

namespace tallyhorn {
namespace {

using test::awaitFuture;

std::shared_ptr<ArmyList> listWithUnits(const std::string& id, int units) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = "Imperium - Adepta Sororitas";
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    for (int i = 0; i < units; ++i)
        force->addSelection(std::make_unique<Selection>(id + "-u" + std::to_string(i), "Unit", "e" + std::to_string(i), 1));
    list->addForce(force);
    return list;
}

class EditSessionTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        controller = makeController();
        QObject::connect(&controller->editSession(), &EditSession::changed,
                         [this](const EditChange& change) { changes.push_back(change); });
    }
    Selection* unitOf(ArmyList& list, int i) { return list.forces().front()->selections[static_cast<std::size_t>(i)].get(); }
    AppController::UpdateOptions noSave() {
        AppController::UpdateOptions options;
        options.persist = false;
        return options;
    }

    std::unique_ptr<AppController> controller;
    std::vector<EditChange> changes;
};

// Open list A, open one of its units, then open list B (A freed): nothing hands out A's unit,
// whichever road puts B under edit and however the unit was selected.
TEST_F(EditSessionTest, AUnitOfAListThatIsReplacedIsNeverHandedOut) {
    struct Case {
        const char* name;
        std::function<void(AppController&, std::shared_ptr<ArmyList>)> switchTo;
        bool selectThroughCell;  // as older callers do
    };
    const Case cases[] = {
        {"loadArmyList", [](AppController& c, std::shared_ptr<ArmyList> l) { c.loadArmyList(l); }, false},
        {"updateArmyList", [this](AppController& c, std::shared_ptr<ArmyList> l) { c.updateArmyList(l, noSave()).detach(); }, true},
        {"cell assigned", [](AppController& c, std::shared_ptr<ArmyList> l) { c.armyListCell.assign(l); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = listWithUnits("a", 3);
        controller->loadArmyList(a);
        Selection* unit = unitOf(*a, 1);
        if (c.selectThroughCell) controller->selectedSelectionCell.set(unit);
        else controller->editSession().select(unit);
        ASSERT_EQ(controller->selectedSelection(), unit);
        EXPECT_EQ(controller->editSession().selectedRef(), (SelectionRef{"a", "a-u1"}));

        auto b = listWithUnits("b", 2);
        changes.clear();
        c.switchTo(*controller, b);
        a.reset();  // list A and its units are gone
        EXPECT_EQ(controller->selectedSelection(), nullptr);
        EXPECT_EQ(controller->selectedSelectionCell.value(), nullptr);
        EXPECT_TRUE(controller->editSession().selectedRef().empty());
        // The update passes (which read the selected unit) run on B without touching A.
        controller->updateArmyList(b, noSave()).detach();
        EXPECT_EQ(controller->selectedSelection(), nullptr);
        bool replacedSeen = false;
        for (const auto& change : changes) replacedSeen = replacedSeen || change.has(EditChange::listReplaced);
        EXPECT_TRUE(replacedSeen);
        controller->loadArmyList(listWithUnits("empty", 0));
    }
}

// The same list read again (another object with the same id) keeps its unit, found by id in the
// new tree; a unit removed in place is dropped at the next update.
TEST_F(EditSessionTest, TheSelectedUnitIsResolvedByIdInTheListUnderEdit) {
    auto first = listWithUnits("a", 3);
    controller->loadArmyList(first);
    controller->editSession().select(unitOf(*first, 2));

    auto reread = listWithUnits("a", 3);
    controller->updateArmyList(reread, noSave()).detach();
    first.reset();
    EXPECT_EQ(controller->selectedSelection(), unitOf(*reread, 2));
    EXPECT_EQ(controller->selectedSelectionCell.value(), unitOf(*reread, 2));

    Force& force = *reread->forces().front();
    ASSERT_TRUE(force.removeSelection(unitOf(*reread, 2)));
    controller->updateArmyList(reread, noSave()).detach();
    EXPECT_EQ(controller->selectedSelection(), nullptr);
    EXPECT_EQ(controller->selectedSelectionCell.value(), nullptr);

    controller->editSession().selectById("a-u0");
    EXPECT_EQ(controller->selectedSelection(), unitOf(*reread, 0));
    controller->editSession().selectById("missing");
    EXPECT_EQ(controller->selectedSelection(), nullptr);
}

// After a failed catalogue load, the list of that catalogue is neither recalculated nor saved
// (its file stays byte for byte); a list of another catalogue, or after a good load, is.
TEST_F(EditSessionTest, AListWhoseCatalogueFailedToLoadIsNeitherUpdatedNorSaved) {
    auto list = listWithUnits("l1", 2);
    awaitFuture(controller->saveArmyList(list));
    const QString path = listDir() + "/l1.xml";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    test::CapturedLog log;
    awaitFuture(controller->loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Adepta Sororitas")));
    const auto refusal = controller->editSession().refusalFor(*list);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->startsWith("Could not load Imperium - Adepta Sororitas: ")) << refusal->toStdString();

    list->name = "Renamed while refused";
    controller->loadArmyList(list);
    awaitFuture(controller->updateArmyList(list));
    awaitFuture(controller->saveArmyList(list));
    EXPECT_TRUE(log.contains("Not updating army list"));
    EXPECT_TRUE(log.contains("Not saving army list"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    file.close();

    auto other = listWithUnits("l2", 1);
    other->catalogue = "Aeldari - Craftworlds";
    EXPECT_FALSE(controller->editSession().refusalFor(*other).has_value());
    awaitFuture(controller->saveArmyList(other));
    EXPECT_TRUE(QFile::exists(listDir() + "/l2.xml"));
}

// Passes that change another unit's cost, as a points modifier keyed on the edited unit does.
class CostShiftingPasses : public RulesPasses {
public:
    RulesPassResult run(RulesHost&, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        if (shiftUnit >= 0) {
            Selection& unit = *list.forces().front()->selections[static_cast<std::size_t>(shiftUnit)];
            unit.costs = std::vector<Cost>{Cost{"pts", "points", std::to_string(++shifted * 5)}};
        }
        return {};
    }
    int shiftUnit = -1;
    int shifted = 0;
};

// Every announced edit names exactly the units whose rows show something new, whoever changed
// them: the editor, the update passes, or an attachment that names the other unit.
TEST_F(EditSessionTest, AnEditNamesEveryUnitWhoseShownStateChanged) {
    auto passes = std::make_shared<CostShiftingPasses>();
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    controller = makeController(std::move(deps));
    QObject::connect(&controller->editSession(), &EditSession::changed, [this](const EditChange& change) { changes.push_back(change); });

    struct Case {
        const char* name;
        std::function<void(ArmyList&)> edit;
        int shiftUnit;  // a unit the passes change, or -1
        std::vector<std::string> units;
        bool listDetails;
    };
    const Case cases[] = {
        {"nothing changed", [](ArmyList&) {}, -1, {}, false},
        {"renamed", [](ArmyList& l) { l.forces().front()->selections[1]->name = "Renamed"; }, -1, {"l-u1"}, false},
        {"a child option added",
         [](ArmyList& l) { l.forces().front()->selections[2]->addChild(std::make_unique<Selection>("c1", "Option", "o", 1)); }, -1,
         {"l-u2"}, false},
        {"added", [](ArmyList& l) { l.forces().front()->addSelection(std::make_unique<Selection>("l-new", "New", "e9", 1)); }, -1,
         {"l-new"}, false},
        {"removed", [](ArmyList& l) { l.forces().front()->removeSelection(l.forces().front()->selections.back().get()); }, -1,
         {"l-new"}, false},
        {"a cost the passes changed", [](ArmyList& l) { l.forces().front()->selections[0]->number = 2; }, 3, {"l-u0", "l-u3"}, false},
        {"attached: leader and host", [](ArmyList& l) { l.forces().front()->selections[0]->attached = "l-u1"; }, -1, {"l-u0", "l-u1"},
         false},
        {"the host renamed: its leader's row names it", [](ArmyList& l) { l.forces().front()->selections[1]->name = "Host"; }, -1,
         {"l-u0", "l-u1"}, false},
        {"the list's notes", [](ArmyList& l) { l.notes = NoteMap(); l.notes->set("Plan", "Hold"); }, -1, {}, true},
    };
    auto list = listWithUnits("l", 4);
    controller->loadArmyList(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        passes->shiftUnit = c.shiftUnit;
        c.edit(*list);
        changes.clear();
        controller->updateArmyList(list, noSave()).detach();
        const EditChange change = changes.empty() ? EditChange() : changes.back();
        EXPECT_FALSE(change.has(EditChange::listReplaced));
        EXPECT_EQ(change.has(EditChange::unitsChanged), !c.units.empty());
        EXPECT_EQ(change.unitIds, c.units);
        EXPECT_EQ(change.has(EditChange::listDetailsChanged), c.listDetails);
    }

    // A bare refresh of the list (a dialog's change) is announced the same way, once.
    list->forces().front()->selections[2]->name = "From a dialog";
    changes.clear();
    controller->armyListCell.refresh();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].unitIds, std::vector<std::string>{"l-u2"});
    // Another list: replaced, nothing named.
    changes.clear();
    controller->updateArmyList(listWithUnits("m", 2), noSave()).detach();
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().has(EditChange::listReplaced));
    EXPECT_TRUE(changes.back().unitIds.empty());
}

}  // namespace
}  // namespace tallyhorn
