// The update drivers end to end against the release stand-in: in place, refused, tampered,
// unsafe and relocated, with the install note read once.
#include "app/update/desktop_self_updater.h"
#include "app/update/update_service.h"
#include "core/util/log.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/update/update_test_support.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;
using test::awaitFuture;
using test::errorText;
using test::UpdateWorld;

// The name ending in a slash is a folder entry and has no content. "data/mine.txt" is left out on
// purpose of comparison: the tests use it to see what happens to a file the release does not
// bring.
const std::vector<std::pair<std::string, QByteArray>> kRelease{
    {"tallyhorn", "new build"}, {"data/", {}}, {"data/rules.txt", "new rules"}};

// One call of the progress callback. The fraction is empty for a step without a measurable share,
// such as "Installing update...".
struct Report {
    QString text;
    std::optional<double> fraction;
};

// Each test starts with an installation of three files: the "old build" program written by the
// world, old rules that the release replaces, and a file the release does not know. The snapshot
// in `before` is what the folder must equal after a failed update.
class UpdateDriversTest : public ::testing::Test {
protected:
    UpdateDriversTest() {
        UpdateWorld::writeFile(world.programFolder() + "/data/rules.txt", "old rules");
        UpdateWorld::writeFile(world.programFolder() + "/data/mine.txt", "untouched");
        // Taken after both files are written, or comparisons with it would fail on an untouched
        // folder.
        before = UpdateWorld::filesBelow(world.programFolder());
    }
    // The callback writes into this fixture, so an update that uses it has to finish before the
    // test ends. The tests see to that by awaiting the future.
    UpdateProgress progress() {
        return [this](const QString& text, std::optional<double> fraction) { reports.push_back({text, fraction}); };
    }

    UpdateWorld world;
    std::map<QString, QByteArray> before;
    std::vector<Report> reports;
};

// The swap goes file by file: program and rules become the new ones, while "data/mine.txt"
// survives because the release does not name it. Launch and exit are only recorded by the world,
// which is why the future can complete and the test can look at the folder afterwards.
TEST_F(UpdateDriversTest, AnUpdateInPlaceSwapsRelaunchesAndEnds) {
    world.publish("1.3.0", kRelease);
    awaitFuture(UpdateService::startWindowsUpdate("1.3.0", progress()));
    const std::map<QString, QByteArray> expected{
        {"tallyhorn", "new build"}, {"data/rules.txt", "new rules"}, {"data/mine.txt", "untouched"}};
    // The staging folder stays for the next start's clean-up; the installation is the new one.
    auto files = UpdateWorld::filesBelow(world.programFolder());
    std::erase_if(files, [](const auto& entry) { return entry.first.startsWith(".th-update/"); });
    EXPECT_EQ(files, expected);
    ASSERT_EQ(world.launches.size(), 1u);
    EXPECT_EQ(world.launches[0].program, world.programFolder() + "/tallyhorn");
    EXPECT_EQ(world.launches[0].folder, world.programFolder());
    EXPECT_EQ(world.exitCodes, std::vector<int>{0});
    // Only the first and last reports are fixed. How many arrive in between is left to the
    // download.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().text, "Downloading update...");
    // An empty optional is not equal to 0.0, so this also shows that the download starts with a
    // known fraction.
    EXPECT_EQ(reports.front().fraction, 0.0);
    EXPECT_EQ(reports.back().text, "Installing update...");
    EXPECT_FALSE(reports.back().fraction.has_value());
    // The program comes out of a zip and must still carry the permission to run, or the relaunch
    // could not start it.
    EXPECT_TRUE(QFileInfo(world.programFolder() + "/tallyhorn").isExecutable());
}

