#include "app/games/live_game_service.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/account/id_token_source.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/match_archive.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "app/base/snackbar_requests.h"
#include "core/export/live_list_codec.h"
#include "core/games/live_frame_bounds.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"
#include "app/support/fake_clock.h"
#include "support/servers/live_game_stand_in.h"
#include "support/servers/loopback_server.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using test::FakeClock;
using test::LiveGameStandIn;

// Test tokens name their user; the stand-in reads them so.
class NamedToken : public IdTokenSource {
public:
    explicit NamedToken(std::string user) : user_(std::move(user)) {}
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(user_); }

private:
    std::string user_;
};

class RecordingArchive : public MatchArchive {
public:
    void addGame(const GameScoreState& game, const QDateTime&) override { games.push_back(game); }
    std::vector<std::string> knownTags() const override { return {}; }
    std::vector<GameScoreState> games;
};

// A store in memory whose writes of a peer's list (made off the event loop's thread) can be held
// back, so that a service can be closed while one is under way.
class ListWritesHeld : public KeyValueStore {
public:
    std::optional<std::string> getString(std::string_view key) const override { return inner->getString(key); }
    void setString(std::string_view key, std::string_view value) override {
        const bool peersList = key.rfind(OpponentListStore::listKey, 0) == 0 && std::this_thread::get_id() != loop;
        if (peersList) {
            std::unique_lock lock(mutex);
            writing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
        }
        inner->setString(key, value);
        if (peersList) {
            const std::lock_guard lock(mutex);
            writing = false;
            changed.notify_all();
        }
    }
    void remove(std::string_view key) override { inner->remove(key); }
    std::vector<std::string> keys() const override { return inner->keys(); }

    void hold(bool held) {
        const std::lock_guard lock(mutex);
        holding = held;
        changed.notify_all();
    }
    bool isWriting() {
        const std::lock_guard lock(mutex);
        return writing;
    }
    void waitUntilWritten() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !writing; });
    }

private:
    const std::thread::id loop = std::this_thread::get_id();
    std::unique_ptr<KeyValueStore> inner = KeyValueStore::memory();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool writing = false;
};

// One device: its own store, controller, API client and live service, on its own clock.
struct Device {
    Device(const std::string& user, FakeClock& clock)
        : clock(clock), token(user), held(new ListWritesHeld), store(held) {
        controller = std::make_unique<GameTrackingController>(store.get());
        api = std::make_unique<LiveGameApiService>(AuthenticatedApiService::Dependencies{&token, nullptr, &clock});
        makeService();
    }
    ~Device() { service.reset(); }

    void makeService() {
        LiveGameService::Dependencies deps;
        deps.controller = controller.get();
        deps.api = api.get();
        deps.store = store.get();
        deps.clock = &clock;
        deps.snackbars = &snackbars;
        deps.archive = &archive;
        deps.isGameSystemInstalled = [](const std::string&) { return true; };
        deps.advancedTracking = [] { return false; };
        deps.loadList = [](std::string) { return Future<std::shared_ptr<ArmyList>>::ready(nullptr); };
        deps.confirmRemoteEnd = [this](LiveEndPrompt prompt) {
            prompts.push_back(prompt);
            return Future<bool>::ready(saveOnEnd);
        };
        service = std::make_unique<LiveGameService>(deps);
        service->onInit();
    }
    // A restart: the service and the controller go, the store stays.
    void restart() {
        service.reset();
        controller = std::make_unique<GameTrackingController>(store.get());
        (void)controller->load();
        makeService();
        service->restore().detach();
    }

    const GameScoreState* game() const { return controller->game(); }
    int lockNotices() const {
        int n = 0;
        for (const auto& r : shown)
            if (r.title == "Live game") ++n;
        return n;
    }

    FakeClock& clock;
    NamedToken token;
    ListWritesHeld* held;  // the store
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<GameTrackingController> controller;
    std::unique_ptr<LiveGameApiService> api;
    SnackbarRequests snackbars;
    RecordingArchive archive;
    std::vector<LiveEndPrompt> prompts;
    bool saveOnEnd = true;
    std::unique_ptr<LiveGameService> service;
    std::vector<SnackbarRequest> shown;
};

std::shared_ptr<ArmyList> listNamed(const std::string& id, const std::string& name) {
    auto list = std::make_shared<ArmyList>(id, name, "wh40k-11e");
    list->catalogue = name + " Faction";
    return list;
}

