// The two-way force sync against the Drumvale stand-in: new lists become forces and forces made
// in the game become lists, changes travel both ways (merged, or kept apart in a copy), deletions
// go both ways, refused writes are held back, and passes run on their triggers one at a time.
#include "force_sync_world.h"

#include "app/account/connectivity_utils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using Ordered = nlohmann::ordered_json;

class DruForceSyncTest : public test::DruForceSyncWorld {};

TEST_F(DruForceSyncTest, ANewListBecomesAForceAndThenRestsInStep) {
    const std::string id = listHere(host());
    make();
    pass();
    const auto held = forces.forcesOf("uA");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->body["externalId"], id);
    EXPECT_EQ(held[0]->body["name"], "Iron Host");
    const auto tie = tieOf(id);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->id, held[0]->body["id"]);
    EXPECT_EQ(tie->account, "acc-uA");
    EXPECT_EQ(stateOf(id), (DruListSyncState{DruListSyncKind::synced, {}}));
    EXPECT_TRUE(sync->isTied(id));

    const nlohmann::json cache = cacheFile();
    EXPECT_EQ(cache["schema"], 1);
    EXPECT_EQ(cache["account"], "acc-uA");
    EXPECT_EQ(cache["forces"].size(), 1u);

    // A further pass reads the changes and writes nothing.
    const std::size_t mark = forces.calls.size();
    pass();
    EXPECT_EQ(callsSince(mark), (std::vector<std::string>{"GET /api/forces?since=" + QUrl::toPercentEncoding(
                                                                                        QString::fromStdString(cache["since"].get<std::string>()))
                                                                                        .toStdString()}));
}

TEST_F(DruForceSyncTest, ChangesHereAreSentAgainstTheTiesVersionAndChangesThereComeIn) {
    const std::string id = listHere(host());
    make();
    pass();
    const std::string forceId = tieOf(id)->id;

    DruForcePayload renamed = host("Iron Vanguard");
    editHere(id, renamed);
    pass();
    EXPECT_EQ(forces.find(forceId)->body["name"], "Iron Vanguard");
    EXPECT_EQ(forces.bodies.back()["baseVersion"], 1);
    EXPECT_EQ(tieOf(id)->version, 2);
    EXPECT_EQ(tieOf(id)->base.name, "Iron Vanguard");

    forces.editInGame(forceId, {{"units", Ordered::parse(R"([["captain","sword",null]])")}});
    pass();
    const auto list = listNamed("Iron Vanguard");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->payload->units.size(), 1u);
    EXPECT_EQ(list->payload->units[0].loadout, "sword");
    EXPECT_EQ(list->tie->version, 3);
    EXPECT_EQ(stateOf(id)->kind, DruListSyncKind::synced);
}

TEST_F(DruForceSyncTest, ChangesOnBothSidesMergeOrAreKeptApartInACopy) {
    const std::string id = listHere(host());
    make();
    pass();
    const std::string forceId = tieOf(id)->id;

    // The game renames, here the units change: one write of the merge.
    forces.editInGame(forceId, {{"name", "Named In Game"}});
    DruForcePayload units = host();
    units.units = {{"spearmen", std::string("wall"), std::nullopt}};
    editHere(id, units);
    std::size_t mark = forces.calls.size();
    pass();
    EXPECT_EQ(writesIn(callsSince(mark)), 1u);
    auto merged = listNamed("Named In Game");
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->payload->sameUnits(units));
    EXPECT_EQ(forces.find(forceId)->body["units"].size(), 1u);

    // Both change the units: the list takes the game's, a copy keeps these and becomes a force.
    forces.editInGame(forceId, {{"units", Ordered::parse(R"([["captain","sword",null]])")}});
    DruForcePayload mine = merged->payload.value();
    mine.units = {{"captain", std::string("axe"), std::string("horn")}};
    editHere(id, mine);
    pass();
    const auto copy = listNamed("Named In Game (conflicted copy)");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->payload->sameUnits(mine));
    const auto original = lists();
    const auto rebuilt = std::find_if(original.begin(), original.end(), [&](const DruSyncList& l) { return l.id == id; });
    ASSERT_NE(rebuilt, original.end());
    EXPECT_EQ(rebuilt->payload->units[0].loadout, "sword");
    const auto notice = lastSnackbar();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Changed in both apps");
    EXPECT_EQ(notice->message.toStdString(),
              "\"Named In Game\" was changed in Drumvale and here. Your changes are in \"Named In Game (conflicted copy)\".");
    // The copy was made a force of its own by the further pass the conflict asked for.
    EXPECT_EQ(forces.forcesOf("uA").size(), 2u);
    EXPECT_TRUE(listNamed("Named In Game (conflicted copy)")->tie);
}

