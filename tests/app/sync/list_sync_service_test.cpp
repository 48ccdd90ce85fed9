/*
 * Plays whole sync passes between simulated devices and a test server, then checks what both sides
 * hold. A test saves list files through a device, runs a full or single-list sync and compares
 * server versions, local files, the stored sync record, log lines and snackbars. Devices share one
 * fake clock, so back-offs, debounces and timeouts follow the steps a test takes, and starting a
 * device again on its stored record plays a restart or a crash. The version last agreed with the
 * server is the thread through the list tests: it goes along as the base of an upload, and a
 * mismatch lets the server's copy win while unsynced local text is kept as a conflict copy.
 */
#include "app/sync/list_sync_service.h"

#include "core/util/log.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::roster;
using test::waitFor;

// Gives each test its own clock, server and log. Devices are made in the tests themselves, since a
// test may need two of them, other accounts or a restart.
class ListSyncServiceTest : public ::testing::Test {
protected:
    // The empty-folders confirmation belongs to the service class and outlives an instance, so it
    // is cleared both before and after: a test neither inherits one nor leaves one behind.
    void SetUp() override {
        stand.installEnvironment();
        ListSyncService::resetUserConfirmedEmptyFoldersForTests();
    }
    void TearDown() override { ListSyncService::resetUserConfirmedEmptyFoldersForTests(); }
    // Processes Qt events until the condition holds or 20 real seconds have passed, without
    // touching the fake clock. The last value of the condition is returned, so a caller can assert
    // on it and a stuck sync fails instead of hanging.
    bool pumpUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Returns the live account, so tests play another device by changing it in place. Indexing its
    // lists with an unknown id adds an empty entry, which is why tests check count first where
    // presence is in question.
    test::MirrorSyncRoutes::Account& server() { return stand.sync().account("u1"); }
    // Counts the uploads since requests were last cleared, so a caller clears them right before
    // the pass it wants to measure.
    int puts() {
        int n = 0;
        for (const auto& r : stand.server().requests())
            if (r.method == "PUT" && r.path.startsWith("/api/sync/lists")) ++n;
        return n;
    }
    // A full sync, past the back-off of the one before.
    void syncAll(Device& d) {
        // Moving the clock can also release the debounced sync of a recent save. Either that one
        // or the full pass may then do the work, so tests check the outcome and not which of the
        // two sent it.
        clock.advance(11s);
        waitFor(d.service->syncAll(true, false));
    }

    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Declared before the sink, whose callback writes into it: members are destroyed in reverse
    // order, so the sink goes first.
    std::vector<std::string> lines;
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::info};

    // Searches all lines gathered since the test began or since lines was last cleared. Tests that
    // look for a line in each of several cases therefore clear lines per case, or an earlier case
    // could satisfy a later one.
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Versions traced: the first pass creates version 1 and records 1 as agreed, the second finds 1 on
// both sides, and the edit goes up on base 1 to become version 2.
TEST_F(ListSyncServiceTest, AnAgreedListSendsNothingAndAnEditedOneGoesWithItsBase) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    ASSERT_EQ(server().lists.count("l1"), 1u);
    EXPECT_EQ(server().lists["l1"].version, 1);
    EXPECT_EQ(a.service->lastSyncedListVersions().at("l1"), 1);
    EXPECT_TRUE(a.service->listsDirty().empty());

    stand.server().clearRequests();
    syncAll(a);
    EXPECT_EQ(puts(), 0) << "K 1 / V 1, not dirty: nothing is sent";

    a.save(clock, "l1", roster("l1", "Alpha", "<force/>"));
    syncAll(a);
    EXPECT_EQ(server().lists["l1"].version, 2);
    EXPECT_EQ(server().lists["l1"].rosterData, *a.read("l1"));
    EXPECT_TRUE(a.service->listsDirty().empty());
}

TEST_F(ListSyncServiceTest, ServerWinsOverADirtyListButTheLocalEditsAreKeptAsAConflictCopy) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    // Plays an upload by another device: new text and version 2 on the server, while this device
    // still has 1 as its agreed version.
    auto& stored = server().lists["l1"];
    stored.rosterData = roster("l1", "Alpha", "<force name=\"other device\"/>");
    stored.version = 2;

    // Now both sides have moved away from the agreed text, so taking the server's copy alone would
    // lose this edit.
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"mine\"/>"));
    syncAll(a);

    EXPECT_EQ(*a.read("l1"), server().lists["l1"].rosterData) << "the server's copy replaced the local one";
    // The edit's own debounced sync or the full pass finds it; the pass waits for the first.
    EXPECT_TRUE(logged("server-wins-discarded-local-dirty"));
    // The copy gets an id of its own that the test cannot know beforehand, so it is found by its
    // name.
    std::optional<std::string> copyId;
    for (const auto& [id, l] : server().lists)
        if (l.name == "Alpha (conflict copy)") copyId = id;
    ASSERT_TRUE(copyId) << "the kept copy was uploaded";
    EXPECT_NE(server().lists[*copyId].rosterData.find("mine"), std::string::npos);
    ASSERT_TRUE(a.read(*copyId));
    ASSERT_FALSE(a.host.snackbars.empty());
    EXPECT_EQ(a.host.snackbars.back().first, "Lists Synced");
    EXPECT_NE(a.host.snackbars.back().second.find("Alpha (conflict copy)"), std::string::npos);
    EXPECT_TRUE(a.service->listsDirty().empty());
}

