#include "app/games/match_history_service.h"

#include "app/base/store_recovery.h"
#include "app/util/atomic_file.h"
#include "core/games/match_fixtures.h"
#include "core/util/log.h"
#include "match_history_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::countRequests;
using test::gameWith;
using test::waitFor;
using Json = nlohmann::ordered_json;

// One day in microseconds, the unit of DateTime::micros: 24 x 3600 x 1'000'000 = 86'400'000'000.
constexpr std::int64_t kDay = 86'400'000'000;

class MatchHistoryServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no store is written under
        // an invalid temporary folder.
        ASSERT_TRUE(dir.isValid());
        stand.installEnvironment();
    }

    DateTime now() const { return DateTime{clock.now().micros, true}; }
    // Uses one time for both completedAt and updatedAt, which is the value that decides between
    // two copies of a match. An ageMicros of 1'000'000 puts both one second before the fake
    // clock's present.
    MatchRecord record(const std::string& id, std::int64_t ageMicros = 0, std::vector<std::string> tags = {}) {
        GameScoreState g = gameWith(60, 40, false, id);
        g.tags = std::move(tags);
        const DateTime at{clock.now().micros - ageMicros, true};
        return MatchRecord(at, g, id, g.name, at);
    }
    // Keeps the order in which the service holds its records, so a test that expects several ids
    // in no fixed order has to sort the result first.
    std::vector<std::string> ids(const MatchHistoryService& s) const {
        std::vector<std::string> out;
        for (const auto& r : s.records.value()) out.push_back(r.id());
        return out;
    }
    auto& server(const std::string& uid) { return stand.matches().account(uid); }
    // Finds the text anywhere in a line and looks through everything collected since the start of
    // the test or the last lines.clear(). A message from an earlier step therefore still counts.
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Gives the path without creating the folder. A test that puts its own index.json there has to
    // call mkpath first.
    QString folder(const char* name) const { return dir.filePath(name) + "/match_history"; }

    QTemporaryDir dir;
    test::FakeClock clock;
    test::MirrorStandIn stand;
    test::MatchDevice device{clock, folder("one")};
    std::vector<std::string> lines;
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::debug};
};

TEST_F(MatchHistoryServiceTest, AFreshInstallSyncsFullyAndUploadsNothing) {
    auto& s = device.make();
    // start() loads the store but does not wait for a sync; the first fetch hangs on the clock,
    // which is why the time is moved by hand below.
    s.start();
    EXPECT_TRUE(s.loaded());
    EXPECT_TRUE(s.records.value().empty());
    clock.advance(3s);  // the first sync
    device.settle(stand);
    EXPECT_EQ(s.owner(), "uA");
    // countRequests compares whole paths, so the request for the invitations does not add to this
    // count.
    EXPECT_EQ(countRequests(stand, "GET", "/api/match-history"), 1);
    EXPECT_EQ(countRequests(stand, "GET", "/api/match-history/invites"), 1);
    EXPECT_TRUE(server("uA").matches.empty());
    clock.advance(300s);
    device.settle(stand);
    EXPECT_EQ(countRequests(stand, "GET", "/api/match-history"), 2) << "then every 300 s";
}