TEST_F(DruForceSyncTest, ForcesMadeInTheGameBecomeListsOrPairWithEqualLists) {
    const DruForcePayload p = host("Mine");
    const std::string mine = listHere(p);
    // One force equal to the list (another name), one more of the same content, one retied by id.
    // Of two equal forces, neither named like the list, the later changed one is paired.
    forces.addInGame("uA", {{"name", "Second"}, {"subfaction", "north"}, {"units", wireUnits(p)}});
    const std::string twin = forces.addInGame("uA", {{"name", "Game Twin"}, {"subfaction", "north"}, {"units", wireUnits(p)}});
    safe = false;  // a dialog is open: no list is made yet
    make();
    pass();
    EXPECT_EQ(tieOf(mine)->id, twin);
    EXPECT_EQ(forces.find(twin)->body["name"], "Mine");
    EXPECT_EQ(forces.find(twin)->body["externalId"], mine);
    EXPECT_FALSE(listNamed("Second"));

    safe = true;
    pass();
    const auto second = listNamed("Second");
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->tie);
    EXPECT_EQ(forces.find(second->tie->id)->body["externalId"], second->id);
    EXPECT_EQ(second->tie->version, forces.find(second->tie->id)->body["version"]);
    EXPECT_EQ(lists().size(), 2u);
    EXPECT_EQ(forces.forcesOf("uA").size(), 2u);

    // A force that names a list here is tied to it without a request.
    const std::string other = listHere(host("Other"));
    const std::string named =
        forces.addInGame("uA", {{"name", "Other"}, {"subfaction", "north"}, {"units", wireUnits(host())}}, other);
    const std::size_t mark = forces.calls.size();
    pass();
    EXPECT_EQ(tieOf(other)->id, named);
    EXPECT_EQ(forces.forcesOf("uA").size(), 3u);
    EXPECT_EQ(writesIn(callsSince(mark)), 0u);
}

TEST_F(DruForceSyncTest, ListsDeletedHereDeleteTheirForcesOnceTheServerIsReached) {
    const std::string id = listHere(host());
    make();
    pass();
    const std::string forceId = tieOf(id)->id;
    EXPECT_EQ(DruForceSyncService::deleteNote({id}), "It is also deleted in Drumvale.");

    account.dru.setFault("/api/forces", 503);
    ASSERT_TRUE(awaitFuture(controller->library().deleteArmyList(id)));
    EXPECT_FALSE(stateOf(id));
    EXPECT_EQ(cacheFile()["deletes"].size(), 1u);
    pass();
    EXPECT_TRUE(forces.find(forceId));

    account.dru.clearFaults();
    pass();
    EXPECT_FALSE(forces.find(forceId));
    EXPECT_EQ(cacheFile()["deletes"].size(), 0u);

    // A list without a tie leaves nothing to send.
    const std::string untied = listHere(host("Loose"));
    sync->onClose();
    ASSERT_TRUE(awaitFuture(controller->library().deleteArmyList(untied)));
    EXPECT_TRUE(sync->mirror().deletes.empty());
}

TEST_F(DruForceSyncTest, ForcesDeletedInTheGameDeleteUnchangedListsAskingBeyondFive) {
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(listHere(host("Host " + std::to_string(i))));
    make();
    pass();
    // One list changed here since: it is kept and goes back as a new force.
    editHere(ids[6], host("Host 6 changed"));
    for (const std::string& id : ids) forces.deleteInGame(tieOf(id)->id);
    deleteAnswer = false;
    pass();
    EXPECT_EQ(asked, (std::vector<int>{6}));
    EXPECT_EQ(lists().size(), 7u);
    EXPECT_EQ(forces.forcesOf("uA").size(), 7u);  // all kept, all sent again

    for (int i = 0; i < 5; ++i) forces.deleteInGame(tieOf(ids[static_cast<std::size_t>(i)])->id);
    pass();
    EXPECT_EQ(asked.size(), 1u);  // five go without asking
    EXPECT_EQ(lists().size(), 2u);
    const auto notice = lastSnackbar();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Deleted in Drumvale");
    EXPECT_EQ(notice->message.toStdString(), "\"Host 0\", \"Host 1\", \"Host 2\", \"Host 3\", \"Host 4\" were deleted here too.");
    // The sync's own deletions send no deletes.
    EXPECT_TRUE(sync->mirror().deletes.empty());
}

