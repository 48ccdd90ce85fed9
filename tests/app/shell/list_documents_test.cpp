// The open lists by id: the editor's document lends the controller's cell, session and state;
// a read-only view borrows a document of its own for another list, which never touches the list
// under edit, runs its edits' passes in its own rules state and is freed with its last borrower.
#include "app/shell/list_document.h"

#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/edit_session.h"
#include "app/shell/rules_passes.h"
#include "core/edit/detail_edits.h"
#include "core/gamedata/catalogue.h"
#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/rules_state.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace tallyhorn {
namespace {

using test::awaitFuture;

const char* const catalogueName = "Imperium - Adepta Sororitas";

std::shared_ptr<ArmyList> listWithUnits(const std::string& id, int units) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = catalogueName;
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    for (int i = 0; i < units; ++i)
        force->addSelection(std::make_unique<Selection>(id + "-u" + std::to_string(i), "Unit", "e" + std::to_string(i), 1));
    list->addForce(force);
    return list;
}

// Renames the first unit and asks for the update passes, as an option change does.
class RenameFirstUnitEdit : public ListEdit {
public:
    explicit RenameFirstUnitEdit(std::string name) : name_(std::move(name)) {}
    EditChange apply(ArmyList& list) override {
        Selection& unit = *list.forces().front()->selections.front();
        EditChange change;
        if (unit.name == name_) return change;
        unit.name = name_;
        change.addUnit(unit.id, EditChange::unitEdited);
        return change;
    }
    EditPasses passes() const override {
        EditPasses passes;
        passes.save = false;
        return passes;
    }

private:
    std::string name_;
};

// Records the host and the list of every run; adds ten points to the list.
class RecordingPasses : public RulesPasses {
public:
    struct Run {
        RulesHost* host;
        ArmyList* hostList;
        ArmyList* list;
    };
    RulesPassResult run(RulesHost& host, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        runs.push_back({&host, host.armyList(), &list});
        list.points += 10;
        RulesPassResult result;
        result.points = list.points;
        return result;
    }
    std::vector<Run> runs;
};

class ListDocumentsTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        AppController::Dependencies deps;
        deps.rulesPasses = passes;
        controller = makeController(std::move(deps));
    }
    ListDocuments& documents() { return controller->pipeline().documents(); }
    // The changes each document's followers heard, by list id.
    void follow(const std::shared_ptr<ListDocument>& document) {
        QObject::connect(document.get(), &ListDocument::changed,
                         [this, id = document->id()](const EditChange& change) { heard[id].push_back(change); });
    }

    std::shared_ptr<RecordingPasses> passes = std::make_shared<RecordingPasses>();
    std::unique_ptr<AppController> controller;
    std::map<std::string, std::vector<EditChange>> heard;
};

TEST_F(ListDocumentsTest, ADocumentIsOpenedBorrowedAndClosed) {
    auto a = listWithUnits("a", 2);
    auto b = listWithUnits("b", 1);

    // The editor's document lends the controller's parts and closes when the editor lets go.
    controller->pipeline().loadArmyList(a);
    std::weak_ptr<ListDocument> editor = documents().editorDocument();
    ASSERT_FALSE(editor.expired());
    EXPECT_TRUE(editor.lock()->isUnderEdit());
    EXPECT_EQ(editor.lock()->list(), a);
    EXPECT_EQ(&editor.lock()->rulesState(), &controller->pipeline().rulesState());
    EXPECT_EQ(&editor.lock()->session(), &controller->pipeline().documents().editorSession());
    EXPECT_EQ(documents().borrow(a), editor.lock()) << "a view of the list under edit borrows the editor's document";

    // A list not under edit: a document of its own, its state made only when asked for.
    auto view = documents().borrow(b);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isUnderEdit());
    EXPECT_FALSE(view->holdsRulesState());
    EXPECT_EQ(view->rulesState().armyList(), b.get());
    EXPECT_NE(&view->rulesState(), &controller->pipeline().rulesState());
    EXPECT_EQ(documents().borrow(b), view) << "one document per list";
    EXPECT_EQ(documents().openCount(), 2u);

    std::weak_ptr<ListDocument> closedView = view;
    view.reset();
    EXPECT_TRUE(closedView.expired()) << "the last borrower let go: the document and its rules state are freed";
    EXPECT_EQ(documents().find("b"), nullptr);

    controller->gameData().releaseEditedList(a);
    EXPECT_TRUE(editor.expired());
    EXPECT_EQ(documents().editorDocument(), nullptr);
    EXPECT_EQ(documents().openCount(), 0u);
}