// The game with what is personal to one device cleared.
GameScoreState shared(GameScoreState g) {
    g.name.clear();
    g.listId.clear();
    g.opponentKey.clear();
    g.tags.clear();
    g.notes.reset();
    g.isPublic = false;
    g.opponentUserId.reset();
    g.opponentUsername.reset();
    return g;
}

class LiveGamePairTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TALLYHORN_API_BASE", server.baseUrl().toUtf8());
        for (Device* d : {&host, &guest})
            QObject::connect(&d->snackbars, &SnackbarRequests::requested, &d->snackbars,
                             [d](const SnackbarRequest& r) { d->shown.push_back(r); });
    }
    void TearDown() override {
        host.service.reset();
        guest.service.reset();
        for (int i = 0; i < 5; ++i) pumpOnce();
        qunsetenv("TALLYHORN_API_BASE");
    }

    // One turn of the real event loop, and `step` of fake time on both clocks.
    void pumpOnce(std::chrono::milliseconds step = 5ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        hostClock.advance(step);
        guestClock.advance(step);
    }
    // Pumps until `done` holds; false after 10 s of real time.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 5ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10000) return false;
            pumpOnce(step);
        }
        return true;
    }
    void settle() {
        for (int i = 0; i < 60; ++i) pumpOnce();
    }
    // The real event loop for `ms` with the clocks standing still (frames crossing the socket,
    // work on worker threads).
    void pumpRealTime(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) pumpOnce(0ms);
    }
    // A list of that name sent to the guest as the host's list frame.
    void sendListToGuest(const std::string& id, const std::string& name) {
        ArmyList list(id, name, "wh40k-11e");
        const std::optional<std::string> payload = LiveListCodec::encode(ArmyListParser::generateXml(list));
        ASSERT_TRUE(payload);
        server.sendTo("bob", Json{{"t", "list"}, {"list", Json{{"z", *payload}}}}.dump());
    }
    // The name of the opponent list the guest stored; empty without one.
    std::string guestsStoredList() {
        OpponentListStore opponents(guest.store.get());
        opponents.load().detach();
        return opponents.list ? opponents.list->name : std::string();
    }
    bool inStep() {
        return pumpUntil([&] {
            return host.game() && guest.game() && shared(*guest.game()) == shared(host.game()->mirrored());
        });
    }

    // Host and guest linked, lists swapped, the game started and adopted.
    void startSharedGame() {
        Future<std::optional<std::string>> lobby = host.service->startLobby(listNamed("hostList", "Hosts"));
        ASSERT_TRUE(pumpUntil([&] { return lobby.isReady() && host.service->connection.value() == LiveConnection::online; }));
        ASSERT_TRUE(lobby.result());
        code = *lobby.result();
        Future<LiveJoinResult> joined = guest.service->join(code, listNamed("guestList", "Guests"));
        ASSERT_TRUE(pumpUntil([&] { return joined.isReady(); }));
        ASSERT_EQ(joined.result(), LiveJoinResult::joined);
        ASSERT_TRUE(pumpUntil([&] { return host.service->peerListReceived.value() && host.service->guestJoined.value(); }));
        GameSetup setup;
        setup.matchId = host.service->link.value()->matchId;
        setup.name = "Hosts vs Guests";
        setup.player.label = "Hosts";
        setup.player.faction = "Hosts Faction";
        setup.opponent.label = "Guests";
        setup.opponent.faction = "Guests Faction";
        host.controller->startGame(setup);
        ASSERT_TRUE(pumpUntil([&] { return guest.game() != nullptr; }));
        ASSERT_TRUE(inStep());
    }

    LiveGameStandIn server;
    FakeClock hostClock;
    FakeClock guestClock;
    Device host{"alice", hostClock};
    Device guest{"bob", guestClock};
    std::string code;
};

