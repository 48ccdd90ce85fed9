/*
 * Runs the homebrew pack store against real files in a scoped data directory, so the expectations
 * are about what ends up on disk or is read back from it. A test builds a pack in memory, saves it
 * through the fixture, and then looks at the pack directory, the registry or the store's lookups.
 * Store calls return futures, which awaitFuture turns into plain values and errorText into a
 * message that is empty on success. Saving also compiles the pack, so the fixture installs a game
 * system with a base catalogue before each test body.
 */
#include "app/homebrew/homebrew_pack_store.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/base/store_recovery.h"
#include "core/gamedata/catalogue.h"
#include "core/homebrew/compile/compiler_fixture.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/homebrew/homebrew_registry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using PackPtr = HomebrewPackStore::PackPtr;

// Creates the parent directories first, so a test can name a path in a pack directory that does
// not exist yet. ASSERT_TRUE needs a void function and leaves only this helper: after a failed
// open the calling test goes on, with the failure recorded. The file is closed when the helper
// returns, so its content can be read at once.
void homebrewPackStoreWriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A missing file and an empty one both give an empty array; whether a file exists is asked through
// filesIn or QFileInfo::exists.
QByteArray homebrewPackStoreReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted names without their path, so a result can be compared with a literal list. Subdirectories
// are left out.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

class HomebrewPackStoreTest : public ::testing::Test {
protected:
    // The compile context cache is reached statically and outlives the fixture, while each test
    // gets a new data directory. It is dropped before and after each test so that no context built
    // from another test's files is used.
    void SetUp() override {
        HomebrewCompileContext::invalidateCache();
        installSystem("sys_main");
    }
    void TearDown() override { HomebrewCompileContext::invalidateCache(); }

    // Installs the smallest system a pack can compile against. The directory name is what a pack
    // carries as its gameSystemId, and Base.json is the catalogue behind the "Base" in the
    // compiled names.
    void installSystem(const QString& dir) {
        const QString root = data_.filePath("BSData/" + dir + "/");
        homebrewPackStoreWriteFile(root + "System.json", QByteArray::fromStdString(test::fixtureGameSystem().dump()));
        homebrewPackStoreWriteFile(root + "Base.json", QByteArray::fromStdString(test::fixtureBaseCatalogue().dump()));
        homebrewPackStoreWriteFile(root + "Lib.json", R"({"catalogue": {"id": "lib-1", "name": "Lib"}})");
    }

    // Gives a pack that compiles without errors: one named unit with one default model. The id
    // follows the name, "Raiders" giving "p-Raiders", so packs with different names get different
    // directories, and changing pack->name afterwards leaves the id and the directory as they
    // were.
    PackPtr newPack(const std::string& name = "Raiders") {
        auto pack = std::make_shared<HomebrewPack>(test::fixturePack());
        pack->id = "p-" + name;
        pack->name = name;
        HbUnit unit;
        unit.id = "u1";
        unit.name = "Trooper";
        unit.models = {HbModelType{}};
        pack->units = {unit};
        return pack;
    }

    // Returns once the save has finished, so the files can be inspected on the next line. Without
    // the edited flag the revision stays as it is.
    HomebrewCompileResult save(const PackPtr& pack, bool edited = false) {
        return test::awaitFuture(HomebrewPackStore::save(pack, edited));
    }

    // The path is made of the game system and the pack id, as in homebrew/sys_main/p-Raiders. It
    // does not follow the pack's name.
    QString dirOf(const PackPtr& pack) { return HomebrewPackStore::packDir(*pack); }

    // Constructed with the fixture and so before SetUp runs, which needs it for its paths.
    test::ScopedDataDirectory data_;
};