// A borrowed document becomes the editor's when its list is put under edit, and a borrowed one
// again when the editor lets go while the view still reads it.
TEST_F(ListDocumentsTest, ABorrowedDocumentFollowsItsListIntoAndOutOfTheEditor) {
    auto b = listWithUnits("b", 1);
    auto view = documents().borrow(b);
    follow(view);
    view->rulesState();

    controller->pipeline().loadArmyList(b);
    EXPECT_EQ(documents().editorDocument(), view);
    EXPECT_TRUE(view->isUnderEdit());
    EXPECT_EQ(&view->rulesState(), &controller->pipeline().rulesState()) << "its own state went; the editor's is lent";
    ASSERT_FALSE(heard["b"].empty());
    EXPECT_TRUE(heard["b"].back().has(EditChange::listReplaced));

    controller->gameData().releaseEditedList(b);
    EXPECT_FALSE(view->isUnderEdit());
    EXPECT_EQ(view->list(), b);
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), nullptr);
    EXPECT_NE(&view->rulesState(), &controller->pipeline().rulesState());
    EXPECT_EQ(view->rulesState().armyList(), b.get());
}

// With A under edit and a unit of it selected, a view reads and edits B: A, its selection, its
// points and its rules state stay as they were, and each edit is heard only by its own list's
// followers.
TEST_F(ListDocumentsTest, EachEditIsHeardOnlyByItsOwnDocumentsFollowers) {
    Catalogue loaded;
    loaded.name = catalogueName;
    controller->gameData().catalogueCell.set(std::make_shared<const Catalogue>(std::move(loaded)));
    auto a = listWithUnits("a", 2);
    auto b = listWithUnits("b", 1);
    controller->pipeline().loadArmyList(a);
    controller->pipeline().documents().editorSession().select(a->forces().front()->selections[1].get());
    auto editor = documents().editorDocument();
    auto view = documents().borrow(b);
    follow(editor);
    follow(view);
    std::vector<EditChange> sessionHeard;
    // The session outlives this test's locals: the connection ends with them.
    QObject listening;
    QObject::connect(&controller->pipeline().documents().editorSession(), &EditSession::changed, &listening,
                     [&](const EditChange& change) { sessionHeard.push_back(change); });
    const std::int64_t pointsBefore = controller->pipeline().totalPoints.value();

    struct Case {
        const char* name;
        std::shared_ptr<ArmyList> list;
        std::string heardBy;
        std::string silent;
    };
    const std::vector<Case> cases = {
        {"an edit of the viewed list", b, "b", "a"},
        {"an edit of the list under edit", a, "a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        sessionHeard.clear();
        passes->runs.clear();
        EXPECT_TRUE(awaitFuture(controller->pipeline().applyToList(c.list, RenameFirstUnitEdit(std::string("Renamed ") + c.name))));
        ASSERT_EQ(heard[c.heardBy].size(), 1u);
        EXPECT_EQ(heard[c.heardBy].front().unitIds.front(), c.list->forces().front()->selections.front()->id);
        EXPECT_TRUE(heard[c.silent].empty());
        EXPECT_EQ(sessionHeard.size(), c.list == a ? 1u : 0u) << "the editor's session hears only its own list";
        // The passes ran on the edited list, in its document's own state.
        ASSERT_EQ(passes->runs.size(), 1u);
        EXPECT_EQ(passes->runs.front().list, c.list.get());
        EXPECT_EQ(passes->runs.front().hostList, c.list.get());
        EXPECT_EQ(passes->runs.front().host, c.list == a ? &controller->pipeline().rulesState() : &view->rulesState());
        EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), a);
        EXPECT_EQ(controller->pipeline().rulesState().armyList(), a.get());
        EXPECT_EQ(controller->pipeline().documents().editorSelectedCell().value(), a->forces().front()->selections[1].get());
        if (c.list == b) {
            EXPECT_EQ(controller->pipeline().totalPoints.value(), pointsBefore) << "the list under edit's points stay";
        }
    }
}