TEST_F(LiveGamePairTest, HostAndGuestPlayAScriptedGameInStep) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    // The lobby call carried the bearer token; the guest's list is the host's opponent.
    ASSERT_FALSE(server.lobbyAuthorizations().empty());
    EXPECT_EQ(server.lobbyAuthorizations().front(), "Bearer alice");
    OpponentListStore opponents(host.store.get());
    opponents.load().detach();
    ASSERT_TRUE(opponents.list);
    EXPECT_EQ(opponents.list->name, "Guests");
    EXPECT_EQ(opponents.ownerUserId, "bob");
    // The guest's copy is the mirrored seed, seated with its own list.
    EXPECT_EQ(guest.game()->matchId, host.game()->matchId);
    EXPECT_EQ(guest.game()->listId, "guestList");
    EXPECT_EQ(guest.game()->opponentUsername, "alice");
    EXPECT_TRUE(host.controller->liveLocked().value());
    EXPECT_TRUE(guest.controller->liveLocked().value());

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"approaches", [&] {
             host.controller->setApproach(false, SecondaryApproach::tactical);
             guest.controller->setApproach(false, SecondaryApproach::tactical);
         }},
        {"deployment order", [&] {
             host.controller->setDeployedFirst(true);
             host.controller->setWentFirst(true);
         }},
        {"host confirms", [&] { host.controller->confirmStart(); }},
        {"guest confirms", [&] { guest.controller->confirmStart(); }},
        {"both score", [&] {
             host.controller->setRoundPrimary(false, 1, 5);
             guest.controller->setRoundPrimary(false, 1, 3);
             host.controller->recordStratagemUse(1, false, "Grenade", "s1");
         }},
        {"host ends its turn", [&] { host.controller->advanceTurn(); }},
        {"guest scores and ends its turn", [&] {
             guest.controller->setRoundPrimary(false, 1, 8);
             guest.controller->advanceTurn();
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        EXPECT_TRUE(inStep()) << what;
    }
    EXPECT_FALSE(host.game()->inDeployment);
    EXPECT_EQ(host.game()->currentRound, 2);
    EXPECT_EQ(guest.game()->player.roundFor(1).primary, 8);
    EXPECT_EQ(host.game()->opponent.roundFor(1).primary, 8);
    EXPECT_FALSE(host.game()->opponent.approachPending);
    // Each device counted its own turn points only once.
    EXPECT_EQ(host.game()->player.roundFor(1).cpAuto, 2);
    EXPECT_EQ(guest.game()->player.roundFor(1).cpAuto, 2);

    // The other side is refused while linked, with one notice per 3 seconds.
    const GameScoreState before = *guest.game();
    guest.controller->setRoundPrimary(true, 2, 9);
    guestClock.advance(1s);
    guest.controller->setRoundPrimary(true, 2, 9);
    EXPECT_EQ(*guest.game(), before);
    EXPECT_EQ(guest.lockNotices(), 1);
    guestClock.advance(2s);
    guest.controller->setRoundPrimary(true, 2, 9);
    EXPECT_EQ(guest.lockNotices(), 2);
}

TEST_F(LiveGamePairTest, CrossingTurnChangesSettleOnTheHostsPosition) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    // Both change the deployment before either hears of the other's change: equal sequence
    // numbers with different positions.
    host.controller->setDeployedFirst(true);
    guest.controller->setDeployedFirst(true);
    ASSERT_TRUE(inStep());
    settle();
    EXPECT_TRUE(inStep());
    EXPECT_EQ(host.game()->playerDeployedFirst, true);
    EXPECT_EQ(guest.game()->playerDeployedFirst, false);

    // A turn older than the last known one is ignored.
    const GameScoreState before = *guest.game();
    LiveTurn stale = LiveTurn::of(*host.game(), true, 1);
    stale.round = 3;
    server.sendTo("bob", Json{{"t", "turn"}, {"turn", stale.toJson()}}.dump());
    settle();
    EXPECT_EQ(*guest.game(), before);
}

TEST_F(LiveGamePairTest, DroppedGuestReconnectsWithBackOffAndBothKeepTheNewestOfEachSide) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    // The back-off counts from each failure to the next attempt.
    std::vector<std::int64_t> attempts, failures;
    QObject::connect(&guest.service->connection, &RxValueCellBase::changed, &guest.snackbars, [&] {
        const LiveConnection now = guest.service->connection.value();
        if (now == LiveConnection::connecting) attempts.push_back(guestClock.now().millis());
        if (now == LiveConnection::offline) failures.push_back(guestClock.now().millis());
    });
    server.refuseConnections(true);
    server.dropSocket("bob");
    ASSERT_TRUE(pumpUntil([&] { return guest.service->connection.value() == LiveConnection::offline; }));
    ASSERT_FALSE(failures.empty());
    const std::int64_t droppedAt = failures.front();

    // Out of contact after 20 s: both unlocked, and each scores both sides.
    ASSERT_TRUE(pumpUntil([&] { return guest.service->outOfContact.value() && host.service->outOfContact.value(); }, 50ms));
    EXPECT_FALSE(guest.controller->liveLocked().value());
    EXPECT_FALSE(host.controller->liveLocked().value());
    host.controller->setRoundPrimary(true, 1, 4);   // the guest's side, by proxy
    pumpOnce(1s);
    guest.controller->setRoundPrimary(false, 1, 6);  // newer: the guest's own
    pumpOnce(1s);
    host.controller->setRoundPrimary(false, 2, 7);   // the host's own
    pumpOnce(1s);
    guest.controller->setRoundPrimary(true, 2, 9);   // newer: the host's side, by proxy
    guest.controller->logUnitKilled(true, "Boyz", "u1");
    pumpOnce(1s);

    // Keep refusing until the back-off reaches 30 s steps.
    ASSERT_TRUE(pumpUntil([&] { return guestClock.now().millis() - droppedAt > 75'000; }, 100ms));
    ASSERT_GE(attempts.size(), 6u);
    ASSERT_GE(failures.size(), 6u);
    std::vector<std::int64_t> waits;
    for (std::size_t i = 0; i < 6; ++i) waits.push_back(attempts[i] - failures[i]);
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 15000, 30000}));

    server.refuseConnections(false);
    ASSERT_TRUE(pumpUntil([&] { return guest.service->connection.value() == LiveConnection::online; }, 100ms));
    ASSERT_TRUE(pumpUntil([&] { return !guest.service->outOfContact.value() && !host.service->outOfContact.value(); }));
    ASSERT_TRUE(inStep());
    EXPECT_EQ(host.game()->opponent.roundFor(1).primary, 6);
    EXPECT_EQ(host.game()->player.roundFor(2).primary, 9);
    ASSERT_EQ(host.game()->events.size(), 1u);  // the kill the guest logged for the host's side
    EXPECT_FALSE(host.game()->events[0].isOpponent);
    EXPECT_TRUE(host.controller->liveLocked().value());
    EXPECT_TRUE(guest.controller->liveLocked().value());
}