// Versions traced: 1 is agreed, the edit is stored as 2 but its answer is lost, so the device
// still knows 1 and keeps a pending entry. That entry lets the next sync recognise 2 as its own
// upload, move its base to 2 and send again as 3. Taken for a foreign version, 2 would have
// replaced the local text.
TEST_F(ListSyncServiceTest, AStoredUploadWhoseAnswerWasLostIsReclaimedAndNothingIsLost) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"edit\"/>"));
    // One upload is stored without its answer arriving; the retry below is answered normally.
    stand.sync().dropAnswersAfterStore = 1;
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::failed);
    EXPECT_EQ(server().lists["l1"].version, 2) << "the server stored it";
    EXPECT_EQ(a.service->pendingListUploads().entries().count("l1"), 1u);

    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::localUploaded);
    EXPECT_TRUE(logged("decision=reclaim-lost-upload listId=l1 known=1 server=2"));
    EXPECT_EQ(server().lists["l1"].version, 3) << "still dirty, sent again on the reclaimed base";
    EXPECT_EQ(server().lists["l1"].rosterData, *a.read("l1"));
    EXPECT_TRUE(a.host.snackbars.empty()) << "nothing was overwritten";
}

// A list saved just before a crash: its file is there, its time never reached the sync record.
// Its first upload carries the file's time, so a lost answer to it is still known as the
// device's own after a restart, and a later edit goes up instead of becoming a conflict copy.
TEST_F(ListSyncServiceTest, AListWhoseTimeWasLostInACrashIsStillKnownAsItsOwnUpload) {
    Device a("u1", clock);
    // write only puts the file on disk, whereas save also reports the change to the service, so no
    // modification time is on record for this list.
    a.write("l1", roster("l1", "Alpha"));
    stand.sync().dropAnswersAfterStore = 1;
    syncAll(a);
    ASSERT_EQ(server().lists["l1"].version, 1) << "the server stored the create";
    // This time is what a later sync compares with its pending entry to tell its own upload from
    // that of another device.
    EXPECT_TRUE(server().lists["l1"].clientModifiedAt.has_value());
    EXPECT_EQ(a.service->pendingListUploads().entries().count("l1"), 1u);

    a.start(clock);  // the next start, from the stored record
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"after the crash\"/>"));
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::localUploaded);
    EXPECT_TRUE(logged("decision=reclaim-lost-upload listId=l1"));
    EXPECT_EQ(a.files(), QStringList{"l1.xml"}) << "no conflict copy of its own list";
    // The lost create was version 1; once it is reclaimed, the later edit goes up on base 1 and
    // becomes 2.
    EXPECT_EQ(server().lists["l1"].version, 2);
    EXPECT_EQ(server().lists["l1"].rosterData, *a.read("l1"));
}

// The answer to an upload was lost, the list was edited again and the program ended before the
// edit reached sync. After the restart the lost upload is reclaimed: only the text it carried is
// agreed, so when another device wins the next upload the later edit is kept as a conflict copy.
TEST_F(ListSyncServiceTest, AReclaimAfterARestartAgreesOnlyTheSentTextSoLaterEditsSurviveAConflict) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"sent\"/>"));
    stand.sync().dropAnswersAfterStore = 1;
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::failed);
    ASSERT_EQ(server().lists["l1"].version, 2) << "the server stored it";
    // Written without telling the service, so after the restart only the file itself shows that
    // the text has changed since it was sent.
    a.write("l1", roster("l1", "Alpha", "<force name=\"edited after sending\"/>"));

    a.start(clock);  // the next start, from the stored record
    // The other text is stored just before this device's next upload. One call thus goes through
    // both steps: it reclaims version 2, uploads on base 2, meets version 3 and gives way to it.
    stand.sync().otherDeviceUploadBefore["l1"] = roster("l1", "Alpha", "<force name=\"other device\"/>");
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::remoteDownloaded);
    EXPECT_TRUE(logged("decision=reclaim-lost-upload listId=l1 known=1 server=2"));
    EXPECT_TRUE(logged("server-wins-on-upload (occ) serverVersion=3"));
    EXPECT_NE(a.read("l1")->find("other device"), std::string::npos);
    // The two files are l1 with the other device's text and the copy. Had the reclaim taken the
    // current file as agreed, the later edit would have counted as synced and been overwritten
    // without a copy.
    ASSERT_EQ(a.files().size(), 2) << "the edit made after the lost upload was kept as a copy";

    syncAll(a);
    std::optional<std::string> copyId;
    for (const auto& [id, l] : server().lists)
        if (l.name == "Alpha (conflict copy)") copyId = id;
    ASSERT_TRUE(copyId) << "the copy goes up with the next sync";
    EXPECT_NE(server().lists[*copyId].rosterData.find("edited after sending"), std::string::npos);
    EXPECT_EQ(server().lists["l1"].version, 3) << "the other device's version stays";
}