// Whichever copy of an open list a caller holds (one it read from the file itself), an edit goes
// to the document's list and its save: the caller's copy is never saved over the document's
// edits. An edit of a list that is not open goes to its file by id, and one whose file cannot be
// read fails and writes nothing.
TEST_F(ListDocumentsTest, AnEditReachesTheOneOpenCopyOrTheFileOfAListNotOpen) {
    auto open = listWithUnits("open", 1);
    awaitFuture(controller->saveArmyList(open));
    const auto document = documents().borrow(open);
    const auto readAgain = awaitFuture(controller->listStore().loadFullArmyList("open"));
    ASSERT_NE(readAgain, open);

    EXPECT_TRUE(awaitFuture(controller->pipeline().applyToList(readAgain, RenameListEdit("Renamed"))));
    EXPECT_TRUE(awaitFuture(controller->pipeline().applyToList(readAgain, CounterEdit({}, CounterEdit::Op::increment, "Command"))));
    EXPECT_TRUE(awaitFuture(controller->pipeline().applyToListById("open", CounterEdit({}, CounterEdit::Op::increment, "Command"))));
    EXPECT_EQ(document->list(), open);
    EXPECT_EQ(open->name, "Renamed");
    ASSERT_TRUE(open->counters);
    EXPECT_EQ(*open->counters->find("Command"), 2);
    EXPECT_EQ(readAgain->name, "List open") << "the caller's copy is not a second open copy";
    awaitFuture(controller->listStore().whenSavesSettled("open"));
    const auto openFile = awaitFuture(controller->listStore().loadFullArmyList("open"));
    EXPECT_EQ(openFile->name, "Renamed");
    ASSERT_TRUE(openFile->counters);
    EXPECT_EQ(*openFile->counters->find("Command"), 2);

    auto closed = listWithUnits("closed", 1);
    awaitFuture(controller->saveArmyList(closed));
    EXPECT_TRUE(awaitFuture(controller->pipeline().applyToListById("closed", RenameListEdit("Renamed in its file"))));
    EXPECT_EQ(documents().find("closed"), nullptr) << "nothing opened it";
    EXPECT_EQ(closed->name, "List closed");
    awaitFuture(controller->listStore().whenSavesSettled("closed"));
    EXPECT_EQ(awaitFuture(controller->listStore().loadFullArmyList("closed"))->name, "Renamed in its file");
    EXPECT_FALSE(awaitFuture(controller->pipeline().applyToListById("closed", RenameListEdit("Renamed in its file")))) << "no change";

    EXPECT_THROW(awaitFuture(controller->pipeline().applyToListById("missing", RenameListEdit("Nothing"))), std::exception);
    EXPECT_FALSE(QFileInfo::exists(listDir() + "/missing.xml"));
}

// A list whose file names its game system by the old key (no branch) takes the new key as the
// summaries are read: an open copy takes it in its document, so the document's next save keeps it
// instead of writing the old key back.
TEST_F(ListDocumentsTest, ReadingTheSummariesMovesAnOpenListsOldKeyInItsDocument) {
    auto old = listWithUnits("old", 1);
    old->gameSystemName = "wh40k-10e";
    awaitFuture(controller->listStore().saveArmyList(old));
    const auto open = awaitFuture(controller->listStore().loadFullArmyList("old"));
    ASSERT_EQ(open->gameSystemName, "wh40k-10e");
    controller->pipeline().loadArmyList(open);

    awaitFuture(controller->listStore().loadArmyLists());
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), open);
    EXPECT_EQ(open->gameSystemName, "wh40k-10e_main");
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].gameSystemName, "wh40k-10e_main");
    EXPECT_TRUE(awaitFuture(controller->pipeline().applyToListById("old", CounterEdit({}, CounterEdit::Op::increment, "Command"))));
    awaitFuture(controller->listStore().whenSavesSettled("old"));
    const auto saved = awaitFuture(controller->listStore().loadFullArmyList("old"));
    EXPECT_EQ(saved->gameSystemName, "wh40k-10e_main") << "the open copy's save wrote the old key back";
    ASSERT_TRUE(saved->counters);
    EXPECT_EQ(*saved->counters->find("Command"), 1);
}

