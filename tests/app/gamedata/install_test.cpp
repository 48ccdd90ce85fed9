// Installing a game system from the GitHub stand-in (archive, then blob by blob), the swap into
// place, the repository records and the update checks.
#include "app/base/store_recovery.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/servers/github_stand_in.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::errorText;
using test::GitHubStandIn;

// The tests install kSha1 first and publish kSha2 as the newer commit. Which of the two the stored
// record holds tells whether an update was taken in.
constexpr const char* kSha1 = "801555bb361c7b144be35a6b7f183dedde103546";
constexpr const char* kSha2 = "9a0f00000000000000000000000000000000beef";

// The files a Blood Angels list needs: the game system, the catalogue and its libraries.
const std::vector<std::string> kBloodAngelsFiles = {
    "Warhammer 40,000.gst",
    "Imperium - Blood Angels.cat",
    "Imperium - Space Marines.cat",
    "Imperium - Agents of the Imperium.cat",
    "Unaligned Forces.cat",
    "Library - Titans.cat",
    "Imperium - Imperial Knights - Library.cat",
    "Library - Astartes Heresy Legends.cat",
};

// The keys are bare file names, so the files sit at the root of the published branch, and the map
// has the shape setBranch takes as the content of a branch.
std::map<QString, QByteArray> someFiles(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    std::map<QString, QByteArray> files;
    for (const auto& name : names) files[QString::fromStdString(name)] = QByteArray::fromStdString(test::readFile(dir / name));
    return files;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { standIn.installEnvironment(); }

    // Hands back the future without waiting, so a test can use awaitFuture where it expects
    // success and errorText where it expects a failure. The progress callback writes to this
    // fixture, so the future has to be finished before the test ends.
    Future<void> install(GitHubService& service, const std::string& repo = "wh40k-10e", const std::string& branch = "main") {
        return service.downloadAndCacheRepository(GateContext(), "BSData", repo,
                                                  [this](const std::string& m) { progress.push_back(m); }, branch);
    }

    // Loads the game system and the Blood Angels catalogue from the installed folder.
    void expectBloodAngelsLoads() {
        CatalogueService catalogues;
        // The folder name joins repository and branch with an underscore: wh40k-10e and main give
        // wh40k-10e_main.
        const GameSystem system = awaitFuture(catalogues.loadGameSystem("wh40k-10e_main"));
        EXPECT_EQ(system.name, "Warhammer 40,000 10th Edition");
        // A catalogue is asked for by its file name without .cat. The name inside the file
        // differs, as the next check shows.
        const Catalogue catalogue = awaitFuture(catalogues.loadCatalogue("wh40k-10e_main", "Imperium - Blood Angels"));
        EXPECT_EQ(catalogue.name, "Imperium - Adeptus Astartes - Blood Angels");
        EXPECT_FALSE(catalogue.entryLinks.empty());
        std::vector<std::string> names;
        // The names are compared as a list, so the order of loading counts, and a library reached
        // by two routes but listed twice would fail.
        for (const auto& library : catalogues.loadedLibraries()) names.push_back(library.name);
        // Agents of the Imperium, met first as Space Marines' library, brings its own.
        EXPECT_EQ(names, (std::vector<std::string>{"Imperium - Adeptus Astartes - Space Marines", "Imperium - Agents of the Imperium",
                                                   "Unaligned Forces", "Library - Titans", "Imperium - Imperial Knights - Library",
                                                   "Library - Astartes Heresy Legends"}));
        for (const auto& library : catalogues.loadedLibraries()) EXPECT_FALSE(library.id.empty()) << library.name;
    }

    test::ScopedDataDirectory dataDir;
    GitHubStandIn standIn;
    DataUpdateGate gate;
    // Collects the messages of all installs in a test: after two installs, front() belongs to the
    // first and back() to the second.
    std::vector<std::string> progress;
};