TEST_F(ListSyncServiceTest, AServerTimeOneMillisecondOffIsNotReclaimed) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"edit\"/>"));
    stand.sync().dropAnswersAfterStore = 1;
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::failed);
    auto& stored = server().lists["l1"];
    // The stored text and version 2 are still this device's own; only the time is moved, by a
    // single millisecond. The match has to be exact, so the upload now counts as foreign and the
    // server's copy wins.
    const auto cma = UtcTime::parseIso8601(QString::fromStdString(*stored.clientModifiedAt));
    stored.clientModifiedAt = cma->plusMillis(1).toIso8601().toStdString();

    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::remoteDownloaded);
    EXPECT_FALSE(logged("reclaim-lost-upload"));
    EXPECT_TRUE(logged("server-wins-discarded-local-dirty (occ)"));
    EXPECT_EQ(a.files().size(), 1) << "the server holds the same text: no copy is needed";
}

TEST_F(ListSyncServiceTest, AnEditDuringTheUploadKeepsTheListDirtyForTheNextSync) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"one\"/>"));
    // The save of "two" happens while the upload of "one" is under way, so the answer confirms a
    // text that is no longer the one in the file. Clearing the dirty mark on that answer would
    // leave "two" unsent.
    stand.sync().onUpload = [&](const std::string&) {
        stand.sync().onUpload = nullptr;
        a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"two\"/>"));
    };
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::localUploaded);
    EXPECT_TRUE(logged("l1 edited during upload — keeping dirty for next cycle"));
    EXPECT_EQ(a.service->listsDirty().count("l1"), 1u);
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l1")), SyncResult::localUploaded);
    EXPECT_NE(server().lists["l1"].rosterData.find("two"), std::string::npos);
    // Version 1 is the first save, 2 is "one" and 3 is "two".
    EXPECT_EQ(server().lists["l1"].version, 3);
}

TEST_F(ListSyncServiceTest, TwelveListsGoInTwoBatchesAndAMissingResultStaysDirty) {
    Device a("u1", clock);
    // All files are written before the first one is reported, and the reports are not waited for,
    // so the pass below meets all twelve as changed lists.
    for (int i = 0; i < 12; ++i) a.write("l" + std::to_string(i), roster("l" + std::to_string(i), "List " + std::to_string(i)));
    for (int i = 0; i < 12; ++i) a.service->markListModified("l" + std::to_string(i), clock.now(), false).detach();
    stand.sync().badBatchItemFor = "l3";
    // Called directly because the helper of the fixture moves the clock first, which could release
    // the debounced syncs and change the batch sizes.
    waitFor(a.service->syncAll(true, false));  // before the edits' own debounced syncs
    // A batch takes up to ten lists, so twelve go as 10 and 2. The bad result for l3 spoils
    // neither its batch nor the other: the remaining eleven are confirmed.
    EXPECT_EQ(stand.sync().batchSizes, (std::vector<int>{10, 2}));
    EXPECT_EQ(a.service->listsDirty(), (std::set<std::string>{"l3"}));
    EXPECT_EQ(a.service->pendingListUploads().entries().count("l3"), 1u);
    EXPECT_TRUE(logged("listSync upload result missing for l3 — will retry next sync"));

    syncAll(a);
    EXPECT_TRUE(a.service->listsDirty().empty()) << "the next sync reclaims or resends it";
    EXPECT_EQ(server().lists.size(), 12u);
}

TEST_F(ListSyncServiceTest, ADeletionOnTheServerRemovesTheListButKeepsUnsyncedEdits) {
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    a.save(clock, "l2", roster("l2", "Beta"));
    syncAll(a);
    // A deletion by another device is played in two steps, removing the list and recording its id
    // as deleted. Both lists are clean at this point; l2 alone gets an edit afterwards.
    server().lists.erase("l1");
    server().deletedIds.insert("l1");
    server().lists.erase("l2");
    server().deletedIds.insert("l2");
    a.save(clock, "l2", roster("l2", "Beta", "<force name=\"unsynced\"/>"));

    // The upload of l2 is refused because the list is deleted, so its file goes and the edit moves
    // to a copy. The untouched l1 is dealt with in the full pass that follows.
    EXPECT_EQ(waitFor(a.service->syncSingleListOnly("l2")), SyncResult::remoteDownloaded) << "410";
    EXPECT_FALSE(a.read("l2"));
    syncAll(a);
    EXPECT_FALSE(a.read("l1")) << "the clean list just goes";
    ASSERT_EQ(a.files().size(), 1);
    // The surviving file has a new id, so it is read by its file name; chopped(4) cuts off ".xml"
    // to get the id.
    EXPECT_NE(a.read(a.files()[0].chopped(4).toStdString())->find("Beta (conflict copy)"), std::string::npos);
}