TEST_F(LiveGamePairTest, JoinResultsFollowTheCloseCodes) {
    const std::pair<int, LiveJoinResult> cases[] = {{4403, LiveJoinResult::unavailable},
                                                    {4404, LiveJoinResult::notFound},
                                                    {4408, LiveJoinResult::expired},
                                                    {1000, LiveJoinResult::failed}};
    for (const auto& [closeCode, expected] : cases) {
        server.refuseCodeWith("WXYZ", closeCode);
        Future<LiveJoinResult> joined = guest.service->join("wx-yz");
        ASSERT_TRUE(pumpUntil([&] { return joined.isReady(); }));
        EXPECT_EQ(joined.result(), expected) << closeCode;
        EXPECT_FALSE(guest.service->isLinked());
        EXPECT_EQ(guest.service->connection.value(), LiveConnection::offline);
    }
    // Three failed connection attempts end a join.
    server.refuseCodeWith("WXYZ", 0);
    server.refuseConnections(true);
    Future<LiveJoinResult> joined = guest.service->join("WXYZ");
    ASSERT_TRUE(pumpUntil([&] { return joined.isReady(); }, 50ms));
    EXPECT_EQ(joined.result(), LiveJoinResult::failed);
    EXPECT_FALSE(guest.service->isLinked());
    EXPECT_EQ(guest.service->join("ABC").result(), LiveJoinResult::invalidCode);
}

// A host who leaves closes its lobby on the server whether its socket is still connecting, online
// or reconnecting: the code stops admitting anyone.
TEST_F(LiveGamePairTest, AHostLeavingClosesTheLobbyWhateverItsSocketIsDoing) {
    enum class Socket { connecting, online, reconnecting };
    for (const Socket state : {Socket::connecting, Socket::online, Socket::reconnecting}) {
        SCOPED_TRACE(static_cast<int>(state));
        Future<std::optional<std::string>> lobby = host.service->startLobby(listNamed("hostList", "Hosts"));
        bool leftOffline = false;
        // Left in the turn the code arrives: the socket has only just begun to open.
        if (state == Socket::connecting)
            lobby.onFinished([&] {
                leftOffline = host.service->connection.value() != LiveConnection::online;
                host.service->leave();
            });
        ASSERT_TRUE(pumpUntil([&] { return lobby.isReady(); }));
        ASSERT_TRUE(lobby.result());
        const std::string opened = *lobby.result();
        if (state != Socket::connecting) {
            ASSERT_TRUE(pumpUntil([&] { return host.service->connection.value() == LiveConnection::online; }));
            if (state == Socket::reconnecting) {
                server.dropSocket("alice");
                ASSERT_TRUE(pumpUntil([&] { return host.service->connection.value() != LiveConnection::online; }, 0ms));
            }
            leftOffline = state == Socket::reconnecting;
            host.service->leave();
        }
        // (Still connecting is the usual case but not certain: the handshake may have finished.)
        if (state != Socket::connecting) EXPECT_EQ(leftOffline, state == Socket::reconnecting);
        else if (!leftOffline) std::cerr << "the socket was online before the leave" << std::endl;
        EXPECT_FALSE(host.service->isLinked());
        ASSERT_TRUE(pumpUntil([&] { return server.openLobbies().empty(); })) << "the lobby was left open";
        Future<LiveJoinResult> joined = guest.service->join(opened);
        ASSERT_TRUE(pumpUntil([&] { return joined.isReady(); }));
        EXPECT_EQ(joined.result(), LiveJoinResult::unavailable) << "a closed session refuses the guest (4410)";
    }
}

