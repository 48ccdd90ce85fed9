// Loading installed game data from disk, the swap into place, and the data-version stamp.
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/gamedata/installed_games.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/staging_paths.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/test_data.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::errorText;

// Files written by a test land in the folder BSData/sys_main of a temporary data directory, and
// the service loads them under the system name "sys_main".
class GameDataLoadingTest : public ::testing::Test {
protected:
    void write(const QString& relative, const QByteArray& content) {
        StagingPaths::writeFile(dataDir.filePath("BSData/sys_main/" + relative), content);
    }
    // Every catalogue made here is marked library="true", the main one included; links goes in as
    // raw XML made by link().
    static QByteArray catalogue(const std::string& id, const std::string& name, const std::string& links = "") {
        return QByteArray::fromStdString("<catalogue id=\"" + id + "\" name=\"" + name +
                                         "\" revision=\"1\" library=\"true\" "
                                         "xmlns=\"http://www.battlescribe.net/schema/catalogueSchema\">"
                                         "<catalogueLinks>" + links + "</catalogueLinks></catalogue>");
    }
    static std::string link(const std::string& name, const std::string& targetId) {
        return "<catalogueLink type=\"catalogue\" name=\"" + name + "\" id=\"l-" + targetId + "\" targetId=\"" + targetId + "\"/>";
    }
    std::vector<std::string> libraryNames() const {
        std::vector<std::string> names;
        for (const auto& library : catalogues.loadedLibraries()) names.push_back(library.name);
        return names;
    }

    // Declared before the service, so that the service is destroyed first, while the folder it
    // reads still stands.
    test::ScopedDataDirectory dataDir;
    CatalogueService catalogues;
};

