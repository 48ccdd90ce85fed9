/*
 * Checks that an atomic write leaves either the old or the new content in a file, whatever goes
 * wrong. The content goes to a temporary file beside the target, which is then renamed over it,
 * with a lock per path around both steps. FaultyOps makes single steps fail, and after each
 * failure the tests look at the target's content and at the files left beside it. Other tests let
 * threads compete for one file and kill a writing process, and the last ones cover the lock keys,
 * the temporary names and the temporary folder.
 */
#include "app/util/atomic_file.h"

#include "app/util/file_lock.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

// The marker keeps a missing file apart from an empty one, which matters where empty content is
// the expected result.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Writes directly, without temporary file or lock, to lay out files that the code under test did
// not make. It returns nothing because ASSERT_TRUE can only be used in a void function.
void writePlain(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

fs::filesystem_error ioError(const char* what, const QString& path) {
    return fs::filesystem_error(what, path.toStdString(), std::make_error_code(std::errc::io_error));
}

// Real file operations with single steps replaced, to make a write fail at a chosen point.
class FaultyOps : public FileOps {
public:
    std::function<void(const QString&, const QByteArray&)> onWrite;
    std::function<bool(const QString&, const QString&)> refuseRename;  // true: the rename fails

    // A set `onWrite` takes the place of the real write entirely. Without it the real one runs, so
    // a test overrides just the step it needs.
    void writeDurably(const QString& path, const QByteArray& content) override {
        if (onWrite) return onWrite(path, content);
        FileOps::writeDurably(path, content);
    }
    void rename(const QString& from, const QString& to) override {
        if (refuseRename && refuseRename(from, to)) throw ioError("rename refused", from);
        FileOps::rename(from, to);
    }
};

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Depends on `dir` being declared above it, because members are initialised in that order. The
    // "lists" folder does not exist until a test or a first write makes it.
    QString target = dir.filePath("lists/a1.xml");

    // Hidden files are listed too, so a leftover temporary file would show even with a leading
    // dot.
    QStringList filesBesideTarget() const {
        return QDir(dir.filePath("lists")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(AtomicFileTest, CreatesMissingDirectoriesAndLeavesOnlyTheTarget) {
    const QString deep = dir.filePath("a/b/c/prefs.json");
    writeStringAtomic(deep, QStringLiteral("{\"ü\":1}"));
    EXPECT_EQ(QString::fromUtf8(readAll(deep)), QStringLiteral("{\"ü\":1}"));
    EXPECT_EQ(QDir(dir.filePath("a/b/c")).entryList(QDir::Files | QDir::Hidden), QStringList{"prefs.json"});

    // A null string must still give an existing, empty file. If none were there, readAll would
    // return its marker instead.
    writeStringAtomic(deep, QString());
    EXPECT_EQ(readAll(deep), QByteArray());
}

TEST_F(AtomicFileTest, AWriteFailingHalfwayKeepsTheOldFileAndTheNextWriteWorks) {
    writeStringAtomic(target, QStringLiteral("old content"));
    FaultyOps ops;
    ops.onWrite = [](const QString& path, const QByteArray& content) {
        // The path given here is the temporary file's, so the damage stays away from the target.
        // Of the 29 bytes only the first 14, "new content th", are written before the error.
        writePlain(path, content.left(content.size() / 2));  // the disk fills up halfway
        throw fs::filesystem_error("no space left", path.toStdString(), std::make_error_code(std::errc::no_space_on_device));
    };
    try {
        writeStringAtomic(target, QStringLiteral("new content that does not fit"), ops);
        FAIL() << "the write should fail";
    } catch (const fs::filesystem_error& e) {
        // Clearing up must not hide the cause: the caller gets the error code of the failed write.
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_space_on_device));
    }
    EXPECT_EQ(readAll(target), "old content");
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
    // The lock on the path is released even when the write throws. The second try below needs it
    // again.
    EXPECT_EQ(FileLocks::shared().activePaths(), 0u);

    writeStringAtomic(target, QStringLiteral("second try"));
    EXPECT_EQ(readAll(target), "second try");
}

TEST_F(AtomicFileTest, ATargetThatCannotBeReplacedIsMovedAsideFirst) {
    writeStringAtomic(target, QStringLiteral("old"));
    writePlain(target + ".old", "backup left by a crash");
    FaultyOps ops;
    // Like a file held open on Windows: it cannot be replaced, but it can be renamed.
    ops.refuseRename = [this](const QString& from, const QString& to) { return to == target && QFile::exists(to) && from != target + ".old"; };
    // Three renames follow. Temporary file to target is refused while the target exists, then the
    // target moves to "a1.xml.old", and then the temporary file can take the free name. The backup
    // left from before must not get in the way, and no ".old" file remains at the end.
    writeStringAtomic(target, QStringLiteral("new"), ops);
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
}

TEST_F(AtomicFileTest, ATargetThatCanNeitherBeReplacedNorMovedKeepsItsContent) {
    writeStringAtomic(target, QStringLiteral("old"));
    FaultyOps ops;
    // Both the direct replacement and the moving aside fail here, so the target is not touched.
    // The error reaches the caller and the temporary file is removed.
    ops.refuseRename = [](const QString&, const QString&) { return true; };
    EXPECT_THROW(writeStringAtomic(target, QStringLiteral("new"), ops), fs::filesystem_error);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
}

TEST_F(AtomicFileTest, WhenTheSecondRenameFailsTheOldContentGoesBack) {
    writeStringAtomic(target, QStringLiteral("old"));
    FaultyOps ops;
    // The target can be moved aside, but nothing can be put in its place from the temporary file.
    ops.refuseRename = [this](const QString& from, const QString& to) { return to == target && from != target + ".old"; };
    // This refusal holds even when the target's name is free, so the write gets as far as moving
    // the old file aside and then fails. Only the rename from "a1.xml.old" back to the target is
    // let through, and that is how the old content returns.
    EXPECT_THROW(writeStringAtomic(target, QStringLiteral("new"), ops), fs::filesystem_error);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
}

// Writers of one file, under several spellings of its path, never interleave: each write sees
// no other write of the same file in progress, and the file always holds one whole text.
TEST_F(AtomicFileTest, ConcurrentWritesToOneFileAreSerialised) {
    QDir().mkpath(dir.filePath("lists"));
    // Four names for one file. Locking by the text of the path would let these writers run side by
    // side.
    const QStringList spellings{target, dir.filePath("lists/./a1.xml"), dir.filePath("lists//a1.xml"),
                                dir.filePath("lists/../lists/a1.xml")};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    class CountingOps : public FileOps {
    public:
        std::atomic<int>* inside;
        std::atomic<bool>* overlapped;
        void writeDurably(const QString& path, const QByteArray& content) override {
            // A writer counts as inside from the start of its temporary file until its rename.
            // fetch_add gives the earlier value, so anything but 0 means that another writer was
            // already between those two steps.
            if (inside->fetch_add(1) != 0) *overlapped = true;
            FileOps::writeDurably(path, content);
            // Lengthens the stretch between write and rename, so that missing locking would be
            // likely to show.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        void rename(const QString& from, const QString& to) override {
            FileOps::rename(from, to);
            // Counts down once per rename, which fits because a write that meets no refusal takes
            // a single rename.
            inside->fetch_sub(1);
        }
    } ops;
    ops.inside = &inside;
    ops.overlapped = &overlapped;

    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i) {
                const QByteArray text = QByteArray(2000, static_cast<char>('a' + w)) + QByteArray::number(i);
                // Moves through the spellings from a different start for each writer: writer 3 in
                // its round 2 uses number (3 + 2) % 4 = 1.
                writeBytesAtomic(spellings[(w + i) % spellings.size()], text, ops);
                const QByteArray now = readAll(target);
                // The read takes no lock and may see another writer's text, so the letter is taken
                // from the content itself. What counts is that the first 2000 bytes are all the
                // same letter.
                EXPECT_EQ(now.left(2000), QByteArray(2000, now.at(0)));
            }
        });
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
    EXPECT_EQ(FileLocks::shared().activePaths(), 0u);
}