// The points shown are the list under edit's: reading another list's file leaves them, and a list
// put under edit brings its own.
TEST_F(ListDocumentsTest, ReadingAnotherListsFileLeavesThePointsOfTheListUnderEdit) {
    auto other = listWithUnits("other", 1);
    other->forces().front()->selections.front()->costs = std::vector<Cost>{Cost{"pts", "points", "85"}};
    awaitFuture(controller->saveArmyList(other));
    auto edited = listWithUnits("edited", 1);
    awaitFuture(controller->pipeline().openForEdit(edited));
    const std::int64_t points = controller->pipeline().totalPoints.value();
    ASSERT_EQ(points, edited->points);
    ASSERT_NE(points, 85);

    const auto read = awaitFuture(controller->listStore().loadFullArmyList("other"));
    EXPECT_EQ(controller->pipeline().totalPoints.value(), points);

    controller->pipeline().loadArmyList(read);
    EXPECT_EQ(controller->pipeline().totalPoints.value(), 85) << "the list now under edit brings its own points";
}

// Every road that opens a list by id goes through the registry: a list a document holds (the
// editor's or a view's) is given as that document holds it, with no file read; a list nobody holds
// is read once, into a document of its own held by the caller.
TEST_F(ListDocumentsTest, OpeningByIdReadsAFileOnlyWhenNoDocumentHoldsTheList) {
    for (const char* id : {"edited", "viewed", "closed"}) awaitFuture(controller->saveArmyList(listWithUnits(id, 1)));
    ListStore& store = controller->listStore();
    const auto edited = awaitFuture(store.loadFullArmyList("edited"));
    controller->pipeline().loadArmyList(edited);
    const auto viewed = documents().borrow(awaitFuture(store.loadFullArmyList("viewed")));

    struct Case {
        const char* name;
        std::string id;
        std::shared_ptr<ListDocument> held;  // null: nobody holds it
    };
    const std::vector<Case> cases = {
        {"the list under edit", "edited", documents().editorDocument()},
        {"a list a view holds", "viewed", viewed},
        {"a list nobody holds", "closed", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t readsBefore = store.fullReads();
        const auto opened = awaitFuture(documents().open(c.id));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->id(), c.id);
        ASSERT_TRUE(opened->list());
        EXPECT_EQ(opened->list()->id, c.id);
        EXPECT_EQ(documents().find(c.id), opened);
        if (c.held) {
            EXPECT_EQ(opened, c.held);
            EXPECT_EQ(store.fullReads(), readsBefore) << "an open list is read from no file";
        } else {
            EXPECT_EQ(store.fullReads(), readsBefore + 1);
            EXPECT_FALSE(opened->isUnderEdit());
            EXPECT_EQ(awaitFuture(documents().open(c.id)), opened) << "opened again while held: no second read";
            EXPECT_EQ(store.fullReads(), readsBefore + 1);
        }
    }
    EXPECT_EQ(documents().find("closed"), nullptr) << "the caller let go: the document it opened is closed";
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), edited) << "opening put nothing under edit";
    EXPECT_THROW(awaitFuture(documents().open("missing")), std::exception);
    EXPECT_EQ(documents().find("missing"), nullptr);
}

