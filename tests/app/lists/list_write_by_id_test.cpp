// The services that change a saved list by its id (rename, freeze and unfreeze, the companion
// force's tie) make one edit through the write path by id: an open list takes it in its document,
// whose save writes the open copy whole, a closed one in its file; the file is written once.
#include "app/drumvale/force/dru_force_list_store.h"
#include "app/lists/list_freeze_store.h"
#include "app/lists/list_store.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/util/atomic_file.h"
#include "core/drumvale/force/force_tie.h"
#include "core/edit/list_edit.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/force.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tallyhorn::test::write_by_id {
namespace {



// The saved lists carry this name and the failed-load test reports the failure under it, so the
// report fits the list only while both take it from here.
const char* const catalogueName = "Imperium - Blood Angels";

// Counts the files each atomic write put in place, by file name.
class CountingFileOps : public FileOps {
public:
    // The base rename runs first, so a rename that throws is not counted. The key is the text
    // after the last slash: a target ending in "/open-rename.xml" is counted under
    // "open-rename.xml", the form the tests look up.
    void rename(const QString& from, const QString& to) override {
        FileOps::rename(from, to);
        ++placed[to.section('/', -1).toStdString()];
    }
    std::map<std::string, int> placed;
};

// Names the first unit without saving: the open copy then holds what its file does not yet (as
// while its save is still on its way).
class UnsavedUnitNameEdit : public ListEdit {
public:
    EditChange apply(ArmyList& list) override {
        // Needs a first force with at least one selection, which smallList provides; front() on an
        // empty list would be undefined behaviour.
        Selection& unit = *list.forces().front()->selections.front();
        unit.name = "Renamed in the open copy only";
        EditChange change;
        change.addUnit(unit.id, EditChange::unitEdited);
        return change;
    }
    EditPasses passes() const override {
        EditPasses passes = EditPasses::none();
        // With a save the file would take the new unit name at once, and comparing the names later
        // could no longer tell which copy was written.
        passes.save = false;
        return passes;
    }
};

// Every id derives from the list's own: "open-rename" gives the name "Sons of open-rename" and the
// unit "open-rename-u1". The unit starts as "Captain", the name the file keeps until the open copy
// is saved.
std::shared_ptr<ArmyList> smallList(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "Sons of " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = catalogueName;
    auto force = std::make_shared<Force>("f1", "Army Roster", "cat-1", "Blood Angels", "1");
    force->addSelection(std::make_unique<Selection>(id + "-u1", "Captain", "e1", 1));
    list->addForce(force);
    return list;
}

// Reads the same unit that UnsavedUnitNameEdit renames.
std::string unitName(const ArmyList& list) { return list.forces().front()->selections.front()->name; }

class ListWriteByIdTest : public test::ControllerFixture {
protected:
    std::unique_ptr<AppController> controller = [this] {
        AppController::Dependencies deps;
        deps.fileOps = &files;
        return makeController(std::move(deps));
    }();

    // Waits for the list's saves to settle before reading, since an earlier read could find the
    // text from before the change. Counts of placed files read after this call therefore include
    // those saves.
    ArmyList fileOf(const std::string& id) {
        awaitFuture(controller->listStore().whenSavesSettled(id));
        QFile file(listDir() + "/" + QString::fromStdString(id) + ".xml");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return ArmyListParser::parseArmyList(file.readAll().toStdString());
    }

