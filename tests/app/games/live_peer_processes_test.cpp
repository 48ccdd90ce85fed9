// Two real live_peer processes share a game through the stand-in: one can be killed and started
// again from its data folder.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/export/live_list_codec.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "support/peer_process.h"
#include "support/servers/live_game_stand_in.h"

namespace tallyhorn {
namespace {

using LivePeerProcessesJson = nlohmann::json;

// One live_peer process over a data folder of the test, and the lines it wrote.
class LivePeer : public test::PeerProcess {
public:
    LivePeer(const QString& program, const QString& dataDir, const QString& apiBase, const QString& token) : PeerProcess(program) {
        setEnvironment("TALLYHORN_DATA_DIR", dataDir);
        setEnvironment("TALLYHORN_API_BASE", apiBase);
        setEnvironment("TALLYHORN_TEST_TOKEN", token);
    }
};

class LivePeerProcessesTest : public ::testing::Test {
protected:
    static QString program() { return QCoreApplication::applicationDirPath() + "/live_peer"; }

    bool pumpUntil(const std::function<bool()>& done, int ms = 15000) { return test::pumpUntil(done, ms); }
    std::string waitLine(LivePeer& p, const std::string& prefix) {
        const std::size_t from = p.lines.size();
        std::optional<std::string> line;
        pumpUntil([&] { return (line = p.lineFrom(from, prefix)).has_value(); });
        return line.value_or("");
    }
    LivePeerProcessesJson state(LivePeer& p) {
        p.send("print");
        const std::string line = waitLine(p, "state ");
        return line.empty() ? LivePeerProcessesJson() : LivePeerProcessesJson::parse(line.substr(6));
    }
    // Polls the peer's state until `done` holds.
    bool stateUntil(LivePeer& p, const std::function<bool(const LivePeerProcessesJson&)>& done) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            const LivePeerProcessesJson s = state(p);
            if (s.is_object() && done(s)) return true;
            pumpUntil([] { return false; }, 100);
        }
        return false;
    }
    // Both processes started, the host's lobby open and the guest joined.
    void openSession(LivePeer& host, LivePeer& guest) {
        host.start();
        guest.start();
        ASSERT_TRUE(pumpUntil([&] { return host.count("ready") && guest.count("ready"); }));
        host.send("host Hosts");
        const std::string codeLine = waitLine(host, "code ");
        ASSERT_FALSE(codeLine.empty());
        const std::string code = codeLine.substr(5);
        ASSERT_NE(code, "none");
        guest.send("join " + code + " Guests");
        ASSERT_EQ(waitLine(guest, "joined "), "joined joined");
    }
    static std::int64_t primary(const LivePeerProcessesJson& s, const char* side, int round) {
        if (!s["game"].is_object()) return -1;
        return s["game"][side]["rounds"][round - 1].value("primary", 0);
    }

    test::LiveGameStandIn server;
    QTemporaryDir hostDir, guestDir;
};

TEST_F(LivePeerProcessesTest, KilledGuestRestoresAndTheHostEndsTheGame) {
    if (!QFileInfo::exists(program())) GTEST_SKIP() << "live_peer is not built beside the tests";
    LivePeer host(program(), hostDir.path(), server.baseUrl(), "alice");
    LivePeer guest(program(), guestDir.path(), server.baseUrl(), "bob");
    ASSERT_NO_FATAL_FAILURE(openSession(host, guest));
    host.send("start");
    ASSERT_EQ(waitLine(host, "started"), "started");
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return s["game"].is_object() && s["locked"] == true; }));

    host.send("score me 1 5");
    guest.send("score me 1 3");
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return primary(s, "opponent", 1) == 5; }));
    pumpUntil([] { return false; }, 500);  // the stamps are stored after the side flush
    const LivePeerProcessesJson beforeKill = state(guest);
    ASSERT_TRUE(stateUntil(host, [](const LivePeerProcessesJson& s) { return primary(s, "opponent", 1) == 3; }));

    // The guest dies mid-game; the host scores on.
    guest.kill();
    host.send("score me 2 6");
    ASSERT_TRUE(pumpUntil([&] { return !server.isConnected("bob"); }));
    guest.start();
    ASSERT_TRUE(pumpUntil([&] { return guest.count("ready") == 2; }));
    const LivePeerProcessesJson restored = state(guest);
    EXPECT_EQ(restored["linked"], true);
    EXPECT_EQ(restored["locked"], true);
    EXPECT_EQ(restored["mineAt"], beforeKill["mineAt"]);
    EXPECT_GE(restored["theirsAt"].get<std::int64_t>(), beforeKill["theirsAt"].get<std::int64_t>());
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return primary(s, "opponent", 2) == 6 && s["connection"] == "online"; }));
    EXPECT_EQ(primary(state(guest), "player", 1), 3);

    // The host ends the game: acknowledged, and one "Game ended" on the guest.
    host.send("end");
    ASSERT_TRUE(stateUntil(host, [](const LivePeerProcessesJson& s) { return s["pendingEnd"] == false && s["linked"] == false && s["game"].is_null(); }));
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return s["archived"] == 1 && s["game"].is_null(); }));
    EXPECT_EQ(guest.count("Game ended"), 1);
    EXPECT_EQ(server.framesOfType("end", "alice").size(), 1u);
    EXPECT_EQ(state(guest)["linked"], false);
}