// Opens asked for while a read of the list is on its way share that read and its document; a read
// that fails opens nothing and the next open reads again; a list the editor opened meanwhile is
// given as the editor holds it, not as the file was read.
TEST_F(ListDocumentsTest, OpensWhileAReadIsOnItsWayShareItsOutcome) {
    std::map<std::string, Promise<std::shared_ptr<ArmyList>>> reads;
    int readCount = 0;
    documents().setReader([&](const std::string& id) {
        ++readCount;
        reads[id] = Promise<std::shared_ptr<ArmyList>>();
        return reads[id].future();
    });

    auto first = documents().open("x");
    auto second = documents().open("x");
    EXPECT_EQ(readCount, 1);
    const auto x = listWithUnits("x", 1);
    reads["x"].setValue(x);
    const auto a = awaitFuture(first);
    EXPECT_EQ(awaitFuture(second), a);
    EXPECT_EQ(a->list(), x);

    auto failing = documents().open("y");
    reads["y"].setError(std::make_exception_ptr(std::runtime_error("Failed to load army list: gone")));
    EXPECT_THROW(awaitFuture(failing), std::runtime_error);
    EXPECT_EQ(documents().find("y"), nullptr);
    auto again = documents().open("y");
    EXPECT_EQ(readCount, 3) << "a failed read is not kept";
    reads["y"].setValue(listWithUnits("y", 1));
    EXPECT_TRUE(awaitFuture(again));

    auto racing = documents().open("z");
    const auto editorsCopy = listWithUnits("z", 2);
    controller->pipeline().loadArmyList(editorsCopy);
    reads["z"].setValue(listWithUnits("z", 1));
    const auto z = awaitFuture(racing);
    EXPECT_EQ(z, documents().editorDocument());
    EXPECT_EQ(z->list(), editorsCopy);
}

// A document opened by id before its game data was known takes it at first need: the data a view
// loaded for it when the view borrows it, else what is loaded when its state is first made (not
// what was loaded when it was opened, another list's).
TEST_F(ListDocumentsTest, ADocumentOpenedByIdTakesItsGameDataAtFirstNeed) {
    documents().setReader([](const std::string& id) { return Future<std::shared_ptr<ArmyList>>::ready(listWithUnits(id, 1)); });
    const auto catalogueNamed = [](const char* name) {
        Catalogue catalogue;
        catalogue.name = name;
        return std::make_shared<const Catalogue>(std::move(catalogue));
    };
    controller->gameData().catalogueCell.set(catalogueNamed("Loaded at the open"));

    const auto viewed = awaitFuture(documents().open("viewed"));
    const auto read = awaitFuture(documents().open("read"));
    ListGameData viewsData;
    viewsData.catalogue = catalogueNamed("The view's own");
    EXPECT_EQ(documents().borrow(viewed->list(), viewsData), viewed);
    controller->gameData().catalogueCell.set(catalogueNamed("Loaded before its first use"));

    ASSERT_TRUE(viewed->rulesState().catalogue());
    EXPECT_EQ(viewed->rulesState().catalogue()->name, "The view's own");
    ASSERT_TRUE(read->rulesState().catalogue());
    EXPECT_EQ(read->rulesState().catalogue()->name, "Loaded before its first use");
    controller->gameData().catalogueCell.set(catalogueNamed("Loaded later for another list"));
    EXPECT_EQ(read->rulesState().catalogue()->name, "Loaded before its first use") << "its data stays once it is used";
    EXPECT_EQ(documents().borrow(read->list(), viewsData)->rulesState().catalogue()->name, "Loaded before its first use");
}

// Adds ten points to the list and reports one violation naming it, as a validating run would.
class ValidatingPasses : public RulesPasses {
public:
    RulesPassResult run(RulesHost&, ArmyList& list, Selection*, const UpdatePassOptions&) override {
        list.points += 10;
        RulesPassResult result;
        result.points = list.points;
        ConstraintViolation violation;
        violation.message = "Too many units in " + list.id;
        result.violations = std::vector<ConstraintViolation>{violation, violation};
        return result;
    }
};

EditPipeline::UpdateOptions unsavedOpen() {
    EditPipeline::UpdateOptions options;
    options.persist = false;
    return options;
}

class ListDocumentResultsTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        AppController::Dependencies deps;
        deps.rulesPasses = std::make_shared<ValidatingPasses>();
        controller = makeController(std::move(deps));
        Catalogue loaded;
        loaded.name = catalogueName;
        controller->gameData().catalogueCell.set(std::make_shared<const Catalogue>(std::move(loaded)));
    }
    ListDocuments& documents() { return controller->pipeline().documents(); }
    // How often each document's points and violations were heard to change, by list id.
    void count(const std::shared_ptr<ListDocument>& document) {
        QObject::connect(&document->points(), &RxValueCellBase::changed, [this, id = document->id()] { ++pointsHeard[id]; });
        QObject::connect(&document->violations(), &RxValueCellBase::changed, [this, id = document->id()] { ++violationsHeard[id]; });
    }
    std::unique_ptr<AppController> controller;
    std::map<std::string, int> pointsHeard;
    std::map<std::string, int> violationsHeard;
};