// Only the folder "x" exists, not the files, so a key can be made before a file's first write.
// Dots, a detour through the parent and a symbolic link all lead to the same key, while another
// file name in the folder gives a different one.
TEST(FileLocksTest, EverySpellingOfOnePathSharesOneKey) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("x"));
    const QString key = FileLocks::lockKey(dir.filePath("x/f.json"));
    EXPECT_EQ(FileLocks::lockKey(dir.filePath("x/./f.json")), key);
    EXPECT_EQ(FileLocks::lockKey(dir.filePath("x/../x/f.json")), key);
    ASSERT_TRUE(QFile::link(dir.filePath("x"), dir.filePath("link")));
    EXPECT_EQ(FileLocks::lockKey(dir.filePath("link/f.json")), key);
    EXPECT_NE(FileLocks::lockKey(dir.filePath("x/g.json")), key);
}

// A writer process killed at random moments never leaves a half-written target: the file holds
// one of the whole versions, and a later write clears up its temporary files.
TEST_F(AtomicFileTest, AKilledWriterNeverLeavesAHalfWrittenTarget) {
    // At 4 MiB a write takes long enough for the kill to have a fair chance of landing in the
    // middle of one.
    constexpr int size = 4 * 1024 * 1024;
    writeBytesAtomic(target, QByteArray(size, 'A'));
    // The fixed seed repeats the same waits in each run, though where in a write the kill lands
    // still varies.
    std::mt19937 random(42);
    for (int round = 0; round < 6; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child writes without end and is meant to stop only through the kill. If a write
        // throws, it leaves with _exit, so that it does not run the test program's own exit
        // handlers or go on with the tests. Its letters run from 'B' to 'U' and start over, while
        // 'A' marks the content from before the first round.
        if (child == 0) {
            for (int i = 0;; ++i) {
                try {
                    writeBytesAtomic(target, QByteArray(size, static_cast<char>('B' + i % 20)));
                } catch (...) {
                    _exit(2);
                }
            }
        }
        // Waits between 20 and 99 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        kill(child, SIGKILL);
        int status = 0;
        // Returns once the child is gone, so nothing writes to the target while it is read. A
        // child that ended through _exit(2) fails the check below.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        const QByteArray content = readAll(target);
        // Full size and a single letter throughout together mean one whole version. The size comes
        // first, because at(0) needs content that is not empty.
        ASSERT_EQ(content.size(), size) << "round " << round;
        EXPECT_EQ(content, QByteArray(size, content.at(0))) << "round " << round;
    }
    // The killed writers may have left temporary files behind. This write has to remove them, as
    // the listing shows.
    writeBytesAtomic(target, "done");
    EXPECT_EQ(filesBesideTarget(), QStringList{"a1.xml"});
}

