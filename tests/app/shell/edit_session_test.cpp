// The edit session: the selected unit is held by id and resolved in the list under edit, so a
// list replaced or a unit removed never leaves a pointer to freed memory behind; a list whose
// catalogue failed to load is neither updated nor saved.
#include "app/shell/edit_session.h"

#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "core/rules/rules_state.h"
#include "app/shell/rules_passes.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_host.h"
#include "app/shell/controller_fixture.h"
#include "core/edit/detail_edits.h"
#include "core/edit/option_count_edit.h"
#include "core/edit/unit_edits.h"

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
        QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed,
                         [this](const EditChange& change) { changes.push_back(change); });
    }
    Selection* unitOf(ArmyList& list, int i) { return list.forces().front()->selections[static_cast<std::size_t>(i)].get(); }
    EditPipeline::UpdateOptions noSave() {
        EditPipeline::UpdateOptions options;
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
        bool selectById;  // as a screen that holds the unit's id does
    };
    const Case cases[] = {
        {"loadArmyList", [](AppController& c, std::shared_ptr<ArmyList> l) { c.pipeline().loadArmyList(l); }, false},
        {"openForEdit", [this](AppController& c, std::shared_ptr<ArmyList> l) { c.pipeline().openForEdit(l, noSave()).detach(); }, true},
        {"the session's setList", [](AppController& c, std::shared_ptr<ArmyList> l) { c.pipeline().documents().editorSession().setList(l); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = listWithUnits("a", 3);
        controller->pipeline().loadArmyList(a);
        Selection* unit = unitOf(*a, 1);
        if (c.selectById) controller->pipeline().documents().editorSession().selectById(unit->id);
        else controller->pipeline().documents().editorSession().select(unit);
        ASSERT_EQ(controller->pipeline().rulesState().selectedSelection(), unit);
        EXPECT_EQ(controller->pipeline().documents().editorSession().selectedRef(), (SelectionRef{"a", "a-u1"}));

        auto b = listWithUnits("b", 2);
        changes.clear();
        c.switchTo(*controller, b);
        a.reset();  // list A and its units are gone
        EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
        EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), nullptr);
        EXPECT_TRUE(controller->pipeline().documents().editorSession().selectedRef().empty());
        // The update passes (which read the selected unit) run on B without touching A.
        controller->pipeline().openForEdit(b, noSave()).detach();
        EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
        bool replacedSeen = false;
        for (const auto& change : changes) replacedSeen = replacedSeen || change.has(EditChange::listReplaced);
        EXPECT_TRUE(replacedSeen);
        controller->pipeline().loadArmyList(listWithUnits("empty", 0));
    }
}

