// Two real sync_peer processes share one account through the stand-in, behind a TCP relay of
// ours that can drop answers: they converge on the same lists, folders and settings, a stored
// upload whose answer was lost is reclaimed, and a device killed at random moments loses nothing.
#include "support/peer_process.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"
#include "support/servers/tcp_relay.h"
#include "sync_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using PeerJson = nlohmann::json;

// One sync_peer process over its own data folder, and the lines it wrote.
class SyncPeer : public test::PeerProcess {
public:
    SyncPeer(const QString& apiBase, const std::string& uid) : PeerProcess(QCoreApplication::applicationDirPath() + "/sync_peer") {
        setEnvironment("TALLYHORN_DATA_DIR", dir_.path());
        setEnvironment("TALLYHORN_API_BASE", apiBase);
        setEnvironment("TALLYHORN_TEST_TOKEN", QString::fromStdString(test::tokenFor(uid)));
        setEnvironment("TALLYHORN_TEST_UID", QString::fromStdString(uid));
        // The peer's log, kept beside its data for a failing run.
        setLogFile(dir_.path() + "/peer.log");
    }
    ~SyncPeer() override {
        stop();
        // A failing run keeps the device's folder (its lists, secrets and log) to look at.
        if (::testing::Test::HasFailure()) {
            dir_.setAutoRemove(false);
            std::cerr << "kept the peer's data folder: " << dir_.path().toStdString() << std::endl;
        }
    }

    QString dataDir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

using test::pumpUntil;

class SyncPeerProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { stand.installEnvironment(); }

    // Sends a command and waits for the answer that begins with `prefix`.
    std::string ask(SyncPeer& p, const std::string& command, const std::string& prefix) {
        const std::string line = p.ask(command, prefix);
        EXPECT_FALSE(line.empty()) << command;
        return line;
    }
    void startAndWait(SyncPeer& p) {
        const std::size_t from = p.lines.size();
        p.start();
        ASSERT_TRUE(pumpUntil([&] { return p.has("ready", from); })) << "the peer started";
    }
    PeerJson state(SyncPeer& p) {
        const std::string line = ask(p, "print", "state ");
        return line.empty() ? PeerJson() : PeerJson::parse(line.substr(6));
    }
    void fullSync(SyncPeer& p) { EXPECT_EQ(ask(p, "sync", "sync"), "synced"); }
    static std::set<std::string> names(const PeerJson& folders) {
        std::set<std::string> out;
        for (const auto& f : folders) out.insert(f.get<std::string>());
        return out;
    }
    test::MirrorSyncRoutes::Account& server() { return stand.sync().account("u1"); }

    test::MirrorStandIn stand;
    test::TcpRelay relay{QUrl(stand.baseUrl())};
};

TEST_F(SyncPeerProcessesTest, TwoDevicesEditingOnlineAndOfflineEndWithTheSameListsFoldersAndSettings) {
    SyncPeer a(relay.baseUrl(), "u1");
    SyncPeer b(relay.baseUrl(), "u1");
    startAndWait(a);
    startAndWait(b);
    ask(a, "save a1 Alpha one", "saved");
    ask(a, "save a2 Alpha two", "saved");
    ask(a, "folder Tournament a1", "ok");
    ask(a, "pref t1 {\"n\":1}", "ok");
    ask(b, "save b1 Bravo one", "saved");
    ask(b, "folder Casual b1", "ok");
    ask(b, "pref t2 {\"n\":2}", "ok");
    for (int round = 0; round < 2; ++round) {
        fullSync(a);
        fullSync(b);
        ask(a, "prefsync", "prefsynced");
        ask(b, "prefsync", "prefsynced");
    }
    PeerJson sa = state(a), sb = state(b);
    EXPECT_EQ(sa["lists"], sb["lists"]);
    EXPECT_EQ(sa["lists"].size(), 3u);
    EXPECT_EQ(names(sa["folders"]), (std::set<std::string>{"Tournament", "Casual"}));
    EXPECT_EQ(names(sb["folders"]), names(sa["folders"]));
    EXPECT_EQ(sa["prefs"], sb["prefs"]);
    EXPECT_EQ(sa["prefs"].size(), 2u);

    // Offline on both: edits, a deletion, a folder removed, settings changed.
    ask(a, "online 0", "ok");
    ask(b, "online 0", "ok");
    ask(a, "save a1 Alpha offline-a", "saved");
    ask(a, "delete a2", "deleted");
    ask(b, "save b1 Bravo offline-b", "saved");
    ask(b, "unfolder Casual", "ok");
    ask(a, "pref t1 {\"n\":10}", "ok");
    ask(b, "pref t3 {\"n\":3}", "ok");
    ask(a, "online 1", "ok");
    ask(b, "online 1", "ok");
    for (int round = 0; round < 2; ++round) {
        fullSync(a);
        fullSync(b);
        ask(a, "prefsync", "prefsynced");
        ask(b, "prefsync", "prefsynced");
    }
    sa = state(a);
    sb = state(b);
    EXPECT_EQ(sa["lists"], sb["lists"]);
    EXPECT_EQ(sa["lists"].size(), 2u) << "the deleted list is gone on both";
    EXPECT_FALSE(sb["lists"].contains("a2.xml"));
    EXPECT_NE(sb["lists"].value("a1.xml", "").find("offline-a"), std::string::npos);
    EXPECT_NE(sa["lists"].value("b1.xml", "").find("offline-b"), std::string::npos);
    EXPECT_EQ(names(sa["folders"]), std::set<std::string>{"Tournament"});
    EXPECT_EQ(names(sb["folders"]), names(sa["folders"]));
    EXPECT_EQ(sa["prefs"], sb["prefs"]);
    EXPECT_EQ(sa["prefs"].value("t1", PeerJson()).value("n", 0), 10);
    EXPECT_TRUE(sa["prefs"].contains("t3"));
}