TEST_F(ListSyncServiceTest, AServerWithoutListVersionsIsReconciledByTimes) {
    // Without version numbers in the manifest the service has to compare modification times. The
    // first pass leaves the same time on both sides, so the second neither uploads the list nor
    // fetches its payload.
    stand.sync().legacyManifest = true;
    Device a("u1", clock);
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    ASSERT_EQ(server().lists.count("l1"), 1u);
    stand.server().clearRequests();
    syncAll(a);
    EXPECT_EQ(puts(), 0) << "equal times: neither way";
    EXPECT_EQ(stand.server().countRequests("/sync-payloads/"), 0);
}

TEST_F(ListSyncServiceTest, ADirtyMarkLostInACrashIsFoundFromTheAgreedText) {
    auto a = std::make_unique<Device>("u1", clock);
    a->save(clock, "l1", roster("l1", "Alpha"));
    syncAll(*a);
    // The editor saved, then the program died before sync heard of it.
    a->write("l1", roster("l1", "Alpha", "<force name=\"after crash\"/>"));
    a->start(clock);
    // The mark is back right after the start, before a sync has run, because the file no longer
    // matches the text last agreed with the server.
    EXPECT_EQ(a->service->listsDirty().count("l1"), 1u);
    syncAll(*a);
    EXPECT_NE(server().lists["l1"].rosterData.find("after crash"), std::string::npos);
}

TEST_F(ListSyncServiceTest, AMalformedStoredKeyTakesItsDefaultAndTheOthersLoad) {
    Device a("u1", clock);
    // The number 5 cannot be read as a set of ids, while the other two fields are well formed. One
    // bad field must not cost the rest of the record, such as the known version 2 of x.
    waitFor(a.storage->mutateSyncData([](nlohmann::json& r) {
        r["listsDirty"] = 5;
        r["lastSyncedListVersions"] = {{"x", 2}};
        r["lastModifiedTimes"] = {{"x", "2024-05-01T00:00:00.000Z"}};
    }));
    a.start(clock);
    EXPECT_EQ(a.service->lastSyncedListVersions().at("x"), 2);
    EXPECT_TRUE(a.service->listsDirty().empty());
    EXPECT_TRUE(logged("\"listsDirty\" is malformed"));
}

TEST_F(ListSyncServiceTest, TwoDevicesEndWithTheSameListsAndFolders) {
    Device a("u1", clock);
    Device b("u1", clock);
    // Each device starts with a folder the other has not seen, so their first meeting must merge
    // the trees; taking one side whole would lose a folder.
    Folder fa = Folder::create("Tournament");
    fa.addArmyListId("a1");
    a.host.folders = {fa};
    Folder fb = Folder::create("Casual");
    fb.addArmyListId("b1");
    b.host.folders = {fb};
    a.save(clock, "a1", roster("a1", "A one"));
    a.save(clock, "a2", roster("a2", "A two"));
    b.save(clock, "b1", roster("b1", "B one"));
    // One round is not enough: a syncs before b has uploaded b1, so a can fetch it only in the
    // second round.
    for (int round = 0; round < 2; ++round) {
        syncAll(a);
        syncAll(b);
    }
    EXPECT_EQ(a.files(), b.files());
    for (const auto& f : a.files()) EXPECT_EQ(a.read(f.chopped(4).toStdString()), b.read(f.chopped(4).toStdString())) << f.toStdString();
    EXPECT_TRUE(logged("folderSync decision=merge-transition"));
    // Compares folders by name. The built-in folder and deletion markers can be in the same vector
    // and are left out, since they are not folders a user sees as made here.
    auto names = [](const std::vector<Folder>& folders) {
        std::set<QString> out;
        for (const auto& f : folders)
            if (f.id != Folder::allFolderId && !f.isDeletionMarker()) out.insert(f.name);
        return out;
    };
    EXPECT_EQ(names(a.host.folders), (std::set<QString>{"Tournament", "Casual"}));
    EXPECT_EQ(names(b.host.folders), names(a.host.folders));

    // Offline edits on both, a deletion on one.
    a.online = b.online = false;
    // The deletion is reported to the service and the file is then removed by the test. Without
    // the report the next sync would find just a missing file and could fetch a2 again.
    waitFor(a.service->markListDeleted("a2"));
    QFile::remove(a.path("a2"));
    b.save(clock, "b1", roster("b1", "B one", "<force name=\"offline edit\"/>"));
    a.save(clock, "a1", roster("a1", "A one", "<force name=\"a edit\"/>"));
    a.online = b.online = true;
    // Two rounds again: the offline edit of b goes up in the first round and reaches a in the
    // second.
    for (int round = 0; round < 2; ++round) {
        syncAll(a);
        syncAll(b);
    }
    EXPECT_EQ(a.files(), (QStringList{"a1.xml", "b1.xml"}));
    EXPECT_EQ(b.files(), a.files());
    EXPECT_NE(b.read("a1")->find("a edit"), std::string::npos);
    EXPECT_NE(a.read("b1")->find("offline edit"), std::string::npos);
}