TEST_F(DruForceSyncTest, RefusedWritesAreHeldBackUntilTheListChangesOrRoomAppears) {
    forces.forceLimit = 1;
    const std::string first = listHere(host("First"));
    make();
    pass();
    const std::string second = listHere(host("Second"));
    pass();
    EXPECT_EQ(stateOf(second), (DruListSyncState{DruListSyncKind::refused, {"You hold as many forces as Drumvale allows."}}));
    std::size_t mark = forces.calls.size();
    pass();
    EXPECT_EQ(writesIn(callsSince(mark)), 0u) << "the same content is not sent again";

    // A force deleted in the game makes room: the list goes in the same pass.
    forces.deleteInGame(tieOf(first)->id);
    forces.forceLimit = 2;
    pass();
    EXPECT_TRUE(tieOf(second));
    EXPECT_EQ(stateOf(second)->kind, DruListSyncKind::synced);

    // A refusal over an unknown key is retried at every pass, and shows as pending.
    forces.unknownKey = [](const nlohmann::json& body) { return body.value("name", "") == "Third"; };
    const std::string third = listHere(host("Third"));
    pass();
    EXPECT_EQ(stateOf(third), (DruListSyncState{DruListSyncKind::pending, {"Drumvale does not know a unit of this force yet."}}));
    mark = forces.calls.size();
    pass();
    EXPECT_EQ(writesIn(callsSince(mark)), 1u);
}

TEST_F(DruForceSyncTest, FlagsOfTheForceShowInTheListsState) {
    const std::string id = listHere(host());
    make();
    pass();
    const std::string forceId = tieOf(id)->id;
    forces.editInGame(forceId, {{"flags", {{"playable", false}, {"reasons", {"over-points", "upgrade-unit"}}}}});
    pass();
    EXPECT_EQ(stateOf(id), (DruListSyncState{DruListSyncKind::notPlayable, {"It is over the points limit.", "A unit has an upgrade it cannot take."}}));
    forces.editInGame(forceId, {{"flags", {{"locked", true}}}});
    pass();
    EXPECT_EQ(stateOf(id)->kind, DruListSyncKind::locked);

    // An ended link takes every state away at once.
    sync->onInit();
    account.run(account.service->clearOnSignOut());
    EXPECT_TRUE(sync->states.value().empty());
    EXPECT_TRUE(cacheFile()["forces"].empty());
    EXPECT_EQ(cacheFile()["account"], nullptr);
}

TEST_F(DruForceSyncTest, RequestsDuringAPassCostOneMorePassAndShareItsFuture) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(listHere(host("Host " + std::to_string(i))));
    make();
    pass();
    for (const std::string& id : ids) forces.deleteInGame(tieOf(id)->id);
    Promise<bool> answer;
    held = answer;
    const std::size_t mark = forces.calls.size();
    const Future<void> first = sync->syncNow();
    ASSERT_TRUE(test::pumpUntil([&] { return !asked.empty(); }));  // the pass waits for the question
    const Future<void> second = sync->syncNow();
    const Future<void> third = sync->syncNow();
    const Future<void> fourth = sync->syncNow();
    EXPECT_TRUE(sync->isRunning());
    answer.setValue(true);
    account.run(first);
    EXPECT_TRUE(second.isReady() && third.isReady() && fourth.isReady());
    const auto calls = callsSince(mark);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("GET", 0) == 0; }), 2);
    EXPECT_TRUE(lists().empty());
}