TEST_F(HomebrewPackStoreTest, SavingWritesThePackItsBackupAndOneCompiledCatalogue) {
    const PackPtr pack = newPack();
    const HomebrewCompileResult first = save(pack);
    ASSERT_TRUE(first.ok());
    // The compiled name is put together from the base catalogue, the pack name and a fixed suffix:
    // "Base", "Raiders" and "[Homebrew]".
    EXPECT_EQ(first.catalogueName, "Base - Raiders [Homebrew]");
    const QString dir = dirOf(pack);
    EXPECT_EQ(dir, data_.filePath("homebrew/sys_main/p-Raiders"));
    // There is no pack.json.bak after a first save, because no earlier document existed to keep.
    EXPECT_EQ(filesIn(dir), (QStringList{"Base - Raiders [Homebrew].json", "categories.json", "pack.json"}));
    const QByteArray firstPack = homebrewPackStoreReadFile(dir + "/pack.json");
    // ordered_json keeps keys in document order and compares them in that order, so this checks
    // the order of the fields as well as their values.
    EXPECT_EQ(nlohmann::ordered_json::parse(firstPack.toStdString()), pack->toJson());
    EXPECT_TRUE(firstPack.contains("\n  \"")) << "pack.json is indented by two spaces";
    const auto compiled = nlohmann::ordered_json::parse(homebrewPackStoreReadFile(dir + "/Base - Raiders [Homebrew].json").toStdString());
    EXPECT_EQ(compiled, first.catalogue);
    const auto categories = nlohmann::ordered_json::parse(homebrewPackStoreReadFile(dir + "/categories.json").toStdString());
    ASSERT_TRUE(categories.is_object());
    EXPECT_EQ(categories.size(), first.categoryIds.size());
    // Shared pointers compare by address: the registry must hold this very pack object, not an
    // equal copy.
    EXPECT_EQ(HomebrewRegistry::packForCatalogue("Base - Raiders [Homebrew]"), pack);

    // The second save keeps the first document as the backup; a renamed pack leaves exactly one
    // compiled catalogue, under its new name.
    pack->name = "Reavers";
    // The rename leaves the id at p-Raiders, so dir still points to the right place. The bytes in
    // firstPack were read before this save and are what the backup has to match.
    ASSERT_TRUE(save(pack).ok());
    EXPECT_EQ(homebrewPackStoreReadFile(dir + "/pack.json.bak"), firstPack);
    EXPECT_EQ(filesIn(dir),
              (QStringList{"Base - Reavers [Homebrew].json", "categories.json", "pack.json", "pack.json.bak"}));
}

TEST_F(HomebrewPackStoreTest, ACompileWithErrorsKeepsTheLastGoodCompiledFiles) {
    const PackPtr pack = newPack();
    ASSERT_TRUE(save(pack).ok());
    const QString dir = dirOf(pack);
    // Both compiled files are read while the pack is still valid, to have the bytes that the
    // failed save must leave alone.
    const QByteArray compiled = homebrewPackStoreReadFile(dir + "/Base - Raiders [Homebrew].json");
    const QByteArray categories = homebrewPackStoreReadFile(dir + "/categories.json");

    pack->units.front().name = "";  // a unit without a name is a compile error
    const HomebrewCompileResult failed = save(pack);
    EXPECT_FALSE(failed.ok());
    // The pack document and its compiled form part here: pack.json takes the nameless unit, so the
    // user's work is stored, while the two compiled files stay at the last version that compiled.
    EXPECT_EQ(nlohmann::ordered_json::parse(homebrewPackStoreReadFile(dir + "/pack.json").toStdString()), pack->toJson());
    EXPECT_EQ(homebrewPackStoreReadFile(dir + "/Base - Raiders [Homebrew].json"), compiled);
    EXPECT_EQ(homebrewPackStoreReadFile(dir + "/categories.json"), categories);
}

