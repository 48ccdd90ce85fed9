// Installing and refreshing game systems from the mirror stand-in.
#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/gamedata/listing_source.h"
#include "app/gamedata/r2_sentinel.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/staging_paths.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/servers/github_stand_in.h"
#include "support/servers/mirror_stand_in.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::errorText;
using test::MirrorStandIn;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class InstallMirrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirror.installEnvironment();
        InstalledSystemsState::shared().reset();
    }

    // Installs the main branch of repo into the folder repo_main. The progress callback captures
    // the fixture, so the future has to be awaited within the test.
    Future<void> download(const std::string& repo) {
        return service.download(GateContext(), [this](const std::string& m) { progress.push_back(m); },
                                ListingSource::forSystem(repo, "main"), QString::fromStdString(repo + "_main"));
    }

    test::ScopedDataDirectory dataDir;
    MirrorStandIn mirror;
    DataUpdateGate gate;
    // Declared after gate because it is built from it; members are initialised in the order of
    // declaration.
    BsdataR2Service service{gate};
    std::vector<std::string> progress;
};

TEST_F(InstallMirrorTest, InstallsRealDataFromTheListingAndLoadsIt) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    std::vector<MirrorStandIn::ListedFile> files;
    for (const char* name : {"Warhammer 40,000.gst", "Chaos - Death Guard.cat", "Chaos - Chaos Knights Library.cat",
                             "Library - Astartes Heresy Legends.cat", "Library - Titans.cat", "Unaligned Forces.cat",
                             "Chaos - Chaos Daemons Library.cat"})
        files.push_back({name, QByteArray::fromStdString(test::readFile(dir / name))});
    mirror.publish("wh40k-10e", 3, files);

    GitHubService github(gate);
    GameSystemService systems(github, gate);
    // Read before the download, since the counter is shared and only its rise says anything.
    const auto generation = InstalledSystemsState::shared().dataGeneration;
    // Without a branch in the link the system goes to the main branch, hence the folder
    // wh40k-10e_main below.
    awaitFuture(systems.downloadGameSystemFromR2(GateContext(), *R2Sentinel::tryParse("r2:wh40k-10e"), {}));
    EXPECT_GT(InstalledSystemsState::shared().dataGeneration, generation);
    // The listing carried the number 3; the installed version is read back as text.
    EXPECT_EQ(BsdataR2Service::localVersion("wh40k-10e_main"), std::optional<std::string>("3"));
    EXPECT_EQ(BsdataR2Service::downloadedR2Systems(), QStringList{"wh40k-10e_main"});
    EXPECT_EQ(*awaitFuture(systems.getDownloadedGameSystems()), QStringList{"wh40k-10e_main"});

    CatalogueService catalogues;
    EXPECT_EQ(awaitFuture(catalogues.loadGameSystem("wh40k-10e_main")).name, "Warhammer 40,000 10th Edition");
    const Catalogue deathGuard = awaitFuture(catalogues.loadCatalogue("wh40k-10e_main", "Chaos - Death Guard"));
    EXPECT_EQ(deathGuard.name, "Chaos - Death Guard");
    // "Chaos - Daemons Library" matches no file name and is found by its target id.
    std::vector<std::string> ids;
    for (const auto& library : catalogues.loadedLibraries()) ids.push_back(library.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "b45c-af22-788a-dfd6"), ids.end());
    // No loaded library may be left with an empty id.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::string()), 0);
}

// Of the five paths three are written: "../../x.cat" loses its parent steps, "a:b/c?.cat" gets
// underscores for the characters ':' and '?', and "ok.gst" stays as it is. The absolute path and
// the one made only of dots are skipped.
TEST_F(InstallMirrorTest, ListedPathsStayInsideTheSystemFolder) {
    mirror.publish("army", "v1",
                   {{"../../x.cat", "x"}, {"a:b/c?.cat", "c"}, {"/etc/abs.cat", "abs"}, {"./../.", "dots"}, {"ok.gst", "g"}});
    awaitFuture(download("army"));
    const QString live = dataDir.filePath("BSData/army_main");
    EXPECT_EQ(readAll(live + "/x.cat"), "x");
    EXPECT_EQ(readAll(live + "/a_b/c_.cat"), "c");
    EXPECT_EQ(readAll(live + "/ok.gst"), "g");
    // This is where "../../x.cat" would land if it were followed from the system folder: two
    // levels up, in the data directory itself.
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("x.cat")));
    EXPECT_FALSE(QFileInfo::exists(live + "/etc/abs.cat"));
    EXPECT_EQ(readAll(live + "/.r2version"), "v1");
    EXPECT_EQ(progress.front(), "Found 5 files to download");
    // Skipped files still count in the total: 3 / 5 = 60.0%.
    EXPECT_EQ(progress.back(), "Downloaded 3 of 5 files (60.0%)");
}