TEST_F(InstallTest, ArchiveInstallOfTheWholeRepositoryLoadsGameSystemAndCatalogue) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    standIn.setBranch("BSData", "wh40k-10e", "main", {GitHubStandIn::filesOf(dir), kSha1});
    GitHubService service(gate);
    awaitFuture(install(service));

    // One archive request and no blob request show that the whole repository came in a single
    // download and the fallback was not used.
    EXPECT_EQ(standIn.server().countRequests("/archive/"), 1);
    EXPECT_EQ(standIn.server().countRequests("/api/repos/BSData/wh40k-10e/git/blobs"), 0);
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/wh40k-10e_main/Warhammer 40,000.gst")).isFile());
    // The staging folder has to be gone after a success too: its content now lives under the name
    // without _temp.
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/wh40k-10e_main_temp")));
    // Stops the test here if nothing was reported, because front() and back() on an empty vector
    // are undefined.
    ASSERT_FALSE(progress.empty());
    // The 47 depends on the copy of the game data in use. A copy with another number of files
    // needs both messages changed.
    EXPECT_EQ(progress.front(), "Found 47 files to download");
    EXPECT_EQ(progress.back(), "Downloaded 47 of 47 files (100.0%)");

    const auto records = service.getStoredRepositories();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].url, "https://github.example/BSData/wh40k-10e/tree/main");
    EXPECT_EQ(records[0].lastCommitSha, kSha1);
    // The ETag is stored with its quotes, because an update check sends it back unchanged as
    // If-None-Match.
    EXPECT_EQ(records[0].commitEtag, std::optional<std::string>("\"" + std::string(kSha1) + "\""));
    expectBloodAngelsLoads();
}

TEST_F(InstallTest, MissingArchiveFallsBackToBlobs) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    auto files = someFiles(dir, kBloodAngelsFiles);
    // A ninth file that is no game data. It has to be left out before anything is fetched, so the
    // checks below expect eight blob requests and "Found 8 files", not nine.
    files["README.md"] = "not game data";
    standIn.setBranch("BSData", "wh40k-10e", "main", {files, kSha1});
    // Only the archive is refused. The commit and the blobs are still answered, so the install can
    // go on file by file.
    standIn.setArchiveStatus(404);
    GitHubService service(gate);
    awaitFuture(install(service));

    EXPECT_EQ(standIn.server().countRequests("/api/repos/BSData/wh40k-10e/git/blobs"), 8);
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/wh40k-10e_main/README.md")));
    EXPECT_EQ(progress.front(), "Found 8 files to download");
    EXPECT_EQ(progress.back(), "Downloaded 8 of 8 files (100.0%)");
    expectBloodAngelsLoads();
}

TEST_F(InstallTest, ArchiveEntriesNeverLandOutsideStaging) {
    // The leading folder is dropped, so top/Data/Orks.cat lands as Data/Orks.cat, while single.gst
    // has none and keeps its name. A colon in a folder name becomes an underscore: a:b gives a_b.
    // The two names with ".." and the absolute one are left out, which leaves the three files
    // counted at the end.
    const QByteArray archive = GitHubStandIn::makeTarGz({
        {"top/", {}},
        {"top/../../evil.cat", "<catalogue/>"},
        {"top/../evil2.cat", "<catalogue/>"},
        {"/abs/evil3.cat", "<catalogue/>"},
        {"top/Data/Orks.cat", "<catalogue id=\"o\" name=\"Orks\"/>"},
        {"top/a:b/Units.cat", "<catalogue/>"},
        {"single.gst", "<gameSystem/>"},
    });
    // The branch itself lists no files, so whatever gets installed can only come from the handmade
    // archive. It is still needed for its commit.
    standIn.setBranch("BSData", "army", "main", {{}, kSha1});
    standIn.setArchiveBytes("BSData", "army", "main", archive);
    GitHubService service(gate);
    // The ".git" ending is dropped: the request finds the branch published as "army", and the
    // folder is army_main.
    awaitFuture(install(service, "army.git"));

    const QString live = dataDir.filePath("BSData/army_main");
    EXPECT_TRUE(QFileInfo(live + "/Data/Orks.cat").isFile());
    EXPECT_TRUE(QFileInfo(live + "/a_b/Units.cat").isFile());
    EXPECT_TRUE(QFileInfo(live + "/single.gst").isFile());
    // Staging is BSData/army_main_temp. With "top" dropped, ../../evil.cat would climb to the data
    // folder itself; with "top" kept, it would end in BSData. Both places are checked.
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("evil.cat")));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/evil.cat")));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/evil2.cat")));
    EXPECT_FALSE(QFileInfo::exists(live + "/evil.cat"));
    EXPECT_FALSE(QFileInfo::exists("/abs/evil3.cat"));
    EXPECT_EQ(progress.front(), "Found 3 files to download");
}