// A full sync reconciles the folders from the list pass's own manifest; only a pass that stops
// before asking for one (automatic sync off) leaves the folders to a folder sync of their own.
TEST_F(ListSyncServiceTest, AFullSyncAsksForTheManifestOnceAndStillSyncsTheFolders) {
    struct Case {
        const char* uid;
        bool automaticSync;
    };
    // The uid is also the label of the case and gives each one its own server account, so the
    // second case does not start from the lists and folders of the first.
    for (const Case& c : {Case{"on", true}, Case{"off", false}}) {
        SCOPED_TRACE(std::string("automatic sync ") + c.uid);
        auto& account = stand.sync().account(c.uid);
        Device a(c.uid, clock);
        for (const char* id : {"l1", "l2", "l3"}) a.save(clock, id, roster(id, id));
        Folder first = Folder::create("Tournament");
        first.addArmyListId("l1");
        a.host.folders = {first};
        syncAll(a);
        ASSERT_TRUE(a.service->listsDirty().empty());
        ASSERT_TRUE(account.foldersVersion.has_value());
        // The first sync sets the starting version; the check below is on the step of exactly one
        // from there, not on a fixed number.
        const std::int64_t foldersBefore = *account.foldersVersion;

        waitFor(a.service->setAutomaticSyncEnabled(c.automaticSync));
        a.host.folders.push_back(Folder::create("Casual"));
        // Reset after the preparing sync, so the count below covers the second pass alone.
        stand.sync().manifestRequests = 0;
        syncAll(a);

        EXPECT_EQ(stand.sync().manifestRequests, 1);
        ASSERT_TRUE(account.foldersVersion.has_value());
        EXPECT_EQ(*account.foldersVersion, foldersBefore + 1) << "the new folder went up once";
        std::set<std::string> names;
        for (const auto& f : account.folders) names.insert(f.value("name", ""));
        EXPECT_TRUE(names.count("Casual"));
        for (const char* id : {"l1", "l2", "l3"}) EXPECT_EQ(account.lists[id].version, 1) << id << ": agreed, not sent";
    }
}

// A kill inside an atomic write leaves its temporary beside the list; an agreed list is never
// written again, so the start sweeps them. Other files stay.
TEST_F(ListSyncServiceTest, LeftoverTemporariesOfInterruptedListWritesAreRemovedAtStart) {
    Device a("u1", clock);
    a.write("l1", roster("l1", "Alpha"));
    const QString dir = a.dir.filePath("army_lists");
    // The first two names are a list file name followed by eight hexadecimal digits and .tmp; they
    // are removed even when, as for gone.xml, the list itself does not exist. notes.tmp has no
    // list name in it and "short" is not eight such digits, so both stay.
    for (const char* name : {"l1.xml.0a1b2c3d.tmp", "gone.xml.ffffffff.tmp", "notes.tmp", "l1.xml.short.tmp"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    a.start(clock);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name), (QStringList{"l1.xml", "l1.xml.short.tmp", "notes.tmp"}));
    EXPECT_TRUE(logged("Removed 2 leftover temporary file(s) of interrupted list writes"));
}

// The folder sync holds its own lock while it waits for the manifest: one that never comes must
// not keep every later folder sync waiting.
TEST_F(ListSyncServiceTest, AFolderSyncGivesUpOnAManifestAfter45SecondsAndTheNextOneRuns) {
    Device a("u1", clock);
    stand.sync().hangManifests = true;
    Future<void> stuck = a.service->syncFolderStructureOnly();
    // Lets the folder sync reach its wait for the manifest before the clock moves, so the whole 44
    // seconds count towards the timeout.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(44s);
    // The limit is tested from both sides: still waiting at 44 seconds, given up at 44 + 1 = 45.
    EXPECT_FALSE(stuck.isReady());
    clock.advance(1s);
    waitFor(stuck);
    EXPECT_TRUE(logged("Manifest fetch for folder sync timed out after 45s"));

    stand.sync().hangManifests = false;
    a.host.folders = {Folder::create("Tournament")};
    waitFor(a.service->syncFolderStructureOnly());
    ASSERT_TRUE(server().foldersVersion.has_value()) << "the next folder sync got the lock and uploaded";
    EXPECT_EQ(server().folders.size(), 1u);
}