// What a peer's hostile frame must not change: the scores, the log and the turn position.
LivePeerProcessesJson scoredPart(const LivePeerProcessesJson& s) {
    const LivePeerProcessesJson& g = s["game"];
    if (!g.is_object()) return LivePeerProcessesJson();
    return LivePeerProcessesJson{{"player", g["player"]}, {"opponent", g["opponent"]}, {"events", g.value("events", LivePeerProcessesJson::array())},
                {"visitedTurns", g["visitedTurns"]}, {"currentRound", g.value("currentRound", 1)},
                {"bottomOfRound", g.value("bottomOfRound", false)}};
}

TEST_F(LivePeerProcessesTest, AHostilePeersFramesLeaveTheOtherResponsiveAndItsGameUnchanged) {
    if (!QFileInfo::exists(program())) GTEST_SKIP() << "live_peer is not built beside the tests";
    LivePeer host(program(), hostDir.path(), server.baseUrl(), "alice");
    LivePeer guest(program(), guestDir.path(), server.baseUrl(), "bob");
    ASSERT_NO_FATAL_FAILURE(openSession(host, guest));
    ASSERT_TRUE(stateUntil(host, [](const LivePeerProcessesJson& s) { return s["opponentList"] == "Guests"; }));

    // Before the start: a setup of the wrong shape reaches the host, which goes on.
    guest.send("hostile lobby");
    ASSERT_EQ(waitLine(guest, "sent "), "sent lobby");
    ASSERT_TRUE(stateUntil(host, [](const LivePeerProcessesJson& s) { return s["lobbySetup"].is_object(); }));

    host.send("start");
    ASSERT_EQ(waitLine(host, "started"), "started");
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return s["game"].is_object() && s["connection"] == "online"; }));
    host.send("score me 1 5");
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return primary(s, "opponent", 1) == 5; }));

    for (const char* kind : {"turn", "big", "listbomb", "listburst"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return s["connection"] == "online"; }));
        const LivePeerProcessesJson before = scoredPart(state(host));
        guest.send(std::string("hostile ") + kind);
        ASSERT_EQ(waitLine(guest, "sent "), std::string("sent ") + kind);
        pumpUntil([] { return false; }, 1500);
        // The host answers at once and holds the same game.
        const LivePeerProcessesJson after = state(host);
        ASSERT_TRUE(after.is_object());
        EXPECT_EQ(scoredPart(after), before);
        EXPECT_EQ(after["linked"], true);
    }
    // The last list the guest sent is the one that stays (one taken per gap). The guest's own
    // socket takes its seat back by its back-off and sends the guest's own list again: on a loaded
    // machine that can come before the server has read the whole burst (what it read after that
    // was never relayed), or after it. So the list that must stay is the last one the server
    // relayed, of the burst or the guest's own.
    std::string lastRelayed;
    for (const std::string& frame : server.framesOfType("list", "bob")) {
        const LivePeerProcessesJson j = LivePeerProcessesJson::parse(frame, nullptr, false);
        if (!j.is_object() || !j["list"].is_object() || !j["list"]["z"].is_string()) continue;
        const std::optional<std::string> xml = LiveListCodec::decode(j["list"]["z"].get<std::string>());
        if (!xml) continue;
        lastRelayed = ArmyListParser::parseArmyList(*xml).name;
    }
    ASSERT_FALSE(lastRelayed.empty()) << "no list reached the server";
    EXPECT_TRUE(stateUntil(host, [&](const LivePeerProcessesJson& s) { return s["opponentList"] == lastRelayed; })) << lastRelayed;

    // And the two still play.
    ASSERT_TRUE(stateUntil(guest, [](const LivePeerProcessesJson& s) { return s["connection"] == "online"; }));
    guest.send("score me 2 7");
    EXPECT_TRUE(stateUntil(host, [](const LivePeerProcessesJson& s) { return primary(s, "opponent", 2) == 7; }));
}

}  // namespace
}  // namespace tallyhorn
