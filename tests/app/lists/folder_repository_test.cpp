/*
 * Runs the folder repository against a temporary directory, with fakes for the sync service, the
 * owner and the clock, and with file operations that can be made to fail. A test puts folders into
 * the repository or the file, starts a change, and then checks the file text, the folders in
 * memory and what the fakes recorded. errorOf reads each returned future without waiting, so a
 * change is expected to be finished when it is checked, except for the deletion that waits for
 * sync.
 */
#include "app/lists/folder_repository.h"

#include "app/support/fake_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <filesystem>

namespace tallyhorn {
namespace {

class FakeListSync : public FolderSyncTarget {
public:
    std::vector<Folder> held;
    std::optional<UtcTime> lastFolderUpdate;
    int triggers = 0;
    QStringList deletions;
    // Stays open until a test resolves it, which lets the test look at the repository while a
    // deletion is waiting.
    Promise<void> deletionDone;

    std::vector<Folder> folders() const override { return held; }
    void setFolders(std::vector<Folder> folders) override { held = std::move(folders); }
    void setLastFolderUpdate(UtcTime time) override { lastFolderUpdate = time; }
    void triggerFolderSync() override { ++triggers; }
    Future<void> handleFolderDeletion(const QString& folderId) override {
        deletions << folderId;
        return deletionDone.future();
    }
};

class FakeOwner : public FolderRepositoryOwner {
public:
    FakeListSync sync;
    bool syncSetUp = false;
    bool syncCanBeSetUp = false;
    int syncInitCalls = 0;
    QString errorMessage;
    int notifications = 0;
    int summaryRefreshes = 0;

