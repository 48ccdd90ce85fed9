// The home list on the device that kept a conflict copy: list sync writes through the program's
// own host, and the saved-list summaries show the copy and the server's version at once, without
// a restart or another scan.
#include "app/base/service_registry.h"
#include "app/lists/list_store.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/controller_sync_host.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

class ConflictCopyHomeTest : public ControllerFixture {
protected:
    void SetUp() override {
        stand.installEnvironment();
        ListSyncService::resetUserConfirmedEmptyFoldersForTests();
        AppController::Dependencies deps;
        deps.clock = &clock;
        controller = makeController(std::move(deps));
        ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(controller.get(), [](AppController*) {}));
    }
    void TearDown() override {
        ServiceRegistry::shared().remove<AppController>();
        ListSyncService::resetUserConfirmedEmptyFoldersForTests();
    }
    // What the home list shows: id to name.
    std::map<std::string, std::string> shown() const {
        std::map<std::string, std::string> out;
        for (const auto& m : controller->listStore().armyListMetadata().value()) out[m.id] = m.name;
        return out;
    }

    FakeClock clock;
    MirrorStandIn stand;
    std::unique_ptr<AppController> controller;
    ControllerSyncHost host;
};

TEST_F(ConflictCopyHomeTest, TheEditThatLostToTheServerIsShownAsACopyAtOnce) {
    Device a("u1", clock, &host, controller->listStore().directory());
    a.save(clock, "l1", roster("l1", "Alpha"));
    clock.advance(11s);
    waitFor(a.service->syncAll(true, false));
    auto& stored = stand.sync().account("u1").lists["l1"];
    stored.rosterData = roster("l1", "Alpha from the other device", "<force name=\"other device\"/>");
    stored.version = 2;

    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"mine\"/>"));
    waitFor(controller->listStore().loadArmyLists());
    ASSERT_EQ(shown(), (std::map<std::string, std::string>{{"l1", "Alpha"}}));
    // The edit's own sync, as it runs after the save: the server's version wins.
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::remoteDownloaded);

    const auto now = shown();
    EXPECT_EQ(now.at("l1"), "Alpha from the other device") << "the home shows the discarded version";
    std::string copies;
    for (const auto& [id, name] : now)
        if (name == "Alpha (conflict copy)") copies += id;
    EXPECT_FALSE(copies.empty()) << "the kept copy is not on the home list";
    EXPECT_EQ(now.size(), 2u);
}


// A list open in a view when sync takes the server's newer version: the view's document holds the
// server's copy, and its next tap saves that copy, not the older one it showed before.
TEST_F(ConflictCopyHomeTest, AServerCopyTakenWhileAViewHoldsTheListIsTheOneItsTapSaves) {
    Device a("u1", clock, &host, controller->listStore().directory());
    a.save(clock, "l1", roster("l1", "Alpha"));
    clock.advance(11s);
    waitFor(a.service->syncAll(true, false));
    waitFor(controller->listStore().loadArmyLists());
    const std::shared_ptr<ArmyList> viewed = waitFor(controller->listStore().loadFullArmyList("l1"));
    const std::shared_ptr<ListDocument> view = controller->pipeline().documents().borrow(viewed);
    ASSERT_TRUE(view);

    auto& stored = stand.sync().account("u1").lists["l1"];
    stored.rosterData = roster("l1", "Alpha from the other device");
    stored.version = 2;
    clock.advance(11s);
    waitFor(a.service->syncAll(true, false));
    ASSERT_EQ(waitFor(controller->listStore().loadFullArmyList("l1"))->name, "Alpha from the other device");
    EXPECT_EQ(view->list()->name, "Alpha from the other device") << "the view kept the older copy";

    // The view's tap, on the copy it shows.
    waitFor(controller->pipeline().applyToList(view->list(), CounterEdit::set("", "Command", 3)));
    waitFor(controller->listStore().whenSavesSettled("l1"));
    const std::shared_ptr<ArmyList> saved = waitFor(controller->listStore().loadFullArmyList("l1"));
    EXPECT_EQ(saved->name, "Alpha from the other device") << "the view's tap wrote the older copy back";
    ASSERT_TRUE(saved->counters);
    EXPECT_EQ(*saved->counters->find("Command"), 3);
}

}  // namespace
}  // namespace tallyhorn::test