TEST_F(ListSyncServiceTest, DeletingTheLastFolderRecordsTheConfirmationAndKeepsTheDocumentsOtherFields) {
    Device a("u1", clock);
    const Folder keep = Folder::create("Keep");
    const Folder last = Folder::create("Last");
    a.host.folders = {keep, last};
    // Fields already in the remote document. A write of the confirmation alone would wipe them
    // out, so they must be read and sent back with it.
    a.metadata = Json{{"lastSyncAt", "2026-01-01T00:00:00.000Z"}, {"deviceCount", 2}};
    // The folder being deleted is still in the host's list during the call and does not count as
    // remaining. Deleting keep leaves last behind; deleting last from a list of one leaves
    // nothing, which is when the confirmation is set.
    waitFor(a.service->handleFolderDeletion(keep.id));
    EXPECT_FALSE(a.service->userConfirmedEmptyFolders()) << "another folder remains";
    EXPECT_TRUE(a.metadataCalls.empty());

    a.host.folders = {last};
    waitFor(a.service->handleFolderDeletion(last.id));
    EXPECT_TRUE(a.service->userConfirmedEmptyFolders());
    EXPECT_TRUE(logged("User is deleting their last folder - setting confirmation flag"));
    const auto record = waitFor(a.storage->getSyncData());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("user_confirmed_empty_folders", false), true);
    EXPECT_EQ(record->value("user_confirmed_empty_folders_time", std::string()), clock.now().toIso8601().toStdString());
    EXPECT_EQ(a.metadataCalls, (std::vector<std::string>{"read", "write"})) << "the document is read before it is written";
    ASSERT_TRUE(a.metadata);
    EXPECT_EQ(a.metadata->value("lastSyncAt", std::string()), "2026-01-01T00:00:00.000Z") << "fields read go back";
    EXPECT_EQ(a.metadata->value("deviceCount", 0), 2);
    EXPECT_EQ(a.metadata->value("userConfirmedEmptyFolders", false), true);
    EXPECT_TRUE(logged("Flag will expire in 3 days"));

    // Class-wide: an instance made later (a new sign-in with no sync record yet) keeps it.
    a.service.reset();
    Device later("u2", clock);
    EXPECT_TRUE(later.service->userConfirmedEmptyFolders());

    // A document store that fails loses only the remote copy.
    ListSyncService::resetUserConfirmedEmptyFoldersForTests();
    // The flag was cleared just above; if it were left over from the first half, the check on b
    // would pass without b having done a thing.
    Device b("u1", clock);
    b.metadataFails = true;
    b.host.folders = {last};
    waitFor(b.service->handleFolderDeletion(last.id));
    EXPECT_TRUE(b.service->userConfirmedEmptyFolders());
    EXPECT_TRUE(logged("Failed to store confirmation flag in remote metadata: document store down"));
    // The failed read ends the attempt. Writing anyway would replace fields that could not be
    // read.
    EXPECT_EQ(b.metadataCalls, std::vector<std::string>{"read"});
}

// Every save writes its own fields of the sync record and leaves the others: what a full sync
// wrote is what the next start reads, and a field that no longer applies is gone.
TEST_F(ListSyncServiceTest, AFullSyncLeavesTheRecordTheNextStartReadsAndDropsWhatNoLongerApplies) {
    Device a("u1", clock);
    // Plants one field that the next whole-state save must drop and one that it must leave alone.
    const std::function<void(nlohmann::json&)> plant = [](nlohmann::json& r) {
        r["undownloadedLists"] = nlohmann::json::array({"old"});
        r["automaticSyncEnabled"] = true;
    };
    waitFor(a.storage->mutateSyncData(plant));
    // Restarts the service so that it works from the planted record instead of what it loaded
    // before.
    a.start(clock);
    a.host.folders = {Folder::create("Tournament")};
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);

    const auto record = waitFor(a.storage->getSyncData());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->contains("undownloadedLists")) << "a whole-state save drops it";
    EXPECT_EQ(record->value("automaticSyncEnabled", false), true) << "a field no save owns stays";
    ASSERT_TRUE(server().foldersVersion.has_value());
    // The fallbacks passed to value differ from the expected results (-1, true and 0 here), so a
    // missing key fails the check too instead of passing unnoticed.
    EXPECT_EQ(record->value("lastSyncedFoldersVersion", std::int64_t{-1}), *server().foldersVersion);
    EXPECT_EQ(record->value("foldersDirty", true), false);
    EXPECT_EQ(record->at("lastSyncedFoldersSnapshot").size(), 1u);
    EXPECT_EQ(record->at("lastSyncedListVersions").value("l1", 0), 1);
    EXPECT_TRUE(record->at("lastModifiedTimes").contains("l1"));
    EXPECT_TRUE(record->at("listsDirty").empty());
    // A finished sync leaves no pending entry in the record, so the next start has nothing to
    // resume.
    EXPECT_TRUE(record->at("pendingSyncs").empty());

    a.start(clock);  // the next start, from the stored record
    EXPECT_EQ(a.service->lastSyncedListVersions().at("l1"), 1);
    EXPECT_TRUE(a.service->listsDirty().empty());
    stand.server().clearRequests();
    syncAll(a);
    EXPECT_EQ(puts(), 0) << "the list is known as agreed: nothing is sent";
}