TEST_F(InstallTest, FailedDownloadKeepsInstalledDataAndIsNeverReportedUpToDate) {
    // The old commit holds just a.cat and the new one just b.cat, so the file names alone tell
    // which version is live.
    standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    GitHubService service(gate);
    awaitFuture(install(service, "army"));

    // A new commit whose archive and blobs both fail after the commit has been read.
    standIn.setBranch("BSData", "army", "main", {{{"b.cat", "<catalogue id=\"2\"/>"}}, kSha2});
    standIn.setArchiveStatus(500);
    standIn.setBlobStatus(500);
    // The install has to fail as a whole. One that ended normally with files missing would go on
    // to replace the good folder.
    EXPECT_NE(errorText(install(service, "army")).find("Not all files downloaded successfully"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_main_temp"))) << "an empty staging folder was left";
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/army_main/a.cat")).isFile());
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_main/b.cat")));
    const auto records = service.getStoredRepositories();
    ASSERT_EQ(records.size(), 1u);
    // The record has to stay at the commit that is really on disk. With kSha2 stored here, the
    // next check would find nothing new and b.cat would never arrive.
    EXPECT_EQ(records[0].lastCommitSha, kSha1);

    // The next update run still sees the new commit and installs it.
    standIn.setArchiveStatus(std::nullopt);
    standIn.setBlobStatus(std::nullopt);
    const RepositoryUpdateResult result = awaitFuture(service.checkAndUpdateRepositories(GateContext()));
    // The result names the repository, "army", not the folder army_main.
    EXPECT_EQ(result.updated, std::vector<std::string>{"army"});
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/army_main/b.cat")).isFile());
    // The folder is replaced, not merged: a file that the new commit no longer has disappears.
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_main/a.cat")));
    EXPECT_EQ(service.getStoredRepositories().at(0).lastCommitSha, kSha2);
}

// A damaged record of installed systems keeps its readable records, is kept aside (told once),
// and the next install adds to what was read instead of writing only itself.
TEST_F(InstallTest, ADamagedRecordOfInstalledSystemsKeepsWhatCanBeRead) {
    // The records are built with toJson, so the file has the form the service itself reads.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const char* repo : {"one", "two", "three"}) {
        RepositoryInfo info;
        info.url = "https://github.com/BSData/" + std::string(repo) + "/tree/main";
        info.lastDownloaded = DateTime::now();
        info.lastCommitSha = kSha1;
        array.push_back(info.toJson());
    }
    const std::string whole = array.dump();
    // The third record is longer than the 30 bytes cut off, since its URL alone has 41 characters.
    // Records one and two therefore stay whole, while the third and the closing bracket of the
    // array are broken.
    const QByteArray cut = QByteArray::fromStdString(whole.substr(0, whole.size() - 30));  // inside the third
    const QString path = GitHubService::getRepositoryInfoPath();
    {
        // The block closes the file, so the bytes are written out before the service reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cut);
    }
    // StoreRecovery is shared by the whole process and may already hold entries from other tests,
    // so the checks count from here instead of from zero.
    const auto keptBefore = StoreRecovery::shared().keptAside().size();
    GitHubService service(gate);
    auto urls = [&] {
        std::vector<std::string> out;
        for (const auto& r : service.getStoredRepositories()) out.push_back(r.url.substr(r.url.find("/BSData/") + 8));
        return out;
    };
    EXPECT_EQ(urls(), (std::vector<std::string>{"one/tree/main", "two/tree/main"}));
    ASSERT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1);
    QFile copy(path + ".corrupt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is the damaged file byte for byte, so the part that could not be read is not lost
    // when the record is written again.
    EXPECT_EQ(copy.readAll(), cut);

    standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    awaitFuture(install(service, "army"));
    // The new record goes behind those that were read. Writing the record also repairs the file,
    // so reading it again sets no second copy aside.
    EXPECT_EQ(urls(), (std::vector<std::string>{"one/tree/main", "two/tree/main", "army/tree/main"}));
    EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "told once";
}

TEST_F(InstallTest, UnchangedCommitDownloadsNothing) {
    standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    GitHubService service(gate);
    awaitFuture(install(service, "army"));
    // Forgets the requests of the install, so that the counts below cover the update check alone.
    standIn.server().clearRequests();

    const RepositoryUpdateResult result = awaitFuture(service.checkAndUpdateRepositories(GateContext()));
    EXPECT_EQ(result.alreadyUpToDate, std::vector<std::string>{"army"});
    EXPECT_TRUE(result.updated.empty());
    // A single conditional request for the commit settles it. This is an ASSERT because the next
    // lines index the first request.
    ASSERT_EQ(standIn.server().requests().size(), 1u);
    EXPECT_EQ(standIn.server().requests()[0].path, "/api/repos/BSData/army/commits/main");
    EXPECT_EQ(standIn.server().requests()[0].header("if-none-match"), "\"" + std::string(kSha1) + "\"");
    EXPECT_TRUE(awaitFuture(service.checkForAvailableUpdates()).empty());
}

// New reference data fetched by an update run is an update: the run must not report that
// everything was already up to date.
TEST_F(InstallTest, AnUpdateRunCountsNewReferenceData) {
    // Overrides one hook and inherits the rest. The test keeps its own pointer to the object, so
    // it can change the answer between two runs of the same service.
    struct ReferenceAnswers : ReferenceDataHooks {
        bool newData = false;
        Future<bool> check11thEditionRemoteVersion() override { return Future<bool>::ready(newData); }
    };
    auto reference = std::make_shared<ReferenceAnswers>();
    GameDataHooks hooks;
    hooks.reference = reference;
    standIn.setBranch("BSData", "wh40k-11e", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    GitHubService service(gate, hooks);
    awaitFuture(install(service, "wh40k-11e"));
    // The published commit stays the same, so the system itself is up to date in both rounds and
    // only the answer of the hook differs.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        reference->newData = fresh;
        const RepositoryUpdateResult result = awaitFuture(service.checkAndUpdateRepositories(GateContext()));
        EXPECT_EQ(result.alreadyUpToDate, std::vector<std::string>{"wh40k-11e"});
        // Reference data is listed under a display name, next to the repository names of updated
        // systems. With no new data the list stays empty.
        EXPECT_EQ(result.updated, fresh ? std::vector<std::string>{"Warhammer 40,000 11th Edition reference"} : std::vector<std::string>{});
    }
}

// The system is never installed here, which to the background update looks the same as one removed
// during the download: there is no live folder to replace. A direct install with an empty
// GateContext would create the folder in this state.
TEST_F(InstallTest, SweepDiscardsTheUpdateOfASystemRemovedMeanwhile) {
    standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    GitHubService service(gate);
    // The context handed in by the gate has to be passed on, as it marks the download as part of
    // the background run. The empty braces stand for no progress callback.
    const std::function<Future<void>(GateContext)> work = [&service](GateContext context) {
        return service.downloadAndCacheRepository(context, "BSData", "army", {}, "main");
    };
    const std::string error = errorText(gate.runBackground<void>(work, [] { return true; }));
    EXPECT_NE(error.find("army (main) was removed while its update was staged; update discarded"), std::string::npos)
        << error;
    // A discarded update must not bring the removed system back, neither as a folder nor as a
    // record, and must clear its staging folder.
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_main")));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_main_temp")));
    EXPECT_TRUE(service.getStoredRepositories().empty());
}