// Each open list's document holds the points and violations its own passes gave: an edit of a
// list a view borrowed changes that document's and never the editor's, an edit of the list under
// edit the editor's alone, and a list put under edit after it leaves the one before as it was.
TEST_F(ListDocumentResultsTest, EachDocumentHoldsThePointsAndViolationsOfItsOwnEdits) {
    auto a = listWithUnits("a", 2);
    a->forces().front()->selections.front()->costs = std::vector<Cost>{Cost{"pts", "points", "40"}};
    auto b = listWithUnits("b", 1);
    b->forces().front()->selections.front()->costs = std::vector<Cost>{Cost{"pts", "points", "85"}};
    awaitFuture(controller->pipeline().openForEdit(a, unsavedOpen()));
    const auto editor = documents().editorDocument();
    ASSERT_TRUE(editor);
    const auto view = documents().borrow(b);
    ASSERT_FALSE(view->isUnderEdit());
    EXPECT_EQ(view->points().value(), 85) << "before its passes run: what its cost lines name";
    EXPECT_TRUE(view->violations().value().empty());
    EXPECT_EQ(editor->points().value(), a->points);
    EXPECT_EQ(editor->violationMessages(), std::vector<std::string>{"Too many units in a"});
    count(editor);
    count(view);

    struct Case {
        const char* name;
        std::shared_ptr<ArmyList> list;
        std::shared_ptr<ListDocument> edited;
        std::shared_ptr<ListDocument> other;
    };
    const std::vector<Case> cases = {
        {"an edit of the viewed list", b, view, editor},
        {"an edit of the list under edit", a, editor, view},
        {"the viewed list again", b, view, editor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointsHeard.clear();
        violationsHeard.clear();
        const std::int64_t otherPoints = c.other->points().value();
        const std::vector<std::string> otherMessages = c.other->violationMessages();
        const std::int64_t editorCell = controller->pipeline().totalPoints.value();
        ASSERT_TRUE(awaitFuture(controller->pipeline().applyToList(c.list, RenameFirstUnitEdit(std::string("Renamed ") + c.name))));
        EXPECT_EQ(c.edited->points().value(), c.list->points);
        EXPECT_EQ(c.edited->violationMessages(), std::vector<std::string>{"Too many units in " + c.list->id});
        EXPECT_EQ(pointsHeard[c.edited->id()], 1);
        EXPECT_EQ(c.other->points().value(), otherPoints);
        EXPECT_EQ(c.other->violationMessages(), otherMessages);
        EXPECT_EQ(pointsHeard[c.other->id()], 0);
        EXPECT_EQ(violationsHeard[c.other->id()], 0);
        // The list under edit's cells are its document's.
        EXPECT_EQ(controller->pipeline().totalPoints.value(), c.list == a ? a->points : editorCell);
        EXPECT_EQ(controller->pipeline().getViolationMessages(), editor->violationMessages());
    }

    // The viewed list put under edit: the document that held the list before keeps its own.
    const std::int64_t aPoints = editor->points().value();
    awaitFuture(controller->pipeline().openForEdit(b, unsavedOpen()));
    ASSERT_EQ(documents().editorDocument(), view);
    EXPECT_EQ(view->points().value(), b->points);
    EXPECT_EQ(controller->pipeline().totalPoints.value(), b->points);
    EXPECT_EQ(editor->points().value(), aPoints);
    EXPECT_EQ(editor->violationMessages(), std::vector<std::string>{"Too many units in a"});
    // A value written to the list under edit's cells is its document's.
    controller->pipeline().constraintViolations.set({});
    EXPECT_TRUE(view->violations().value().empty());
    EXPECT_EQ(editor->violationMessages(), std::vector<std::string>{"Too many units in a"});
}

}  // namespace
}  // namespace tallyhorn