TEST_F(GameDataLoadingTest, GstFileWinsOverAJsonGameSystemAndListingIsByName) {
    // a.json sorts before the .gst files and still loses to them; between the two .gst files the
    // first by name is taken.
    write("a.json", R"({"gameSystem":{"id":"json-gs","name":"From JSON"}})");
    write("b.gst", R"(<gameSystem id="gst-1" name="First gst" xmlns="http://www.battlescribe.net/schema/gameSystemSchema"/>)");
    write("c.gst", R"(<gameSystem id="gst-2" name="Second gst" xmlns="http://www.battlescribe.net/schema/gameSystemSchema"/>)");
    write("d.cat", catalogue("d", "D"));
    // A file in a subfolder is not part of the listing.
    write("sub/e.cat", catalogue("e", "E"));
    EXPECT_EQ(awaitFuture(catalogues.loadGameSystem("sys_main")).name, "First gst");
    EXPECT_EQ(awaitFuture(catalogues.loadCatalogues("sys_main")), QStringList{"d"});
    EXPECT_NE(errorText(catalogues.loadGameSystem("none_main")).find("No .gst/.json game system file found"),
              std::string::npos);
}

TEST_F(GameDataLoadingTest, LibrariesEveryLevelDeepByNameThenTargetId) {
    // Each link shows one way to a library: "Lib One" is a file's name, "Renamed" fits no file and
    // is found through target id lib2, "Ghost" is found neither way, and the second "Lib One" must
    // add nothing.
    write("Army.cat", catalogue("army", "Army", link("Lib One", "lib1") + link("Renamed", "lib2") + link("Ghost", "none") +
                                                    link("Lib One", "lib1")));
    write("Lib One.cat", catalogue("lib1", "Lib One", link("Deep", "deep")));
    write("Lib Two Space Marines.cat", catalogue("lib2", "Lib Two Space Marines", link("Army", "army")));
    write("Deep.cat", catalogue("deep", "Deep", link("Deeper", "deeper")));
    write("Deeper.cat", catalogue("deeper", "Deeper"));
    const Catalogue army = awaitFuture(catalogues.loadCatalogue("sys_main", "Army"));
    EXPECT_EQ(army.id, "army");
    // Space Marines first; every level is followed; a missing library is an empty one, added
    // once; a library linking back to the catalogue adds a copy of it.
    EXPECT_EQ(libraryNames(), (std::vector<std::string>{"Lib Two Space Marines", "Lib One", "Deep", "Deeper", "Army", ""}));
    EXPECT_TRUE(catalogues.loadedLibraries().back().library);
    // The catalogue name has to match the file name by case, and the id "army", which Army.cat
    // does carry, is not tried.
    EXPECT_NE(errorText(catalogues.loadCatalogue("sys_main", "army")).find("No .cat file found"), std::string::npos);
}

// A library's name comes from the catalogue's link: it names a file of the system's folder, never
// a path out of it; such a link is searched for by its id like any name not found.
TEST_F(GameDataLoadingTest, ALinkNamingAPathOutOfTheFolderReadsNoFileThere) {
    write("Army.cat", catalogue("army", "Army", link("../other_main/Outside", "outside") + link("sub/Inside", "inside")));
    StagingPaths::writeFile(dataDir.filePath("BSData/other_main/Outside.cat"), catalogue("outside", "Outside"));
    write("sub/Inside.cat", catalogue("inside", "Inside"));
    for (bool readAhead : {true, false}) {
        catalogues.setReadAhead(readAhead);
        EXPECT_EQ(awaitFuture(catalogues.loadCatalogue("sys_main", "Army")).id, "army");
        // Two libraries are missing but share one empty library, so missingLibraries() is what
        // tells them apart. sub/Inside.cat does exist, but neither the name with its slash nor the
        // search by id reaches into a subfolder.
        EXPECT_EQ(libraryNames(), (std::vector<std::string>{""})) << readAhead;
        EXPECT_EQ(catalogues.missingLibraries(), (std::vector<std::string>{"../other_main/Outside", "sub/Inside"})) << readAhead;
    }
}

// The libraries of a load are read side by side ahead of the load; what it ends with, and what
// it logs, is still what taking them in turn gives: a library that two others link is kept once,
// a broken library found by name falls back to the search by target id (which the same broken
// file ends, so it stands in empty), and a JSON library reads as its XML form would.
TEST_F(GameDataLoadingTest, LibrariesReadAheadEndAsReadingThemInTurn) {
    write("Army.cat", catalogue("army", "Army", link("Left", "left") + link("Broken", "broken") + link("Right", "right") +
                                                    link("Json", "json")));
    write("Left.cat", catalogue("left", "Left", link("Shared", "shared")));
    write("Right.cat", catalogue("right", "Right", link("Shared", "shared") + link("Broken", "broken")));
    write("Shared.cat", catalogue("shared", "Shared"));
    // The tag inside is not closed, so this is not well-formed XML, though its id can be read at
    // the start.
    write("Broken.cat", "<catalogue id=\"broken\"><unclosed></catalogue>");
    write("Json.json", R"({"catalogue": {"id": "json", "name": "Json", "library": "true"}})");
    std::vector<std::string> errors;
    // Just the error lines are gathered; the sink writes into errors, which therefore has to be
    // declared first and outlive it.
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::error) errors.emplace_back(line);
    });
    // The second run uses the same service, so what it kept from the first run must not change the
    // libraries or the number of errors.
    for (int run = 0; run < 2; ++run) {
        errors.clear();
        const Catalogue army = awaitFuture(catalogues.loadCatalogue("sys_main", "Army"));
        EXPECT_EQ(army.id, "army");
        // The empty library stands where Broken is first reached, after Left and its Shared; Right
        // links Shared and Broken again and adds neither.
        EXPECT_EQ(libraryNames(), (std::vector<std::string>{"Left", "Shared", "", "Right", "Json"})) << run;
        // Broken, linked twice: each time its search by target id ends at the broken file.
        const auto searches = std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
            return e.find("Error searching catalogues") != std::string::npos;
        });
        EXPECT_EQ(searches, 2) << run;
        // Each of the two links to Broken reports its missing library, even though the empty one
        // is added once.
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.find("Library not found") != std::string::npos; }),
                  2)
            << run;
    }
}