// The same list read again (another object with the same id) keeps its unit, found by id in the
// new tree; a unit removed in place is dropped at the next update.
TEST_F(EditSessionTest, TheSelectedUnitIsResolvedByIdInTheListUnderEdit) {
    auto first = listWithUnits("a", 3);
    controller->pipeline().loadArmyList(first);
    controller->pipeline().documents().editorSession().select(unitOf(*first, 2));

    auto reread = listWithUnits("a", 3);
    controller->pipeline().openForEdit(reread, noSave()).detach();
    first.reset();
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), unitOf(*reread, 2));
    EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), unitOf(*reread, 2));

    Force& force = *reread->forces().front();
    ASSERT_TRUE(force.removeSelection(unitOf(*reread, 2)));
    controller->pipeline().openForEdit(reread, noSave()).detach();
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
    EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), nullptr);

    controller->pipeline().documents().editorSession().selectById("a-u0");
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), unitOf(*reread, 0));
    controller->pipeline().documents().editorSession().selectById("missing");
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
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
    awaitFuture(controller->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Adepta Sororitas")));
    const auto refusal = controller->pipeline().documents().editorSession().refusalFor(*list);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->startsWith("Could not load Imperium - Adepta Sororitas: ")) << refusal->toStdString();

    list->name = "Renamed while refused";
    controller->pipeline().loadArmyList(list);
    awaitFuture(controller->pipeline().openForEdit(list));
    awaitFuture(controller->saveArmyList(list));
    EXPECT_TRUE(log.contains("Not updating army list"));
    EXPECT_TRUE(log.contains("Not saving army list"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    file.close();

    auto other = listWithUnits("l2", 1);
    other->catalogue = "Aeldari - Craftworlds";
    EXPECT_FALSE(controller->pipeline().documents().editorSession().refusalFor(*other).has_value());
    awaitFuture(controller->saveArmyList(other));
    EXPECT_TRUE(QFile::exists(listDir() + "/l2.xml"));
}

// Passes that change another unit's cost, as a points modifier keyed on the edited unit does.
class CostShiftingPasses : public RulesPasses {
public:
    RulesPassResult run(RulesHost&, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        RulesPassResult result;
        if (shiftUnit >= 0) {
            Selection& unit = *list.forces().front()->selections[static_cast<std::size_t>(shiftUnit)];
            unit.costs = std::vector<Cost>{Cost{"pts", "points", std::to_string(++shifted * 5)}};
            result.changes.add(unit.id, PassChanges::cost);
        }
        return result;
    }
    int shiftUnit = -1;
    int shifted = 0;
};

// Every applied edit names exactly the units whose rows show something new, whoever changed
// them: the edit, the update passes, or an attachment that names the other unit.
TEST_F(EditSessionTest, AnEditNamesEveryUnitWhoseShownStateChanged) {
    auto passes = std::make_shared<CostShiftingPasses>();
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    controller = makeController(std::move(deps));
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, [this](const EditChange& change) { changes.push_back(change); });

    SelectionEntry newEntry;
    newEntry.id = "e9";
    newEntry.name = "New";
    newEntry.type = "unit";
    std::string addedId;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> edit;
        int shiftUnit;  // a unit the passes change, or -1
        std::function<std::vector<std::string>()> units;
        bool listDetails;
    };
    const auto ids = [](std::vector<std::string> v) { return [v] { return v; }; };
    const Case cases[] = {
        {"nothing changed", [] { return std::make_unique<RenameUnitEdit>("l-u1", "Unit"); }, -1, ids({}), false},
        {"renamed", [] { return std::make_unique<RenameUnitEdit>("l-u1", "Renamed"); }, -1, ids({"l-u1"}), false},
        {"a child option added",
         [this] {
             SelectionEntry option;
             option.id = "o";
             option.name = "Option";
             option.type = "upgrade";
             return std::make_unique<OptionCountEdit>(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus,
                                                      OptionCountEdit::Target{"l-u2", "l-u2", ""}, option);
         },
         -1, ids({"l-u2"}), false},
        {"added", [&] { return std::make_unique<AddUnitEdit>(controller->pipeline().rulesState(), 0, newEntry); }, -1, [&] { return std::vector<std::string>{addedId}; },
         false},
        {"removed", [&] { return std::make_unique<RemoveUnitEdit>(addedId); }, -1, [&] { return std::vector<std::string>{addedId}; },
         false},
        {"a cost the passes changed", [] { return std::make_unique<RenameUnitEdit>("l-u0", "Zero"); }, 3, ids({"l-u0", "l-u3"}),
         false},
        {"attached: leader and host", [] { return std::make_unique<AttachUnitEdit>("l-u0", "l-u1"); }, -1, ids({"l-u0", "l-u1"}),
         false},
        {"the host renamed: its leader's row names it", [] { return std::make_unique<RenameUnitEdit>("l-u1", "Host"); }, -1,
         ids({"l-u0", "l-u1"}), false},
        {"the list's notes", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::set("Plan", "Hold")); }, -1, ids({}), true},
    };
    auto list = listWithUnits("l", 4);
    controller->pipeline().loadArmyList(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        passes->shiftUnit = c.shiftUnit;
        changes.clear();
        auto edit = c.edit();
        awaitFuture(controller->pipeline().documents().editorSession().apply(*edit));
        if (auto* add = dynamic_cast<AddUnitEdit*>(edit.get())) addedId = add->addedId();
        EXPECT_LE(changes.size(), 1u);
        const EditChange change = changes.empty() ? EditChange() : changes.back();
        EXPECT_FALSE(change.has(EditChange::listReplaced));
        const std::vector<std::string> units = c.units();
        EXPECT_EQ(change.has(EditChange::unitsChanged), !units.empty());
        EXPECT_EQ(change.unitIds, units);
        EXPECT_EQ(change.has(EditChange::listDetailsChanged), c.listDetails);
    }

    // A dialog's change is an edit like any other: announced once, naming its unit.
    changes.clear();
    awaitFuture(controller->pipeline().documents().editorSession().apply(RenameUnitEdit("l-u2", "From a dialog")));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].unitIds, std::vector<std::string>{"l-u2"});
    // Another list: replaced, nothing named.
    changes.clear();
    controller->pipeline().openForEdit(listWithUnits("m", 2), noSave()).detach();
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().has(EditChange::listReplaced));
    EXPECT_TRUE(changes.back().unitIds.empty());
}