TEST_F(LiveGamePairTest, SessionGoneOutsideAJoinUnlinks) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    server.expireCode(code);  // 4408 to both
    ASSERT_TRUE(pumpUntil([&] { return !host.service->isLinked() && !guest.service->isLinked(); }));
    ASSERT_FALSE(guest.shown.empty());
    EXPECT_EQ(guest.shown.back().title, "Live game ended");
    EXPECT_TRUE(guest.game() != nullptr) << "the game continues on the device";
    EXPECT_FALSE(guest.store->contains(LiveGameService::linkKey));
    EXPECT_FALSE(guest.controller->liveLocked().value());
}

TEST_F(LiveGamePairTest, ClosedSessionUnlinksSilently) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    const std::size_t notices = guest.shown.size();
    server.refuseCodeWith(code, 4410);
    server.dropSocket("bob");
    ASSERT_TRUE(pumpUntil([&] { return !guest.service->isLinked(); }, 50ms));
    EXPECT_EQ(guest.shown.size(), notices);
}

TEST_F(LiveGamePairTest, HostEndsTheGameAndTheGuestSavesTheMergedFinalOnce) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    host.controller->setRoundPrimary(false, 1, 10);
    guest.controller->setRoundPrimary(false, 1, 4);
    ASSERT_TRUE(inStep());
    host.controller->applyFinalScores(30, 12);
    ASSERT_TRUE(inStep());
    host.controller->archiveAndEndGame(QDateTime::currentDateTimeUtc()).detach();
    ASSERT_TRUE(pumpUntil([&] { return !guest.service->isLinked() && guest.game() == nullptr; }));
    ASSERT_TRUE(pumpUntil([&] { return !host.store->contains(LiveGameService::pendingEndKey); }));
    EXPECT_EQ(server.framesOfType("end", "alice").size(), 1u);
    settle();
    ASSERT_EQ(guest.prompts.size(), 1u);
    EXPECT_EQ(guest.prompts[0].peerName, "alice");
    EXPECT_EQ(guest.prompts[0].playerScore, 12);
    EXPECT_EQ(guest.prompts[0].opponentScore, 30);
    ASSERT_EQ(guest.archive.games.size(), 1u);
    EXPECT_EQ(guest.archive.games[0].player.finalScoreOverride, 12);
    EXPECT_FALSE(host.service->isLinked());
}

TEST_F(LiveGamePairTest, PendingEndSurvivesARestartAndGoesWhenTheSessionIsGone) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    server.withholdEndAck(true);
    host.controller->endGame().detach();
    ASSERT_TRUE(pumpUntil([&] { return server.framesOfType("end", "alice").size() == 1; }));
    settle();
    EXPECT_TRUE(host.store->contains(LiveGameService::pendingEndKey));
    host.restart();
    settle();
    EXPECT_TRUE(host.store->contains(LiveGameService::pendingEndKey));
    server.refuseCodeWith(code, 4404);
    hostClock.advance(45s);
    ASSERT_TRUE(pumpUntil([&] { return !host.store->contains(LiveGameService::pendingEndKey); }));
}

TEST_F(LiveGamePairTest, RestartedGuestRestoresLinkStampsAndLockAndCatchesUp) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    guest.controller->setRoundPrimary(false, 1, 3);
    ASSERT_TRUE(inStep());
    guest.service->flushSideNow();
    const std::int64_t stamp = guest.service->mineAt();
    ASSERT_GT(stamp, 0);
    guest.restart();
    EXPECT_TRUE(guest.service->isLinked());
    EXPECT_EQ(guest.service->mineAt(), stamp);
    EXPECT_TRUE(guest.controller->liveLocked().value());
    host.controller->setRoundPrimary(false, 2, 11);
    ASSERT_TRUE(pumpUntil([&] { return guest.service->connection.value() == LiveConnection::online; }));
    ASSERT_TRUE(inStep());
    EXPECT_EQ(guest.game()->opponent.roundFor(2).primary, 11);
}