TEST_F(HomebrewPackStoreTest, AnEditedSaveRaisesTheRevisionAndMarksImportedPacksEdited) {
    // Each pack starts at revision 2. An edited save raises it to 3 whatever the origin, but only
    // the imported pack is marked as locally edited; an unedited save changes neither value.
    struct Case {
        const char* origin;
        bool edited;
        std::int64_t revision;
        bool localEdits;
    };
    for (const Case& c : {Case{"local", true, 3, false}, Case{"imported", true, 3, true}, Case{"imported", false, 2, false}}) {
        // The names become "Pack local1", "Pack imported1" and "Pack imported0", so each case has
        // its own id and directory and reads back its own file.
        const PackPtr pack = newPack(std::string("Pack ") + c.origin + (c.edited ? "1" : "0"));
        pack->origin = c.origin;
        pack->revision = 2;
        save(pack, c.edited);
        EXPECT_EQ(pack->revision, c.revision) << c.origin << c.edited;
        EXPECT_EQ(pack->localEdits, c.localEdits) << c.origin << c.edited;
        // Reading the file shows that the revision was raised before the document was written;
        // raised afterwards, the stored value would still be 2.
        const PackPtr stored = test::awaitFuture(HomebrewPackStore::readPackFile(dirOf(pack) + "/pack.json"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->revision, c.revision);
    }
}

TEST_F(HomebrewPackStoreTest, ANameThatWouldLeaveThePackDirectoryIsRefusedBeforeWriting) {
    for (const char* name : {"Orks/Goffs", "Back\\slash"}) {
        const PackPtr pack = newPack("x");
        // The id was set from "x" before this line and stays valid, so the refusal can only come
        // from the name.
        pack->name = name;
        EXPECT_EQ(test::errorText(HomebrewPackStore::save(pack)), "A pack name and its base catalogue name cannot contain / or \\");
    }
    const PackPtr escaping = newPack("y");
    // Under homebrew/sys_main this id would lead to homebrew/elsewhere, outside the system's
    // directory. The test asks for some error here without fixing its text.
    escaping->id = "../elsewhere";
    EXPECT_FALSE(test::errorText(HomebrewPackStore::save(escaping)).empty());
    // Checked after all three refusals: not even the root directory was made, so the names are
    // checked before the first mkdir.
    EXPECT_FALSE(QFileInfo::exists(HomebrewPackStore::rootDir()));
}

TEST_F(HomebrewPackStoreTest, CompiledCataloguesAreFoundByExactNameAndByCatalogueId) {
    const PackPtr pack = newPack();
    save(pack);
    const QString compiled = dirOf(pack) + "/Base - Raiders [Homebrew].json";
    auto byName = [](const QString& name) {
        return test::awaitFuture(HomebrewPackStore::findCompiledByName("sys_main", name));
    };
    EXPECT_EQ(byName("Base - Raiders [Homebrew]"), compiled);
    // The lookup is case-sensitive, whatever the file system does.
    EXPECT_EQ(byName("base - raiders [homebrew]"), std::nullopt);
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::findCompiledByName("other_main", "Base - Raiders [Homebrew]")),
              std::nullopt);
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::compiledCatalogueNames("sys_main")),
              QStringList{"Base - Raiders [Homebrew]"});
    EXPECT_FALSE(test::awaitFuture(HomebrewPackStore::isPackMissing("sys_main", "Base - Raiders [Homebrew]")));
    EXPECT_TRUE(test::awaitFuture(HomebrewPackStore::isPackMissing("sys_main", "Base - Gone [Homebrew]")));
    // "Base" is an ordinary catalogue name without the homebrew suffix. It is not reported as a
    // missing pack although no pack compiled to it, while "Base - Gone [Homebrew]" is.
    EXPECT_FALSE(test::awaitFuture(HomebrewPackStore::isPackMissing("sys_main", "Base")));

    // The id lookup reads only pack.json: an unreadable compiled file is still found, an
    // unreadable pack.json hides the pack.
    const std::string catalogueId = HomebrewIds::catalogue(pack->id);
    homebrewPackStoreWriteFile(compiled, "not json");
    // A lambda, because the same question is asked again after each change to the files.
    auto byId = [&] { return test::awaitFuture(HomebrewPackStore::findCompiledByTargetId("sys_main", catalogueId)); };
    EXPECT_EQ(byId(), compiled);
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::findCompiledByTargetId("sys_main", "other-id")), std::nullopt);
    homebrewPackStoreWriteFile(dirOf(pack) + "/pack.json", "[1, 2");
    EXPECT_EQ(byId(), std::nullopt);
}