// The name must consist of the target's full name, a middle part and ".tmp". "a1.xm" is the start
// of the temporary name but not its target, so comparing beginnings alone would not be enough.
TEST(AtomicWriteTemporaryTest, RecognisesOnlyItsOwnTemporaryNames) {
    EXPECT_TRUE(isAtomicWriteTemporary("a1.xml.0badf00d.tmp", "a1.xml"));
    EXPECT_FALSE(isAtomicWriteTemporary("a1.xml.tmp", "a1.xml"));
    EXPECT_FALSE(isAtomicWriteTemporary("a1.xml.0badf00d.tmp", "a1.xm"));
    EXPECT_FALSE(isAtomicWriteTemporary("b1.xml.0badf00d.tmp", "a1.xml"));
}

TEST(ExistingTemporaryDirectory, AFolderNamedByTmpdirThatIsMissingIsMadeAndGiven) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    const QString missing = root.path() + "/not/yet";
    qputenv("TMPDIR", missing.toUtf8());
    const QString given = existingTemporaryDirectory();
    // A variable that was not set is removed again rather than set to an empty value, so later
    // tests find the environment as it was.
    if (saved.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", saved);
    }
    // canonicalPath gives an empty string for a folder that does not exist, so this comparison
    // needs the check for existence after it.
    EXPECT_EQ(QDir(given).canonicalPath(), QDir(missing).canonicalPath());
    EXPECT_TRUE(QDir(missing).exists());
    EXPECT_FALSE(given.isEmpty()) << "an empty path would put temporary files in the working folder";
}

}  // namespace
}  // namespace tallyhorn