// What one load ends with, thrown error and logged warnings and errors included.
struct LoadOutcome {
    std::optional<Catalogue> catalogue;
    std::vector<Catalogue> libraries;
    std::string error;
    std::vector<std::string> log;

    // Waits for the load and turns a thrown error into text, so that two outcomes can be compared
    // field by field. The sink takes warnings and errors while the load runs. After an error
    // libraries stays empty, since it is filled once the load has succeeded.
    static LoadOutcome of(CatalogueService& service, const QString& system, const QString& name) {
        LoadOutcome out;
        ScopedLogSink sink(
            [&](LogLevel, std::string_view line) { out.log.emplace_back(line); }, LogLevel::warning);
        try {
            out.catalogue = awaitFuture(service.loadCatalogue(system, name));
            out.libraries = service.loadedLibraries();
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        return out;
    }
};

// A load that reads its files side by side ends exactly as one that reads each file when it
// reaches it: the same catalogue and libraries, the same error, the same messages naming the
// file that failed.
TEST_F(GameDataLoadingTest, ReadAheadLoadEqualsTheFileByFileLoad) {
    struct Case {
        const char* what;
        std::vector<std::pair<QString, std::string>> files;
        std::string error;         // part of the thrown error; empty when the load succeeds
        std::string logged;        // part of some warning or error line; empty for none
    };
    const std::string broken = "<catalogue id=\"broken\" name=\"Broken\"><unclosed></catalogue>";
    // In the fourth case the link says "Old Name" but the file with id "renamed" is New Name.cat,
    // so it takes the search by target id to find it, and that library links back to Army. The
    // last case starts from JSON and has one well-formed and one broken XML library.
    const std::vector<Case> cases = {
        {"libraries two levels deep, one linked twice, a JSON one",
         {{"Army.cat", catalogue("army", "Army", link("Left", "left") + link("Right", "right") + link("Json", "json")).toStdString()},
          {"Left.cat", catalogue("left", "Left", link("Shared", "shared")).toStdString()},
          {"Right.cat", catalogue("right", "Right", link("Shared", "shared") + link("Deep", "deep")).toStdString()},
          {"Shared.cat", catalogue("shared", "Shared").toStdString()},
          {"Deep.cat", catalogue("deep", "Deep", link("Deeper", "deeper")).toStdString()},
          {"Deeper.cat", catalogue("deeper", "Deeper").toStdString()},
          {"Json.json", R"({"catalogue": {"id": "json", "name": "Json", "library": "true",
                            "catalogueLinks": [{"name": "Deep", "id": "l", "targetId": "deep", "type": "catalogue"}]}})"}},
         "",
         ""},
        {"a broken library",
         {{"Army.cat", catalogue("army", "Army", link("Broken", "broken") + link("Fine", "fine")).toStdString()},
          {"Broken.cat", broken},
          {"Fine.cat", catalogue("fine", "Fine").toStdString()}},
         "",
         "Broken.cat"},
        {"a broken catalogue", {{"Army.cat", broken}, {"Fine.cat", catalogue("fine", "Fine").toStdString()}},
         "not valid XML", ""},
        {"a library found only by target id",
         {{"Army.cat", catalogue("army", "Army", link("Old Name", "renamed")).toStdString()},
          {"New Name.cat", catalogue("renamed", "New Name", link("Army", "army")).toStdString()}},
         "",
         ""},
        {"a JSON catalogue with XML libraries",
         {{"Army.json", R"({"catalogue": {"id": "army", "name": "Army", "catalogueLinks": [
                            {"name": "Fine", "id": "l1", "targetId": "fine", "type": "catalogue"},
                            {"name": "Broken", "id": "l2", "targetId": "broken", "type": "catalogue"}]}})"},
          {"Fine.cat", catalogue("fine", "Fine Space Marines").toStdString()},
          {"Broken.cat", broken}},
         "",
         "Broken.cat"},
    };
    for (const auto& c : cases) {
        // A file left from the case before, such as Broken.cat, could be found by its target id
        // and change this outcome. write() creates the folder again.
        QDir(dataDir.filePath("BSData/sys_main")).removeRecursively();
        for (const auto& [name, text] : c.files) write(name, QByteArray::fromStdString(text));
        // Fresh services for each case, so that neither way of reading profits from what an
        // earlier load left in the service.
        CatalogueService ahead;
        CatalogueService inTurn;
        inTurn.setReadAhead(false);
        const LoadOutcome a = LoadOutcome::of(ahead, "sys_main", "Army");
        const LoadOutcome b = LoadOutcome::of(inTurn, "sys_main", "Army");
        // Both ways are compared with each other first; the checks on c.error and c.logged then
        // make sure the case met what it was written for, as two equal wrong outcomes would also
        // compare equal.
        EXPECT_EQ(a.catalogue, b.catalogue) << c.what;
        EXPECT_EQ(a.libraries, b.libraries) << c.what;
        EXPECT_EQ(a.error, b.error) << c.what;
        EXPECT_EQ(a.log, b.log) << c.what;
        if (c.error.empty()) {
            EXPECT_TRUE(a.catalogue) << c.what << ": " << a.error;
        } else {
            EXPECT_NE(a.error.find(c.error), std::string::npos) << c.what << ": " << a.error;
        }
        const bool named = std::any_of(a.log.begin(), a.log.end(),
                                       [&](const std::string& line) { return line.find(c.logged) != std::string::npos; });
        if (!c.logged.empty()) { EXPECT_TRUE(named) << c.what; }
    }
}