    CountingFileOps files;
};

// One way of changing a list by id, with its check. The check takes any list, so the same one
// serves the open copy and the copy parsed from the file.
struct Change {
    const char* name;
    // Returns nothing to wait on, so it has to wait for its own futures before it returns; the
    // tests check the result straight after.
    std::function<void(AppController&, const std::string& id)> run;
    // What the change wrote, read off a list.
    std::function<bool(const ArmyList&)> holds;
};

// Each test runs the whole table. The name becomes part of the list id and so of the file name,
// which means it must be unique and fit for a file name; "unfreeze" is also compared by the tests
// to expect two writes.
std::vector<Change> changes() {
    return {
        {"rename", [](AppController& c, const std::string& id) { awaitFuture(c.library().renameArmyList(id, "Angels Renamed")); },
         [](const ArmyList& l) { return l.name == "Angels Renamed"; }},
        {"freeze", [](AppController& c, const std::string& id) { awaitFuture(ListFreezeStore::setFrozen(c, c.pipeline(), id, true)); },
         [](const ArmyList& l) { return l.isFrozen(); }},
        {"unfreeze",
         [](AppController& c, const std::string& id) {
             // The list starts without a freeze, so it is frozen first; otherwise the check for an
             // empty frozenAt would pass with nothing done. This makes two changes and two writes.
             awaitFuture(ListFreezeStore::setFrozen(c, c.pipeline(), id, true));
             awaitFuture(ListFreezeStore::setFrozen(c, c.pipeline(), id, false));
         },
         [](const ArmyList& l) { return !l.frozenAt; }},
        {"companion-force-tie",
         [](AppController& c, const std::string& id) {
             // The store is local to this call, and waiting on the stamp below keeps it alive
             // until the work has ended.
             AppDruForceListStore store{AppDruForceListStore::Dependencies{{&c, &c.pipeline(), &c, &c.snackbars, nullptr}, {}}};
             awaitFuture(store.stamp(id, DruForceTie{"force-1", 4, DruForcePayload{}, "acc"}));
         },
         [](const ArmyList& l) { return DruForceTie::tryRead(l.druForce).has_value(); }},
    };
}

TEST_F(ListWriteByIdTest, AnOpenListTakesTheChangeInItsDocumentAndItsFileAgreesWrittenOnce) {
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.name);
        // One controller serves the whole loop, so each change gets a list and a file of its own.
        const std::string id = std::string("open-") + c.name;
        awaitFuture(controller->listStore().saveArmyList(smallList(id)));
        awaitFuture(controller->listStore().loadArmyLists());
        const auto open = awaitFuture(controller->listStore().loadFullArmyList(id));
        controller->pipeline().loadArmyList(open);
        UnsavedUnitNameEdit unsaved;
        // From here the open copy says "Renamed in the open copy only" while the file still says
        // "Captain".
        awaitFuture(controller->pipeline().documents().editorSession().apply(unsaved));
        const std::shared_ptr<ListDocument> document = controller->pipeline().documents().find(id);
        // Stops the test on null, because the connection below dereferences the document.
        ASSERT_TRUE(document);
        int replaced = 0;
        // The connection's context object: it ends the connection when the iteration ends. It is
        // declared after the counter the lambda captures by reference, so it goes first.
        QObject listening;
        QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange& change) {
            if (change.has(EditChange::listReplaced)) ++replaced;
        });
        // Saves from the set-up must land before the counts are cleared, or a late one would be
        // counted as the change's own write.
        awaitFuture(controller->listStore().whenSavesSettled(id));
        files.placed.clear();

        c.run(*controller, id);

        // Compares pointers, not contents: the document must still hold the very object that was
        // opened.
        EXPECT_EQ(document->list(), open) << "the open copy was replaced";
        EXPECT_EQ(replaced, 0);
        EXPECT_TRUE(c.holds(*open)) << "the open copy";
        const ArmyList file = fileOf(id);
        EXPECT_TRUE(c.holds(file)) << "the file";
        // Had the change been made to a copy read from the file, the file would still say
        // "Captain" here.
        EXPECT_EQ(unitName(file), unitName(*open)) << "a copy of the file was saved beside the open one";
        const int changesMade = std::string(c.name) == "unfreeze" ? 2 : 1;
        // A file that was never placed reads as 0 through operator[], so a missing write fails as
        // plainly as a second one.
        EXPECT_EQ(files.placed[id + ".xml"], changesMade);
        for (const auto& m : controller->listStore().armyListMetadata().value()) {
            if (m.id == id) {
                EXPECT_EQ(m.frozenAt, open->frozenAt) << "the summary follows the save";
            }
        }
    }
}

TEST_F(ListWriteByIdTest, AClosedListTakesTheChangeInItsFileAndNothingOpensIt) {
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("closed-") + c.name;
        // The list is saved and listed but never handed to the pipeline, which is what makes it
        // closed.
        awaitFuture(controller->listStore().saveArmyList(smallList(id)));
        awaitFuture(controller->listStore().loadArmyLists());
        awaitFuture(controller->listStore().whenSavesSettled(id));
        files.placed.clear();

        c.run(*controller, id);

        EXPECT_EQ(controller->pipeline().documents().find(id), nullptr);
        EXPECT_TRUE(c.holds(fileOf(id)));
        // Must follow the fileOf call above, which waits for the saves the count depends on.
        EXPECT_EQ(files.placed[id + ".xml"], std::string(c.name) == "unfreeze" ? 2 : 1);
    }
}

// An open list whose catalogue did not load refuses edits and saves; a change of its details
// still reaches its file, and its open copy writes nothing over it.
TEST_F(ListWriteByIdTest, AnOpenListWhoseCatalogueDidNotLoadTakesTheChangeInItsFile) {
    for (const Change& c : changes()) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("refused-") + c.name;
        awaitFuture(controller->listStore().saveArmyList(smallList(id)));
        awaitFuture(controller->listStore().loadArmyLists());
        controller->pipeline().loadArmyList(awaitFuture(controller->listStore().loadFullArmyList(id)));
        // The list is opened first and the failure reported afterwards, under the same system and
        // catalogue names that smallList sets.
        controller->pipeline().documents().editorSession().catalogueLoadFailed(QStringLiteral("wh40k-10e_main"), QString(catalogueName), QStringLiteral("missing file"), std::nullopt);

        c.run(*controller, id);

        EXPECT_TRUE(c.holds(fileOf(id)));
        // Ends the failure, since the same session serves the next change in the loop and would
        // otherwise start with it still standing.
        controller->pipeline().documents().editorSession().catalogueLoadSucceeded(QStringLiteral("wh40k-10e_main"), QString(catalogueName));
    }
}

}  // namespace
}  // namespace tallyhorn::test::write_by_id