// The units the passes report come with how they changed, beside the unit the edit changed, and
// the rows that name them with them.
TEST_F(EditSessionTest, AChangeSaysHowEachNamedUnitChanged) {
    auto passes = std::make_shared<CostShiftingPasses>();
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    controller = makeController(std::move(deps));
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, [this](const EditChange& change) { changes.push_back(change); });
    auto list = listWithUnits("k", 4);
    list->forces().front()->selections[0]->attached = "k-u3";  // u0 leads u3
    controller->pipeline().loadArmyList(list);
    passes->shiftUnit = 3;
    changes.clear();
    awaitFuture(controller->pipeline().documents().editorSession().apply(RenameUnitEdit("k-u1", "Renamed")));
    ASSERT_EQ(changes.size(), 1u);
    const EditChange& change = changes[0];
    EXPECT_EQ(change.unitIds, (std::vector<std::string>{"k-u0", "k-u1", "k-u3"}));
    EXPECT_EQ(change.kindsOf("k-u1"), unsigned(EditChange::unitEdited));
    EXPECT_EQ(change.kindsOf("k-u3"), unsigned(EditChange::unitCostChanged));
    EXPECT_EQ(change.kindsOf("k-u0"), unsigned(EditChange::unitNeighbourChanged));
    EXPECT_EQ(change.kindsOf("k-u2"), 0u);
    EXPECT_FALSE(change.has(EditChange::structureChanged));
}

// Passes that report, for one unit, the kinds they are told to (as if they had changed them).
class ReportingPasses : public RulesPasses {
public:
    RulesPassResult run(RulesHost&, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        RulesPassResult result;
        if (unit >= 0 && kinds != 0) result.changes.add(list.forces().front()->selections[static_cast<std::size_t>(unit)]->id, kinds);
        return result;
    }
    int unit = -1;
    unsigned kinds = 0;
};

// A unit is named for its row only when its row may show something new; a unit the passes
// changed only in a profile value or in its violations is named for its other views, without
// the rows that name it; an option changed in a leader leaves its bodyguard's row alone.
TEST_F(EditSessionTest, OnlyUnitsWhoseRowsMayShowSomethingNewAreNamedForTheirRows) {
    auto passes = std::make_shared<ReportingPasses>();
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    controller = makeController(std::move(deps));
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, [this](const EditChange& change) { changes.push_back(change); });
    using Named = std::vector<std::pair<std::string, unsigned>>;
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> edit;
        int passUnit;  // the unit the passes report, or -1
        unsigned passKinds;
        Named rows, views;
    } cases[] = {
        {"an option ticked on a leader: its bodyguard's row names it alone",
         [this] {
             SelectionEntry option;
             option.id = "o";
             option.name = "Enhancement";
             option.type = "upgrade";
             return std::make_unique<OptionCountEdit>(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus,
                                                      OptionCountEdit::Target{"v-u0", "v-u0", ""}, option);
         },
         -1, 0, {{"v-u0", EditChange::unitEdited}}, {}},
        {"another leader's violations differ: named for its other views alone", [] { return std::make_unique<RenameUnitEdit>("v-u1", "One"); },
         2, PassChanges::validation, {{"v-u1", EditChange::unitEdited}}, {{"v-u2", EditChange::unitValidationChanged}}},
        {"a host's profile value: its leader's row stays", [] { return std::make_unique<RenameUnitEdit>("v-u1", "Two"); }, 3,
         PassChanges::profiles, {{"v-u1", EditChange::unitEdited}}, {{"v-u3", EditChange::unitProfilesChanged}}},
        {"the edited unit's own violations join its row's kinds", [] { return std::make_unique<RenameUnitEdit>("v-u1", "Three"); }, 1,
         PassChanges::validation, {{"v-u1", EditChange::unitEdited | EditChange::unitValidationChanged}}, {}},
        {"a cost with a violation: the row, and the rows that name it",
         [] { return std::make_unique<RenameUnitEdit>("v-u1", "Four"); }, 3, PassChanges::cost | PassChanges::validation,
         {{"v-u1", EditChange::unitEdited},
          {"v-u2", EditChange::unitNeighbourChanged},
          {"v-u3", EditChange::unitCostChanged | EditChange::unitValidationChanged}},
         {}},
        {"a leader the passes re-pointed at the end of a chain: its row and its host's",
         [] { return std::make_unique<RenameUnitEdit>("v-u1", "Five"); }, 2, PassChanges::attachment,
         {{"v-u1", EditChange::unitEdited},
          {"v-u2", EditChange::unitNeighbourChanged},
          {"v-u3", EditChange::unitNeighbourChanged}},
         {}},
    };
    auto list = listWithUnits("v", 5);
    list->forces().front()->selections[0]->attached = "v-u4";  // u0 leads u4
    list->forces().front()->selections[2]->attached = "v-u3";  // u2 leads u3
    controller->pipeline().loadArmyList(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passes->unit = c.passUnit;
        passes->kinds = c.passKinds;
        changes.clear();
        awaitFuture(controller->pipeline().documents().editorSession().apply(*c.edit()));
        ASSERT_EQ(changes.size(), 1u);
        const EditChange& change = changes[0];
        const auto named = [](const std::vector<std::string>& ids, const std::vector<unsigned>& kinds) {
            Named out;
            for (std::size_t i = 0; i < ids.size(); ++i) out.emplace_back(ids[i], i < kinds.size() ? kinds[i] : 0u);
            return out;
        };
        EXPECT_EQ(named(change.unitIds, change.unitKinds), c.rows);
        EXPECT_EQ(named(change.viewUnitIds, change.viewUnitKinds), c.views);
        EXPECT_EQ(change.has(EditChange::unitsChanged), !c.rows.empty());
        EXPECT_EQ(change.has(EditChange::viewUnitsChanged), !c.views.empty());
    }
}