// The same on real data: Space Marines of 10e with its libraries, and a JSON catalogue of 11e
// that links three libraries.
TEST(GameDataRealLoadTest, ReadAheadLoadEqualsTheFileByFileLoad) {
    struct Load {
        const char* repository;
        const char* catalogue;
        std::size_t libraries;
    };
    for (const Load& load : {Load{"wh40k-10e", "Imperium - Space Marines", 2}, Load{"wh40k-11e", "Imperium - Blood Angels", 3}}) {
        TALLYHORN_REQUIRE_GAME_DATA(source, load.repository);
        test::ScopedDataDirectory dataDir;
        const QString system = QString::fromStdString(std::string(load.repository) + "_main");
        const QString target = dataDir.filePath("BSData/" + system);
        ASSERT_TRUE(QDir().mkpath(target));
        // The files are linked and not copied, so the real data is read in place; the folder is
        // named after the repository with "_main" added.
        for (const auto& entry : std::filesystem::directory_iterator(source))
            ASSERT_TRUE(QFile::link(QString::fromStdString(entry.path().string()),
                                    target + "/" + QString::fromStdString(entry.path().filename().string())));
        CatalogueService ahead;
        CatalogueService inTurn;
        inTurn.setReadAhead(false);
        const LoadOutcome a = LoadOutcome::of(ahead, system, load.catalogue);
        const LoadOutcome b = LoadOutcome::of(inTurn, system, load.catalogue);
        ASSERT_TRUE(a.catalogue) << a.error;
        EXPECT_FALSE(a.catalogue->sharedSelectionEntries.empty()) << load.catalogue;
        EXPECT_EQ(a.catalogue, b.catalogue) << load.catalogue;
        EXPECT_GE(a.libraries.size(), load.libraries) << load.catalogue;
        EXPECT_EQ(a.libraries, b.libraries) << load.catalogue;
        EXPECT_EQ(a.log, b.log) << load.catalogue;
    }
}

// What a load's caller takes from the service once the load has finished: the catalogue, the
// libraries and the missing ones, as the game data service takes them.
struct TakenLoad {
    std::string catalogue;
    std::vector<std::string> libraries;
    std::vector<std::string> missing;
};
// system and name are taken by value: the coroutine's frame keeps its own copies, while references
// to the callers' temporaries would dangle once it is suspended. The service is held by pointer
// and has to outlive the load.
Future<TakenLoad> takeWhenLoaded(CatalogueService* service, QString system, QString name) {
    Future<Catalogue> loading = service->loadCatalogue(system, name);
    const Catalogue catalogue = co_await loading;
    // The missing names and the libraries are taken right after the load resumes, with no further
    // co_await between them; a suspension there could let the other load run in between and change
    // what the service holds.
    TakenLoad out{catalogue.id, {}, service->missingLibraries()};
    for (const Catalogue& library : service->takeLoadedLibraries()) out.libraries.push_back(library.name);
    co_return out;
}