// The disk filling up during an install. A child run of this test gets a file system of its own
// that holds 256 KB (a tmpfs in a user and mount namespace, so no root is needed) as its data
// folder; the writes of a larger update then fail with the system's own "no space left".
constexpr const char* kSmallDiskVariable = "TALLYHORN_TEST_SMALL_DISK";

// One body plays two parts, told apart by the environment variable. Unset, it is the parent, which
// starts the child run and judges its output; set, it is the child, and the value is the path of
// its small disk.
TEST_F(InstallTest, AFullDiskIsSaidAndLeavesTheInstalledDataAndNoStagingFolder) {
    const QString smallDisk = qEnvironmentVariable(kSmallDiskVariable);
    if (smallDisk.isEmpty()) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) GTEST_SKIP() << "no unshare here";
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        // The name for the child's filter comes from the running test, so renaming the test cannot
        // make the child run a different one.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSmallDiskVariable), mountPoint.path());
        child.setProcessEnvironment(environment);
        // Puts error output into the same stream, because the search for "unshare:" below needs
        // the messages that tool prints there.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The first argument after the script is $0, here the mount point; the test program and
        // its filter become "$@". The shell mounts the tmpfs and then turns into the test program.
        // Exit code 77 says that the mount failed. The mount exists only in the child's namespace
        // and ends with it.
        child.start(unshare, {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                              QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=256k tallyhorn-test \"$0\" || exit 77; exec \"$@\""),
                              mountPoint.path(), QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                                         QString::fromLatin1(info->name()))});
        // Also fails if the child could not be started at all.
        ASSERT_TRUE(child.waitForFinished(120'000)) << "the child run did not end";
        const QString output = QString::fromLocal8Bit(child.readAll());
        // No user namespaces, or no tmpfs in them, on this system: nothing to fill.
        if (child.exitCode() == 77 || output.contains(QStringLiteral("unshare:")))
            GTEST_SKIP() << "no file system of the test's own here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not enough: a child that skipped the test, or whose filter matched
        // nothing, ends with 0 as well but reports 0 tests passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    // Replaces the data folder the fixture set up, so from here on paths start at smallDisk and no
    // longer at dataDir.
    AppDataDirectory::shared().setResolver([smallDisk] { return smallDisk; });
    GameSystemService::invalidateDownloadedGameSystems();
    GitHubService service(gate);
    standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, kSha1});
    awaitFuture(install(service, "army"));
    // Besides the install, this proves that the new data folder is in use. Otherwise the test
    // would go on to fill the wrong disk.
    ASSERT_TRUE(QFileInfo(smallDisk + "/BSData/army_main/a.cat").isFile());

    // Eight catalogues of 64 KB each: the archive is small, the files are not.
    std::map<QString, QByteArray> files;
    // Together 512 KB, twice what the disk holds. With a.cat already there, the fourth file at the
    // latest no longer fits. Equal bytes compress well, which keeps the archive small.
    for (int i = 0; i < 8; ++i) files[QStringLiteral("Part %1.cat").arg(i)] = QByteArray(64 * 1024, 'x');
    standIn.setBranch("BSData", "army", "main", {files, kSha2});
    // Both ways of downloading have to end alike. The second round starts from what the first left
    // behind, so it also needs the first to have cleaned up.
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive ? "archive" : "blob by blob");
        standIn.setArchiveStatus(archive ? std::nullopt : std::optional<int>(404));
        const std::string error = errorText(install(service, "army"));
        EXPECT_NE(error.find("the disk is full"), std::string::npos) << error;
        EXPECT_FALSE(QFileInfo::exists(smallDisk + "/BSData/army_main_temp")) << "a staging folder was left";
        EXPECT_TRUE(QFileInfo(smallDisk + "/BSData/army_main/a.cat").isFile());
        EXPECT_FALSE(QFileInfo::exists(smallDisk + "/BSData/army_main/Part 0.cat"));
        EXPECT_EQ(service.getStoredRepositories().at(0).lastCommitSha, kSha1);
    }
}

TEST_F(InstallTest, RefusesNamesThatCouldLeaveTheDataFolder) {
    GitHubService service(gate);
    // These names would become part of a folder path. "x%2F.." holds no plain slash but turns into
    // "x/.." once it is URL-decoded, and the empty name would leave only the branch.
    for (const char* repo : {"..", "a/b", "x%2F..", ""}) {
        EXPECT_NE(errorText(install(service, repo)).find("Invalid repository name"), std::string::npos) << repo;
    }
    // Git allows a slash in a branch name, but here it is refused, as "army" and "a/b" would give
    // the nested folder army_a/b.
    for (const char* branch : {"../x", "a/b", ".hidden", ""}) {
        EXPECT_NE(errorText(install(service, "army", branch)).find("Invalid branch name"), std::string::npos) << branch;
    }
    // The names are checked before anything is sent, so a refused install leaves no request at
    // all.
    EXPECT_TRUE(standIn.server().requests().empty());
}

}  // namespace
}  // namespace tallyhorn