// Passes that change a unit's categories, as a modifier keyed on another unit does.
class CategoryMovingPasses : public RulesPasses {
public:
    RulesPassResult run(RulesHost&, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        RulesPassResult result;
        if (moveUnit >= 0) {
            Selection& unit = *list.forces().front()->selections[static_cast<std::size_t>(moveUnit)];
            Category category;
            category.primary = true;
            category.entryId = "cat" + std::to_string(++moved);
            category.name = "Moved";
            unit.categories = std::vector<Category>{category};
            result.changes.add(unit.id, PassChanges::categories);
        }
        return result;
    }
    int moveUnit = -1;
    int moved = 0;
};

// The screens look at the forces and the categories again only when a change says they may
// differ: units added or removed, categories the passes changed; an option the passes took
// without changing what a force shows does not say so.
TEST_F(EditSessionTest, AChangeSaysWhenTheForcesOrTheirCategoriesMayDiffer) {
    auto passes = std::make_shared<CategoryMovingPasses>();
    AppController::Dependencies deps;
    deps.rulesPasses = passes;
    controller = makeController(std::move(deps));
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, [this](const EditChange& change) { changes.push_back(change); });
    SelectionEntry newEntry;
    newEntry.id = "e9";
    newEntry.name = "New";
    newEntry.type = "unit";
    SelectionEntry option;
    option.id = "o";
    option.name = "Option";
    option.type = "upgrade";
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> edit;
        int moveUnit;
        bool structure;
    } cases[] = {
        {"renamed", [] { return std::make_unique<RenameUnitEdit>("l-u1", "Renamed"); }, -1, false},
        {"renamed, the passes moving another unit", [] { return std::make_unique<RenameUnitEdit>("l-u1", "Again"); }, 2, true},
        {"attached", [] { return std::make_unique<AttachUnitEdit>("l-u0", "l-u1"); }, -1, false},
        {"added", [&] { return std::make_unique<AddUnitEdit>(controller->pipeline().rulesState(), 0, newEntry); }, -1, true},
        {"removed", [] { return std::make_unique<RemoveUnitEdit>("l-u3"); }, -1, true},
        {"an option, the passes changing nothing a force shows",
         [&] {
             return std::make_unique<OptionCountEdit>(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus,
                                                      OptionCountEdit::Target{"l-u2", "l-u2", ""}, option);
         },
         -1, false},
        {"an option, the passes moving a unit",
         [&] {
             return std::make_unique<OptionCountEdit>(controller->pipeline().rulesState(), OptionCountEdit::Kind::plus,
                                                      OptionCountEdit::Target{"l-u2", "l-u2", ""}, option);
         },
         1, true},
        {"the list's notes", [] { return std::make_unique<NamedNoteEdit>(NamedNoteEdit::set("Plan", "Hold")); }, -1, false},
    };
    controller->pipeline().loadArmyList(listWithUnits("l", 4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passes->moveUnit = c.moveUnit;
        changes.clear();
        awaitFuture(controller->pipeline().documents().editorSession().apply(*c.edit()));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].has(EditChange::structureChanged), c.structure);
    }
    // A bare refresh tells nothing of what changed: everything may have.
    changes.clear();
    controller->pipeline().openForEdit(controller->pipeline().documents().editorListCell().value(), noSave()).detach();
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().has(EditChange::structureChanged));
}

