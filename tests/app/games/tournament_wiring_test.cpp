// The tournament client as the running program wires it: its flag follows the application
// controller's integration flag, and deleting a saved list tells the server about the
// submissions that came from it.
#include "app/games/match_history_service.h"
#include "app/games/match_history_setup.h"
#include "app/games/tournament_api_service.h"
#include "app/shell/controller_fixture.h"
#include "app/base/service_registry.h"
#include "core/roster/army_list.h"
#include "match_history_test_support.h"
#include "app/export/integration_visibility_service.h"

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// The id is what links a list to its submissions: it is compared with their sourceListId.
std::shared_ptr<ArmyList> savedList(const std::string& id) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, "wh40k-11e");
    list->gameSystemName = "wh40k-11e_main";
    list->addForce(std::make_shared<Force>("f", "Force", "c", "Cat", "1"));
    return list;
}

class TournamentWiringTest : public test::ControllerFixture {
protected:
    // The registry is shared by the whole process, so it is emptied before anything is built. The
    // mirror's environment is in place before the controller is made, so the controller cannot
    // start with other settings.
    void SetUp() override {
        ServiceRegistry::shared().reset();
        mirror.installEnvironment();
        controller = makeController();
        // Registered without ownership: the fixture owns the controller.
        ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(std::shared_ptr<AppController>{}, controller.get()));
    }
    // The history service is closed while the registry still holds it. The event rounds then let
    // queued work run out while the controller and the mirror, which are members, still exist.
    void TearDown() override {
        if (auto* history = ServiceRegistry::shared().find<MatchHistoryService>()) history->onClose();
        ServiceRegistry::shared().reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The source cell in the controller. The client has its own platformVisible cell, and the
    // first test checks that the one follows the other.
    RxValueCell<bool>& flag() { return controller->integrationVisibility().pennonfellVisible; }

    test::MirrorStandIn mirror;
    std::unique_ptr<AppController> controller;
};

TEST_F(TournamentWiringTest, TheClientFollowsTheControllersPlatformFlagAfterRegistration) {
    registerMatchHistory(&controller->integrationVisibility());
    auto* client = ServiceRegistry::shared().find<TournamentClient>();
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->platformVisible.value()) << "the check has not answered yet";
    flag().set(true);
    EXPECT_TRUE(client->platformVisible.value()) << "the check answers after the network start-up";
    flag().set(false);
    EXPECT_FALSE(client->platformVisible.value());
    // Turned on before the second registration so that the last step is a real change: the client
    // can only read false at the end if it still follows the flag.
    flag().set(true);
    registerMatchHistory(&controller->integrationVisibility());  // a reconnect re-run registers nothing twice and keeps following
    EXPECT_EQ(ServiceRegistry::shared().find<TournamentClient>(), client);
    flag().set(false);
    EXPECT_FALSE(client->platformVisible.value());
}

TEST_F(TournamentWiringTest, DeletingASubmittedListNotifiesTheServerAndDropsItsSubmissions) {
    test::FakeClock clock;
    test::FixedToken token{"uA"};
    // Built by hand instead of through registerMatchHistory, so nothing ties its flag to the
    // controller here and the test sets it directly.
    auto tournaments = std::make_shared<TournamentApiService>(TournamentApiService::Dependencies{&token, nullptr, &clock});
    ServiceRegistry::shared().put(tournaments);
    // The same object is registered a second time under the observer interface. This pointer
    // shares ownership with the first, so the service lives as long as either entry does.
    ServiceRegistry::shared().put(std::shared_ptr<ListDeletionObserver>(tournaments, tournaments.get()));
    tournaments->platformVisible.set(true);
    // Two submissions come from l1, one from l2, and one has no source list, which must survive
    // each deletion.
    mirror.matches().account("uA").submissions = nlohmann::json::array({{{"id", 1}, {"sourceListId", "l1"}},
                                                                        {{"id", 2}, {"sourceListId", "l2"}},
                                                                        {{"id", 3}, {"sourceListId", "l1"}},
                                                                        {{"id", 4}, {"listName", "no source"}}});
    test::waitFor(tournaments->fetchMySubmissions());
    ASSERT_EQ(tournaments->submissions.value().size(), 4u);
    for (const char* id : {"l1", "l2", "l3"}) awaitFuture(controller->saveArmyList(savedList(id)));
    // A reference into the server's account, so it shows notices as they arrive.
    const auto& notices = mirror.matches().account("uA").deletionNotices;
    auto ids = [&] {
        std::vector<int> out;
        for (const auto& s : tournaments->submissions.value()) out.push_back(s.id);
        return out;
    };

    struct Case {
        const char* list;
        bool flagOn;
        std::vector<int> left;
        std::vector<std::string> notices;
    };
    // The cases share one service and one server account, so the order matters. l1 comes last
    // because it is the one that drops submissions: ids 1 and 3 go, 2 and 4 stay.
    const Case cases[] = {
        {"l3", true, {1, 2, 3, 4}, {}},        // no submission of that list: nothing sent
        {"l2", false, {1, 2, 3, 4}, {}},       // platform hidden: nothing sent, nothing dropped
        {"l1", true, {2, 4}, {"l1"}},          // both of its submissions go, one notice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        tournaments->platformVisible.set(c.flagOn);
        EXPECT_TRUE(awaitFuture(controller->library().deleteArmyList(c.list)));
        // Checked before any waiting for the notice: the submissions are dropped locally by the
        // time the deletion has finished, whatever the server does.
        EXPECT_EQ(ids(), c.left);
        // The notice is not awaited by the deletion: give it time to arrive, or not.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < (c.notices.empty() ? 300 : 5000) && notices.size() < c.notices.size())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(notices, c.notices);
    }
}

}  // namespace
}  // namespace tallyhorn