TEST_F(LiveGamePairTest, AClockTenMinutesAheadDoesNotOutvoteLaterRealEdits) {
    guestClock.setNow(hostClock.now().plusMillis(10 * 60 * 1000));
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    server.refuseConnections(true);
    server.dropSocket("bob");
    ASSERT_TRUE(pumpUntil([&] { return guest.service->outOfContact.value() && host.service->outOfContact.value(); }, 50ms));
    guest.controller->setRoundPrimary(true, 1, 2);  // the host's side, stamped ten minutes ahead
    pumpOnce(1s);
    server.refuseConnections(false);
    ASSERT_TRUE(pumpUntil([&] { return !guest.service->outOfContact.value() && !host.service->outOfContact.value(); }, 100ms));
    ASSERT_TRUE(inStep());
    EXPECT_EQ(host.game()->player.roundFor(1).primary, 2);

    // The host's later real edits still win on both devices.
    for (std::int64_t vp : {7, 9}) {
        pumpOnce(1s);
        host.controller->setRoundPrimary(false, 1, vp);
        ASSERT_TRUE(inStep()) << vp;
        EXPECT_EQ(guest.game()->opponent.roundFor(1).primary, vp);
    }
}

// A peer's side of many events, `nameBytes` each, stamped newer than anything held.
Json bulkySide(std::size_t events, std::size_t nameBytes, const std::string& label = "Intruder") {
    Json list = Json::array();
    for (std::size_t i = 0; i < events; ++i)
        list.push_back(Json{{"id", "e" + std::to_string(i)}, {"type", "stratagem"}, {"round", 1}, {"name", std::string(nameBytes, 'n')}});
    return Json{{"t", "side"}, {"side", Json{{"player", Json{{"label", label}}}, {"events", list}, {"at", std::int64_t{1} << 50}}}};
}

TEST_F(LiveGamePairTest, HostileFramesLeaveTheGameAsItWasAndTheSessionOpen) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    settle();
    std::vector<std::string> refusals;
    ScopedLogSink sink([&](LogLevel, std::string_view line) {
        if (line.rfind("LiveGame: refused a", 0) == 0) refusals.emplace_back(line);
    });
    Json visited = Json::array();
    for (int i = 0; i < 65536; ++i) visited.push_back("1-t" + std::to_string(i));
    struct Case {
        const char* what;
        std::string frame;
        bool refusedByUs;  // else the socket's message limit ends the connection
    };
    const Case cases[] = {
        {"a turn of 64k keys", Json{{"t", "turn"}, {"turn", {{"seq", 99}, {"round", 2}, {"bottom", false}, {"visited", visited}}}}.dump(), true},
        {"a side with a label past the text bound", bulkySide(1, 4, std::string(LiveFrameBounds::maxTextBytes + 1, 'L')).dump(), true},
        {"a side of 3000 events", bulkySide(3000, 4).dump(), true},
        {"a side past the message limit", bulkySide(1800, 1200).dump(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GameScoreState before = *guest.game();
        const std::size_t refusedBefore = refusals.size();
        const int connectionsBefore = server.connectionsOf("bob");
        server.sendTo("bob", c.frame);
        if (c.refusedByUs) {
            ASSERT_TRUE(pumpUntil([&] { return refusals.size() > refusedBefore; }));
            EXPECT_EQ(refusals.size(), refusedBefore + 1);
        } else {
            ASSERT_GT(c.frame.size(), static_cast<std::size_t>(LiveGameApiService::kMaxMessageBytes));
            // The socket drops the frame and the connection; the guest reconnects.
            ASSERT_TRUE(pumpUntil([&] { return server.connectionsOf("bob") > connectionsBefore; }, 50ms));
            ASSERT_TRUE(pumpUntil([&] { return guest.service->connection.value() == LiveConnection::online; }));
            EXPECT_EQ(refusals.size(), refusedBefore);
        }
        settle();
        EXPECT_EQ(*guest.game(), before);
    }
    // Both still play: an edit crosses as before.
    host.controller->setRoundPrimary(false, 1, 4);
    ASSERT_TRUE(inStep());
    EXPECT_EQ(guest.game()->opponent.roundFor(1).primary, 4);
}

// A peer flooding its side: 180 frames of nearly 1 MB each, every one within the bounds, sent at
// once. What waits to be read stays bounded (a later side replaces an earlier one whole), the
// newest side is the one the guest ends with, and the game goes on as before.
TEST_F(LiveGamePairTest, AFloodOfSidesWaitsBoundedAndTheNewestIsTaken) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    settle();
    constexpr int kFrames = 180;
    std::size_t sent = 0;
    // Stamped as a peer's edits of the last moments are: newer than what the guest holds, older
    // than the host's next edit.
    const std::int64_t stamp = hostClock.now().millis();
    for (int i = 0; i < kFrames; ++i) {
        Json frame = bulkySide(1500, 600, "Flood " + std::to_string(i));
        frame["side"]["at"] = stamp + i;
        const std::string text = frame.dump();
        ASSERT_LT(text.size(), static_cast<std::size_t>(LiveGameApiService::kMaxMessageBytes));
        sent += text.size();
        server.sendTo("bob", text);
    }
    ASSERT_GT(sent, std::size_t{170'000'000});
    ASSERT_TRUE(pumpUntil([&] { return guest.game() && guest.game()->opponent.label == "Flood " + std::to_string(kFrames - 1); }, 0ms))
        << "the newest side was not taken; the guest shows " << (guest.game() ? guest.game()->opponent.label : std::string("no game"));
    // Read as UTF-16 text the flood would be twice its size; what waited is a small part of it.
    EXPECT_LT(guest.service->peakFramesHeldBytes(), std::size_t{64} * 1024 * 1024)
        << "of " << sent << " bytes sent";
    EXPECT_EQ(guest.service->connection.value(), LiveConnection::online);
    // The session still answers: an edit crosses as before.
    hostClock.advance(std::chrono::seconds(1));
    host.controller->setRoundPrimary(false, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return guest.game()->opponent.roundFor(1).primary == 4; }));
}