TEST_F(SyncPeerProcessesTest, AStoredUploadWhoseAnswerTheRelayDroppedIsReclaimedAndNothingIsLost) {
    SyncPeer a(relay.baseUrl(), "u1");
    startAndWait(a);
    // A new list goes up at once; that upload's answer is cut.
    relay.dropAnswers(1, "PUT /api/sync/lists/x1");
    ask(a, "save x1 Xray first", "saved");
    EXPECT_TRUE(pumpUntil([&] { return relay.cuts() == 1; })) << "the answer was cut";
    ASSERT_EQ(server().lists.count("x1"), 1u) << "the server stored the upload";
    EXPECT_EQ(server().lists["x1"].version, 1);
    fullSync(a);
    const PeerJson s = state(a);
    EXPECT_TRUE(s["dirty"].empty()) << "reclaimed as agreed";
    EXPECT_EQ(server().lists.size(), 1u) << "no second copy";
    EXPECT_EQ(server().lists["x1"].version, 1) << "no second upload of the same text";
    EXPECT_EQ(server().lists["x1"].rosterData, s["lists"]["x1.xml"].get<std::string>());
}

// Kills land anywhere: between a save and its time reaching the sync record, between an upload
// and its answer. Afterwards every acknowledged save is on both devices and the server, once.
TEST_F(SyncPeerProcessesTest, ADeviceKilledAtFiftyRandomMomentsLosesNoSavedText) {
    SyncPeer a(relay.baseUrl(), "u1");
    std::mt19937 random(20261216);
    std::map<std::string, std::string> lastAcked;                 // id -> marker of the last "saved"
    std::map<std::string, std::set<std::string>> maybeLanded;     // markers sent but not acknowledged
    const std::vector<std::string> ids = {"k0", "k1", "k2", "k3", "k4"};
    for (int round = 0; round < 50; ++round) {
        startAndWait(a);
        const std::size_t from = a.lines.size();
        std::vector<std::pair<std::string, std::string>> sent;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::string id = ids[random() % ids.size()];
            const std::string marker = "r" + std::to_string(round) + "e" + std::to_string(e);
            a.send("save " + id + " " + id + " " + marker);
            sent.emplace_back(id, marker);
            if (random() % 2) a.send("single " + id);
        }
        if (round % 10 == 3) a.send("burst w 30 r" + std::to_string(round));
        const int waitMs = static_cast<int>(random() % 400);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        a.kill();
        // Each "saved" answer, in order, belongs to the next save sent.
        std::size_t acked = 0;
        for (std::size_t i = from; i < a.lines.size(); ++i)
            if (a.lines[i].rfind("saved ", 0) == 0) ++acked;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto& [id, marker] = sent[i];
            if (i < acked) {
                lastAcked[id] = marker;
                maybeLanded[id].clear();
            } else {
                maybeLanded[id].insert(marker);
            }
        }
    }
    startAndWait(a);
    fullSync(a);
    SyncPeer b(relay.baseUrl(), "u1");
    startAndWait(b);
    fullSync(b);
    fullSync(a);
    fullSync(b);
    const PeerJson sa = state(a), sb = state(b);
    EXPECT_EQ(sa["lists"], sb["lists"]);
    for (const auto& [id, marker] : lastAcked) {
        SCOPED_TRACE(id);
        const std::string file = id + ".xml";
        ASSERT_TRUE(sa["lists"].contains(file));
        const std::string text = sa["lists"][file].get<std::string>();
        bool expected = text.find("\"" + marker + "\"") != std::string::npos;
        for (const auto& m : maybeLanded[id]) expected = expected || text.find("\"" + m + "\"") != std::string::npos;
        EXPECT_TRUE(expected) << "the last saved text, not an older one: " << text;
        ASSERT_EQ(server().lists.count(id), 1u);
        EXPECT_EQ(server().lists[id].rosterData, text) << "the server holds the device's text";
    }
    for (const auto& [file, text] : sa["lists"].items()) {
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
        EXPECT_EQ(text.get<std::string>().find("(conflict copy)"), std::string::npos) << "no duplicate of " << file;
    }
    EXPECT_EQ(server().lists.size(), sa["lists"].size()) << "one server list per device list";
    for (const QString& f : QDir(a.dataDir() + "/army_lists").entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.contains(".tmp")) << f.toStdString();
}

}  // namespace
}  // namespace tallyhorn