// Two loads on one service at once (the list under edit's and a view's beside it): each caller
// takes its own catalogue's libraries and hears of its own missing ones, not the other load's.
// Read in turn first, while the folder's ids are not known yet, the search for the missing
// library runs on a worker and the load waits for it halfway through its libraries.
TEST_F(GameDataLoadingTest, TwoLoadsAtOnceEachTakeTheirOwnLibraries) {
    write("Army.cat", catalogue("army", "Army", link("Left", "left") + link("Ghost", "ghost")));
    write("Left.cat", catalogue("left", "Left", link("Deep", "deep")));
    write("Deep.cat", catalogue("deep", "Deep"));
    write("Other.cat", catalogue("other", "Other", link("Right", "right")));
    write("Right.cat", catalogue("right", "Right"));
    for (bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "in turn");
        catalogues.setReadAhead(readAhead);
        for (bool otherFirst : {false, true}) {
            // An empty future holds the place when the other load has to start first; it is
            // replaced before anything waits on it.
            Future<TakenLoad> army = otherFirst ? Future<TakenLoad>() : takeWhenLoaded(&catalogues, "sys_main", "Army");
            Future<TakenLoad> other = takeWhenLoaded(&catalogues, "sys_main", "Other");
            if (otherFirst) army = takeWhenLoaded(&catalogues, "sys_main", "Army");
            const TakenLoad a = awaitFuture(army);
            const TakenLoad b = awaitFuture(other);
            EXPECT_EQ(a.catalogue, "army");
            // Left brings Deep with it, then comes the empty library for Ghost; Right from the
            // other load must not turn up here.
            EXPECT_EQ(a.libraries, (std::vector<std::string>{"Left", "Deep", ""})) << otherFirst;
            EXPECT_EQ(a.missing, (std::vector<std::string>{"Ghost"})) << otherFirst;
            EXPECT_EQ(b.catalogue, "other");
            EXPECT_EQ(b.libraries, (std::vector<std::string>{"Right"})) << otherFirst;
            EXPECT_EQ(b.missing, (std::vector<std::string>{})) << otherFirst;
        }
    }
}

TEST_F(GameDataLoadingTest, BrokenCatEndsTheTargetIdSearchButBrokenJsonDoesNot) {
    // The broken JSON file sorts before the one that holds the id, so the search has to step over
    // it.
    write("a.json", "{broken");
    write("b.json", R"({"catalogue":{"id":"wanted","name":"Json Lib"}})");
    EXPECT_TRUE(awaitFuture(catalogues.findCatalogueFileByTargetId("wanted", dataDir.filePath("BSData/sys_main"))));
    write("a0.cat", "<catalogue id=");
    // b.json still holds the id, but the unreadable .cat ends the search without a result. The
    // same call succeeded a moment ago, so the earlier answer must not be reused once the folder
    // has changed.
    EXPECT_FALSE(awaitFuture(catalogues.findCatalogueFileByTargetId("wanted", dataDir.filePath("BSData/sys_main"))));
}

TEST(GameDataPathsTest, SystemFolderIsTheComponentAfterTheLastBSData) {
    // The path has BSData twice; the folder after the last one counts, so the answer is b_main and
    // not a_main.
    EXPECT_EQ(CatalogueService::systemDirFromPath("/x/BSData/a_main/BSData/b_main/f.cat"), std::optional<std::string>("b_main"));
    // What follows BSData here is the file itself, so there is no system folder to name.
    EXPECT_EQ(CatalogueService::systemDirFromPath("/x/BSData/f.cat"), std::nullopt);
    EXPECT_EQ(CatalogueService::systemDirFromPath("/x/homebrew/f.cat"), std::nullopt);
    EXPECT_EQ(CatalogueService::systemDirFromPath("/x/bsdata/a/f.cat"), std::nullopt);
}

