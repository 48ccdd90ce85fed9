// Freezing and unfreezing a saved list through the controller: the stamp reaches the file, the
// saved-list summary and the open list; unfreezing leaves no attribute; an unknown list changes
// nothing.
#include "app/lists/list_freeze_store.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/list_document.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "app/shell/edit_session.h"
#include "core/roster/army_list_metadata.h"
#include "app/lists/list_store.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using ListFreezeStoreTest = test::ControllerFixture;

// Each call builds a new object, so two calls with one id give equal but separate lists.
std::shared_ptr<ArmyList> smallList(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "Frozen Sons", "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = "Imperium - Blood Angels";
    list->addForce(std::make_shared<Force>("f1", "Army Roster", "cat-1", "Blood Angels", "1"));
    return list;
}

// A file that cannot be opened reads as empty bytes, so a search for expected text in it fails
// without a separate check.
QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ListFreezeStoreTest, FreezeStampsFileSummaryAndOpenListAndUnfreezeRemovesTheAttribute) {
    auto controller = makeController();
    const std::string id = "freeze-me-1";
    awaitFuture(controller->saveArmyList(smallList(id)));
    awaitFuture(controller->listStore().loadArmyLists());
    // The later front() calls need a summary to exist, so the test stops here if the scan found
    // none.
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
    // The open list is a second object with the saved list's id, so a stamp seen on it cannot come
    // from sharing the pointer that was saved.
    controller->pipeline().documents().editorSession().setList(smallList(id));
    const QString path = listDir() + "/" + QString::fromStdString(id) + ".xml";

    awaitFuture(ListFreezeStore::setFrozen(*controller, controller->pipeline(), id, true));
    EXPECT_TRUE(fileText(path).contains("frozenAt=\""));
    const auto& summary = controller->listStore().armyListMetadata().value().front();
    ASSERT_TRUE(summary.isFrozen());
    EXPECT_TRUE(summary.lastModified.has_value());
    ASSERT_TRUE(controller->pipeline().documents().editorListCell().value()->isFrozen());
    // Both must carry the same stamp, not merely one each.
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value()->frozenAt, summary.frozenAt);

    awaitFuture(ListFreezeStore::setFrozen(*controller, controller->pipeline(), id, false));
    // The search is for the bare name, without the quote used above, so even an attribute left
    // empty, as in frozenAt="", fails here.
    EXPECT_FALSE(fileText(path).contains("frozenAt"));
    EXPECT_FALSE(controller->listStore().armyListMetadata().value().front().isFrozen());
    EXPECT_FALSE(controller->pipeline().documents().editorListCell().value()->isFrozen());
}

TEST_F(ListFreezeStoreTest, AListThatCannotBeLoadedChangesNothing) {
    auto controller = makeController();
    awaitFuture(controller->saveArmyList(smallList("kept-1")));
    awaitFuture(controller->listStore().loadArmyLists());
    // A copy taken before the call, so the size compared below cannot move with the store.
    const auto before = controller->listStore().armyListMetadata().value();
    const std::string error = test::errorText(ListFreezeStore::setFrozen(*controller, controller->pipeline(), "missing-1", true));
    // rfind from position 0 can match only at the very start: it gives 0 when the text begins with
    // the prefix and npos otherwise, whatever follows.
    EXPECT_EQ(error.rfind("Failed to load army list: ", 0), 0u) << error;
    EXPECT_EQ(controller->listStore().armyListMetadata().value().size(), before.size());
    // The one list that was saved, kept-1, must not receive the stamp meant for the unknown id.
    EXPECT_FALSE(controller->listStore().armyListMetadata().value().front().isFrozen());
}

}  // namespace
}  // namespace tallyhorn
