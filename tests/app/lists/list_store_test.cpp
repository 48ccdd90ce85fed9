// The list store: the scan with its modification-time cache, per-file failures, the quick
// refresh, saves that skip identical text, opening and deleting by file name, and the refusal
// of ids that could not safely name a file.
#include "app/lists/list_store.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/base/store_recovery.h"
#include "app/lists/list_id.h"
#include "app/support/fake_clock.h"
#include "app/lists/list_sync.h"
#include "core/edit/detail_edits.h"
#include "core/roster/army_list_parser.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tallyhorn {
namespace {

using test::awaitFuture;

class CountingSync : public ListSync {
public:
    Future<void> markListModified(std::string id, std::optional<UtcTime>, bool) override {
        modified.push_back(id);
        return Future<void>::ready();
    }
    Future<void> markListDeleted(std::string id) override {
        deleted.push_back(id);
        return Future<void>::ready();
    }
    std::vector<std::string> modified, deleted;
};

// Fails the chosen steps a given number of times; with `hold` set a write waits (up to two
// seconds) until it is cleared, as a slow disk would.
class FlakyFileOps : public FileOps {
public:
    std::atomic<int> failWrites = 0;
    bool failRemove = false;
    std::atomic<bool> hold = false;
    std::atomic<int> writesStarted = 0;
    void writeDurably(const QString& path, const QByteArray& content) override {
        ++writesStarted;
        for (int waited = 0; hold && waited < 2000; ++waited) QThread::msleep(1);
        if (failWrites > 0) {
            --failWrites;
            throw std::filesystem::filesystem_error("disk busy", std::make_error_code(std::errc::device_or_resource_busy));
        }
        FileOps::writeDurably(path, content);
    }
    void remove(const QString& path) override {
        if (failRemove) throw std::filesystem::filesystem_error("permission denied", std::make_error_code(std::errc::permission_denied));
        FileOps::remove(path);
    }
};

std::shared_ptr<ArmyList> makeList(const std::string& id, const std::string& name, const std::string& key = "wh40k-10e_main") {
    auto list = std::make_shared<ArmyList>(id, name, "wh40k-10e");
    list->gameSystemName = key;
    list->catalogue = "Imperium - Blood Angels";
    list->addForce(std::make_shared<Force>("f1", "Army Roster", "cat-1", "Blood Angels", "1"));
    return list;
}

// A game-data update that holds the gate while it applies, until `applyDone` is set.
struct HeldUpdate {
    explicit HeldUpdate(test::FakeClock& clock) : gate(clock), sweep(hold(gate, applyDone, clock)) {}
    // Starts an update on `gate` whose apply phase lasts until `done` is set; the gate is applying on return.
    static Future<void> hold(DataUpdateGate& gate, Promise<void>& done, test::FakeClock& clock) {
        Future<void> sweep = gate.runBackground<void>(
            [&gate, &done](GateContext context) { return gate.applyPhase<void>(context, [&done] { return done.future(); }); },
            [] { return true; });
        clock.advance(std::chrono::seconds(1));
        return sweep;
    }
    DataUpdateGate gate;
    Promise<void> applyDone;
    Future<void> sweep;
};

class ListStoreTest : public ::testing::Test {
protected:
    ListStoreTest() {
        store = std::make_unique<ListStore>(dependencies());
    }

    // What a store of these tests is made with: the fixture's gate, files, sync and cells.
    ListStore::Dependencies dependencies() {
        ListStore::Dependencies deps;
        deps.gate = &gate;
        deps.fileOps = &fileOps;
        deps.sync = [this] { return &sync; };
        deps.errorMessage = &errorMessage;
        deps.totalPoints = &totalPoints;
        return deps;
    }

    // A store whose debounces, throttles and retries run on the fake clock.
    std::unique_ptr<ListStore> timedStore() {
        ListStore::Dependencies deps = dependencies();
        deps.clock = &clock;
        return std::make_unique<ListStore>(deps);
    }