// A write refused for want of space says so, whatever step of the write met it.
TEST(GameDataSwapTest, AWriteToAFullDiskSaysTheDiskIsFull) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full here";
    try {
        // /dev/full is a Linux device that can be opened and fails on write with "no space left".
        // An exception of another type is not caught below and fails the test.
        StagingPaths::writeFile(QStringLiteral("/dev/full"), QByteArray(4096, 'x'));
        ADD_FAILURE() << "written";
    } catch (const GameDataDiskFullError& e) {
        EXPECT_EQ(e.message(), "Not enough disk space: the disk is full, so the game data could not be written (/dev/full)");
    }
}

TEST(GameDataSwapTest, FailedMoveRestoresTheInstalledData) {
    test::ScopedDataDirectory dataDir;
    const QString live = dataDir.filePath("BSData/army_main");
    StagingPaths::writeFile(live + "/a.cat", "old");
    // The staged folder does not exist yet, so the move into place fails when the installed data
    // may already have been set aside; the old file has to be back where it was.
    EXPECT_THROW(StagingPaths::swapIntoPlace(dataDir.filePath("BSData/army_main_temp"), live), GameDataFileError);
    QFile kept(live + "/a.cat");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    // The swap must leave no "_replaced_temp" folder behind, neither after this failure nor after
    // the success below.
    EXPECT_FALSE(QFileInfo::exists(live + "_replaced_temp"));

    StagingPaths::writeFile(dataDir.filePath("BSData/army_main_temp/b.cat"), "new");
    StagingPaths::swapIntoPlace(dataDir.filePath("BSData/army_main_temp"), live);
    EXPECT_TRUE(QFileInfo(live + "/b.cat").isFile());
    // The swap exchanges whole folders and does not merge them, so a file missing from the new
    // data disappears.
    EXPECT_FALSE(QFileInfo::exists(live + "/a.cat"));
    EXPECT_FALSE(QFileInfo::exists(live + "_replaced_temp"));
}

TEST(GameDataStagingTest, JoinedPathsStayUnderTheRoot) {
    EXPECT_TRUE(StagingPaths::joinUnder("/s", {"Data", "a:b", "x?.cat"}).has_value());
    // Characters that some file systems refuse, here ":" and "?", become "_".
    EXPECT_EQ(*StagingPaths::joinUnder("/s", {"a:b", "x?.cat"}), "/s/a_b/x_.cat");
    EXPECT_FALSE(StagingPaths::joinUnder("/s", {"..", "x.cat"}));
    // No components at all would give the root itself, which is refused just like a step upwards.
    EXPECT_FALSE(StagingPaths::joinUnder("/s", {}));
    EXPECT_FALSE(StagingPaths::safeComponents("/etc/x.cat"));
    EXPECT_FALSE(StagingPaths::safeComponents("a/../../x.cat"));
    // Empty and "." parts are dropped, so "a//./b.cat" leaves two components; ".." above is
    // refused rather than resolved.
    EXPECT_EQ(*StagingPaths::safeComponents("a//./b.cat"), (QStringList{"a", "b.cat"}));
}

std::shared_ptr<Force> force(const std::string& revision) {
    return std::make_shared<Force>("f", "Force", "cat", "Catalogue", revision);
}

TEST(GameDataVersionTest, StampAndStalenessFollowTheProfile) {
    // One force is already at "2", and the other one at "1" is enough to make the whole list
    // stale.
    ArmyList drumvale("l1", "List", "drumvale_main", {force("1"), force("2")});
    EXPECT_TRUE(DataVersionReconcile::isStale(drumvale, "2"));
    EXPECT_FALSE(DataVersionReconcile::isStale(drumvale, ""));
    EXPECT_FALSE(DataVersionReconcile::isStale(drumvale, std::nullopt));
    DataVersionReconcile::stamp(drumvale, "2");
    EXPECT_FALSE(DataVersionReconcile::isStale(drumvale, "2"));

    ArmyList frozen("l2", "List", "drumvale_main", {force("1")});
    frozen.frozenAt = "2025-01-01T00:00:00Z";
    EXPECT_FALSE(DataVersionReconcile::isStale(frozen, "2"));

    ArmyList wh40k("l3", "List", "wh40k-10e_main", {force("1")});
    EXPECT_FALSE(DataVersionReconcile::isStale(wh40k, "2"));
    DataVersionReconcile::stamp(wh40k, "2");
    EXPECT_EQ(wh40k.forces()[0]->catalogueRevision, "1");
}