TEST_F(DruForceSyncTest, ListChangesAreDebouncedAndTheFirstTabSyncsWhenTheLastSyncIsOld) {
    const std::string id = listHere(host());
    RxValueCell<int> tab{1};
    tabCell = &tab;
    make();
    sync->onInit();  // linked already: a pass 2 seconds on
    const auto reads = [&] {
        return std::count_if(forces.calls.begin(), forces.calls.end(), [](const std::string& c) { return c.rfind("GET", 0) == 0; });
    };
    account.clock.advance(std::chrono::milliseconds(1000));
    for (int i = 0; i < 5; ++i) editHere(id, host("Host " + std::to_string(i)));
    account.clock.advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(reads(), 0);
    account.clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::pumpUntil([&] { return reads() == 1 && !sync->isRunning(); }));
    EXPECT_EQ(forces.forcesOf("uA").size(), 1u);
    account.run(Future<void>::ready());
    EXPECT_EQ(forces.forcesOf("uA")[0]->body["name"], "Host 4");
    // The tie it stamped is a change of the lists too: one more pass, which changes nothing.
    account.clock.advance(std::chrono::milliseconds(2100));
    ASSERT_TRUE(test::pumpUntil([&] { return reads() == 2 && !sync->isRunning(); }));

    account.clock.advance(std::chrono::seconds(10));
    // On a busy machine the saved tie can land after the clock moved and start its pass late;
    // the first tab is asked only once everything is idle, so only its own rule is tried.
    ASSERT_TRUE(test::pumpUntil([&] { return !sync->isRunning(); }));
    tab.set(0);
    EXPECT_FALSE(sync->isRunning());
    tab.set(1);
    account.clock.advance(std::chrono::seconds(31));
    tab.set(0);
    EXPECT_TRUE(sync->isRunning());
    ASSERT_TRUE(test::pumpUntil([&] { return !sync->isRunning(); }));
    tab.set(2);
    EXPECT_FALSE(sync->isRunning());
    sync->onClose();
}

// A monitor the test tells of connection changes.
class ManualMonitor : public ConnectivityMonitor {
public:
    void listen(Listener listener) override { listener_ = std::move(listener); }
    void notify(std::vector<ConnectionKind> kinds) {
        if (listener_) listener_(std::move(kinds));
    }

private:
    Listener listener_;
};

TEST_F(DruForceSyncTest, ComingBackOnlineSyncsAtOnceUntilTheServiceCloses) {
    listHere(host());
    make();
    pass();
    auto owned = std::make_unique<ManualMonitor>();
    ManualMonitor* monitor = owned.get();
    ConnectivityUtils::setOnlineChanges(
        std::make_unique<OnlineChanges>(std::move(owned), account.clock, [](std::string) { return Future<bool>::ready(false); }));
    const auto reads = [&] {
        return std::count_if(forces.calls.begin(), forces.calls.end(), [](const std::string& c) { return c.rfind("GET", 0) == 0; });
    };
    sync->onInit();
    ASSERT_TRUE(test::pumpUntil([&] { return !sync->isRunning(); }));
    const auto before = reads();
    monitor->notify({ConnectionKind::none});  // confirmed offline: nothing to do
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(reads(), before);
    EXPECT_FALSE(sync->isRunning());
    monitor->notify({ConnectionKind::wifi});
    ASSERT_TRUE(test::pumpUntil([&] { return reads() == before + 1 && !sync->isRunning(); }));

    sync->onClose();
    monitor->notify({ConnectionKind::ethernet});
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(reads(), before + 1) << "a closed service no longer listens";
    ConnectivityUtils::setOnlineChanges(nullptr);
}

TEST_F(DruForceSyncTest, ATiedListWaitsAtMostAMomentBeforeItOpens) {
    const std::string tied = listHere(host());
    make();
    pass();
    const std::string loose = listHere(host("Loose"));
    EXPECT_FALSE(sync->isTied(loose));
    EXPECT_TRUE(DruForceSyncService::beforeOpening(loose).isReady());

    account.dru.hang = true;
    const Future<void> opening = DruForceSyncService::beforeOpening(tied);
    EXPECT_FALSE(opening.isReady());
    account.clock.advance(std::chrono::milliseconds(1499));
    test::pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(opening.isReady());
    account.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::pumpUntil([&] { return opening.isReady(); }));
    opening.result();
    EXPECT_NE(std::find(account.lines.begin(), account.lines.end(), "[DruForceSync] opening before the game answered"), account.lines.end());
}

class DruForceSyncOldLinkTest : public test::DruForceSyncWorld {
protected:
    DruForceSyncOldLinkTest() : DruForceSyncWorld({"matches:read", "forces:read"}) {}
};

TEST_F(DruForceSyncOldLinkTest, ALinkThatCannotWriteForcesAsksForANewLinkAndSendsNothing) {
    const std::string id = listHere(host());
    make();
    pass();
    EXPECT_EQ(sync->states.value(), (std::map<std::string, DruListSyncState>{{id, {DruListSyncKind::relink, {}}}}));
    EXPECT_TRUE(forces.calls.empty());
}

}  // namespace
}  // namespace tallyhorn