// A detail of a list changes through the session when the list is open (announced once, saved
// unless its file already holds it) and directly when it is not (saved the same way, the list
// under edit and the screens untouched); applied again, it changes, saves and tells nothing.
TEST_F(EditSessionTest, ADetailEditReachesAnOpenListThroughItsSessionAndAnotherDirectly) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<ListEdit>()> edit;
        std::function<bool(const ArmyList&)> applied;
        bool saved;  // the edit's file is written
    } cases[] = {
        {"disposition", [] { return std::make_unique<SetDispositionEdit>("Siege"); },
         [](const ArmyList& l) { return l.disposition == std::optional<std::string>("Siege"); }, true},
        {"companion force", [] { return std::make_unique<SetCompanionForceEdit>("tie-1"); },
         [](const ArmyList& l) { return l.druForce == std::optional<std::string>("tie-1"); }, true},
        {"companion force its file holds", [] { return std::make_unique<SetCompanionForceEdit>("tie-2", true); },
         [](const ArmyList& l) { return l.druForce == std::optional<std::string>("tie-2"); }, false},
        {"frozen stamp its file holds", [] { return std::make_unique<SetFrozenStampEdit>("2026-01-01T00:00:00Z"); },
         [](const ArmyList& l) { return l.isFrozen(); }, false},
        {"list counter", [] { return std::make_unique<CounterEdit>(CounterEdit::set("", "CP", 4)); },
         [](const ArmyList& l) { return l.counters && l.counters->contains("CP"); }, true},
    };
    for (const auto& c : cases)
        for (const bool open : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (open ? ", open" : ", not open"));
            auto list = listWithUnits("d", 1);
            auto other = listWithUnits("o", 1);
            controller->pipeline().loadArmyList(open ? list : other);
            const QString path = listDir() + "/d.xml";
            QFile::remove(path);
            changes.clear();
            EXPECT_TRUE(awaitFuture(controller->pipeline().applyToList(list, *c.edit())));
            EXPECT_TRUE(c.applied(*list));
            EXPECT_EQ(QFile::exists(path), c.saved);
            if (open) {
                ASSERT_EQ(changes.size(), 1u);
                EXPECT_TRUE(changes[0].has(EditChange::listDetailsChanged));
            } else {
                EXPECT_TRUE(changes.empty());
                EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), other);
                EXPECT_FALSE(c.applied(*other));
            }
            QFile::remove(path);
            changes.clear();
            EXPECT_FALSE(awaitFuture(controller->pipeline().applyToList(list, *c.edit())));
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_TRUE(changes.empty());
        }
}

// An applied edit is saved; one that changes nothing is neither saved nor announced, and a list
// whose catalogue failed to load is not edited at all.
TEST_F(EditSessionTest, AnEditIsSavedOnceAndOnlyWhenItChangedTheList) {
    auto list = listWithUnits("s", 2);
    awaitFuture(controller->saveArmyList(list));
    controller->pipeline().loadArmyList(list);
    const QString path = listDir() + "/s.xml";
    const auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    changes.clear();
    awaitFuture(controller->pipeline().documents().editorSession().apply(RenameUnitEdit("s-u0", "Sister Superior")));
    EXPECT_TRUE(fileText().contains("Sister Superior"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].unitIds, std::vector<std::string>{"s-u0"});

    QFile::remove(path);
    changes.clear();
    awaitFuture(controller->pipeline().documents().editorSession().apply(RenameUnitEdit("s-u0", "Sister Superior")));
    awaitFuture(controller->pipeline().documents().editorSession().apply(RemoveUnitEdit("gone")));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(changes.empty());

    awaitFuture(controller->pipeline().documents().editorSession().apply(CounterEdit("", CounterEdit::Op::increment, "CP")));
    EXPECT_TRUE(fileText().contains("CP"));

    test::CapturedLog log;
    awaitFuture(controller->gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Adepta Sororitas")));
    ASSERT_TRUE(controller->pipeline().documents().editorSession().refusalFor(*list).has_value());
    changes.clear();
    awaitFuture(controller->pipeline().documents().editorSession().apply(RenameUnitEdit("s-u1", "Refused")));
    EXPECT_NE(list->forces().front()->selections[1]->name, "Refused");
    EXPECT_FALSE(fileText().contains("Refused"));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(log.contains("Not editing army list"));
}

}  // namespace
}  // namespace tallyhorn