TEST_F(HomebrewPackStoreTest, HomebrewPathsNeedASegmentNamedExactlyHomebrew) {
    // The whole segment must match, in lower case: "homebrew2", "Homebrew" and "my homebrew" all
    // fail. A relative path may start with the segment, and backslashes separate segments as
    // slashes do.
    const std::vector<std::pair<QString, bool>> cases = {
        {"/data/homebrew/sys_main/p/Base.json", true},   {"homebrew/x.json", true},
        {"C:\\data\\homebrew\\x.json", true},            {"/data/homebrew2/x.json", false},
        {"/data/Homebrew/x.json", false},                {"/data/my homebrew/x.json", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(HomebrewPackStore::isHomebrewPath(path), expected) << path.toStdString();
}

TEST_F(HomebrewPackStoreTest, ListingSkipsUnreadablePacksAndSortsByName) {
    // Nothing has been saved, so the homebrew directory does not exist yet; that gives an empty
    // list, not an error.
    EXPECT_TRUE(test::awaitFuture(HomebrewPackStore::listPacks()).empty());
    save(newPack("Beta"));
    save(newPack("alpha"));
    // The second system is installed before Gamma is saved, since the save compiles the pack
    // against the system named by its gameSystemId.
    installSystem("other_main");
    const PackPtr elsewhere = newPack("Gamma");
    elsewhere->gameSystemId = "other_main";
    save(elsewhere);
    homebrewPackStoreWriteFile(data_.filePath("homebrew/sys_main/broken/pack.json"), "{\"units\": [");
    // This file lies directly in the system directory, not in a pack directory, so it is no
    // candidate for the listing.
    homebrewPackStoreWriteFile(data_.filePath("homebrew/sys_main/stray.json"), "{}");
    std::vector<std::string> names;
    for (const PackPtr& pack : test::awaitFuture(HomebrewPackStore::listPacks())) names.push_back(pack->name);
    // Case is ignored in the order: by character code "alpha" would come last, after "Beta" and
    // "Gamma". Packs of both systems are sorted into one list.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
}

TEST_F(HomebrewPackStoreTest, AnUnreadablePackIsKeptAsideAndToldOnce) {
    save(newPack("alpha"));
    const QString broken = data_.filePath("homebrew/sys_main/broken/pack.json");
    homebrewPackStoreWriteFile(broken, "{\"units\": [");
    // The recovery record is shared by the whole process and other tests may have added to it, so
    // the test counts from where it stands now.
    const auto keptBefore = StoreRecovery::shared().keptAside().size();
    for (int listing = 0; listing < 2; ++listing) {
        std::vector<std::string> names;
        for (const PackPtr& pack : test::awaitFuture(HomebrewPackStore::listPacks())) names.push_back(pack->name);
        EXPECT_EQ(names, (std::vector<std::string>{"alpha"}));
    }
    // The copy sits beside the original with ".corrupt" added to the full file name, and holds the
    // same bytes.
    QFile copy(broken + ".corrupt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "{\"units\": [");
    EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "listed twice, told once";
}

TEST_F(HomebrewPackStoreTest, ThePackOfACatalogueNameComesFromTheRegistryOrTheDisk) {
    const PackPtr pack = newPack("Disk Only");
    save(pack);
    // A record that the registry never saw is found on disk and registered.
    auto found = test::awaitFuture(HomebrewPackStore::packForCatalogueName("Base - Disk Only [Homebrew]"));
    ASSERT_TRUE(found);
    // Ids are compared instead of pointers, because a pack read from disk is a new object.
    EXPECT_EQ(found->id, pack->id);
    // The suffix is part of the name: without "[Homebrew]" the answer is null even though the pack
    // exists.
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::packForCatalogueName("Base - Disk Only")), nullptr);
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::packForCatalogueName("Base - Nobody [Homebrew]")), nullptr);
}

TEST_F(HomebrewPackStoreTest, TheOverlayPairsThePackWithItsCategoryIds) {
    const PackPtr pack = newPack();
    save(pack);
    const QString compiled = dirOf(pack) + "/Base - Raiders [Homebrew].json";
    Catalogue catalogue;
    // The link's id is made from the pack id and "baselink", and its target is "base-1". The
    // overlay reports that target as the base catalogue id.
    catalogue.catalogueLinks = SharedList<CatalogueLink>{CatalogueLink{HomebrewIds::make(pack->id, "baselink"), "Base", "base-1", "catalogue", true}};
    auto overlay = test::awaitFuture(HomebrewPackStore::overlayFor(compiled, catalogue));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->baseCatalogueId(), "base-1");
    // Saving the same unchanged pack again is just a way to get the compile result, whose number
    // of category ids the overlay must match.
    EXPECT_EQ(overlay->categoryIdsByName().size(), save(pack).categoryIds.size());

    // Broken category ids still give an overlay; a missing pack.json gives none.
    homebrewPackStoreWriteFile(dirOf(pack) + "/categories.json", "{oops");
    EXPECT_TRUE(test::awaitFuture(HomebrewPackStore::overlayFor(compiled, catalogue)));
    QFile::remove(dirOf(pack) + "/pack.json");
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::overlayFor(compiled, catalogue)), nullptr);
}