// The cases share one world and one installation. That works because each failed update has to
// leave the folder equal to `before`, ready for the next case, and because each case publishes its
// package again.
TEST_F(UpdateDriversTest, AnUnsafeOrUnverifiedPackageNeverTouchesTheInstallation) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, QByteArray>> files;
        // The outer optional says whether to replace the digest, the inner one with what. An empty
        // std::optional<QByteArray> therefore means "replace it with a 404", while std::nullopt
        // keeps the true digest.
        std::optional<std::optional<QByteArray>> digest;  // set: replaces the true digest file (none: 404)
        std::string error;
    };
    // A well-formed digest of other bytes, 64 hex digits long. It can be read, so the case fails
    // at the comparison, unlike the HTML text, which fails at the reading.
    const QByteArray otherDigest = QCryptographicHash::hash("something else", QCryptographicHash::Sha256).toHex();
    const std::vector<Case> cases{
        {"tampered package", kRelease, std::optional<QByteArray>(otherDigest + "  Tallyhorn-1.3.0.zip\n"),
         "does not match its published SHA-256 digest"},
        {"no published digest", kRelease, std::optional<QByteArray>(), "No SHA-256 digest is published for this update (HTTP 404)"},
        {"unreadable digest", kRelease, std::optional<QByteArray>("<html>moved</html>"), "cannot be read"},
        {"entry leaving the folder", {{"tallyhorn", "new build"}, {"../../escaped.txt", "x"}}, std::nullopt,
         "Unsafe path in update archive: ../../escaped.txt"},
        {"package without the program", {{"other.exe", "x"}}, std::nullopt, "Update package is missing tallyhorn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.publish("1.3.0", c.files);
        if (c.digest) world.stand.releases().setDigestText("tallyhorn", "1.3.0", UpdatePlatform::packagePlatform(), *c.digest);
        // Drops the requests of earlier cases, so that the count at the end of the loop belongs to
        // this one.
        world.stand.server().clearRequests();
        const std::string error = errorText(UpdateService::startWindowsUpdate("1.3.0", {}));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(UpdateWorld::filesBelow(world.programFolder()), before);
        EXPECT_FALSE(QFileInfo(world.programFolder() + "/.th-update").exists()) << "the staging folder is removed";
        // The entry climbs two levels. The comparison with `before` covers the program folder, and
        // this line covers the folder above it.
        EXPECT_FALSE(QFile::exists(world.root() + "/escaped.txt"));
        EXPECT_TRUE(world.launches.empty());
        EXPECT_TRUE(world.exitCodes.empty());
        // The digest's address is the package's plus ".sha256", so both fall under the counted
        // prefix. A count of one is the digest request alone, which shows that the digest is asked
        // for before the package.
        if (c.digest && !c.digest->has_value()) {
            EXPECT_EQ(world.stand.server().countRequests("/releases/tallyhorn/Tallyhorn-Releases/releases/download/v1.3.0/"), 1)
                << "the package itself is not fetched without a digest";
        }
    }
}

TEST_F(UpdateDriversTest, ARefusedWriteInTheFolderBecomesInstallFolderBlocked) {
    world.publish("1.3.0", kRelease);
    const QString folder = world.programFolder();
    // Only moves out of the staged "data" folder are refused. Other moves are really carried out,
    // including any that put old files back, so a swap that got partway can be undone. The
    // replacement stays in force until the world resets the platform, and the lambda holds its own
    // copy of the folder name for that time.
    UpdatePlatform::shared().moveFile = [folder](const QString& from, const QString& to) {
        if (from.startsWith(folder + "/.th-update/app/data"))
            throw fs::filesystem_error("refused", fs::path(to.toStdString()), std::error_code(EACCES, std::generic_category()));
        fs::rename(from.toStdString(), to.toStdString());
    };
    Future<void> update = UpdateService::startWindowsUpdate("1.3.0", {});
    try {
        awaitFuture(update);
        FAIL() << "the update went through";
    } catch (const InstallFolderBlockedException& e) {
        // The permission error turns into an exception of its own type that names the installation
        // folder, not the single file that was refused.
        EXPECT_EQ(e.installDir, folder);
        EXPECT_NE(std::string(e.what()).find("Install folder not writable: " + folder.toStdString()), std::string::npos);
    }
    // A file already swapped when the refusal came must have its old content again.
    EXPECT_EQ(UpdateWorld::filesBelow(folder), before);
    EXPECT_TRUE(world.launches.empty());
}

TEST_F(UpdateDriversTest, ADownloadFailureReachesTheCallerUnchanged) {
    world.publish("1.3.0", kRelease);
    // Only the package answers with 503. The message must reach the caller with its status, and
    // the installation stays as it was.
    world.stand.releases().setPackageStatus(503);
    const std::string error = errorText(UpdateService::startWindowsUpdate("1.3.0", {}));
    EXPECT_NE(error.find("Download failed (HTTP 503)"), std::string::npos) << error;
    EXPECT_EQ(UpdateWorld::filesBelow(world.programFolder()), before);
}