// A flood that nothing later replaces (lobby frames, which a started game takes no more): past
// the most the queue holds the guest drops the connection as a broken one, what waited of it is let
// go, and the new connection catches up and plays on.
TEST_F(LiveGamePairTest, AFloodNothingReplacesDropsTheConnectionAndTheGameGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    settle();
    const int connectionsBefore = server.connectionsOf("bob");
    Json pad = Json::array();
    for (int i = 0; i < 1500; ++i) pad.push_back(std::string(600, 'p'));
    std::size_t sent = 0;
    for (int i = 0; i < 180; ++i) {
        const std::string text = Json{{"t", "lobby"}, {"data", {{"k", "setup"}, {"n", i}, {"pad", pad}}}}.dump();
        ASSERT_LT(text.size(), static_cast<std::size_t>(LiveGameApiService::kMaxMessageBytes));
        sent += text.size();
        server.sendTo("bob", text);
    }
    ASSERT_TRUE(pumpUntil([&] { return server.connectionsOf("bob") > connectionsBefore; }, 50ms)) << "the guest kept the connection";
    ASSERT_TRUE(pumpUntil([&] { return guest.service->connection.value() == LiveConnection::online; }));
    EXPECT_LT(guest.service->peakFramesHeldBytes(), std::size_t{80} * 1024 * 1024) << "of " << sent << " bytes sent";
    hostClock.advance(std::chrono::seconds(1));
    host.controller->setRoundPrimary(false, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return guest.game()->opponent.roundFor(1).primary == 4; }));
}

// The peer's list is written into the store on a worker: a service closed during that write
// waits for it, so that the store may go right after.
TEST_F(LiveGamePairTest, AServiceClosedWhileItWritesThePeersListWaitsForTheWrite) {
    host.held->hold(true);
    // Only the guest sends a list: the held write keeps the lock that any other list write,
    // and its ending on the event loop's thread, takes too.
    Future<std::optional<std::string>> lobby = host.service->startLobby(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return lobby.isReady() && host.service->connection.value() == LiveConnection::online; }));
    ASSERT_TRUE(lobby.result());
    Future<LiveJoinResult> joined = guest.service->join(*lobby.result(), listNamed("guestList", "Guests"));
    ASSERT_TRUE(pumpUntil([&] { return host.held->isWriting(); }));
    // Let go only after the close has had ample time to return without waiting.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        host.held->hold(false);
    });
    host.service.reset();
    EXPECT_FALSE(host.held->isWriting()) << "the service went while its write into the store ran on";
    release.join();
    host.held->waitUntilWritten();
}