TEST_F(ListSyncServiceTest, TheConfirmationIsReadBackForThreeDaysLocallyOrRemotely) {
    struct Case {
        const char* name;
        std::optional<std::chrono::hours> localAge;   // nothing: no local flag
        std::optional<std::chrono::hours> remoteAge;  // nothing: no remote flag
        bool remoteFails;
        bool expected;
        const char* logLine;  // expected warning, or empty
    };
    // The limit includes its last hour: 72 hours still counts and 96 does not. Ages are logged in
    // whole days cut down, so 100 hours reads as 4 days. A stale local flag does not block a fresh
    // remote one, and a remote document that cannot be read counts as no confirmation.
    const std::vector<Case> cases = {
        {"local, two days", 48h, std::nullopt, false, true, ""},
        {"local, exactly three days", 72h, std::nullopt, false, true, ""},
        {"local, four days", 96h, std::nullopt, false, false, "Local confirmation flag is too old (4 days), ignoring"},
        {"remote, ten hours", std::nullopt, 10h, false, true, ""},
        {"remote, five days", std::nullopt, 120h, false, false, "Remote confirmation flag is too old (5 days), ignoring"},
        {"old local, fresh remote", 100h, 1h, false, true, "Local confirmation flag is too old (4 days), ignoring"},
        {"remote unreadable", std::nullopt, 1h, true, false, ""},
        {"neither", std::nullopt, std::nullopt, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        Device d("u1", clock);
        const auto at = [&](std::chrono::hours age) {
            // Times are taken back from the fake clock, which stands still meanwhile, so the case
            // of exactly three days is exact and cannot tip over while the test runs.
            return UtcTime{clock.now().micros - std::chrono::duration_cast<std::chrono::microseconds>(age).count()}.toIso8601().toStdString();
        };
        const std::optional<std::string> localTime = c.localAge ? std::optional(at(*c.localAge)) : std::nullopt;
        const std::function<void(nlohmann::json&)> change = [localTime](nlohmann::json& r) {
            // Makes sure that each case has a sync record, even those without a local flag. A
            // start without a record keeps the class-wide confirmation, which an earlier case may
            // have left set.
            r["automaticSyncEnabled"] = true;
            if (localTime) {
                r["user_confirmed_empty_folders"] = true;
                r["user_confirmed_empty_folders_time"] = *localTime;
            }
        };
        waitFor(d.storage->mutateSyncData(change));
        if (c.remoteAge) d.metadata = Json{{"userConfirmedEmptyFolders", true}, {"emptyFoldersConfirmationTime", at(*c.remoteAge)}};
        d.metadataFails = c.remoteFails;
        // The device already has a service that began before the record and the remote document
        // were planted; this start reads them.
        d.start(clock);
        EXPECT_EQ(d.service->userConfirmedEmptyFolders(), c.expected);
        // An empty text means that no particular warning is expected; it does not check that none
        // was written.
        if (*c.logLine) { EXPECT_TRUE(logged(c.logLine)); }
        // Strictly more than 72 hours, in line with the limit above: the cleanup is checked for
        // the cases of 96 and 100 hours.
        if (c.localAge && *c.localAge > 72h) {
            const auto record = waitFor(d.storage->getSyncData());
            ASSERT_TRUE(record);
            EXPECT_FALSE(record->contains("user_confirmed_empty_folders")) << "a stale local flag is removed";
            EXPECT_FALSE(record->contains("user_confirmed_empty_folders_time"));
        }
    }
}

// A folder made while a full sync runs, after its folder step, goes up before the sync ends
// (a second after the lists), not with a later folder sync.
TEST_F(ListSyncServiceTest, AFolderEditMadeDuringAFullSyncIsSyncedBeforeItEnds) {
    Device a("u1", clock);
    a.host.folders = {Folder::create("Tournament")};
    a.save(clock, "l1", roster("l1", "Alpha"));
    syncAll(a);
    ASSERT_EQ(server().folders.size(), 1u);

    // The clock moves before the edit and not after it, so the debounced sync of the edit is not
    // yet due and the full pass is the one that uploads it.
    clock.advance(11s);
    a.save(clock, "l1", roster("l1", "Alpha", "<force name=\"edit\"/>"));  // the pass uploads it
    // Runs when the service refreshes the host during the pass. By then the folder step is done,
    // so the new folder can go up in this sync only through the check at its end.
    a.host.onRefresh = [&] {
        a.host.onRefresh = nullptr;
        a.host.folders.push_back(Folder::create("Late"));
        a.service->triggerFolderSync();  // as the folder repository does on every save
    };
    // Started without waiting for it, because the test has to move the clock while the sync is
    // still running.
    const Future<void> done = a.service->syncAll(true, false);
    ASSERT_TRUE(pumpUntil([&] { return logged("Folder sync race condition detected during sync"); }));
    EXPECT_FALSE(done.isReady()) << "the re-check waits a second first";
    clock.advance(1s);  // not the folder debounce's 5 seconds
    waitFor(done);
    std::set<std::string> names;
    for (const auto& f : server().folders) names.insert(f.value("name", ""));
    EXPECT_EQ(names, (std::set<std::string>{"Tournament", "Late"}));

    // An unchanged tree asks for no second folder sync.
    lines.clear();
    syncAll(a);
    EXPECT_FALSE(logged("Folder sync race condition detected"));
}

TEST_F(ListSyncServiceTest, FolderStructureChangesAreCountIdsOrNamesInOrder) {
    const Folder a = Folder::create("A"), b = Folder::create("B");
    // The copy keeps the id of a, so only the name differs. The "other id" case is the reverse: a
    // second folder named B with a new id.
    Folder renamed = a;
    renamed.name = "A2";
    Folder moreLists = a;
    moreLists.addArmyListId("l9");
    struct Case {
        const char* name;
        std::vector<Folder> after;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"same", {a, b}, false},
        {"other list ids only", {moreLists, b}, false},
        {"one more", {a, b, Folder::create("C")}, true},
        {"one less", {a}, true},
        {"other id", {a, Folder::create("B")}, true},
        {"renamed", {renamed, b}, true},
        {"reordered", {b, a}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(ListSyncService::hasFolderStructureChanged({a, b}, c.after), c.changed) << c.name;
}

// The folder step of a full sync: a sign-in failure ends the sync as failed and clears the
// pending syncs; any other failure is logged and the sync goes on.
TEST_F(ListSyncServiceTest, AnAuthenticationFailureInTheFolderStepFailsTheFullSync) {
    struct Case {
        const char* failure;
        bool fails;
    };
    // The failures differ only in their text, so the service has to recognise an authentication
    // failure by its wording. Three different wordings must count as one; a full disk must not.
    for (const Case& c : {Case{"UNAUTHENTICATED: token revoked", true}, Case{"HTTP 401 from the folder store", true},
                          Case{"Missing or invalid authentication", true}, Case{"disk full", false}}) {
        SCOPED_TRACE(c.failure);
        lines.clear();
        Device a("u1", clock);
        // An automatic sync with automatic sync off stops before the pass: the folder step runs apart.
        waitFor(a.service->setAutomaticSyncEnabled(false));
        a.save(clock, "l1", roster("l1", "Alpha"));
        // Makes sure there is one pending entry to begin with, so that a count of 0 later means it
        // was cleared.
        ASSERT_EQ(a.service->pendingSyncCount().value(), 1u);
        a.host.folderReadFailure = c.failure;
        clock.advance(11s);
        Future<void> done = a.service->syncAll(false, false);
        // Waits for readiness alone. The result is asked for further down, inside the expectations
        // about throwing, so a failed sync is checked there instead of ending the test here.
        ASSERT_TRUE(pumpUntil([&] { return done.isReady(); }));
        // Expected for all four failures, including the three that end the sync, in spite of the
        // word "continuing".
        EXPECT_TRUE(logged(std::string("Folder sync failed, continuing with list sync: ") + c.failure));
        if (c.fails) {
            EXPECT_THROW(done.result(), std::runtime_error);
            EXPECT_EQ(a.service->pendingSyncCount().value(), 0u);
            EXPECT_TRUE(logged("Clearing 1 pending syncs due to authentication failure in folder sync"));
            const auto record = waitFor(a.storage->getSyncData());
            ASSERT_TRUE(record);
            // The clearing has to reach the stored record as an empty array, or the next start
            // would bring the entry back. The fallback is null, so a missing key fails here.
            EXPECT_EQ(record->value("pendingSyncs", nlohmann::json()), nlohmann::json::array());
            EXPECT_EQ(a.service->listsDirty().count("l1"), 1u) << "the edit itself stays to sync";
        } else {
            EXPECT_NO_THROW(done.result());
            // The sync ended without touching the lists, so the entry is still waiting for a later
            // one.
            EXPECT_EQ(a.service->pendingSyncCount().value(), 1u);
        }
    }

    // A token that can be neither verified nor refreshed clears them too.
    lines.clear();
    Device b("u1", clock);
    b.save(clock, "l2", roster("l2", "Bravo"));
    // No folder failure is planted for b, so here the clearing comes from the missing token alone.
    // The token goes after the save, when the list is already pending.
    b.token.token.reset();
    clock.advance(11s);
    Future<void> done = b.service->syncAll(true, false);
    ASSERT_TRUE(pumpUntil([&] { return done.isReady(); }));
    EXPECT_THROW(done.result(), std::runtime_error);
    EXPECT_EQ(b.service->pendingSyncCount().value(), 0u);
    EXPECT_TRUE(logged("Clearing 1 pending syncs due to authentication failure"));
}

}  // namespace
}  // namespace tallyhorn
