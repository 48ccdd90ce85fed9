// The edit pipeline as the screens find it in the registry: every holder of a list reaches the one
// document of it, whichever copy of the list it read and whichever way it found the pipeline (its
// own type or the narrow ListEditing), and an edit of a list no one holds goes to its file.
#include "app/shell/edit_pipeline.h"

#include "app/base/service_registry.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"
#include "core/roster/army_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyhorn {
namespace {

using test::awaitFuture;

std::shared_ptr<ArmyList> savedShape(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = "Imperium - Adepta Sororitas";
    return list;
}

class EditPipelineTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        controller = makeController();
        // Registered as the program registers its controller: the pipeline is found through it.
        ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(controller.get(), [](AppController*) {}));
    }
    void TearDown() override { ServiceRegistry::shared().remove<AppController>(); }

    EditPipeline& registered() {
        EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
        if (!pipeline) throw std::logic_error("no edit pipeline registered");
        return *pipeline;
    }
    ListEditing& registeredEditing() {
        ListEditing* editing = ServiceRegistry::shared().find<ListEditing>();
        if (!editing) throw std::logic_error("no list editing registered");
        return *editing;
    }
    std::shared_ptr<ArmyList> readFile(const std::string& id) {
        awaitFuture(controller->listStore().whenSavesSettled(id));
        return awaitFuture(controller->listStore().loadFullArmyList(id));
    }

    std::unique_ptr<AppController> controller;
};

TEST_F(EditPipelineTest, TwoScreensHandedThePipelineHoldOneDocumentAndHearEachEditOnce) {
    const auto first = savedShape("shared");
    awaitFuture(controller->saveArmyList(first));
    // A view holds the list it was opened with; another screen read the file again.
    const auto viewDocument = registered().documents().borrow(first);
    const auto otherCopy = readFile("shared");
    ASSERT_NE(otherCopy, first);
    const auto otherDocument = registered().documents().borrow(otherCopy);
    ASSERT_EQ(viewDocument, otherDocument) << "one document per list id";
    EXPECT_EQ(otherDocument->list(), first) << "the second screen reads the open copy, not its own";
    EXPECT_EQ(registeredEditing().openList("shared"), first);

    int heard = 0;
    QObject::connect(viewDocument.get(), &ListDocument::changed, [&heard](const EditChange&) { ++heard; });
    // Edits from each way in: the narrow service by id, the pipeline with the stale copy.
    EXPECT_TRUE(awaitFuture(registeredEditing().applyToListById("shared", RenameListEdit("Renamed"))));
    EXPECT_TRUE(awaitFuture(registered().applyToList(otherCopy, CounterEdit({}, CounterEdit::Op::increment, "Command"))));
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(first->name, "Renamed");
    ASSERT_TRUE(first->counters);
    EXPECT_EQ(*first->counters->find("Command"), 1);
    EXPECT_EQ(otherCopy->name, "List shared") << "a stale copy is not a second open copy";
    EXPECT_FALSE(otherCopy->counters && otherCopy->counters->find("Command"));

    const auto file = readFile("shared");
    EXPECT_EQ(file->name, "Renamed");
    ASSERT_TRUE(file->counters);
    EXPECT_EQ(*file->counters->find("Command"), 1);
}

TEST_F(EditPipelineTest, AnEditOfAListNoOneHoldsGoesToItsFileAndOpensNothing) {
    const auto held = savedShape("held");
    const auto closed = savedShape("closed");
    awaitFuture(controller->saveArmyList(held));
    awaitFuture(controller->saveArmyList(closed));
    const auto document = registered().documents().borrow(held);
    int heard = 0;
    QObject::connect(document.get(), &ListDocument::changed, [&heard](const EditChange&) { ++heard; });

    struct Case {
        const char* how;
        std::function<Future<bool>()> edit;
    };
    const std::vector<Case> cases = {
        {"by id through the narrow service",
         [&] { return registeredEditing().applyToListById("closed", RenameListEdit("Renamed by id")); }},
        {"with the caller's copy through the pipeline",
         [&] { return registered().applyToList(closed, RenameListEdit("Renamed with a copy")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::size_t openBefore = registered().documents().openCount();
        EXPECT_TRUE(awaitFuture(c.edit()));
        EXPECT_EQ(registered().documents().find("closed"), nullptr) << "nothing opened it";
        EXPECT_EQ(registered().documents().openCount(), openBefore);
        EXPECT_EQ(heard, 0) << "the held list's followers hear nothing of another list";
    }
    EXPECT_EQ(readFile("closed")->name, "Renamed with a copy");
    EXPECT_EQ(readFile("held")->name, "List held");
    EXPECT_EQ(registered().listUnderEdit(), nullptr) << "no edit put a list under edit";
}

}  // namespace
}  // namespace tallyhorn