    QString dir() const { return dataDir.filePath("army_lists"); }
    void writeFile(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(dir());
        QFile f(dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray xmlOf(const ArmyList& list) { return QByteArray::fromStdString(ArmyListParser::generateXml(list)); }
    QByteArray fileText(const QString& name) const {
        QFile f(dir() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    }
    // Waits until the writer is inside its n-th write.
    void awaitWritesStarted(int n) {
        for (int waited = 0; fileOps.writesStarted < n && waited < 5000; ++waited) QThread::msleep(1);
        ASSERT_GE(fileOps.writesStarted, n);
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& m : store->armyListMetadata().value()) out.push_back(m.id);
        return out;
    }

    test::ScopedDataDirectory dataDir;
    test::FakeClock clock;
    DataUpdateGate gate;
    FlakyFileOps fileOps;
    CountingSync sync;
    RxValueCell<std::optional<QString>> errorMessage;
    RxValueCell<std::int64_t> totalPoints{0};
    std::unique_ptr<ListStore> store;
};

TEST(ListStoreIdTest, OnlyStrictIdsBecomeFileNames) {
    for (const char* good : {"mbx3k9q2-a7-0z", "A_b-9", "x"}) EXPECT_TRUE(ListId::isValid(std::string_view(good))) << good;
    for (const char* bad : {"", "../etc/passwd", "a/b", "a\\b", "a b", "a.xml", ".."})
        EXPECT_FALSE(ListId::isValid(std::string_view(bad))) << bad;
    EXPECT_FALSE(ListId::isValid(std::string(129, 'a')));
    EXPECT_FALSE(ListId::filePath("/d", "../x").has_value());
}

TEST_F(ListStoreTest, EmptyOrMissingDirectoryGivesNoListsAndMarksLoaded) {
    awaitFuture(store->loadArmyLists());
    EXPECT_TRUE(store->listsLoaded().value());
    EXPECT_TRUE(store->armyListMetadata().value().empty());
}

TEST_F(ListStoreTest, OneBadFileNeverHidesTheOthers) {
    const QByteArray good = xmlOf(*makeList("good", "Good List"));
    writeFile("good.xml", good);
    writeFile("truncated.xml", xmlOf(*makeList("truncated", "Cut")).left(good.size() / 2));
    // The writer never writes broken UTF-8, so the broken bytes go into the file by hand.
    QByteArray badUtf8 = xmlOf(*makeList("badutf", "Bad Bytes"));
    badUtf8.replace("Bad Bytes", "Bad \xC3\x28 Bytes");
    writeFile("badutf.xml", badUtf8);
    writeFile("noname.xml", xmlOf(*makeList("noname", "   ")));
    writeFile("other.xml", xmlOf(*makeList("someone-else", "Mismatched")));
    writeFile("bad name.xml", good);
    writeFile("notes.txt", "not a list");

    awaitFuture(store->loadArmyLists());
    EXPECT_EQ(ids(), (std::vector<std::string>{"good", "other"}));
    EXPECT_EQ(store->corruptListIds().value(), (std::set<std::string>{"badutf", "noname", "truncated"}));
    const auto& counts = store->lastScan();
    EXPECT_EQ(counts.invalidRoster, 1);
    EXPECT_EQ(counts.emptyName, 1);
    EXPECT_EQ(counts.parseErrors, 3);
    EXPECT_TRUE(store->listsLoaded().value());
}

// Signed out nothing can bring a damaged list back from the server: its bytes are kept beside it
// and the user is told once, however often the lists are read again. An emptied file (zero bytes
// or only blanks) is damage too: without its copy the list would vanish without a word.
TEST_F(ListStoreTest, ADamagedListIsKeptAsideAndToldOnceWhenSignedOut) {
    ListStore::Dependencies deps = dependencies();
    deps.sync = [] { return static_cast<ListSync*>(nullptr); };
    struct Case {
        const char* id;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"cut", xmlOf(*makeList("cut", "Cut Short")).chopped(40)},
        {"emptied", QByteArray()},
        {"blanks", QByteArray(" \n\t\r\n  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ListStore signedOut(deps);
        const QString name = QString::fromLatin1(c.id) + ".xml";
        writeFile(name, c.bytes);
        writeFile("good.xml", xmlOf(*makeList("good", "Good List")));
        const auto keptBefore = StoreRecovery::shared().keptAside().size();

        awaitFuture(signedOut.loadArmyLists());
        EXPECT_EQ(signedOut.corruptListIds().value(), (std::set<std::string>{c.id}));
        ASSERT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1);
        EXPECT_EQ(StoreRecovery::shared().keptAside().back(), dir() + "/" + name + ".corrupt");
        QFile copy(dir() + "/" + name + ".corrupt");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.bytes);

        awaitFuture(signedOut.loadArmyLists(true));
        QThread::msleep(600);  // past the refresh's throttle
        awaitFuture(signedOut.refreshArmyListMetadata());
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "told once";
        EXPECT_FALSE(QFile::exists(dir() + "/" + name + ".corrupt.2"));
        ASSERT_TRUE(QFile::remove(dir() + "/" + name));
    }
}

TEST_F(ListStoreTest, AFileWhoseRootIdDiffersIsOpenedSavedAndDeletedByItsFileName) {
    writeFile("other.xml", xmlOf(*makeList("someone-else", "Mismatched")));
    awaitFuture(store->loadArmyLists());
    auto list = awaitFuture(store->loadFullArmyList("other"));
    EXPECT_EQ(list->id, "other");
    list->name = "Renamed";
    awaitFuture(store->saveArmyList(list));
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{"other.xml"});
    EXPECT_TRUE(awaitFuture(store->deleteArmyList("other")));
    EXPECT_TRUE(QDir(dir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ListStoreTest, WarmScanReadsNoFileAndAChangedFileIsReadAgain) {
    for (int i = 0; i < 5; ++i) writeFile(QString("l%1.xml").arg(i), xmlOf(*makeList("l" + std::to_string(i), "List")));
    awaitFuture(store->loadArmyLists());
    EXPECT_EQ(store->lastScan().filesRead, 5);
    awaitFuture(store->loadArmyLists());
    EXPECT_EQ(store->lastScan().filesRead, 0);
    EXPECT_EQ(store->armyListMetadata().value().size(), 5u);

    QThread::msleep(20);
    writeFile("l2.xml", xmlOf(*makeList("l2", "Changed")));
    awaitFuture(store->loadArmyLists());
    EXPECT_EQ(store->lastScan().filesRead, 1);
    EXPECT_EQ(store->armyListMetadata().value()[2].name, "Changed");
}

TEST_F(ListStoreTest, LegacyKeysAreListedAndRewrittenWithTheirBranch) {
    writeFile("a.xml", xmlOf(*makeList("a", "No Branch", "wh40k-10e")));
    writeFile("b.xml", xmlOf(*makeList("b", "Legacy", "wh40k-10e_Rustwagon")));
    awaitFuture(store->loadArmyLists());
    ASSERT_EQ(store->armyListMetadata().value().size(), 2u);
    EXPECT_EQ(store->armyListMetadata().value()[0].gameSystemName, "wh40k-10e_main");
    EXPECT_EQ(store->armyListMetadata().value()[1].gameSystemName, "wh40k-10e_main");
    EXPECT_EQ(awaitFuture(store->loadFullArmyList("a"))->gameSystemName, "wh40k-10e_main");
    EXPECT_EQ(awaitFuture(store->loadFullArmyList("b"))->gameSystemName, "wh40k-10e_main");
}

TEST_F(ListStoreTest, UnchangedSaveWritesOnceAndTellsSyncOnce) {
    auto list = makeList("l1", "One");
    awaitFuture(store->saveArmyList(list));
    const auto firstTime = QFileInfo(dir() + "/l1.xml").lastModified();
    QThread::msleep(20);
    awaitFuture(store->saveArmyList(list));
    EXPECT_EQ(QFileInfo(dir() + "/l1.xml").lastModified(), firstTime);
    EXPECT_EQ(sync.modified, std::vector<std::string>{"l1"});

    // A reload always writes, but is no user change.
    QThread::msleep(20);
    awaitFuture(store->saveArmyList(list, true));
    EXPECT_NE(QFileInfo(dir() + "/l1.xml").lastModified(), firstTime);
    EXPECT_EQ(sync.modified.size(), 1u);
}

TEST_F(ListStoreTest, RefusesBlankNamesAndUnsafeIds) {
    awaitFuture(store->saveArmyList(makeList("l1", "  ")));
    awaitFuture(store->saveArmyList(makeList("../escape", "Escape")));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/l1.xml"));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("escape.xml")));
    EXPECT_TRUE(errorMessage.value().has_value());
    EXPECT_THROW(awaitFuture(store->loadFullArmyList("../x")), std::runtime_error);
    EXPECT_FALSE(awaitFuture(store->deleteArmyList("../x")));
}

TEST_F(ListStoreTest, AWriteThatFailsTwiceIsRetriedAndSucceeds) {
    test::CapturedLog log;
    fileOps.failWrites = 2;
    awaitFuture(store->saveArmyList(makeList("l1", "One")));
    EXPECT_TRUE(QFileInfo::exists(dir() + "/l1.xml"));
    EXPECT_TRUE(log.contains("File save retry 1 for l1 after"));
    EXPECT_TRUE(log.contains("File save retry 2 for l1 after"));
    EXPECT_FALSE(errorMessage.value().has_value());

    fileOps.failWrites = 3;
    awaitFuture(store->saveArmyList(makeList("l2", "Two")));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/l2.xml"));
    ASSERT_TRUE(errorMessage.value().has_value());
    EXPECT_TRUE(errorMessage.value()->startsWith("Failed to save army list: "));
}

// Two saves of one list cross: the first fails once and waits to retry, the second writes at
// once; when the first one's retry falls due, the file keeps the newer text.
TEST_F(ListStoreTest, ARetryNeverWritesAnOlderTextOverANewerOne) {
    auto store = timedStore();
    ListStore& timed = *store;
    auto older = makeList("l1", "Older");
    auto newer = makeList("l1", "Newer");

    fileOps.failWrites = 1;
    Future<void> first = timed.saveArmyList(older);
    EXPECT_FALSE(first.isReady());  // waiting for its retry
    Future<void> second = timed.saveArmyList(newer);
    clock.runPending();
    ASSERT_TRUE(second.isReady());
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(first.isReady());

    QFile file(dir() + "/l1.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xmlOf(*newer));
    EXPECT_FALSE(errorMessage.value().has_value());

    // With the queue drained, a later save of the older text is an ordinary newest save.
    Future<void> third = timed.saveArmyList(older);
    clock.runPending();
    ASSERT_TRUE(third.isReady());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xmlOf(*older));
}

// A store closed (the window shut, a test torn down) while a save waits out its retry: the text
// is written once more as the store goes, and when the retry falls due the save is given up
// instead of resuming on the freed store, and whoever waits on it hears so.
TEST_F(ListStoreTest, ASaveWaitingToRetryIsGivenUpWhenTheStoreIsGone) {
    auto timed = timedStore();
    fileOps.failWrites = 1;
    Future<void> pending = timed->saveArmyList(makeList("l1", "One"));
    EXPECT_FALSE(pending.isReady());
    timed.reset();

    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(pending.isReady());
    ASSERT_TRUE(pending.hasError());
    EXPECT_THROW(std::rethrow_exception(pending.error()), OwnerGone);
    QFile file(dir() + "/l1.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xmlOf(*makeList("l1", "One")));
    EXPECT_TRUE(sync.modified.empty());
}

// The caller of a save (an edit's click) is not held up by the disk: the write runs elsewhere and
// the future completes once the file is written. Texts of one list that queue up behind a slow
// write are folded: only the newest is written, and every caller hears once it is there.
TEST_F(ListStoreTest, ASaveReturnsAtOnceAndABurstWritesOnlyItsNewestText) {
    fileOps.hold = true;
    Future<void> first = store->saveArmyList(makeList("l1", "First"));
    EXPECT_FALSE(first.isReady()) << "the write runs off the caller's thread";
    awaitWritesStarted(1);
    std::vector<Future<void>> later;
    for (const char* name : {"Second", "Third", "Newest"}) later.push_back(store->saveArmyList(makeList("l1", name)));
    EXPECT_EQ(store->pendingSaveCount("l1"), 4);
    Future<void> settled = store->whenSavesSettled("l1");
    EXPECT_FALSE(settled.isReady());
    fileOps.hold = false;
    for (const auto& f : later) awaitFuture(f);
    awaitFuture(first);
    awaitFuture(settled);
    EXPECT_EQ(fileOps.writesStarted, 2) << "the queued texts were folded into the newest";
    EXPECT_EQ(fileText("l1.xml"), xmlOf(*makeList("l1", "Newest")));
    EXPECT_EQ(store->pendingSaveCount("l1"), 0);
    EXPECT_FALSE(errorMessage.value().has_value());
}

// The save of an edit the player just made: its text is made once the click's frame is on screen,
// not inside the click, so it holds what the list holds by then. Until then it counts as pending,
// and however the program ends meanwhile (the quit's finish, an exit past the event loop, the
// store going) the file holds the edit, whole; a deletion meanwhile keeps it from coming back.
TEST_F(ListStoreTest, AnEditsSaveIsMadeAfterTheClickAndLandsHoweverTheProgramEndsMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(Future<void>&)> then;
        bool fileStays;
    };
    const Case cases[] = {
        {"waited for", [](Future<void>& save) { awaitFuture(save); }, true},
        {"the program quits", [this](Future<void>&) { store->finishPendingSaves(); }, true},
        {"an exit past the event loop", [this](Future<void>&) { store->writeOutHandedIn(); }, true},
        {"the store goes", [this](Future<void>&) { store.reset(); }, true},
        {"the list is deleted",
         [this](Future<void>& save) {
             EXPECT_TRUE(awaitFuture(store->deleteArmyList("l1")));
             awaitFuture(save);
             store->finishPendingSaves();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!store) store = std::make_unique<ListStore>(dependencies());
        writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
        // Read as the editor reads it: the file is the one the store knows, not another program's.
        awaitFuture(store->loadFullArmyList("l1"));
        auto list = makeList("l1", "Edited");
        Future<void> save = store->saveEditedList(list);
        EXPECT_EQ(store->pendingSaveCount("l1"), 1);
        // A later change of the same click, before its frame is painted.
        list->name = "Edited twice";
        c.then(save);
        if (c.fileStays) {
            EXPECT_EQ(fileText("l1.xml"), xmlOf(*list)) << "the text holds what the list held after the click";
            EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("l1.xml")}) << "written whole, nothing left beside it";
        } else {
            EXPECT_FALSE(QFile::exists(dir() + "/l1.xml")) << "the deleted list was written back";
        }
        if (store) awaitFuture(store->whenSavesSettled("l1"));
        QFile::remove(dir() + "/l1.xml");
    }
}

// The program closes right after edits: what is still being written or waits its turn reaches the
// disk before the store goes, the newest text of each list.
TEST_F(ListStoreTest, SavesStillQueuedWhenTheStoreGoesReachTheDisk) {
    fileOps.hold = true;
    store->saveArmyList(makeList("l1", "Older")).detach();
    awaitWritesStarted(1);
    store->saveArmyList(makeList("l1", "Newest")).detach();
    store->saveArmyList(makeList("l2", "Other")).detach();
    std::thread disk([this] {
        QThread::msleep(50);
        fileOps.hold = false;
    });
    store.reset();
    disk.join();
    EXPECT_EQ(fileText("l1.xml"), xmlOf(*makeList("l1", "Newest")));
    EXPECT_EQ(fileText("l2.xml"), xmlOf(*makeList("l2", "Other")));
}

// A save asked for while a game-data update applies waits for the gate; it counts as pending for
// whoever reads the file, and when the program closes before the gate opens the list is written
// all the same.
TEST_F(ListStoreTest, ASaveHeldByADataUpdateCountsAndIsWrittenWhenTheStoreGoes) {
    HeldUpdate update(clock);
    ASSERT_TRUE(update.gate.isApplying());
    ListStore::Dependencies deps = dependencies();
    deps.gate = &update.gate;
    auto held = std::make_unique<ListStore>(deps);

    Future<void> save = held->saveArmyList(makeList("l1", "Held"));
    EXPECT_FALSE(save.isReady());
    EXPECT_EQ(held->pendingSaveCount("l1"), 1);
    EXPECT_FALSE(held->whenSavesSettled("l1").isReady());
    held.reset();
    EXPECT_EQ(fileText("l1.xml"), xmlOf(*makeList("l1", "Held")));

    // The gate opening later lets in a save whose store is gone: it is given up.
    update.applyDone.setValue();
    clock.advance(std::chrono::seconds(1));
    awaitFuture(update.sweep);
    EXPECT_TRUE(save.isReady());
}

// A dialog that changed the files asks for a scan while one runs (here one held up by a failed
// rewrite of a legacy key): it waits for a scan that sees its change, not for nothing.
TEST_F(ListStoreTest, AScanAskedForWhileOneRunsCompletesWithTheFilesAsTheyAreThen) {
    writeFile("legacy.xml", xmlOf(*makeList("legacy", "Legacy", "wh40k-10e_Rustwagon")));
    fileOps.failWrites = 1;
    Future<void> running = store->loadArmyLists();
    ASSERT_FALSE(running.isReady());
    writeFile("made.xml", xmlOf(*makeList("made", "Made Meanwhile")));
    Future<void> asked = store->loadArmyLists();
    EXPECT_FALSE(asked.isReady());
    awaitFuture(asked);
    EXPECT_TRUE(running.isReady());
    EXPECT_EQ(ids(), (std::vector<std::string>{"legacy", "made"}));
    EXPECT_FALSE(store->isLoadingLists());
    awaitFuture(store->loadArmyLists());  // idle again: an ordinary scan
    EXPECT_EQ(store->lastScan().filesRead, 0);
}

TEST_F(ListStoreTest, AFailedDeleteIsReportedAndTheListStays) {
    awaitFuture(store->saveArmyList(makeList("l1", "One")));
    awaitFuture(store->loadArmyLists());
    fileOps.failRemove = true;
    EXPECT_FALSE(awaitFuture(store->deleteArmyList("l1")));
    ASSERT_TRUE(errorMessage.value().has_value());
    EXPECT_TRUE(errorMessage.value()->startsWith("Failed to delete army list: "));
    EXPECT_EQ(ids(), std::vector<std::string>{"l1"});
    EXPECT_TRUE(sync.deleted.empty());

    fileOps.failRemove = false;
    EXPECT_TRUE(awaitFuture(store->deleteArmyList("l1")));
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(sync.deleted, std::vector<std::string>{"l1"});
    awaitFuture(store->loadArmyLists());
    EXPECT_TRUE(ids().empty());
}

TEST_F(ListStoreTest, DeletingAListWhoseFileIsGoneStillForgetsIt) {
    awaitFuture(store->saveArmyList(makeList("l1", "One")));
    awaitFuture(store->loadArmyLists());
    QFile::remove(dir() + "/l1.xml");
    EXPECT_TRUE(awaitFuture(store->deleteArmyList("l1")));
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(sync.deleted, std::vector<std::string>{"l1"});
}

TEST_F(ListStoreTest, RefreshReadsOnlyChangedFilesAndIsThrottled) {
    store = timedStore();
    writeFile("a.xml", xmlOf(*makeList("a", "A")));
    awaitFuture(store->loadArmyLists());
    clock.advance(std::chrono::milliseconds(510));
    writeFile("b.xml", xmlOf(*makeList("b", "B")));
    awaitFuture(store->refreshArmyListMetadata());
    EXPECT_EQ(store->lastScan().filesRead, 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    writeFile("c.xml", xmlOf(*makeList("c", "C")));
    awaitFuture(store->refreshArmyListMetadata());  // within 500 ms: nothing happens
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// A list deleted while (or after) its save could not be written: nothing of it comes back, not
// the failed text at the next try or at quit, not a save held at the gate, not a write that was
// waiting for its turn.
TEST_F(ListStoreTest, AListDeletedAfterItsSaveFailedStaysDeletedWhenTheStoreGoes) {
    struct Case {
        const char* name;
        std::function<void(ListStore&)> beforeDelete;
    };
    const std::vector<Case> cases = {
        {"failed all its attempts",
         [&](ListStore& s) {
             fileOps.failWrites = 3;
             awaitFuture(s.saveArmyList(makeList("l1", "Renamed")));
             ASSERT_EQ(s.unsavedListIds(), std::vector<std::string>{"l1"});
         }},
        {"its write still running and failing while it is deleted",
         [&](ListStore& s) {
             fileOps.hold = true;
             fileOps.failWrites = 1;
             const int before = fileOps.writesStarted;
             s.saveArmyList(makeList("l1", "Renamed")).detach();
             awaitWritesStarted(before + 1);
         }},
        {"waiting for its turn behind a slow write",
         [&](ListStore& s) {
             fileOps.hold = true;
             const int before = fileOps.writesStarted;
             s.saveArmyList(makeList("other", "Other")).detach();
             awaitWritesStarted(before + 1);
             s.saveArmyList(makeList("l1", "Renamed")).detach();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
        auto lists = std::make_unique<ListStore>(dependencies());
        awaitFuture(lists->loadArmyLists());
        c.beforeDelete(*lists);
        if (HasFatalFailure()) return;
        Future<bool> deleted = lists->deleteArmyList("l1");
        fileOps.hold = false;
        EXPECT_TRUE(awaitFuture(deleted));
        fileOps.failWrites = 0;
        EXPECT_TRUE(lists->unsavedListIds().empty());
        lists.reset();  // the program quits: what waits is written
        EXPECT_FALSE(QFile::exists(dir() + "/l1.xml")) << "the deleted list came back";
    }
}

// A save held by a data update when its list is deleted is not written once the gate opens.
TEST_F(ListStoreTest, ASaveHeldAtTheGateIsNotWrittenAfterItsListIsDeleted) {
    HeldUpdate update(clock);
    ASSERT_TRUE(update.gate.isApplying());
    ListStore::Dependencies deps = dependencies();
    deps.gate = &update.gate;
    ListStore held(deps);
    writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
    Future<void> save = held.saveArmyList(makeList("l1", "Held"));
    EXPECT_TRUE(awaitFuture(held.deleteArmyList("l1")));
    update.applyDone.setValue();
    clock.advance(std::chrono::seconds(1));
    awaitFuture(update.sweep);
    awaitFuture(save);
    held.finishPendingSaves();
    EXPECT_FALSE(QFile::exists(dir() + "/l1.xml"));
}

// A list opened while its saves are still on their way (being written, queued behind that write,
// waiting for the edit's frame, held by a data update, or kept after a failed write) opens as it
// was last saved, not as the file held before: the editor would otherwise save the older copy
// over the newer one once the player edits it. Its text for an export reads the same. A list
// deleted meanwhile is not brought back by a save of it asked for before.
TEST_F(ListStoreTest, AListOpenedWhileItsSavesAreOnTheirWayOpensAsLastSaved) {
    struct Case {
        const char* name;
        // Hands in the saves; the last list handed in is the newest.
        std::function<void(ListStore&)> save;
        // Lets them land (or end).
        std::function<void(ListStore&)> release;
        bool deleted = false;
        // Its waits and retries run on the fake clock (whose store writes on the caller's thread,
        // so that nothing is on its way while a write holds).
        bool timed = false;
    };
    DataUpdateGate updating(clock);
    Promise<void> applyDone;
    const auto holdGate = [&] { return HeldUpdate::hold(updating, applyDone, clock); };
    std::optional<Future<void>> sweep;
    // A save of the list under that name whose write has started and holds, as on a slow disk.
    const auto writing = [this](ListStore& s, const char* name) {
        fileOps.hold = true;
        const int started = fileOps.writesStarted;
        s.saveArmyList(makeList("l1", name)).detach();
        awaitWritesStarted(started + 1);
    };
    const auto landed = [this](ListStore&) { fileOps.hold = false; };
    const Case cases[] = {
        {"being written", [&](ListStore& s) { writing(s, "Newest"); }, landed},
        {"queued behind a write",
         [&](ListStore& s) {
             writing(s, "Older");
             s.saveArmyList(makeList("l1", "Newest")).detach();
         },
         landed},
        {"waiting for the edit's frame", [](ListStore& s) { s.saveEditedList(makeList("l1", "Newest")).detach(); },
         [](ListStore&) {}},
        {"held by a data update",
         [&](ListStore& s) {
             sweep = holdGate();
             ASSERT_TRUE(updating.isApplying());
             s.saveArmyList(makeList("l1", "Newest")).detach();
         },
         [&](ListStore&) {
             applyDone.setValue();
             clock.advance(std::chrono::seconds(1));
             awaitFuture(*sweep);
         },
         false, true},
        {"kept after a failed write",
         [this](ListStore& s) {
             fileOps.failWrites = 3;
             s.saveArmyList(makeList("l1", "Newest")).detach();
             clock.advance(std::chrono::milliseconds(400));
             ASSERT_EQ(s.unsavedListIds(), std::vector<std::string>{"l1"});
         },
         [this](ListStore&) { clock.advance(std::chrono::seconds(3)); }, false, true},
        {"deleted after its save was asked",
         [&](ListStore& s) {
             writing(s, "Older");
             s.saveArmyList(makeList("l1", "Newest")).detach();
             ASSERT_TRUE(awaitFuture(s.deleteArmyList("l1")));
         },
         landed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListStore::Dependencies deps = dependencies();
        if (c.timed) {
            deps.clock = &clock;
            deps.gate = &updating;
        }
        ListStore s(deps);
        writeFile("l1.xml", xmlOf(*makeList("l1", "On disk before")));
        c.save(s);
        if (HasFatalFailure()) return;
        const std::string newest = xmlOf(*makeList("l1", "Newest")).toStdString();
        if (c.deleted) {
            EXPECT_THROW(awaitFuture(s.loadFullArmyList("l1")), std::exception) << "a deleted list opened again";
        } else {
            const std::shared_ptr<ArmyList> opened = awaitFuture(s.loadFullArmyList("l1"));
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(opened->name, "Newest");
            EXPECT_EQ(awaitFuture(s.getRosterXml("l1")), newest);
            // A copy of its own: an edit of the opened list changes nothing the store still writes.
            opened->name = "Edited after opening";
        }
        c.release(s);
        awaitFuture(s.whenSavesSettled("l1"));
        s.finishPendingSaves();
        if (c.deleted) {
            EXPECT_FALSE(QFile::exists(dir() + "/l1.xml"));
        } else {
            EXPECT_EQ(fileText("l1.xml").toStdString(), newest);
            EXPECT_EQ(awaitFuture(s.loadFullArmyList("l1"))->name, "Newest");
        }
        QFile::remove(dir() + "/l1.xml");
    }
}

// A rename of a list that is not open waits for a save of it held by a data update; the program
// ends in that wait. Each end writes the file once, on the ending thread: the held save with the
// rename on top. The held save, let in by the gate afterwards, writes nothing over it; a rename
// that cannot be applied (the file is unreadable) writes nothing.
TEST_F(ListStoreTest, AnEditWaitingForAHeldSaveIsFoldedIntoItOnceAtEveryEnd) {
    struct Case {
        const char* name;
        bool held;          // a save of the list waits for the gate
        bool storeGoes;     // the end destroys the store
        bool quits;         // the end is the application's quit (else an exit past the event loop)
        QByteArray before;  // the file's bytes before
        std::string after;  // the name the file holds after, or "" when the bytes stay as they were
    };
    const QByteArray readable = xmlOf(*makeList("l1", "Before"));
    const QByteArray unreadable = "<roster id=\"l1\" name=\"Broken";
    const Case cases[] = {
        {"held, the program quits", true, false, true, readable, "Renamed"},
        {"held, an exit past the event loop", true, false, false, readable, "Renamed"},
        {"held, the store goes", true, true, false, readable, "Renamed"},
        {"not held, an exit past the event loop", false, false, false, readable, "Renamed"},
        {"held, over an unreadable file", true, false, false, unreadable, "Renamed"},
        {"not held, an unreadable file", false, false, false, unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldUpdate update(clock);
        ASSERT_TRUE(update.gate.isApplying());
        ListStore::Dependencies deps = dependencies();
        deps.gate = &update.gate;
        auto held = std::make_unique<ListStore>(deps);
        writeFile("l1.xml", c.before);

        std::optional<Future<void>> save;
        if (c.held) save = held->saveArmyList(makeList("l1", "Held"));
        const auto waiting = held->holdFileEdit("l1", std::make_shared<RenameListEdit>("Renamed"));
        const int writesBefore = fileOps.writesStarted;
        if (c.storeGoes)
            held.reset();
        else if (c.quits)
            held->finishPendingSaves();
        else
            held->writeOutHandedIn();
        if (c.after.empty()) {
            EXPECT_EQ(fileText("l1.xml"), c.before) << "an edit that could not be applied wrote something";
            EXPECT_EQ(fileOps.writesStarted, writesBefore);
            EXPECT_FALSE(waiting->changed);
        } else {
            auto expected = makeList("l1", c.after);
            EXPECT_EQ(fileText("l1.xml"), xmlOf(*expected));
            EXPECT_EQ(fileOps.writesStarted, writesBefore + 1) << "the file is written once, the edit folded in";
            EXPECT_TRUE(waiting->changed);
        }
        if (held) {
            EXPECT_FALSE(held->takeFileEdit(waiting)) << "the end applied it: nobody applies it again";
        }
        const QByteArray atTheEnd = fileText("l1.xml");

        // The gate opens while the store is still there: the held save is already written.
        update.applyDone.setValue();
        clock.advance(std::chrono::seconds(1));
        awaitFuture(update.sweep);
        if (save && held) awaitFuture(*save);  // (given up with its store, else)
        if (held) awaitFuture(held->whenSavesSettled("l1"));
        held.reset();
        EXPECT_EQ(fileText("l1.xml"), atTheEnd) << "a save let in after the end wrote over it";
        QFile::remove(dir() + "/l1.xml");
    }
}

// A burst of quick edits of an open list: while an edit's save waits for its frame, the later
// edits' saves join it. The newest state is rendered once and is what the file holds, however
// the program ends meanwhile; everyone waiting for a save of the burst is let go with it.
TEST_F(ListStoreTest, ABurstOfEditsMakesOneTextOfItsNewestStateAtEveryEnd) {
    struct Case {
        const char* name;
        std::function<void()> end;  // nothing: the saves are waited for
    };
    const Case cases[] = {
        {"waited for", {}},
        {"the program quits", [this] { store->finishPendingSaves(); }},
        {"an exit past the event loop", [this] { store->writeOutHandedIn(); }},
        {"the store goes", [this] { store.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!store) store = std::make_unique<ListStore>(dependencies());
        writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
        awaitFuture(store->loadFullArmyList("l1"));  // as the editor reads it
        const int textsBefore = store->saveTextsMade();
        const int writesBefore = fileOps.writesStarted;
        auto list = makeList("l1", "Edit 0");
        std::vector<Future<void>> saves;
        for (int edit = 1; edit <= 8; ++edit) {
            list->name = "Edit " + std::to_string(edit);
            saves.push_back(store->saveEditedList(list));
        }
        EXPECT_EQ(store->pendingSaveCount("l1"), 8);
        if (c.end) c.end();
        for (const auto& save : saves)
            if (store) awaitFuture(save);
        EXPECT_EQ(fileText("l1.xml"), xmlOf(*list)) << "the file holds the last edit";
        EXPECT_EQ(fileOps.writesStarted - writesBefore, 1);
        if (store) {
            EXPECT_EQ(store->pendingSaveCount("l1"), 0);
            if (!c.end) {
                EXPECT_EQ(store->saveTextsMade() - textsBefore, 1) << "one text for the burst";
            }
        }
        QFile::remove(dir() + "/l1.xml");
    }
}

// An edit's save that joins one waiting for its frame is done only once the file holds it (it
// was told done when the wait was over, before the text was made).
TEST_F(ListStoreTest, ASaveThatJoinsAWaitingOneIsDoneOnlyOnceTheFileHoldsIt) {
    writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
    auto list = makeList("l1", "First");
    const Future<void> first = store->saveEditedList(list);
    list->name = "Joined";
    const Future<void> joined = store->saveEditedList(list);
    awaitFuture(joined);
    EXPECT_EQ(fileText("l1.xml"), xmlOf(*list)) << "the joined save was done before the file held it";
    awaitFuture(first);
    EXPECT_EQ(store->pendingSaveCount("l1"), 0);
}

// A save that failed all its attempts is told once, tried again later until it lands, and the
// landing is told; the error cell is cleared with it.
TEST_F(ListStoreTest, AFailedSaveIsToldTriedAgainAndToldSavedWhenItLands) {
    SnackbarRequests notices;
    ListStore::Dependencies deps = dependencies();
    deps.clock = &clock;
    deps.snackbars = &notices;
    ListStore timed(deps);
    fileOps.failWrites = 6;  // the save's three attempts and the first try again's three
    Future<void> save = timed.saveArmyList(makeList("l1", "Stubborn"));
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(save.isReady());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.last()->kind, SnackbarRequest::Kind::error);
    EXPECT_EQ(notices.last()->title, QStringLiteral("Not saved"));
    EXPECT_TRUE(notices.last()->message.contains(QStringLiteral("Stubborn")));
    EXPECT_EQ(timed.unsavedListIds(), std::vector<std::string>{"l1"});
    ASSERT_TRUE(errorMessage.value().has_value());

    clock.advance(std::chrono::milliseconds(2500));  // the first try again, failing again: told once
    EXPECT_EQ(notices.count(), 1);
    EXPECT_FALSE(QFile::exists(dir() + "/l1.xml"));
    clock.advance(std::chrono::seconds(5));  // the next one lands
    EXPECT_EQ(fileText("l1.xml"), xmlOf(*makeList("l1", "Stubborn")));
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.last()->kind, SnackbarRequest::Kind::show);
    EXPECT_EQ(notices.last()->title, QStringLiteral("Saved"));
    EXPECT_TRUE(timed.unsavedListIds().empty());
    EXPECT_FALSE(errorMessage.value().has_value());
    EXPECT_EQ(sync.modified, std::vector<std::string>{"l1"}) << "sync hears of the write that landed";
}

// What the end of the program writes (a save that failed, written once more; a save a data update
// held) replaces a file another program changed since the list was read only after keeping that
// version as a list of its own, as a save during the run does.
TEST_F(ListStoreTest, TheWritesAtTheEndKeepAFileChangedElsewhereAsACopy) {
    struct Case {
        const char* name;
        bool heldByUpdate;  // else the save failed all its attempts
        std::function<void(std::unique_ptr<ListStore>&)> end;
    };
    const Case cases[] = {
        {"failed, the program quits", false, [](std::unique_ptr<ListStore>& s) { s->finishPendingSaves(); }},
        {"failed, an exit past the event loop", false, [](std::unique_ptr<ListStore>& s) { s->writeOutHandedIn(); }},
        {"failed, the store goes", false, [](std::unique_ptr<ListStore>& s) { s.reset(); }},
        {"held by a data update, the program quits", true, [](std::unique_ptr<ListStore>& s) { s->finishPendingSaves(); }},
        {"held by a data update, the store goes", true, [](std::unique_ptr<ListStore>& s) { s.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir()).removeRecursively();
        writeFile("l1.xml", xmlOf(*makeList("l1", "Before")));
        HeldUpdate update(clock);
        ListStore::Dependencies deps = dependencies();
        deps.clock = &clock;
        if (c.heldByUpdate) deps.gate = &update.gate;
        else update.applyDone.setValue();
        auto lists = std::make_unique<ListStore>(deps);
        awaitFuture(lists->loadFullArmyList("l1"));  // the editor reads it

        const auto mine = makeList("l1", "Mine");
        if (!c.heldByUpdate) fileOps.failWrites = 3;
        Future<void> save = lists->saveArmyList(mine);
        if (!c.heldByUpdate) {
            clock.advance(std::chrono::milliseconds(400));
            ASSERT_TRUE(save.isReady());
            ASSERT_EQ(lists->unsavedListIds(), std::vector<std::string>{"l1"});
        }
        // Meanwhile another program renames the list in its file.
        writeFile("l1.xml", xmlOf(*makeList("l1", "Theirs")));
        fileOps.failWrites = 0;
        c.end(lists);

        EXPECT_EQ(fileText("l1.xml"), xmlOf(*mine));
        std::vector<QString> copies;
        for (const QFileInfo& entry : QDir(dir()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
            if (entry.fileName() == QStringLiteral("l1.xml")) continue;
            const ArmyList copy = ArmyListParser::parseArmyList(fileText(entry.fileName()).toStdString());
            EXPECT_EQ(copy.name, "Theirs (conflict copy)");
            EXPECT_EQ(copy.id, entry.completeBaseName().toStdString());
            copies.push_back(entry.fileName());
        }
        EXPECT_EQ(copies.size(), 1u) << "the other program's version is lost";
        lists.reset();
        update.applyDone.setValue();
        clock.advance(std::chrono::seconds(1));
        awaitFuture(update.sweep);
    }
}

}  // namespace
}  // namespace tallyhorn
