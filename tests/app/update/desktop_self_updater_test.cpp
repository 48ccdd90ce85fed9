// The self-updater's steps on real folders: unpacking with its path checks, the streamed
// download with its failures, the swap with retries and rollback, the refused-write test, the
// relocation target and the start-up clean-up.
#include "app/update/desktop_self_updater.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/update/update_test_support.h"
#include "support/servers/raw_http_stand_in.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;
using test::awaitFuture;
using test::errorText;
using test::GitHubReleaseRoutes;
using test::RawHttpStandIn;
using test::UpdateWorld;

// Builds the error a refused file operation would throw, with `path` as its first path and an
// errno value as its code. The generic category makes that number an errno on every platform, so
// EACCES compares equal to `std::errc::permission_denied` on Windows as well, where the system
// category uses other numbers.
fs::filesystem_error refused(const QString& path, int code = EACCES) {
    return fs::filesystem_error("refused", fs::path(path.toStdString()), std::error_code(code, std::generic_category()));
}

// ---- Unpacking ---------------------------------------------------------------------------------

TEST(UpdateExtractTest, EntriesLeavingTheFolderAreRefusedBeforeAnythingLandsOutside) {
    struct Case {
        const char* entry;
        bool safe;
    };
    // What counts is where the path ends up, not whether it contains "..": "sub/../inside.txt"
    // resolves to "inside.txt" and is accepted, while "app/../../evil.txt" climbs one level more
    // than it descends and resolves to "../evil.txt". An entry that resolves to the folder itself
    // is refused too, because it names no file.
    const std::vector<Case> cases{
        {"../evil.txt", false},
        {"app/../../evil.txt", false},
        {"sub\\..\\..\\evil.txt", false},  // Windows separators count as separators
        {"..\\evil.txt", false},
        {"/tmp/evil.txt", false},
        {"C:/evil.txt", false},
        {"./", false},  // the folder itself
        {"sub/..", false},
        {"sub/../inside.txt", true},
        {"deep/er/file.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QTemporaryDir dir;
        const QString zip = dir.path() + "/update.zip";
        // The harmless entry comes first, so the refusal has to work in an archive that starts out
        // valid. It also explains the count of 2 for the accepted cases.
        UpdateWorld::writeFile(zip, GitHubReleaseRoutes::makeZip({{"first.txt", "1"}, {c.entry, "payload"}}));
        // The target lies two levels below the temporary folder, so an entry that climbs out still
        // lands inside `dir`, where the test can look for it and where it is deleted afterwards.
        const QString target = dir.path() + "/stage/app";
        if (c.safe) {
            EXPECT_EQ(DesktopSelfUpdater::extractZipSync(zip, target), 2);
            continue;
        }
        try {
            DesktopSelfUpdater::extractZipSync(zip, target);
            ADD_FAILURE() << "unpacked";
        } catch (const FormatError& e) {
            // The zip reader hands Windows separators over as "/".
            std::string named = c.entry;
            std::replace(named.begin(), named.end(), '\\', '/');
            EXPECT_EQ(std::string(e.what()), "Unsafe path in update archive: " + named);
        }
        // From stage/app each relative escape in the table leads one level up, to stage/evil.txt.
        // The second check covers a file landing one level higher still.
        EXPECT_FALSE(QFile::exists(dir.path() + "/stage/evil.txt"));
        EXPECT_FALSE(QFile::exists(dir.path() + "/evil.txt"));
    }
}

// Four entries give a count of 3, because "lib/" with its trailing slash is a folder and only
// files are counted. The entry without content still has to appear on disk as an empty file.
TEST(UpdateExtractTest, UnpacksFoldersAndFilesOnAWorker) {
    QTemporaryDir dir;
    const QString zip = dir.path() + "/update.zip";
    UpdateWorld::writeFile(zip, GitHubReleaseRoutes::makeZip({{"tallyhorn", "exe"}, {"lib/", {}}, {"lib/a.so", "a"}, {"empty.txt", {}}}));
    EXPECT_EQ(awaitFuture(DesktopSelfUpdater::extractZip(zip, dir.path() + "/app")), 3);
    const auto files = UpdateWorld::filesBelow(dir.path() + "/app");
    const std::map<QString, QByteArray> expected{{"tallyhorn", "exe"}, {"lib/a.so", "a"}, {"empty.txt", ""}};
    EXPECT_EQ(files, expected);
}

// The limit applies to the unpacked bytes: 1 MiB is allowed and lib/bomb.bin alone holds 3 MiB.
// small.txt precedes it and would fit, yet it must be gone as well, so a failed unpacking never
// leaves half a package that could be taken for a whole one.
TEST(UpdateExtractTest, APackagePastTheSizeLimitLeavesNoFileBehind) {
    QTemporaryDir dir;
    const QString zip = dir.path() + "/update.zip";
    UpdateWorld::writeFile(zip, GitHubReleaseRoutes::makeZip({{"small.txt", "1"}, {"lib/", {}}, {"lib/bomb.bin", QByteArray(3 * 1024 * 1024, '\0')}}));
    const QString target = dir.path() + "/stage/app";
    try {
        DesktopSelfUpdater::extractZipSync(zip, target, 1024 * 1024);
        ADD_FAILURE() << "unpacked past the limit";
    } catch (const FormatError& e) {
        EXPECT_EQ(std::string(e.what()), "Update archive unpacks to more than the allowed size");
    }
    EXPECT_EQ(UpdateWorld::filesBelow(target), (std::map<QString, QByteArray>{}));
}

TEST(UpdateExtractTest, ATruncatedArchiveFails) {
    QTemporaryDir dir;
    const QString zip = dir.path() + "/update.zip";
    // The text begins with the signature of a zip entry, so a look at the first four bytes is not
    // enough to reject it. Any error will do here; its wording is left open.
    UpdateWorld::writeFile(zip, "PK\x03\x04 not really a zip");
    EXPECT_FALSE(errorText(DesktopSelfUpdater::extractZip(zip, dir.path() + "/app")).empty());
}

// ---- Download ----------------------------------------------------------------------------------

TEST(UpdateDownloadTest, FailuresLeaveNoFileBehind) {
    // `head` and `body` are given separately, so a response can promise a length that its body
    // doesn't keep.
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray body;
        std::string error;
    };
    // In the first case the header announces 1000 bytes and the connection closes after 100, which
    // must be reported as incomplete and not accepted as a short file. The last case is a
    // successful response whose length is honestly 0, and it is still an error.
    const std::vector<Case> cases{
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n", QByteArray(100, 'x'),
         "Download incomplete (100 of 1000 bytes)"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n", "not found", "Download failed (HTTP 404)"},
        {"empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "", "Downloaded file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpStandIn server({c.head, c.body});
        QTemporaryDir dir;
        const QString destination = dir.path() + "/update.zip";
        // A file already stands at the destination, so the empty listing below shows that a
        // failure removes the earlier download too. Otherwise a later step could pick up the old
        // package as if it were the new one.
        UpdateWorld::writeFile(destination, "an earlier download");
        const std::string error = errorText(DesktopSelfUpdater::download(QUrl(server.baseUrl() + "/p.zip"), destination, {}));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Lists the whole folder, hidden files included, so a partial file under any other name
        // would also be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "something was left behind";
    }
}

// A byte every 50 ms keeps the time without data short, but the whole download still ends at
// its total limit, with nothing left behind.
TEST(UpdateDownloadTest, ATrickledDownloadEndsAtItsTotalLimit) {
    RawHttpStandIn::Script script{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n", QByteArray(100000, 't')};
    // At 50 ms a byte the 100000 bytes would take about 5000 seconds, so only the total limit of
    // 1.5 seconds can end this download early.
    script.trickleMs = 50;
    RawHttpStandIn server(script);
    QTemporaryDir dir;
    const QString destination = dir.path() + "/update.zip";
    QElapsedTimer timer;
    timer.start();
    const std::string error = errorText(
        DesktopSelfUpdater::download(QUrl(server.baseUrl() + "/p.zip"), destination, {}, std::chrono::milliseconds(1500)));
    EXPECT_NE(error.find("Download timed out: not complete within"), std::string::npos) << error;
    // The bound is loose on purpose: far above the 1.5 second limit, so that a slow machine
    // passes, and far below the 5000 seconds of the full transfer.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "something was left behind";
}

TEST(UpdateDownloadTest, ReportsOncePerWholePercentAndGivesTheDigest) {
    const QByteArray body(100000, 'z');
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n", body});
    QTemporaryDir dir;
    std::vector<std::optional<double>> reports;
    const QByteArray digest = awaitFuture(DesktopSelfUpdater::download(
        QUrl(server.baseUrl() + "/p.zip"), dir.path() + "/update.zip", [&](std::optional<double> f) { reports.push_back(f); }));
    EXPECT_EQ(digest, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(UpdateWorld::readFile(dir.path() + "/update.zip"), body);
    // Stops the test here if nothing was reported, since `front()` and `back()` on an empty vector
    // are undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);
    // Holds the whole percents already reported. The loop starts at 1 to leave out the opening
    // 0.0, so one further report within percent 0, such as 0.004, is still allowed.
    std::set<int> percents;
    for (std::size_t i = 1; i < reports.size(); ++i) {
        ASSERT_TRUE(reports[i].has_value());
        // The small addition makes up for rounding: 0.29 * 100 gives 28.999999999999996, which the
        // cast would cut to 28 and so confuse with the percent before. `insert` returns false in
        // `second` when the percent was already there.
        EXPECT_TRUE(percents.insert(static_cast<int>(*reports[i] * 100 + 1e-9)).second) << "two reports in one percent";
    }
}

// Without a Content-Length the body ends when the connection closes, so no total is known and no
// fraction can be worked out. The callback still runs once, with an empty optional, which tells
// the receiver that the download is under way.
TEST(UpdateDownloadTest, WithoutALengthThereIsOneReportWithoutAFraction) {
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", QByteArray(5000, 'q')});
    QTemporaryDir dir;
    std::vector<std::optional<double>> reports;
    awaitFuture(DesktopSelfUpdater::download(QUrl(server.baseUrl() + "/p.zip"), dir.path() + "/update.zip",
                                             [&](std::optional<double> f) { reports.push_back(f); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].has_value());
}

TEST(UpdateDownloadTest, PlainHttpToAnotherHostIsRefused) {
    QTemporaryDir dir;
    const std::string error = errorText(DesktopSelfUpdater::download(QUrl("http://example.com/p.zip"), dir.path() + "/u.zip", {}));
    EXPECT_NE(error.find("neither https nor loopback"), std::string::npos) << error;
}

// A digest file may hold the bare digest or the digest followed by a file name, with white space
// around it. The result is always lower case, the same form `download` returns, so the two can be
// compared byte by byte.
TEST(UpdateDownloadTest, DigestFiles) {
    const QByteArray hex(64, 'a');
    EXPECT_EQ(DesktopSelfUpdater::parseDigestFile(hex), hex);
    EXPECT_EQ(DesktopSelfUpdater::parseDigestFile(hex.toUpper() + "  Tallyhorn-1.3.0-linux.zip\n"), hex);
    EXPECT_EQ(DesktopSelfUpdater::parseDigestFile("  " + hex + "\r\n"), hex);
    // Lengths 63 and 65 enclose the valid 64, so a digest that is too long must not be cut down to
    // fit. 'g' is the first letter past the hex digits, and "<html>" stands for an error page
    // served in place of the file.
    for (const QByteArray& bad : {QByteArray(), QByteArray(63, 'a'), QByteArray(65, 'a'), QByteArray(64, 'g'), QByteArray("<html>")})
        EXPECT_FALSE(DesktopSelfUpdater::parseDigestFile(bad).has_value()) << bad.toStdString();
}

// ---- Swap --------------------------------------------------------------------------------------

TEST(UpdateSwapTest, ReplacesAndAddsFilesAndDropsTheBackups) {
    UpdateWorld world;
    const QString install = world.programFolder();
    UpdateWorld::writeFile(install + "/data/old.txt", "kept");
    UpdateWorld::writeFile(install + "/data/a.txt", "old a");
    const QString staged = world.root() + "/staged";
    UpdateWorld::writeFile(staged + "/tallyhorn", "new build");
    UpdateWorld::writeFile(staged + "/data/a.txt", "new a");
    UpdateWorld::writeFile(staged + "/plugins/p.so", "new p");
    // The count covers the files placed, two replaced and one new. data/old.txt has no staged
    // counterpart and stays untouched.
    EXPECT_EQ(DesktopSelfUpdater::swapIntoInstall(install, staged), 3);
    const std::map<QString, QByteArray> expected{
        {"tallyhorn", "new build"}, {"data/old.txt", "kept"}, {"data/a.txt", "new a"}, {"plugins/p.so", "new p"}};
    // Comparing the complete listing also proves that no backup file remains beside the replaced
    // ones.
    EXPECT_EQ(UpdateWorld::filesBelow(install), expected);
}

// Rollback has two duties, and the mix of files tests both: replaced files must get their old
// content back, and newly added ones must disappear.
TEST(UpdateSwapTest, AFailureOnTheTenthFilePutsEverythingBack) {
    UpdateWorld world;
    const QString install = world.programFolder();
    const QString staged = world.root() + "/staged";
    // Files 0..9: the even ones replace a file of the installation, the odd ones are new.
    for (int i = 0; i < 10; ++i) {
        const QString name = QString("f%1.txt").arg(i);
        UpdateWorld::writeFile(staged + "/" + name, "new " + name.toUtf8());
        if (i % 2 == 0) UpdateWorld::writeFile(install + "/" + name, "old " + name.toUtf8());
    }
    const auto before = UpdateWorld::filesBelow(install);
    std::vector<QString> moves;
    int placements = 0;
    UpdatePlatform::shared().moveFile = [&](const QString& from, const QString& to) {
        moves.push_back(QFileInfo(from).fileName() + "->" + QFileInfo(to).fileName());
        // Only moves out of the staged folder are counted, so setting old files aside and putting
        // them back pass through to the real rename. Counting moves instead of matching a name
        // keeps the test independent of the order in which the files are visited. A
        // `runtime_error` is not retried, so the tenth placement fails at once.
        if (from.startsWith(staged) && ++placements == 10) throw std::runtime_error("disk gone");
        fs::rename(from.toStdString(), to.toStdString());
    };
    std::vector<std::string> errors;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::error) errors.emplace_back(line);
    });
    EXPECT_THROW(DesktopSelfUpdater::swapIntoInstall(install, staged), std::runtime_error);
    EXPECT_EQ(UpdateWorld::filesBelow(install), before);
    ASSERT_FALSE(errors.empty());
    // `rfind` with position 0 tests for a prefix, leaving the rest of the line free. The message
    // says 10/10 although only nine files landed, because the file that failed is included in the
    // count.
    EXPECT_EQ(errors[0].rfind("Update swap failed after 10/10 files, rolling back", 0), 0u) << errors[0];
}

TEST(UpdateSwapTest, ALockedFileIsRetriedWithGrowingWaits) {
    struct Case {
        int failures;
        bool placed;
        std::vector<int> waits;
    };
    // Five attempts are made at most, with a wait after each failure except the last. Three
    // failures therefore give three waits and success on the fourth attempt; five failures give
    // four waits, and the error reaches the caller.
    const std::vector<Case> cases{
        {0, true, {}},
        {3, true, {200, 400, 600}},
        {5, false, {200, 400, 600, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        UpdateWorld world;
        const QString staged = world.root() + "/staged";
        UpdateWorld::writeFile(staged + "/tallyhorn", "new build");
        int attempts = 0;
        UpdatePlatform::shared().moveFile = [&](const QString& from, const QString& to) {
            // The counter rises only for moves out of the staged folder, since `&&` skips it for
            // others. With `failures` 3, attempts 0, 1 and 2 throw and attempt 3 goes through.
            // EBUSY in a `filesystem_error` is what marks the file as locked.
            if (from.startsWith(staged) && attempts++ < c.failures) throw refused(to, EBUSY);
            fs::rename(from.toStdString(), to.toStdString());
        };
        if (c.placed) EXPECT_EQ(DesktopSelfUpdater::swapIntoInstall(world.programFolder(), staged), 1);
        else EXPECT_THROW(DesktopSelfUpdater::swapIntoInstall(world.programFolder(), staged), fs::filesystem_error);
        EXPECT_EQ(world.waits, c.waits);
        EXPECT_EQ(UpdateWorld::readFile(world.programFolder() + "/tallyhorn"), c.placed ? "new build" : "old build");
        // Holds for both outcomes: after a success the backup is dropped, after a failure it has
        // been moved back to its old name.
        EXPECT_FALSE(QFile::exists(world.programFolder() + "/tallyhorn.thold"));
    }
}

// Retrying is meant for file errors that may pass. Anything else must come out of `retry` after a
// single call and without a wait.
TEST(UpdateSwapTest, OtherErrorsAreNotRetried) {
    UpdateWorld world;
    int calls = 0;
    EXPECT_THROW(DesktopSelfUpdater::retry([&] {
        ++calls;
        throw std::runtime_error("not a file error");
    }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(world.waits.empty());
}

TEST(UpdateSwapTest, InstallIntoRenamesIntoAnEmptyTargetAndSwapsIntoAFullOne) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        UpdateWorld world;
        const QString staged = world.root() + "/staged";
        UpdateWorld::writeFile(staged + "/tallyhorn", "new build");
        const QString target = world.relocationTarget();
        if (full) {
            UpdateWorld::writeFile(target + "/tallyhorn", "earlier copy");
            UpdateWorld::writeFile(target + "/notes.txt", "kept");
        }
        DesktopSelfUpdater::installInto(staged, target);
        EXPECT_EQ(UpdateWorld::readFile(target + "/tallyhorn"), "new build");
        EXPECT_EQ(QFile::exists(target + "/notes.txt"), full);
        EXPECT_EQ(QFileInfo(staged).isDir(), full) << "a rename moves the staged folder itself";
    }
}

// ---- Refused writes and relocation -------------------------------------------------------------

TEST(UpdateBlockedTest, OnlyRefusedWritesInsideTheFolderCount) {
    const QString folder = "/opt/tallyhorn";
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool blocked;
    };
    // The path decides as much as the code. "/opt/tallyhorn-other/x" begins with the same
    // characters but is a sibling, so a plain text prefix is not enough. EBUSY is left out because
    // a locked file is a matter for retries, not for moving the installation. The `runtime_error`
    // mentions both the refusal and the folder, yet message text doesn't count.
    const std::vector<Case> cases{
        {"no access inside", std::make_exception_ptr(refused(folder + "/lib/a.so")), true},
        {"no access on the folder", std::make_exception_ptr(refused(folder)), true},
        {"not found inside", std::make_exception_ptr(refused(folder + "/x", ENOENT)), true},
        {"read-only inside", std::make_exception_ptr(refused(folder + "/x", EROFS)), true},
        {"no access elsewhere", std::make_exception_ptr(refused("/opt/tallyhorn-other/x")), false},
        {"no access above", std::make_exception_ptr(refused("/opt")), false},
        {"busy inside", std::make_exception_ptr(refused(folder + "/x", EBUSY)), false},
        {"not a file error", std::make_exception_ptr(std::runtime_error("Access denied /opt/tallyhorn")), false},
        {"no error", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isInstallWriteBlocked(c.error, folder), c.blocked) << c.name;
}

// The cause's own text is appended in brackets, so a single log line shows both the folder and the
// reason. The folder is also kept as a field, so callers needn't parse the message.
TEST(UpdateBlockedTest, TheExceptionNamesTheFolderAndTheCause) {
    const InstallFolderBlockedException e("/opt/tallyhorn", std::make_exception_ptr(std::runtime_error("denied")));
    EXPECT_EQ(std::string(e.what()), "Install folder not writable: /opt/tallyhorn (denied)");
    EXPECT_EQ(e.installDir, "/opt/tallyhorn");
}

TEST(UpdateRelocationTest, TargetFromTheEnvironment) {
    // The variables are handed over as a map, so the cases neither depend on nor change the
    // environment of the test process.
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<QString> target;
    };
#ifdef Q_OS_WIN
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{"LOCALAPPDATA", ""}}, std::nullopt},
        {{{"LOCALAPPDATA", "C:/Users/a/AppData/Local"}}, QString("C:/Users/a/AppData/Local/Programs/Tallyhorn")},
    };