TEST_F(HomebrewPackStoreTest, RestoringTheBackupTwiceReturnsToTheCurrentVersion) {
    const PackPtr pack = newPack();
    // Nothing has been saved yet, so there is no backup, and the result is null instead of an
    // error.
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::restoreBackup(pack)), nullptr);
    save(pack);
    pack->description = "second";
    // After this save pack.json holds revision 2 with "second", and the backup holds revision 1
    // with an empty description.
    save(pack, true);
    // The restore exchanges the two versions. The first call gives revision 1 with its number
    // unchanged; the second gives revision 2 again, which works only if the version replaced by
    // the first call was kept as the new backup.
    const PackPtr restored = test::awaitFuture(HomebrewPackStore::restoreBackup(pack));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->description, "");
    EXPECT_EQ(restored->revision, 1);
    const PackPtr again = test::awaitFuture(HomebrewPackStore::restoreBackup(pack));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->description, "second");
    EXPECT_EQ(again->revision, 2);
}

TEST_F(HomebrewPackStoreTest, ExportWritesLocalEditsFalseAndRemovingDeletesTheDirectory) {
    const PackPtr pack = newPack("My Pack: v2!");
    pack->localEdits = true;
    save(pack);
    // The space becomes an underscore, and the colon and exclamation mark are dropped: "My Pack:
    // v2!" gives "My_Pack_v2". The name " ?! " below has nothing left to keep, so its part of the
    // file name is empty.
    EXPECT_EQ(HomebrewPackStore::exportFileName(*pack), "homebrew_export_My_Pack_v2.tallyhorn-pack.json");
    HomebrewPack blank;
    blank.name = " ?! ";
    EXPECT_EQ(HomebrewPackStore::exportFileName(blank), "homebrew_export_.tallyhorn-pack.json");

    const QString target = HomebrewPackStore::exportPath(*pack);
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::exportTo(pack, target)), target);
    const auto written = nlohmann::ordered_json::parse(homebrewPackStoreReadFile(target).toStdString());
    EXPECT_EQ(written["localEdits"], false);
    // The flag is false only in the exported document; the caller's pack keeps its own value.
    EXPECT_TRUE(pack->localEdits);

    test::awaitFuture(HomebrewPackStore::remove(pack));
    EXPECT_FALSE(QFileInfo::exists(dirOf(pack)));
    test::awaitFuture(HomebrewPackStore::remove(pack));  // nothing left to remove
}

TEST_F(HomebrewPackStoreTest, ImportFilesAreCheckedBeforeAnythingIsInstalled) {
    installSystem("wh_other");
    QDir().mkpath(data_.filePath("BSData/wh40k-10e_main"));
    const QString file = data_.filePath("import.json");
    // Writes a valid fixture pack with one change over the same import file, so each case starts
    // fresh and differs from an acceptable pack in one point.
    auto document = [&](auto edit) {
        auto json = test::fixturePack().toJson();
        edit(json);
        homebrewPackStoreWriteFile(file, QByteArray::fromStdString(json.dump()));
    };
    // This list is what counts as installed for the checks. The wh40k-10e_main directory made
    // above exists on disk but is not in it.
    const QStringList installed{"sys_main", "wh_other"};
    struct Case {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> edit;
        std::string error;  // empty: accepted
    };
    const std::string notAPack = "Not a Tallyhorn homebrew pack file";
    // The base name "../Base" must give the general message, not the one about missing data, so
    // path characters are refused before the base is looked up. Schema 3 is accepted and 4 is
    // refused as too new, so 3 is the highest version this store reads.
    const std::vector<Case> cases = {
        {"array", [](auto& j) { j = nlohmann::ordered_json::array(); }, notAPack},
        {"no units", [](auto& j) { j.erase("units"); }, notAPack},
        {"null schema", [](auto& j) { j["schemaVersion"] = nullptr; }, notAPack},
        {"id with slash", [](auto& j) { j["id"] = "a/b"; }, notAPack},
        {"id dot-dot", [](auto& j) { j["id"] = ".."; }, notAPack},
        {"name with backslash", [](auto& j) { j["name"] = "a\\b"; }, notAPack},
        {"base with slash", [](auto& j) { j["baseCatalogueName"] = "../Base"; }, notAPack},
        {"schema 4", [](auto& j) { j["schemaVersion"] = 4; },
         "This pack was made with a newer version of Tallyhorn. Update the app, then import the pack again."},
        {"schema 3", [](auto& j) { j["schemaVersion"] = 3; }, ""},
        {"not installed", [](auto& j) { j["gameSystemId"] = "wh40k-11e_main"; },
         "This pack needs the \"wh40k-11e_main\" game system, which is not installed"},
        {"base missing", [](auto& j) { j["baseCatalogueName"] = "Elsewhere"; },
         "This pack extends \"Elsewhere\", which is not in your sys_main data"},
    };
    for (const Case& c : cases) {
        document(c.edit);
        // errorText gives an empty string when the future succeeds, which is how an accepted file
        // matches an empty error.
        EXPECT_EQ(test::errorText(HomebrewPackStore::readImportCandidate(file, installed)), c.error) << c.what;
    }

    // Another data branch of the same repository takes the pack.
    document([](auto& j) { j["gameSystemId"] = "wh_main"; });
    // "wh_main" is not installed, but "wh_other" has the same part before the underscore, so the
    // candidate comes back with its gameSystemId changed. The installed wh_other has a Base.json
    // of its own for the pack to extend.
    const PackPtr moved = test::awaitFuture(HomebrewPackStore::readImportCandidate(file, installed));
    EXPECT_EQ(moved->gameSystemId, "wh_other");

    // Only the JSON form of the base catalogue counts.
    homebrewPackStoreWriteFile(data_.filePath("BSData/sys_main/Cat Only.cat"), "<catalogue/>");
    document([](auto& j) { j["baseCatalogueName"] = "Cat Only"; });
    EXPECT_EQ(test::errorText(HomebrewPackStore::readImportCandidate(file, installed)),
              "This pack extends \"Cat Only\", which is not in your sys_main data");
}