TEST_F(InstallMirrorTest, UnpublishedListingLeavesInstalledDataAlone) {
    mirror.publish("army", "1", {{"a.cat", "old"}});
    awaitFuture(download("army"));
    struct Case {
        const char* name;
        QByteArray listing;
        int status;
    };
    // Four different faults in the listing have to end in the same error, before the installed
    // files are touched.
    for (const Case& c : {Case{"no files", R"({"version":"2","files":[]})", 200},
                          Case{"no version", R"({"version":"","files":[{"path":"a.cat","url":"x"}]})", 200},
                          Case{"not an object", R"([1,2])", 200}, Case{"missing", "{}", 404}}) {
        mirror.setRawListing("army", c.listing, c.status);
        EXPECT_NE(errorText(download("army")).find("BSData repo \"army_main\" is not published yet"), std::string::npos)
            << c.name;
        EXPECT_EQ(readAll(dataDir.filePath("BSData/army_main/a.cat")), "old") << c.name;
    }
}

TEST_F(InstallMirrorTest, CheckForUpdateComparesVersionTexts) {
    mirror.publish("army", 3, {{"a.cat", "one"}});
    awaitFuture(download("army"));
    // The check also installs what it finds: after it returns true the new content is on disk
    // without a separate download.
    auto check = [this] {
        return awaitFuture(service.checkForUpdate(GateContext(), {}, ListingSource::forSystem("army", "main"), "army_main"));
    };
    EXPECT_FALSE(check());  // the number 3 equals the text "3"
    mirror.publish("army", "4", {{"a.cat", "two"}});
    EXPECT_TRUE(check());
    EXPECT_EQ(readAll(dataDir.filePath("BSData/army_main/a.cat")), "two");
    mirror.withdraw("army");
    // A listing that has gone counts as no update, not as an error, and the installed files stay.
    EXPECT_FALSE(check());
    EXPECT_EQ(readAll(dataDir.filePath("BSData/army_main/a.cat")), "two");
}

TEST(R2SentinelTest, ParsesMirrorLinks) {
    struct Case {
        std::string text;
        std::optional<std::string> systemDir;
    };
    // The text is trimmed at its ends and the branch defaults to main. The prefix is
    // case-sensitive, and a colon with nothing after it is rejected instead of falling back to
    // main. Slashes and ".." are refused because both parts become a folder name.
    for (const Case& c : {Case{"r2:wh40k-11e", "wh40k-11e_main"}, Case{"  r2:army:beta ", "army_beta"},
                          Case{"r2:", std::nullopt}, Case{"r2:repo:", std::nullopt}, Case{"R2:army", std::nullopt},
                          Case{"r2: army", std::nullopt}, Case{"r2:../x", std::nullopt}, Case{"r2:army:a/b", std::nullopt},
                          Case{"r2:army:..", std::nullopt}}) {
        const auto parsed = R2Sentinel::tryParse(c.text);
        EXPECT_EQ(parsed ? std::optional<std::string>(parsed->systemDir()) : std::nullopt, c.systemDir) << c.text;
    }
}