// The new copy holds the release's files alone: "data/mine.txt" is not carried over from the old
// folder. Staging happens beside the target, in a folder named after it with ".th-update" added,
// and that folder is gone at the end.
TEST_F(UpdateDriversTest, AMoveInstallsBesideNotesTheMoveAndTellsItOnce) {
    world.publish("1.3.0", kRelease);
    ASSERT_EQ(UpdateService::windowsRelocationTarget(), world.relocationTarget());
    awaitFuture(UpdateService::startRelocatedWindowsUpdate("1.3.0", progress()));
    const QString target = world.relocationTarget();
    const std::map<QString, QByteArray> expected{{"tallyhorn", "new build"}, {"data/rules.txt", "new rules"}};
    EXPECT_EQ(UpdateWorld::filesBelow(target), expected);
    EXPECT_EQ(UpdateWorld::filesBelow(world.programFolder()), before) << "the old folder stays untouched";
    EXPECT_FALSE(QFileInfo(target + ".th-update").exists());
    // The notes record where the program now lives, so that this can be known outside the updating
    // process.
    EXPECT_EQ(world.notes().getString(UpdateService::installNoteKey("InstallDir")), target.toStdString());
    EXPECT_EQ(world.notes().getString(UpdateService::installNoteKey("CreateStartMenuShortcut")), "1");
    ASSERT_EQ(world.launches.size(), 1u);
    EXPECT_EQ(world.launches[0].program, target + "/tallyhorn");
    EXPECT_EQ(world.launches[0].folder, target);
    EXPECT_EQ(world.exitCodes, std::vector<int>{0});
    // The first call hands out the old folder and uses the note up. The second finds none, so the
    // move is told once.
    EXPECT_EQ(awaitFuture(UpdateService::takeWindowsMovedFrom()), world.programFolder());
    EXPECT_EQ(awaitFuture(UpdateService::takeWindowsMovedFrom()), std::nullopt);
}

// A target that already exists is treated like an update in place: files of the release are
// replaced, and "extra.txt", which the release does not name, stays.
TEST_F(UpdateDriversTest, AMoveIntoAnEarlierCopySwapsFileByFile) {
    world.publish("1.3.0", kRelease);
    const QString target = world.relocationTarget();
    UpdateWorld::writeFile(target + "/tallyhorn", "earlier copy");
    UpdateWorld::writeFile(target + "/extra.txt", "kept");
    awaitFuture(UpdateService::startRelocatedWindowsUpdate("1.3.0", {}));
    const std::map<QString, QByteArray> expected{
        {"tallyhorn", "new build"}, {"data/rules.txt", "new rules"}, {"extra.txt", "kept"}};
    EXPECT_EQ(UpdateWorld::filesBelow(target), expected);
}

TEST_F(UpdateDriversTest, ARefusedTargetIsBlockedWithTheTargetNamed) {
    world.publish("1.3.0", kRelease);
    const QString target = world.relocationTarget();
    // Refuses each move, so nothing can be put into the target.
    UpdatePlatform::shared().moveFile = [target](const QString&, const QString& to) {
        throw fs::filesystem_error("refused", fs::path(to.toStdString()), std::error_code(EACCES, std::generic_category()));
    };
    try {
        awaitFuture(UpdateService::startRelocatedWindowsUpdate("1.3.0", {}));
        FAIL() << "the move went through";
    } catch (const InstallFolderBlockedException& e) {
        // The exception names the target, since that is the folder that refused, and not the
        // folder the program runs from.
        EXPECT_EQ(e.installDir, target);
    }
    EXPECT_FALSE(QFileInfo(target + ".th-update").exists());
    // A failed move leaves no note behind, or the next start would report a move that did not
    // happen.
    EXPECT_FALSE(world.notes().contains(UpdateService::installNoteKey("MovedFrom")));
}

TEST_F(UpdateDriversTest, NoTargetWhenUnsetOrTheProgramFolderItself) {
    // The platform hook returns this map at the time of the call, so clearing it takes effect at
    // once, even though the world is already built.
    world.environment.clear();
    EXPECT_EQ(UpdateService::windowsRelocationTarget(), std::nullopt);
    EXPECT_NE(errorText(UpdateService::startRelocatedWindowsUpdate("1.3.0", {})).find("No location to move the install to"),
              std::string::npos);
    // The program already runs from the target.
    world.environment["XDG_DATA_HOME"] = (world.root() + "/data").toStdString();
    // The target is derived from XDG_DATA_HOME as "data/programs/Tallyhorn" below the root. With
    // the program running from there, source and target are the same folder and there is nowhere
    // to move to.
    UpdatePlatform::shared().executablePath = [this] { return world.relocationTarget() + "/tallyhorn"; };
    EXPECT_EQ(UpdateService::windowsRelocationTarget(), std::nullopt);
}

// Plays the state after a swap: a staging folder and an old program renamed with ".thold". Both
// must go, and the three installed files must stay as they are.
TEST_F(UpdateDriversTest, CleanupAfterUpdateRunsOnTheProgramFolder) {
    UpdateWorld::writeFile(world.programFolder() + "/.th-update/app/tallyhorn", "staged");
    UpdateWorld::writeFile(world.programFolder() + "/tallyhorn.thold", "old");
    awaitFuture(UpdateService::cleanupAfterUpdate());
    EXPECT_EQ(UpdateWorld::filesBelow(world.programFolder()), before);
}

}  // namespace
}  // namespace tallyhorn