TEST_F(MatchHistoryServiceTest, RecordsMadeOfflineOrSignedOutGoUpAtTheNextSync) {
    // Without an account and a connection the record can go nowhere, so it has to be stored
    // locally and noted as pending. The first sync after the sign-in has no cursor yet and
    // therefore gets a full answer.
    device.uid.reset();
    device.online = false;
    auto& s = device.make();
    waitFor(s.addRecord(record("signed-out")));
    device.settle(stand);
    // The id must still be pending after the background work has ended, since a later delta sync
    // goes by this set.
    EXPECT_TRUE(s.cursor().pendingUpserts().count("signed-out"));
    device.online = true;
    device.signIn("uA");
    waitFor(s.sync());
    device.settle(stand);
    EXPECT_TRUE(server("uA").matches.count("signed-out")) << "adopted by the first account and sent by the full answer";
    EXPECT_EQ(s.owner(), "uA");

    // Now with a cursor: a delta answer sends a local record only when it is pending.
    device.online = false;
    waitFor(s.addRecord(record("offline")));
    device.settle(stand);
    // Both records are now missing on the server, yet just one may come back: "offline" is pending
    // and goes up, "signed-out" is not and stays away. The delta thus goes by the pending set and
    // does not compare the two sides id by id.
    server("uA").matches.erase("signed-out");  // gone from the server without a deletion mark
    device.online = true;
    waitFor(s.sync());
    device.settle(stand);
    EXPECT_TRUE(server("uA").matches.count("offline")) << "pending: uploaded by the delta";
    EXPECT_FALSE(server("uA").matches.count("signed-out")) << "not pending: a delta does not resend it";
    EXPECT_TRUE(s.cursor().pendingUpserts().empty());
}