TEST_F(HomebrewPackStoreTest, InstallingReplacesTheSameIdOrMakesASeparateCopy) {
    const PackPtr installed = newPack();
    // Set on the installed pack only; the incoming one has no stamps, so a stamp found after a
    // replacement must have been carried over.
    installed->referenceStamps.set("army", "stamp-1");
    save(installed);

    // Makes a new object on each call, so what one install does to its pack cannot reach the next.
    // The id stays the same as the installed one, which is what causes the conflict.
    auto incoming = [&] {
        auto pack = std::make_shared<HomebrewPack>(*installed);
        pack->revision = 7;
        pack->description = "from the file";
        pack->aheadOfReference = true;
        pack->referenceStamps = {};
        pack->localEdits = true;
        return pack;
    };
    EXPECT_EQ(test::awaitFuture(HomebrewPackStore::existingWithSameId(incoming()))->id, installed->id);

    // With true the incoming pack becomes a second one: a new id, the old id kept in
    // upstreamPackId, and a name with "(copy)" so that the compiled names differ too. It starts
    // without local edits or stamps.
    const PackPtr copy = test::awaitFuture(HomebrewPackStore::install(incoming(), true));
    EXPECT_NE(copy->id, installed->id);
    EXPECT_EQ(copy->upstreamPackId, installed->id);
    EXPECT_EQ(copy->name, "Raiders (copy)");
    EXPECT_EQ(copy->origin, "imported");
    EXPECT_FALSE(copy->localEdits);
    EXPECT_TRUE(copy->referenceStamps.empty());
    EXPECT_TRUE(QFileInfo::exists(dirOf(copy) + "/Base - Raiders (copy) [Homebrew].json"));
    EXPECT_TRUE(QFileInfo::exists(dirOf(installed) + "/Base - Raiders [Homebrew].json"));

    // With false the pack takes the installed one's place under the same id. Revision 7 comes from
    // the file and is not raised by the install, while the reference stamps are those of the pack
    // it replaces.
    const PackPtr replaced = test::awaitFuture(HomebrewPackStore::install(incoming(), false));
    EXPECT_EQ(replaced->id, installed->id);
    EXPECT_EQ(replaced->revision, 7);
    ASSERT_TRUE(replaced->referenceStamps.find("army"));
    EXPECT_EQ(*replaced->referenceStamps.find("army"), "stamp-1");
    const PackPtr stored = test::awaitFuture(HomebrewPackStore::readPackFile(dirOf(installed) + "/pack.json"));
    EXPECT_EQ(stored->description, "from the file");
    // The replaced version stays available as the backup: its description is still empty, while
    // pack.json has the text from the file.
    const PackPtr backup = test::awaitFuture(HomebrewPackStore::readPackFile(dirOf(installed) + "/pack.json.bak"));
    EXPECT_EQ(backup->description, "");
}

}  // namespace
}  // namespace tallyhorn