TEST(ListingSourceTest, HeadersStayWithTheListingsOrigin) {
    ListingSource source{"https://api.example/api/gamesystem/army", {{"X-Key", "k"}}, std::nullopt};
    EXPECT_EQ(source.headersFor(QUrl("https://api.example/files/a.cat")).size(), 1u);
    EXPECT_TRUE(source.headersFor(QUrl("https://cdn.example/a.cat")).empty());
    // The same host under another scheme is another origin, so the key is not sent over plain
    // http.
    EXPECT_TRUE(source.headersFor(QUrl("http://api.example/a.cat")).empty());
    // A relative path replaces the last segment of the listing's URL: "army" gives way to
    // "files/a.cat".
    EXPECT_EQ(source.resolveFileUrl("files/a.cat").toString(), "https://api.example/api/gamesystem/files/a.cat");
    EXPECT_EQ(ListingSource::forSystem("drumvale", "stage").unavailableReason,
              std::optional<std::string>("Drumvale stage data needs a development build"));
}

class InstalledSystemsTest : public ::testing::Test {
protected:
    void SetUp() override { InstalledSystemsState::shared().reset(); }
    // Makes an installed folder with one empty file, dated ageSeconds into the past.
    void makeFolder(const QString& name, int ageSeconds = 0) {
        const QString path = dataDir.filePath("BSData/" + name);
        QDir().mkpath(path);
        QFile marker(path + "/x.cat");
        marker.open(QIODevice::WriteOnly);
        marker.close();
        const std::filesystem::path folder(path.toStdString());
        // Has to come after the marker file, because creating a file in a folder renews the
        // folder's own modification time.
        std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    bool exists(const QString& name) const { return QFileInfo(dataDir.filePath("BSData/" + name)).isDir(); }

    test::ScopedDataDirectory dataDir;
    DataUpdateGate gate;
    GitHubService github{gate};
    GameSystemService systems{github, gate};
};

TEST_F(InstalledSystemsTest, ListSkipsStagingFoldersAndFilesAndIsCached) {
    EXPECT_TRUE(awaitFuture(systems.getDownloadedGameSystems())->isEmpty());
    // The call above cached an empty list, and makeFolder writes to disk behind the service's
    // back; without the reset the new folders would not show.
    InstalledSystemsState::shared().reset();
    makeFolder("wh40k-10e_main");
    makeFolder("wh40k-10e_main_temp");
    makeFolder("aaa_main");
    QFile plain(dataDir.filePath("BSData/file.txt"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    const auto first = awaitFuture(systems.getDownloadedGameSystems());
    // Sorted by name, not by creation: aaa_main was made last.
    EXPECT_EQ(*first, (QStringList{"aaa_main", "wh40k-10e_main"}));
    // Compares the handles, not the lists, so equality means the cached object itself came back.
    EXPECT_EQ(awaitFuture(systems.getDownloadedGameSystems()), first);
    GameSystemService::invalidateDownloadedGameSystems();
    // The content is unchanged; a different handle shows that the list was built anew.
    EXPECT_NE(awaitFuture(systems.getDownloadedGameSystems()), first);
}

TEST_F(InstalledSystemsTest, CleanupKeepsBranchesInstalledOnPurpose) {
    // dev is newer than main and both must stay, so age alone doesn't make a branch a duplicate.
    makeFolder("wh40k-10e_main", 100);
    makeFolder("wh40k-10e_dev", 10);
    makeFolder("wh40k-10e", 1000);  // a legacy copy of the main branch
    makeFolder("army_main_temp");
    awaitFuture(systems.cleanupDuplicateGameSystems());
    EXPECT_TRUE(exists("wh40k-10e_main"));
    EXPECT_TRUE(exists("wh40k-10e_dev"));
    EXPECT_FALSE(exists("wh40k-10e"));
    EXPECT_FALSE(exists("army_main_temp"));
}

// A swap killed between its two renames (the live folder aside, the staged one not yet in) leaves
// the old data as the only copy; the next start puts it back before it clears the "_temp"
// folders, and a swap that then fails to move its staged folder in keeps it too.
TEST_F(InstalledSystemsTest, ASwapKilledBetweenItsRenamesLeavesTheOldDataForTheNextStart) {
    const QString live = dataDir.filePath("BSData/army_main");
    const QString staging = live + "_temp";
    StagingPaths::writeFile(live + "/a.cat", "old");
    StagingPaths::writeFile(staging + "/b.cat", "new");

    // The child writes one byte here once it stands between the two renames, so the parent needs
    // no guessed delay.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The callback runs after the live folder has been moved aside and before the staged one
        // is moved in.
        StagingPaths::swapIntoPlace(staging, live, [&] {
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(2);
            // pause returns after a handled signal, so the loop keeps the child in this spot until
            // it is killed.
            for (;;) pause();
        });
        // _exit leaves without the exit handlers and static destructors copied from the parent,
        // and keeps the child from running the rest of the test.
        _exit(0);
    }
    // While the parent held its own write end, the read below would not see end of file if the
    // child died early, and the test would hang.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // SIGKILL can't be caught, so the child gets no chance to tidy up its half-done swap.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Waits until the child is gone before the folders are examined, and leaves no zombie process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(exists("army_main"));  // cut short: only the aside copy holds the data
    ASSERT_TRUE(exists("army_main_replaced_temp"));

    // The aside folder's name ends in "_temp" as well, so clearing those folders before restoring
    // would delete the only copy.
    awaitFuture(systems.cleanupDuplicateGameSystems());
    EXPECT_EQ(readAll(live + "/a.cat"), "old");
    EXPECT_FALSE(exists("army_main_replaced_temp"));
    EXPECT_FALSE(exists("army_main_temp"));
    EXPECT_EQ(*awaitFuture(systems.getDownloadedGameSystems()), QStringList{"army_main"});
}

TEST_F(InstalledSystemsTest, ASwapAfterOneCutShortRestoresTheAsideCopyFirst) {
    const QString live = dataDir.filePath("BSData/army_main");
    StagingPaths::writeFile(StagingPaths::asideOf(live) + "/a.cat", "old");  // the state a killed swap leaves
    // The staged folder is gone, so moving it in fails: the old data must still be there.
    EXPECT_THROW(StagingPaths::swapIntoPlace(live + "_temp", live), GameDataFileError);
    EXPECT_EQ(readAll(live + "/a.cat"), "old");
    EXPECT_FALSE(exists("army_main_replaced_temp"));

    // The opposite case: the live folder exists again, so an aside copy next to it is dropped, not
    // restored.
    StagingPaths::writeFile(live + "_temp/b.cat", "new");
    StagingPaths::writeFile(StagingPaths::asideOf(live) + "/stale.cat", "stale");  // beside a live folder: stale
    StagingPaths::swapIntoPlace(live + "_temp", live);
    EXPECT_EQ(readAll(live + "/b.cat"), "new");
    EXPECT_FALSE(exists("army_main_replaced_temp"));
}

TEST_F(InstalledSystemsTest, DeleteRefusesAnythingButADirectChild) {
    makeFolder("army_main");
    // ".." names the data directory, while "../BSData", "army_main/.." and the empty name all lead
    // to BSData itself, where a recursive delete would take every system along.
    for (const char* name : {"..", "../BSData", "army_main/..", "a/b", ""})
        EXPECT_NE(errorText(systems.deleteGameSystem(name)).find("Invalid system folder name"), std::string::npos) << name;
    EXPECT_TRUE(exists("army_main"));
    awaitFuture(systems.deleteGameSystem("army_main"));
    EXPECT_FALSE(exists("army_main"));
}

TEST_F(InstalledSystemsTest, LastDownloadedTimeReadsTheRecord) {
    EXPECT_EQ(awaitFuture(systems.getLastDownloadedTime("wh40k-10e")), "Never");
    RepositoryInfo record;
    record.url = "https://github.com/BSData/wh40k-10e/tree/main";
    // The day is shown without padding, the hour and minute with it: 7, 9 and 5 become "7 Mar 2025
    // 09:05".
    record.lastDownloaded = DateTime::fromLocalFields(2025, 3, 7, 9, 5);
    record.lastCommitSha = "abc";
    github.saveRepositoryInfo(record);
    EXPECT_EQ(awaitFuture(systems.getLastDownloadedTime("wh40k-10e_main")), "7 Mar 2025 09:05");
    // The shorter name wh40k finds the wh40k-10e record too, while the branch has to match: dev
    // gets "Never".
    EXPECT_EQ(awaitFuture(systems.getLastDownloadedTime("wh40k_main")), "7 Mar 2025 09:05");
    EXPECT_EQ(awaitFuture(systems.getLastDownloadedTime("wh40k-10e_dev")), "Never");
}

}  // namespace
}  // namespace tallyhorn