TEST_F(MatchHistoryServiceTest, TheLaterUpdateWinsAndEqualTimesChangeNothing) {
    struct Case {
        const char* what;
        // In microseconds, so 1'000'000 makes the server's copy one second newer and -1'000'000
        // one second older. At 0 neither side may move: the local notes stay and no POST goes out.
        std::int64_t serverOffset;  // server's updatedAt minus the local one
        bool localReplaced, uploaded;
    };
    const Case cases[] = {
        {"server newer", 1'000'000, true, false},
        {"local newer", -1'000'000, false, true},
        {"equal", 0, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one server and its request log, so each takes its own id, m1 to m3, and
        // its own store folder. Otherwise a record left by one case would take part in the next.
        const std::string id = "m" + std::to_string(++n);
        test::MatchDevice dev{clock, folder(("case" + std::to_string(n)).c_str())};
        auto& s = dev.make();
        waitFor(s.sync());  // owner and cursor set, nothing stored
        // Being offline keeps the record from going up by itself, so the POST counted at the end
        // comes from reconcile.
        dev.online = false;
        const MatchRecord mine = record(id);
        waitFor(s.addRecord(mine));
        dev.online = true;
        dev.settle(stand);
        GameScoreState theirs = mine.game();
        theirs.notes = "server copy";
        // Both copies share the id, the name and completedAt. They differ in the notes, which show
        // whose copy survived, and in updatedAt, which decides it.
        const MatchRecord remote(mine.completedAt(), theirs, id, mine.name(), DateTime{mine.updatedAt().micros + c.serverOffset, true});
        stand.matches().putMatch("uA", remote.toJson());
        const int postsBefore = countRequests(stand, "POST", QString::fromStdString("/api/match-history/" + id));
        // The server's answer is handed to reconcile directly, so the outcome depends on this one
        // remote record and not on what a fetch would bring along.
        waitFor(s.reconcile(RemoteMatchHistory{{remote}, {}, std::nullopt, false}));
        dev.settle(stand);
        const auto kept = std::find_if(s.records.value().begin(), s.records.value().end(), [&](const MatchRecord& r) { return r.id() == id; });
        ASSERT_NE(kept, s.records.value().end());
        // notes is optional, and an unset optional compares unequal to the text, so a local record
        // without notes counts as not replaced.
        EXPECT_EQ(kept->game().notes == std::optional<std::string>("server copy"), c.localReplaced);
        EXPECT_EQ(countRequests(stand, "POST", QString::fromStdString("/api/match-history/" + id)) - postsBefore, c.uploaded ? 1 : 0);
    }
}

TEST_F(MatchHistoryServiceTest, DeletionsWinOverServerCopiesAndOldTombstonesAreDropped) {
    // A store written earlier: tombstones of 96 and 98 days, one without a time, one record.
    QDir().mkpath(folder("one"));
    // "noTime" is listed in deletedIds but has no entry in deletedAt. It then counts as deleted at
    // the epoch, far past the limit of 97 days, and is dropped along with "d98".
    Json store = {{"records", Json::array({record("kept").toJson()})},
                  {"deletedIds", Json::array({"d96", "d98", "noTime", "revived"})},
                  {"deletedAt", {{"d96", DateTime{clock.now().micros - 96 * kDay, true}.toIso8601()},
                                 {"d98", DateTime{clock.now().micros - 98 * kDay, true}.toIso8601()},
                                 {"revived", DateTime{clock.now().micros - kDay, true}.toIso8601()}}},
                  {"ownerUid", "uA"}};
    writeStringAtomic(folder("one") + "/index.json", std::string_view(store.dump()));
    // This copy is dated now, while the tombstone is a day old. The deletion thus wins even over a
    // server copy with a later update time, unlike the choice between two live copies.
    stand.matches().putMatch("uA", record("revived").toJson());  // the server still offers it
    auto& s = device.make();
    s.start();
    // Loading keeps the four tombstones, outdated ones included; they are dropped by the sync that
    // follows.
    ASSERT_EQ(s.tombstones().size(), 4u);
    waitFor(s.sync());
    device.settle(stand);
    std::vector<std::string> left;
    for (const auto& [id, at] : s.tombstones()) left.push_back(id);
    EXPECT_EQ(left, (std::vector<std::string>{"d96", "revived"})) << "98 days and the epoch are past 97 days";
    EXPECT_EQ(countRequests(stand, "DELETE", "/api/match-history/d96"), 1) << "96 days: sent again";
    EXPECT_EQ(countRequests(stand, "DELETE", "/api/match-history/d98"), 0);
    EXPECT_EQ(ids(s), (std::vector<std::string>{"kept"})) << "a local deletion is not undone by the server's copy";
    EXPECT_EQ(countRequests(stand, "DELETE", "/api/match-history/revived"), 1);
    EXPECT_FALSE(server("uA").matches.count("revived"));

    // The server's deletion removes an edited local record and marks it.
    stand.matches().deleteMatch("uA", "kept");
    waitFor(s.sync());
    EXPECT_TRUE(s.records.value().empty());
    EXPECT_EQ(s.tombstones().back().first, "kept");
    // An update and an add of the same record differ here: the update must not bring a deleted
    // match back, for instance from an edit that was still open, while an add is taken as a wish
    // to have it again.
    waitFor(s.updateRecord(record("kept")));
    EXPECT_TRUE(s.records.value().empty()) << "updating a deleted match does nothing";
    waitFor(s.addRecord(record("kept")));
    EXPECT_EQ(ids(s), (std::vector<std::string>{"kept"})) << "adding it again revives it";
    // The three tombstones "d96", "revived" and "kept" are down to two, because adding a match
    // again takes its tombstone away. If it stayed, a later sync would delete the match once more.
    EXPECT_EQ(s.tombstones().size(), 2u);
}

TEST_F(MatchHistoryServiceTest, SignOutAndAccountSwitchKeepEveryMatchInItsAccount) {
    auto& s = device.make();
    waitFor(s.sync());
    waitFor(s.addRecord(record("a-synced")));
    device.settle(stand);
    // From here on A's changes cannot reach the server, so one added match and one deletion remain
    // unsent. They are what must survive the sign-out and must not end up in another account.
    device.online = false;
    waitFor(s.addRecord(record("a-unsent")));
    waitFor(s.deleteRecord("a-synced"));
    device.settle(stand);
    device.online = true;
    // Confirms that the deletion has not gone out yet; otherwise the check after A's return would
    // prove nothing.
    ASSERT_TRUE(server("uA").matches.count("a-synced"));

    // Sign-out: the store is emptied, A's part set aside.
    waitFor(s.clearLocalStore());
    EXPECT_TRUE(s.records.value().empty());
    EXPECT_FALSE(s.owner());
    EXPECT_TRUE(QFile::exists(s.asidePath("uA")));

    device.signIn("uB");
    waitFor(s.sync());
    device.settle(stand);
    EXPECT_TRUE(server("uB").matches.empty()) << "nothing of A in B's account";
    EXPECT_TRUE(s.records.value().empty());
    waitFor(s.addRecord(record("b-own")));
    device.settle(stand);

    // B to A without a sign-out: the store is emptied (and B's part set aside) before A's fetch.
    device.signIn("uA");
    waitFor(s.sync());
    device.settle(stand);
    EXPECT_TRUE(logged("MatchHistory: signed-in account changed, clearing local store"));
    // A's unsent match comes back from the file set aside. Its deletion is restored with it, so
    // a-synced does not reappear although the server still had it when the sync began.
    EXPECT_EQ(ids(s), (std::vector<std::string>{"a-unsent"}));
    EXPECT_TRUE(server("uA").matches.count("a-unsent")) << "the unsent match went up to its own account";
    EXPECT_FALSE(server("uA").matches.count("a-synced")) << "and so did the deletion";
    EXPECT_FALSE(server("uA").matches.count("b-own"));
    // The file is gone once its content is back in the store, so it cannot be applied a second
    // time. B's file remains until B signs in again.
    EXPECT_FALSE(QFile::exists(s.asidePath("uA")));
    EXPECT_TRUE(QFile::exists(s.asidePath("uB")));
}

TEST_F(MatchHistoryServiceTest, AnAsideFileNameCannotLeaveTheFolder) {
    auto& s = device.make();
    const QString path = s.asidePath("../../evil/x");
    // The account id becomes part of a file name. A path separator that survived from it would
    // change the directory part, so comparing the directories with that of the store file shows
    // whether the name stays inside.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(s.filePath()).absolutePath());
}

TEST_F(MatchHistoryServiceTest, InvitationsAcceptedDismissedAndKeptWhenUndecodable) {
    GameScoreState sent = gameWith(70, 50, false, "inv1");
    sent.player.label = "Alice";
    sent.opponent.label = "Bob";
    const MatchRecord theirs = MatchRecord::fromGame(sent, now());
    server("uA").invites = nlohmann::json::array(
        {{{"matchId", "inv1"}, {"fromUserId", "uX"}, {"fromUsername", "alice"}, {"name", "Alice vs Bob"}, {"payload", nlohmann::json::parse(theirs.toJson().dump())}},
         {{"matchId", "bad"}, {"payload", nlohmann::json::object()}},
         {{"matchId", ""}, {"payload", nlohmann::json::object()}},
         {{"name", "no id"}},
         {{"matchId", "dismiss-me"}}});
    auto& s = device.make();
    waitFor(s.sync());
    ASSERT_EQ(s.invites.value().size(), 3u) << "invitations without an id are skipped";

    // An empty object cannot be read as a match, so accepting fails. The invitation must stay and
    // no answer may be sent, since an accepted answer without a stored match would lose the game
    // for the recipient.
    EXPECT_FALSE(waitFor(s.acceptInvite(s.invites.value()[1])));
    EXPECT_TRUE(logged("MatchHistory: acceptInvite kept pending, undecodable payload for bad"));
    EXPECT_EQ(s.invites.value().size(), 3u);
    EXPECT_TRUE(server("uA").responses.empty()) << "nothing sent";

    EXPECT_TRUE(waitFor(s.acceptInvite(s.invites.value()[0])));
    device.settle(stand);
    ASSERT_EQ(ids(s), (std::vector<std::string>{"inv1"}));
    // The sender's game is turned round for the recipient: Bob becomes the player and the sender
    // the opponent. The opponent's name comes from fromUsername, hence "alice" in lower case and
    // not the label "Alice" in the payload.
    EXPECT_EQ(s.records.value()[0].name(), "Bob vs alice");
    EXPECT_EQ(s.records.value()[0].game().opponentUserId, "uX");
    EXPECT_TRUE(server("uA").matches.count("inv1")) << "stored as the recipient's own record";
    EXPECT_EQ(s.invites.value().size(), 2u);

    // Accepting "inv1" moved the others up, so index 1 is now "dismiss-me". It has no payload at
    // all, which does not matter for a dismissal.
    EXPECT_TRUE(waitFor(s.dismissInvite(s.invites.value()[1])));
    EXPECT_EQ(s.invites.value().size(), 1u);
    EXPECT_EQ(server("uA").responses.back(), (std::pair<std::string, std::string>{"dismiss-me", "dismiss"}));
}

TEST_F(MatchHistoryServiceTest, AcceptingAnInvitationForAStoredMatchKeepsTheUsersRecord) {
    // These are the fields a user sets on their own copy. The sender's mirrored version is given
    // no notes, so storing it over this record would show in the comparison at the end.
    GameScoreState mine = gameWith(50, 70, false, "shared");
    mine.notes = "my notes";
    mine.tags = {"league"};
    mine.listId = "my-list";
    mine.isPublic = true;
    auto& s = device.make();
    waitFor(s.sync());
    const MatchRecord kept = MatchRecord::fromGame(mine, now());
    waitFor(s.addRecord(kept));
    GameScoreState theirs = mine.mirrored();
    theirs.notes.reset();
    MatchInvite invite;
    invite.matchId = "shared";
    invite.fromUsername = "alice";
    invite.payload = MatchRecord::fromGame(theirs, now()).toJson();
    server("uA").invites = nlohmann::json::array({{{"matchId", "shared"}, {"payload", nlohmann::json::parse(invite.payload.dump())}}});
    // Puts the invitation into the service without a sync, so that no fetch touches the stored
    // match before it is accepted. The server gets the same invitation above, to have something
    // the answer belongs to.
    s.invites.assign({invite});
    EXPECT_TRUE(waitFor(s.acceptInvite(invite)));
    EXPECT_EQ(server("uA").responses.back().second, "accept") << "the server hears the answer";
    ASSERT_EQ(s.records.value().size(), 1u);
    // Compares the whole record, so any change to the notes, tags, list, sharing or times would be
    // noticed.
    EXPECT_EQ(s.records.value()[0], kept);
    EXPECT_TRUE(s.invites.value().empty());
    device.settle(stand);
}

TEST_F(MatchHistoryServiceTest, TwoDevicesOfOneAccount) {
    // Has its own folder, client and service but shares the clock, the server and the default
    // account "uA" with the fixture's device. What one knows of the other has to come through the
    // server.
    test::MatchDevice other{clock, folder("two")};
    auto& here = device.make();
    auto& there = other.make();
    waitFor(here.sync());
    waitFor(there.sync());
    waitFor(here.addRecord(record("game1")));
    device.settle(stand);
    waitFor(there.sync());
    EXPECT_EQ(ids(there), (std::vector<std::string>{"game1"})) << "the record appears on the other device";

    waitFor(there.deleteRecord("game1"));
    other.settle(stand);
    waitFor(here.sync());
    EXPECT_TRUE(here.records.value().empty()) << "the deletion there removes it here";
    // After this much time the sync asks for everything again instead of a delta. A full answer
    // must not bring the deleted match back either.
    clock.advance(std::chrono::hours(7));  // past the full-fetch interval
    waitFor(here.sync());
    device.settle(stand);
    EXPECT_TRUE(here.records.value().empty()) << "for good";
    // A restart keeps it gone.
    device.make().start();
    EXPECT_TRUE(device.service->records.value().empty());
    EXPECT_EQ(device.service->tombstones().size(), 1u);
}

TEST_F(MatchHistoryServiceTest, OneSyncAtATime) {
    auto& s = device.make();
    auto first = s.sync();
    // Called before the first future is awaited. Waiting in between would let the first run end,
    // and the second call would then rightly start a run of its own.
    auto second = s.sync();
    waitFor(first);
    waitFor(second);
    EXPECT_EQ(countRequests(stand, "GET", "/api/match-history"), 1) << "a call during a run joins it";
}

TEST_F(MatchHistoryServiceTest, NothingIsSentSignedOutOrOffline) {
    const struct {
        const char* what;
        std::optional<std::string> uid;
        bool online;
    } cases[] = {{"signed out", std::nullopt, true}, {"offline", "uA", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::MatchDevice dev{clock, folder(c.what)};
        dev.uid = c.uid;
        dev.online = c.online;
        // The sync has to end by itself instead of waiting for an account or a connection, and it
        // must not give the store an owner.
        waitFor(dev.make().sync());
        EXPECT_FALSE(dev.service->owner());
    }
    EXPECT_EQ(countRequests(stand, "GET", "/api/match-history"), 0);
}

TEST_F(MatchHistoryServiceTest, TagsOnceEachIgnoringCaseWithTheActiveGame) {
    auto& s = device.make();
    device.online = false;
    waitFor(s.addRecord(record("1", 0, {"Casual", "zeta"})));
    waitFor(s.addRecord(record("2", 0, {"casual", "Beta"})));
    device.activeTags = {"alpha", "BETA"};
    // Four tags remain of six. Stored spellings win over the active game, so "Beta" stays and
    // "BETA" is dropped, and "Casual" stands for "casual" too. The order ignores case as well: by
    // character code "Beta" and "Casual" would come before "alpha".
    EXPECT_EQ(s.allTags(), (std::vector<std::string>{"alpha", "Beta", "Casual", "zeta"}));
    EXPECT_EQ(static_cast<MatchArchive&>(s).knownTags(), s.allTags());
}

TEST_F(MatchHistoryServiceTest, TheTrackerArchivesFinishedGamesHere) {
    auto& s = device.make();
    device.online = false;
    MatchArchive& archive = s;
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000).toUTC();
    // The interface gives back nothing to wait for, so settle is needed before the result can be
    // checked.
    archive.addGame(gameWith(80, 20, false, "tracked"), end);
    device.settle(stand);
    ASSERT_EQ(ids(s), (std::vector<std::string>{"tracked"}));
    // The time is the end of the game handed in, not the clock's present: 1'700'000'000'000 ms x
    // 1000 gives the microseconds expected here.
    EXPECT_EQ(s.records.value()[0].completedAt(), (DateTime{1'700'000'000'000'000, true}));
    // Stored on disk at once.
    device.make().start();
    EXPECT_EQ(ids(*device.service), (std::vector<std::string>{"tracked"}));
}

TEST_F(MatchHistoryServiceTest, StoreFileEdges) {
    QDir().mkpath(folder("one"));
    const QString path = folder("one") + "/index.json";
    struct Case {
        const char* what;
        QByteArray content;
        std::size_t records;
        bool logsFailure;
    };
    // Three elements give one record: the plain string is skipped, and the second "a" is a
    // duplicate of the first.
    const QByteArray good = QByteArray::fromStdString(
        Json{{"records", Json::array({record("a").toJson(), "not a record", record("a").toJson()})}}.dump());
    // An array is valid JSON without any records, so it loads as an empty store and logs no
    // failure, whereas text that cannot be parsed does.
    const Case cases[] = {
        {"an array", "[1,2,3]", 0, false},
        {"broken JSON", "{\"records\": [", 0, true},
        {"a duplicate id and a bad element", good, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the message logged for the broken JSON would still be found in the case
        // after it, which expects none.
        lines.clear();
        writeBytesAtomic(path, c.content);
        device.make().start();
        EXPECT_EQ(device.service->records.value().size(), c.records);
        EXPECT_EQ(logged("MatchHistory: load failed: "), c.logsFailure);
    }
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // The marker tells an absent file from an empty one, which would read as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(MatchHistoryServiceTest, AnUnreadableStoreOrRecordIsKeptAsideAndTheRestKeepsWorking) {
    QDir().mkpath(folder("one"));
    const QString path = folder("one") + "/index.json";
    // ordered_json writes its keys in the order given here, so the records come first and a cut at
    // the end hits the fields behind them. dump() puts no spaces between its parts, which the
    // search for b's id below relies on.
    const std::string whole = Json{{"records", Json::array({record("a").toJson(), record("b").toJson()})},
                                   {"deletedIds", Json::array({"gone"})},
                                   {"deletedAt", Json{{"gone", "2024-01-01T00:00:00.000Z"}}},
                                   {"ownerUid", "uA"}}
                                  .dump();
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> loaded;
    };
    // Cutting 3 characters removes the end of ownerUid, so both records are still complete. The
    // second cut ends 4 characters after the 8 of "id":"b", inside that record, which leaves just
    // "a". In the third case the JSON is whole but one element has a number as its id.
    const Case cases[] = {
        {"a store cut short by a few bytes", whole.substr(0, whole.size() - 3), {"a", "b"}},
        {"a store cut inside its second record", whole.substr(0, whole.find("\"id\":\"b\"") + 12), {"a"}},
        {"a bad record inside a good store",
         Json{{"records", Json::array({record("a").toJson(), Json{{"id", 5}, {"game", Json::object()}}, record("b").toJson()})}}.dump(),
         {"a", "b"}},
    };
    device.online = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the store and the copy set aside by the case before, so the .corrupt file
        // compared below comes from this case.
        for (const QString& name : QDir(folder("one")).entryList(QDir::Files)) QFile::remove(folder("one") + "/" + name);
        writeBytesAtomic(path, QByteArray::fromStdString(c.content));
        // The list of files kept aside is shared and grows from case to case, so the test compares
        // with the count from before the load.
        const auto keptBefore = StoreRecovery::shared().keptAside().size();
        auto& s = device.make();
        s.start();
        std::vector<std::string> got = ids(s);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.loaded);
        EXPECT_EQ(contentOf(path + ".corrupt"), QByteArray::fromStdString(c.content)) << "kept aside as it was";
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1);

        waitFor(s.addRecord(record("new")));  // a later save
        EXPECT_EQ(contentOf(path + ".corrupt"), QByteArray::fromStdString(c.content)) << "a save leaves the copy";
        auto& again = device.make();
        // The save has written a sound file, so this load finds nothing to set aside and the count
        // does not rise again.
        again.start();
        got = ids(again);
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.loaded;
        want.push_back("new");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "the save kept every readable match";
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "told once";
    }
}

// Fails the rename, as a kill between writing and replacing would leave it.
class FailingRename : public FileOps {
public:
    void rename(const QString& from, const QString& to) override {
        // Throws before the base class is called, so the target file is not touched although the
        // new content has already been written elsewhere.
        if (fail) throw std::filesystem::filesystem_error("killed", std::make_error_code(std::errc::io_error));
        FileOps::rename(from, to);
    }
    // Starts off so that a first save can succeed; the test needs a good file to compare with.
    bool fail = false;
};

TEST_F(MatchHistoryServiceTest, AFailedPersistLeavesTheOldFile) {
    FailingRename ops;
    // Has to be set before make(), which copies the pointer into the service's dependencies.
    device.fileOps = &ops;
    device.online = false;
    auto& s = device.make();
    waitFor(s.addRecord(record("first")));
    QFile file(s.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ops.fail = true;
    waitFor(s.addRecord(record("second")));
    EXPECT_TRUE(logged("MatchHistory: persist failed: "));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_EQ(s.records.value().size(), 2u) << "memory keeps the change";
    // The list must hold the store file alone: after a failed rename the temporary file has to be
    // removed too, or each failure would leave another one behind.
    EXPECT_EQ(QDir(QFileInfo(s.filePath()).absolutePath()).entryList(QDir::Files), QStringList{"index.json"}) << "no temporary left";
}

}  // namespace
}  // namespace tallyhorn