TEST_F(LiveGamePairTest, ABurstOfListsTakesOnePerGapAndKeepsTheLast) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    // The host's list swapped at the start is taken before the burst is counted, and its gap is
    // over: the burst's first list is taken at once.
    // (Where it is stored depends on whether the guest's game was there when it came.)
    ASSERT_TRUE(pumpUntil([&] { return guest.service->peerListReceived.value(); }));
    for (int i = 0; i < 60; ++i) pumpOnce(100ms);
    std::vector<std::int64_t> takenAt;  // on the guest's clock
    ScopedLogSink sink([&](LogLevel, std::string_view line) {
        if (line == "LiveGame: opponent list received") takenAt.push_back(guestClock.now().millis());
    });
    const std::int64_t burstAt = guestClock.now().millis();
    for (int i = 1; i <= 10; ++i)
        ASSERT_NO_FATAL_FAILURE(sendListToGuest("burst-" + std::to_string(i), "Burst " + std::to_string(i)));
    // The frames cross a real socket: let them arrive before the clocks move on.
    pumpRealTime(500);
    EXPECT_TRUE(pumpUntil([&] { return guestsStoredList() == "Burst 10"; }, 50ms));
    settle();
    // One list per gap: a loaded machine may deliver the burst in reads with a gap of the clocks
    // between them, and each gap passed may take one more, never two within one gap. Ten lists
    // that all came before the clocks moved are two taken: one at once, the last a gap later.
    ASSERT_FALSE(takenAt.empty());
    const std::int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(LiveGameService::kPeerListGap).count();
    const std::int64_t gapsPassed = (takenAt.back() - burstAt) / gap;
    EXPECT_LE(static_cast<std::int64_t>(takenAt.size()), 1 + gapsPassed);
}

// A peer that sends a list again after another one is the newest list: the one shown before must
// come back, not the other, which still waited for its gap.
TEST_F(LiveGamePairTest, AListSentAgainAfterAnotherWaitingOneIsTheOneThatStays) {
    ASSERT_NO_FATAL_FAILURE(startSharedGame());
    settle();
    for (int i = 0; i < 60; ++i) pumpOnce(100ms);  // the lists swapped at the start are a gap behind
    ASSERT_NO_FATAL_FAILURE(sendListToGuest("shown", "Shown"));
    ASSERT_TRUE(pumpUntil([&] { return guestsStoredList() == "Shown"; }, 0ms));
    // Within the gap (the clocks stand still): the other one waits, then the shown one comes again.
    ASSERT_NO_FATAL_FAILURE(sendListToGuest("waiting", "Waiting"));
    pumpRealTime(300);
    ASSERT_NO_FATAL_FAILURE(sendListToGuest("shown", "Shown"));
    pumpRealTime(300);
    for (int i = 0; i < 80; ++i) pumpOnce(100ms);  // past the gap
    pumpRealTime(1000);  // what was taken is read and stored on workers
    EXPECT_EQ(guestsStoredList(), "Shown");
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(LiveGameApiService, SocketAddressIsEncryptedExceptToLoopback) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://api.example.test", "wss://api.example.test/api/live-games/ws?code=AB%2BC"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/api/live-games/ws?code=AB%2BC"},
        {"http://localhost:9", "ws://localhost:9/api/live-games/ws?code=AB%2BC"},
        {"http://api.example.test", std::nullopt},
        {"ftp://api.example.test", std::nullopt},
    };
    for (const auto& [base, expected] : cases) EXPECT_EQ(LiveGameApiService::socketUrl(base, "AB+C"), expected) << base;
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(LiveGameApiService, LobbyAnswerTable) {
    struct Case {
        int status;
        const char* body;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {200, R"({"code":"ABCD"})", "ABCD"}, {200, R"({"code":42})", "42"},  {200, R"({"code":""})", std::nullopt},
        {200, R"({})", std::nullopt},        {200, R"([1])", std::nullopt}, {500, R"({"code":"ABCD"})", std::nullopt},
    };
    for (const Case& c : cases) {
        test::LoopbackServer server([&](const test::StandInRequest&) {
            return test::StandInResponse::text(c.status, c.body);
        });
        qputenv("TALLYHORN_API_BASE", server.baseUrl().toUtf8());
        FakeClock clock;
        NamedToken token("alice");
        LiveGameApiService api(AuthenticatedApiService::Dependencies{&token, nullptr, &clock});
        std::vector<std::string> lines;
        ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
        Future<std::optional<std::string>> code = api.createLobby("m_1");
        QElapsedTimer timer;
        timer.start();
        while (!code.isReady() && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.runPending();
        }
        ASSERT_TRUE(code.isReady()) << c.body;
        EXPECT_EQ(code.result(), c.code) << c.body;
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer alice");
        EXPECT_EQ(server.requests()[0].body, R"({"matchId":"m_1"})");
        if (c.status != 200) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "[LiveGameApi] create failed: HTTP 500");
        }
        for (const auto& line : lines) EXPECT_EQ(line.find("alice"), std::string::npos) << line;
        qunsetenv("TALLYHORN_API_BASE");
    }
}

}  // namespace
}  // namespace tallyhorn