#else
    // XDG_DATA_HOME wins over HOME, but a value that is empty or only blanks counts as unset and
    // leads to HOME/.local/share. The trailing slash of "/d/" must not double in the result. With
    // neither variable usable there is no target at all.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{"XDG_DATA_HOME", ""}, {"HOME", ""}}, std::nullopt},
        {{{"XDG_DATA_HOME", "/d/"}}, QString("/d/programs/Tallyhorn")},
        {{{"XDG_DATA_HOME", "  "}, {"HOME", "/home/a"}}, QString("/home/a/.local/share/programs/Tallyhorn")},
        {{{"XDG_DATA_HOME", "/d"}, {"HOME", "/home/a"}}, QString("/d/programs/Tallyhorn")},
    };
#endif
    for (const Case& c : cases) EXPECT_EQ(DesktopSelfUpdater::relocationTargetPath(c.environment), c.target);
}

// ---- Clean-up ----------------------------------------------------------------------------------

TEST(UpdateCleanupTest, RemovesLeftoversOnceAndThenFindsNothing) {
    UpdateWorld world;
    const QString folder = world.programFolder();
    UpdateWorld::writeFile(folder + "/.th-update/app/tallyhorn", "staged");
    UpdateWorld::writeFile(folder + "/update.log", "old");
    UpdateWorld::writeFile(folder + "/check_update.ps1", "old");
    UpdateWorld::writeFile(folder + "/Tallyhorn-Backup-2024/tallyhorn", "old");
    UpdateWorld::writeFile(folder + "/tallyhorn.thold", "old");
    UpdateWorld::writeFile(folder + "/lib/a.so.thold", "old");
    UpdateWorld::writeFile(folder + "/lib/a.so", "kept");
    // Only names that end in ".thold" are backups; with the marker in the middle, this is an
    // ordinary file that must survive.
    UpdateWorld::writeFile(folder + "/notes.thold.txt", "kept");
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level >= LogLevel::info) lines.emplace_back(line);
    });
    DesktopSelfUpdater::cleanupLeftovers(folder);
    const std::map<QString, QByteArray> expected{{"tallyhorn", "old build"}, {"lib/a.so", "kept"}, {"notes.thold.txt", "kept"}};
    EXPECT_EQ(UpdateWorld::filesBelow(folder), expected);
    // The listing above holds files only, so an emptied folder left standing would go unnoticed
    // without these two checks.
    EXPECT_FALSE(QFileInfo(folder + "/.th-update").exists());
    EXPECT_FALSE(QFileInfo(folder + "/Tallyhorn-Backup-2024").exists());
    ASSERT_EQ(lines.size(), 1u);
    // The six are the two folders, each counted once whatever it contains, update.log,
    // check_update.ps1 and the two ".thold" files, one of them in a subfolder.
    EXPECT_EQ(lines[0], "Update cleanup: removed 6 leftover item(s), 0 still locked");
    // Emptied so that the second run is judged alone: with nothing left to remove, a normal start
    // must not add a line to the log.
    lines.clear();
    DesktopSelfUpdater::cleanupLeftovers(folder);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tallyhorn