    // Null stands for sync that is not set up, the state each test starts in.
    FolderSyncTarget* listSyncService() override { return syncSetUp ? &sync : nullptr; }
    // Counts the attempt and lets syncCanBeSetUp decide its outcome. The future is ready at once,
    // even when the set-up did not succeed, so the repository has to ask listSyncService again to
    // find out.
    Future<void> initializeSyncServiceIfNeeded() override {
        ++syncInitCalls;
        syncSetUp = syncCanBeSetUp;
        return Future<void>::ready();
    }
    void setErrorMessage(const QString& message) override { errorMessage = message; }
    void notifyListeners() override { ++notifications; }
    void refreshArmyListSummaries() override { ++summaryRefreshes; }
};

class FailingOps : public FileOps {
public:
    bool fail = false;
    // Throws before the base class is called, so a failed write leaves the target untouched. While
    // fail is false the real write takes place.
    void writeDurably(const QString& path, const QByteArray& content) override {
        if (fail)
            throw std::filesystem::filesystem_error("read-only file system", path.toStdString(),
                                                    std::make_error_code(std::errc::read_only_file_system));
        FileOps::writeDurably(path, content);
    }
};

Folder folder(const char* id, const char* name, QStringList ids = {}) {
    Folder f;
    f.id = id;
    f.name = name;
    f.armyListIds = std::move(ids);
    return f;
}

// Three outcomes: "<pending>" for a future that is not finished, an empty string for success,
// otherwise the exception's text. Without the first check an unfinished change could not be told
// from a finished one.
std::string errorOf(const Future<void>& future) {
    if (!future.isReady()) return "<pending>";
    try {
        future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class FolderRepositoryTest : public ::testing::Test {
protected:
    // The order of these members matters: the repository takes references to the owner, the
    // directory, the clock and the file operations, so they come before it and are destroyed after
    // it. The file path needs dir in the same way.
    QTemporaryDir dir;
    AppDataDirectory dataDirectory;
    test::FakeClock clock;
    FailingOps ops;
    FakeOwner owner;
    FolderRepository repository{owner, dataDirectory, clock, ops};
    QString file = dir.filePath("folders.json");

    void SetUp() override {
        const QString path = dir.path();
        // The repository already exists when this runs, so it has to ask for the directory when it
        // uses it, not in its constructor.
        dataDirectory.setResolver([path] { return path; });
    }
    QByteArray fileText() const {
        QFile f(file);
        // The marker keeps a missing file apart from an empty one in the comparisons.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Changes only the folders in memory; nothing is written until a test saves or makes a change.
    void setFolders(std::vector<Folder> folders) { repository.folders().assign(std::move(folders)); }
};

TEST_F(FolderRepositoryTest, AnAddedFolderIsWrittenWithoutTimesAndAnEmptyList) {
    // An order file left in the directory, which must be gone once the folder has been added.
    write(dir.filePath("all_lists_order.json"), "[]");
    auto added = repository.addFolder("Tournament");
    ASSERT_EQ(errorOf(added), "");
    ASSERT_EQ(repository.folders().value().size(), 1u);
    const QString id = repository.folders().value()[0].id;
    // Three groups of digits and lower-case letters, the last two of exactly two characters, for
    // example "k3f9-0a-zz". The id is generated, so the file text below is built around it.
    EXPECT_TRUE(QRegularExpression("^[0-9a-z]+-[0-9a-z]{2}-[0-9a-z]{2}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(fileText(), QByteArray(R"([{"id":")") + id.toUtf8() + R"(","name":"Tournament","armyListIds":[]}])");
    EXPECT_FALSE(QFile::exists(dir.filePath("all_lists_order.json")));
    EXPECT_EQ(owner.notifications, 1);
}

TEST_F(FolderRepositoryTest, SavingKeepsTheAllFolderOutOfTheFileButGivesItToSync) {
    owner.syncSetUp = true;
    Folder created = folder("f2", "Two", {"l1"});
    created.createdAt = UtcTime::fromMillis(1'600'000'000'000);
    setFolders({folder("all", "All Lists", {"l1", "l2"}), folder("f1", "One"), created});
    repository.saveFolders();
    // The folder with the id "all" is missing here, while sync gets all three below. f1 has no
    // creation time and so no createdAt key; for f2, 1'600'000'000'000 milliseconds become
    // 2020-09-13T12:26:40.000Z.
    EXPECT_EQ(fileText(), R"([{"id":"f1","name":"One","armyListIds":[]},)"
                          R"({"id":"f2","name":"Two","armyListIds":["l1"],"createdAt":"2020-09-13T12:26:40.000Z"}])");
    EXPECT_EQ(owner.sync.held.size(), 3u);
    // The fake clock stands still, so the times can be compared exactly.
    EXPECT_EQ(owner.sync.lastFolderUpdate, clock.now());
    EXPECT_EQ(owner.sync.triggers, 1);

    // Cleared first, so that the time set by the first save cannot be taken for one set by the
    // second.
    owner.sync.lastFolderUpdate.reset();
    repository.saveFolders(false);
    EXPECT_FALSE(owner.sync.lastFolderUpdate);
}

TEST_F(FolderRepositoryTest, LoadsTheFileAndFallsBackToSyncWhenItHoldsNothingUsable) {
    // A null list and an empty creation time are accepted: the folder loads with no ids and no
    // time, and sync is not asked.
    write(file, R"([{"id":"f1","name":"One","armyListIds":null,"createdAt":""}])");
    auto load = repository.loadFolders();
    ASSERT_EQ(errorOf(load), "");
    ASSERT_EQ(repository.folders().value().size(), 1u);
    EXPECT_EQ(repository.folders().value()[0].listIds(), QStringList());
    EXPECT_FALSE(repository.folders().value()[0].createdAt);
    EXPECT_EQ(owner.syncInitCalls, 0);

    owner.syncCanBeSetUp = true;
    owner.sync.held = {folder("all", "All Lists"), folder("s1", "From server", {"x"})};
    // Four kinds of file without a usable folder: an empty array, one whose only folder has a
    // number for a name, blank text, and broken JSON. They all lead to the folders held by sync.
    for (const char* unusable : {"[]", R"([{"id":"f1","name":5}])", "  \n", "{not json"}) {
        SCOPED_TRACE(unusable);
        write(file, unusable);
        // Set back in each round, so the load has to set up sync again before it can reach the
        // folders.
        owner.syncSetUp = false;
        auto fallback = repository.loadFolders();
        ASSERT_EQ(errorOf(fallback), "");
        EXPECT_EQ(owner.sync.folders().size(), 2u);
        ASSERT_EQ(repository.folders().value().size(), 2u);
        // Index 0 is the "all" folder, which is kept in memory but left out of the file.
        EXPECT_EQ(repository.folders().value()[1].id, "s1");
        EXPECT_EQ(fileText(), R"([{"id":"s1","name":"From server","armyListIds":["x"]}])");  // saved again
        EXPECT_FALSE(owner.sync.lastFolderUpdate);  // ...without a new folder-update time
    }
}

TEST_F(FolderRepositoryTest, ReadableFoldersOfADamagedFileLoadAndTheFileIsKeptAside) {
    struct Case {
        const char* what;
        QByteArray content;
    };
    // The first file is valid JSON with one bad entry between two good ones. The second ends
    // inside f4, so the JSON as a whole cannot be parsed, yet the two complete folders before the
    // cut must load.
    const Case cases[] = {
        {"one unreadable folder", R"([{"id":"f1","name":"One"},{"id":"f2","name":5},{"id":"f3","name":"Three"}])"},
        {"cut short", R"([{"id":"f1","name":"One"},{"id":"f3","name":"Three"},{"id":"f4","na)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy made by the case before, so the check below reads one made in this
        // round.
        QFile::remove(file + ".corrupt");
        write(file, c.content);
        auto load = repository.loadFolders();
        ASSERT_EQ(errorOf(load), "");
        ASSERT_EQ(repository.folders().value().size(), 2u);
        EXPECT_EQ(repository.folders().value()[0].id, "f1");
        EXPECT_EQ(repository.folders().value()[1].id, "f3");
        EXPECT_EQ(owner.syncInitCalls, 0) << "no fall-back over readable folders";
        QFile copy(file + ".corrupt");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy has the file's original bytes, including the parts that could not be read.
        EXPECT_EQ(copy.readAll(), c.content);
    }
}

TEST_F(FolderRepositoryTest, WithNoFileAndNoSyncTheFoldersStayEmptyAndTheUserIsTold) {
    auto load = repository.loadFolders();
    ASSERT_EQ(errorOf(load), "");
    // The load itself succeeds: having no folders is reported through the owner's message, not as
    // an error of the future.
    EXPECT_TRUE(repository.folders().value().empty());
    EXPECT_EQ(owner.syncInitCalls, 1);
    EXPECT_EQ(owner.errorMessage, "Could not load existing folder structure. Using default folder structure.");
}

TEST_F(FolderRepositoryTest, RenamingKeepsTheIdAndListIdsAndDropsTheCreationTime) {
    Folder f = folder("f1", "Old", {"b", "a", "c"});
    f.createdAt = UtcTime::fromMillis(1);
    setFolders({f, folder("f2", "Other")});
    auto renamed = repository.renameFolder("f1", "New");
    ASSERT_EQ(errorOf(renamed), "");
    // Taken after the rename, because the folders are reloaded from the file and an earlier
    // reference would no longer hold. It is last used before the next rename call.
    const Folder& after = repository.folders().value()[0];
    EXPECT_EQ(after.id, "f1");
    EXPECT_EQ(after.name, "New");
    EXPECT_EQ(after.listIds(), (QStringList{"b", "a", "c"}));
    EXPECT_FALSE(after.createdAt);
    EXPECT_EQ(repository.folders().value().size(), 2u);  // reloaded from the file

    const QByteArray before = fileText();
    // An unknown id is no error; the file stays byte for byte the same.
    EXPECT_EQ(errorOf(repository.renameFolder("nope", "X")), "");
    EXPECT_EQ(fileText(), before);
}

TEST_F(FolderRepositoryTest, MovingAndRemovingLists) {
    owner.syncSetUp = true;
    setFolders({folder("f1", "One", {"l1"})});
    repository.saveFolders();
    const QByteArray before = fileText();
    // The save above has already triggered sync, so the later check compares with this count
    // instead of zero.
    const int triggers = owner.sync.triggers;

    ASSERT_EQ(errorOf(repository.moveArmyListToFolder("l1", "List one", repository.folders().value()[0])), "");
    EXPECT_EQ(fileText(), before);  // already there: nothing saved...
    EXPECT_EQ(owner.notifications, 1);  // ...but the screens still rebuild
    EXPECT_EQ(owner.sync.triggers, triggers);

    ASSERT_EQ(errorOf(repository.moveArmyListToFolder("l2", "List two", repository.folders().value()[0])), "");
    // A moved list goes to the end, after the ids already there.
    EXPECT_EQ(repository.folders().value()[0].listIds(), (QStringList{"l1", "l2"}));

    ASSERT_EQ(errorOf(repository.removeArmyListFromFolder("l1", "f1")), "");
    EXPECT_EQ(fileText(), R"([{"id":"f1","name":"One","armyListIds":["l2"]}])");
    EXPECT_EQ(owner.summaryRefreshes, 1);

    const int triggersBefore = owner.sync.triggers;
    // Removing from a folder that does not exist succeeds and changes no ids, but unlike the move
    // above it does not stop before saving.
    ASSERT_EQ(errorOf(repository.removeArmyListFromFolder("l2", "missing")), "");
    EXPECT_GT(owner.sync.triggers, triggersBefore);  // still saved and handed to sync
    EXPECT_EQ(repository.folders().value()[0].listIds(), QStringList{"l2"});
}

TEST_F(FolderRepositoryTest, DeletingWaitsForSyncToRecordTheDeletion) {
    owner.syncSetUp = true;
    setFolders({folder("f1", "One"), folder("f2", "Two")});
    auto deleted = repository.deleteFolder("f1");
    EXPECT_EQ(owner.sync.deletions, QStringList{"f1"});
    // The promise is still open, so both folders are there: the folder is removed only after sync
    // has recorded the deletion.
    EXPECT_EQ(repository.folders().value().size(), 2u);
    owner.sync.deletionDone.setValue();
    // Resolving the promise does not continue the deletion by itself; the queued step runs here,
    // and only then is the future ready.
    clock.runPending();  // the deletion resumes on the next turn
    ASSERT_EQ(errorOf(deleted), "");
    ASSERT_EQ(repository.folders().value().size(), 1u);
    EXPECT_EQ(fileText(), R"([{"id":"f2","name":"Two","armyListIds":[]}])");
}

// A change that cannot be stored is reported to the caller and the user; the file keeps the
// folders it held.
TEST_F(FolderRepositoryTest, AFailedSaveFailsTheChangeAndKeepsTheFile) {
    // This save succeeds and gives the file the content that each failed change below must leave
    // in place.
    setFolders({folder("f1", "One", {"l1"})});
    repository.saveFolders();
    const QByteArray before = fileText();
    ops.fail = true;

    // Stored as functions, so each change starts inside the loop, after the message has been
    // cleared. The move uses l9, which is not in the folder, since moving a list that is already
    // there would save nothing and could not fail.
    const std::vector<std::pair<const char*, std::function<Future<void>()>>> changes{
        {"add", [&] { return repository.addFolder("Two"); }},
        {"rename", [&] { return repository.renameFolder("f1", "Uno"); }},
        {"move", [&] { return repository.moveArmyListToFolder("l9", "Nine", repository.folders().value()[0]); }},
        {"remove", [&] { return repository.removeArmyListFromFolder("l1", "f1"); }},
        {"delete", [&] { return repository.deleteFolder("f1"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        owner.errorMessage.clear();
        const auto result = change();
        EXPECT_NE(errorOf(result).find("read-only file system"), std::string::npos);
        EXPECT_TRUE(owner.errorMessage.startsWith("Failed to save folders: ")) << owner.errorMessage.toStdString();
        EXPECT_EQ(fileText(), before);
        // folders.json is the only file left, so a failed save leaves neither a temporary file nor
        // a copy behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"folders.json"});
    }
}

}  // namespace
}  // namespace tallyhorn