TEST(GameDataVersionTest, AliasIdsSkipNonTextValues) {
    test::ScopedDataDirectory dataDir;
    EXPECT_TRUE(DataVersionReconcile::loadAliasIds("drumvale_main").empty());
    StagingPaths::writeFile(dataDir.filePath("BSData/drumvale_main/meta/ids.json"),
                            R"({"aliasIds":{"old-1":"new-1","old-2":7}})");
    EXPECT_EQ(DataVersionReconcile::loadAliasIds("drumvale_main"), (std::map<std::string, std::string>{{"old-1", "new-1"}}));
    StagingPaths::writeFile(dataDir.filePath("BSData/drumvale_main/meta/ids.json"), "{broken");
    EXPECT_TRUE(DataVersionReconcile::loadAliasIds("drumvale_main").empty());
}

TEST(GameDataVersionTest, ReportSentencesAndSummary) {
    DataReconcileReport report;
    report.removed = {"Scouts"};
    report.replaced = {"Bolter is now Bolt rifle (Squad)"};
    // Unit and option are joined by ": " and come apart again in the sentences, as in "Squad lost
    // Banner".
    report.lost = {"Squad: Banner"};
    report.gained = {"Squad: Sergeant"};
    report.limitBefore = 1000;
    report.limitAfter = 2000;
    EXPECT_TRUE(report.edited());
    EXPECT_EQ(report.lines(), (std::vector<std::string>{"Removed Scouts, which is no longer available.",
                                                         "Bolter is now Bolt rifle (Squad).", "Squad lost Banner.",
                                                         "Squad now has Sergeant.", "Points limit is now 2000, was 1000."}));
    // Without an argument three sentences are shown; of five, two remain. With 4 one remains, and
    // the word becomes singular.
    EXPECT_EQ(report.summary(), "Removed Scouts, which is no longer available. Bolter is now Bolt rifle (Squad). "
                                "Squad lost Banner. And 2 more changes.");
    EXPECT_TRUE(report.summary(4).ends_with("Squad now has Sergeant. And 1 more change.")) << report.summary(4);

    DataReconcileReport pointsOnly;
    pointsOnly.pointsBefore = 100;
    pointsOnly.pointsAfter = 120;
    EXPECT_FALSE(pointsOnly.edited());
    EXPECT_EQ(pointsOnly.lines(), std::vector<std::string>{"Points are now 120, were 100."});
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

TEST(GameDataInstalledGamesTest, GroupsSystemsByGameWithWarhammerFirst) {
    // Four entries make two games: the empty one is left out and both wh40k editions fall under
    // one key. That game comes first although drumvale was listed first.
    const auto games = InstalledGames::games({"drumvale_main", "wh40k-10e_main", std::nullopt, "wh40k-11e_main"});
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].gameKey, "wh40k");
    EXPECT_EQ(games[1].id, "drumvale");
    EXPECT_EQ(InstalledGames::effectiveFilter("wh40k", games), "wh40k");
    // With a single game left there is nothing to choose between, so the stored filter falls back
    // to empty text, which passes() treats as no filter.
    EXPECT_EQ(InstalledGames::effectiveFilter("wh40k", {games[0]}), "");
    EXPECT_TRUE(InstalledGames::passes("wh40k-11e_main", "wh40k"));
    EXPECT_FALSE(InstalledGames::passes("drumvale_main", "wh40k"));
    EXPECT_TRUE(InstalledGames::passes("drumvale_main", ""));
}

}  // namespace
}  // namespace tallyhorn
