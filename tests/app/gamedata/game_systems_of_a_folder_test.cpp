// Installed folders that keep several game systems, the libraries a catalogue brings at every
// level, and the names the game data gives its games, on small folders and on real data.
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"
#include "support/add_unit.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// The game-system id a catalogue file names, read as plain text.
std::string gameSystemIdIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression id(QStringLiteral(R"re(<catalogue\b[^>]*\bgameSystemId="([^"]*)")re"));
    const QRegularExpressionMatch match = id.match(QString::fromUtf8(file.read(4096)));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

class GameSystemsOfAFolder : public test::ControllerFixture {
protected:
    void write(const QString& relative, const std::string& content) {
        StagingPaths::writeFile(dataDir.filePath("BSData/" + relative), QByteArray::fromStdString(content));
    }
    static std::string gst(const std::string& id, const std::string& name, const std::string& costType) {
        return "<gameSystem id=\"" + id + "\" name=\"" + name +
               "\" xmlns=\"http://www.battlescribe.net/schema/gameSystemSchema\"><costTypes><costType id=\"" + costType +
               "\" name=\"" + costType + "\"/></costTypes></gameSystem>";
    }
    static std::string cat(const std::string& id, const std::string& system, bool library = false, const std::string& links = "") {
        return "<catalogue id=\"" + id + "\" name=\"" + id + "\" revision=\"1\" library=\"" + (library ? "true" : "false") +
               "\" gameSystemId=\"" + system + "\" xmlns=\"http://www.battlescribe.net/schema/catalogueSchema\">" +
               "<catalogueLinks>" + links + "</catalogueLinks></catalogue>";
    }
    static std::string link(const std::string& name) {
        return "<catalogueLink type=\"catalogue\" name=\"" + name + "\" id=\"l-" + name + "\" targetId=\"" + name + "\"/>";
    }
    std::vector<std::string> libraryNames(const CatalogueService& service) const {
        std::vector<std::string> names;
        for (const auto& library : service.loadedLibraries()) names.push_back(library.name);
        return names;
    }
    QString folderPath(const QString& folder) const { return dataDir.filePath("BSData/" + folder); }
    // A reader over the installed data's index.
    CatalogueService& service() {
        if (!service_) service_ = std::make_unique<CatalogueService>(std::make_shared<HomebrewCatalogues>(), gameSystems->installedData());
        return *service_;
    }
    std::unique_ptr<CatalogueService> service_;
    void installReal(const std::filesystem::path& source, const QString& folder) { test::installGameSystem(source, folder); }
};

// Each game-system file of a folder is a game system of its own: the list of installed systems
// offers each, each loads its own file and lists the catalogues that name it, and the first keeps
// the folder's name (catalogues that name no game system of the folder stay with it).
TEST_F(GameSystemsOfAFolder, EachGameSystemFileIsOfferedAsItselfWithTheCataloguesThatNameIt) {
    write("kt_main/2021 - Kill Team.gst", gst("gs-21", "Kill Team (2021)", "EP"));
    write("kt_main/Kill Team.gst", gst("gs_18", "Kill Team (2018)", "pts"));
    write("kt_main/2021 - Pathfinders.cat", cat("c-21", "gs-21"));
    write("kt_main/Orks.cat", cat("c-18", "gs_18"));
    write("kt_main/Stray.cat", cat("c-x", "elsewhere"));
    write("one_main/One.gst", gst("gs-1", "One", "pts"));
    write("one_main/A.cat", cat("a", "other-system"));
    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    const QStringList keys = controller->gameData().gameSystems.value();
    EXPECT_EQ(keys, (QStringList{"kt_main", "kt_main_gs-18", "one_main"}));

    CatalogueService service;
    struct Expected {
        QString key;
        QString folder;
        std::string name;
        QStringList catalogues;
    };
    for (const Expected& e : {Expected{"kt_main", "kt_main", "Kill Team (2021)", {"2021 - Pathfinders", "Stray"}},
                              Expected{"kt_main_gs-18", "kt_main", "Kill Team (2018)", {"Orks"}},
                              Expected{"one_main", "one_main", "One", {"A"}}}) {
        SCOPED_TRACE(e.key.toStdString());
        EXPECT_EQ(awaitFuture(service.loadGameSystem(e.key)).name, e.name);
        EXPECT_EQ(awaitFuture(service.loadCatalogues(e.key)), e.catalogues);
        EXPECT_EQ(gameSystemDisplayName(e.key).toStdString(), e.name);
        EXPECT_EQ(service.installedData().folderOf(e.key), e.folder);
    }
    // A catalogue of the further system loads from the shared folder.
    EXPECT_EQ(awaitFuture(service.loadCatalogue("kt_main_gs-18", "Orks")).id, "c-18");
    EXPECT_FALSE(service.installedData().resolve("kt_main_gs-99")) << "no such game system in the folder";

    // Deleting one of them removes the folder, which is one install.
    awaitFuture(gameSystems->deleteGameSystem("kt_main_gs-18"));
    EXPECT_FALSE(QDir(folderPath("kt_main")).exists());
}

// The index of the installed files answers every question about a folder's game systems from the
// roots it read, follows the folder as files are added, changed and removed, and reads no root
// again while nothing changed. The program's readers share the installed data's one index.
TEST_F(GameSystemsOfAFolder, TheIndexFollowsTheFilesAndReadsNoRootTwice) {
    write("kt_main/2021 - Kill Team.gst", gst("gs-21", "Kill Team (2021)", "EP"));
    write("kt_main/Kill Team.gst", gst("gs_18", "Kill Team (2018)", "pts"));
    write("kt_main/2021 - Pathfinders.cat", cat("c-21", "gs-21"));
    write("kt_main/Orks.cat", cat("c-18", "gs_18"));
    write("kt_main/Library.cat", cat("lib-18", "gs_18", true));
    write("one_main/One.gst", gst("gs-1", "One", "pts"));
    write("one_main/A.cat", cat("a", "other-system"));
    auto controller = makeController();
    InstalledDataIndex& index = controller->gameData().installedData();
    EXPECT_EQ(&index, gameSystems->installedData().get()) << "the readers' index is the installed data's own";

    struct Asked {
        QStringList keys;
        QString name18;
        bool library = false;
        bool orksIs18 = false;
        std::optional<QString> byId;
    };
    auto ask = [&] {
        Asked a;
        a.keys = index.keysOfFolder("kt_main") + index.keysOfFolder("one_main");
        a.name18 = index.gameSystemName("kt_main_gs-18");
        a.library = index.isLibraryCatalogue("kt_main_gs-18", "Library");
        if (const auto system = index.resolve("kt_main_gs-18")) a.orksIs18 = index.belongsTo(*system, folderPath("kt_main") + "/Orks.cat");
        a.byId = index.find(folderPath("kt_main"), "c-18").path;
        return a;
    };
    Asked first = ask();
    EXPECT_EQ(first.keys, (QStringList{"kt_main", "kt_main_gs-18", "one_main"}));
    EXPECT_EQ(first.name18, "Kill Team (2018)");
    EXPECT_TRUE(first.library);
    EXPECT_TRUE(first.orksIs18);
    EXPECT_EQ(first.byId, std::optional<QString>(folderPath("kt_main") + "/Orks.cat"));
    // Asked again with nothing changed: the same answers, no root read and no file parsed again.
    const std::size_t read = index.rootsRead();
    const std::size_t parsed = index.wholeFilesParsed();
    for (int again = 0; again < 3; ++again) {
        const Asked same = ask();
        EXPECT_EQ(same.keys, first.keys);
        EXPECT_EQ(same.name18, first.name18);
        EXPECT_EQ(same.byId, first.byId);
    }
    awaitFuture(service().loadCatalogues("kt_main_gs-18"));
    EXPECT_EQ(index.rootsRead(), read);
    EXPECT_EQ(index.wholeFilesParsed(), parsed);

    // A game system added: a key of its own; only its root is read.
    write("kt_main/Zed.gst", gst("gs-z", "Zed", "pts"));
    EXPECT_EQ(index.keysOfFolder("kt_main"), (QStringList{"kt_main", "kt_main_gs-18", "kt_main_gs-z"}));
    EXPECT_EQ(index.gameSystemName("kt_main_gs-z"), "Zed");
    EXPECT_EQ(index.rootsRead(), read + 1);
    // One changed: its new id makes its key and its new name is read; a catalogue changes its game
    // system and its flag.
    write("kt_main/Kill Team.gst", gst("gs-18b", "Kill Team (2018, new)", "pts"));
    write("kt_main/Orks.cat", cat("c-18", "gs-21", true));
    EXPECT_EQ(index.keysOfFolder("kt_main"), (QStringList{"kt_main", "kt_main_gs-18b", "kt_main_gs-z"}));
    EXPECT_FALSE(index.resolve("kt_main_gs-18")) << "the old key names nothing now";
    EXPECT_EQ(index.gameSystemName("kt_main_gs-18b"), "Kill Team (2018, new)");
    EXPECT_TRUE(index.isLibraryCatalogue("kt_main", "Orks"));
    // Every name of the folder answered from one listing, as one by one.
    const auto isLibrary = index.libraryCatalogues("kt_main");
    for (const QString name : {"2021 - Pathfinders", "Library", "Orks", "Stray"})
        EXPECT_EQ(isLibrary(name), index.isLibraryCatalogue("kt_main", name)) << name.toStdString();
    EXPECT_EQ(awaitFuture(service().loadCatalogues("kt_main")), (QStringList{"2021 - Pathfinders", "Library", "Orks"}));
    // One removed: the next by file name keeps the folder's key.
    ASSERT_TRUE(QFile::remove(folderPath("kt_main") + "/2021 - Kill Team.gst"));
    EXPECT_EQ(index.keysOfFolder("kt_main"), (QStringList{"kt_main", "kt_main_gs-z"}));
    EXPECT_EQ(index.gameSystemName("kt_main"), "Kill Team (2018, new)");
    const std::size_t afterChanges = index.rootsRead();
    ask();
    EXPECT_EQ(index.rootsRead(), afterChanges) << "the changed files were read once";

    // The game system a list stored under a key is built on.
    write("kt_main/2021 - Kill Team.gst", gst("gs-21", "Kill Team (2021)", "EP"));
    write("kt_main/Orks.cat", cat("c-18", "gs-18b"));
    struct ListCase {
        QString key;
        std::string gameSystemId;
        std::vector<std::string> catalogueIds;
        QString catalogue;
        QString expected;
    };
    for (const ListCase& c : {ListCase{"kt_main", "gs-18b", {}, "", "kt_main_gs-18b"},             // as the roster names it
                              ListCase{"kt_main", "kt", {"c-18"}, "Orks", "kt_main_gs-18b"},     // its force's catalogue
                              ListCase{"kt_main", "kt", {"gone"}, "Orks", "kt_main_gs-18b"},     // its catalogue by name
                              ListCase{"kt_main", "kt", {"c-21"}, "2021 - Pathfinders", "kt_main"},
                              ListCase{"kt_main", "kt", {}, "Stray", "kt_main"},
                              ListCase{"kt_main_gs-z", "gs-18b", {"c-18"}, "Orks", "kt_main_gs-z"},  // a key of its own stays
                              ListCase{"one_main", "gs-1", {"a"}, "A", "one_main"},
                              ListCase{"gone_main", "x", {}, "A", "gone_main"}}) {
        EXPECT_EQ(index.systemKeyOfList(c.key, c.gameSystemId, c.catalogueIds, c.catalogue), c.expected)
            << c.key.toStdString() << " " << c.gameSystemId << " " << c.catalogue.toStdString();
    }
}

// A library that another library links brings its own libraries too, however it is met first.
TEST_F(GameSystemsOfAFolder, ALibraryMetFirstAsAnotherLibrarysLibraryBringsItsOwn) {
    write("sys_main/S.gst", gst("gs", "S", "pts"));
    // Army -> Legion -> Wargear -> Psychic, and Army -> Wargear again after Legion.
    write("sys_main/Army.cat", cat("Army", "gs", false, link("Legion") + link("Wargear")));
    write("sys_main/Legion.cat", cat("Legion", "gs", true, link("Weapons") + link("Wargear")));
    write("sys_main/Weapons.cat", cat("Weapons", "gs", true));
    write("sys_main/Wargear.cat", cat("Wargear", "gs", true, link("Psychic")));
    write("sys_main/Psychic.cat", cat("Psychic", "gs", true, link("Deeper")));
    write("sys_main/Deeper.cat", cat("Deeper", "gs", true));
    for (bool readAhead : {true, false}) {
        CatalogueService service;
        service.setReadAhead(readAhead);
        awaitFuture(service.loadCatalogue("sys_main", "Army"));
        EXPECT_EQ(libraryNames(service), (std::vector<std::string>{"Legion", "Weapons", "Wargear", "Psychic", "Deeper"}))
            << readAhead;
        EXPECT_TRUE(service.missingLibraries().empty());
    }
}

// Kill Team keeps its three editions in one repository: each is offered by its own name, with
// exactly the catalogues that name it.
TEST_F(GameSystemsOfAFolder, KillTeamOffersEachEditionWithItsOwnCatalogues) {
    TALLYHORN_REQUIRE_GAME_DATA(source, "wh40k-killteam");
    installReal(source, "wh40k-killteam_main");
    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    const QStringList keys = controller->gameData().gameSystems.value();
    ASSERT_EQ(keys.size(), 3) << keys.join(", ").toStdString();
    CatalogueService service;
    std::set<std::string> names;
    std::size_t listed = 0;
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const GameSystem system = awaitFuture(service.loadGameSystem(key));
        names.insert(system.name);
        EXPECT_EQ(gameSystemDisplayName(key).toStdString(), system.name);
        const QStringList catalogues = awaitFuture(service.loadCatalogues(key));
        EXPECT_GE(catalogues.size(), 20);
        for (const QString& name : catalogues)
            EXPECT_EQ(gameSystemIdIn(folderPath("wh40k-killteam_main") + "/" + name + ".cat"), system.id) << name.toStdString();
        listed += static_cast<std::size_t>(catalogues.size());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Warhammer 40,000: Kill Team (2018)", "Warhammer 40,000: Kill Team (2021)",
                                            "Warhammer 40,000: Kill Team (2024)"}));
    EXPECT_EQ(listed, static_cast<std::size_t>(QDir(folderPath("wh40k-killteam_main")).entryList({"*.cat"}, QDir::Files).size()))
        << "every catalogue is offered with one game system";
}

// A 2018 Kill Team list is built on the 2018 game system: its units' categories are named and
// its units cost what the data says.
TEST_F(GameSystemsOfAFolder, AKillTeam2018ListHasNamedCategoriesAndPrices) {
    TALLYHORN_REQUIRE_GAME_DATA(source, "wh40k-killteam");
    installReal(source, "wh40k-killteam_main");
    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    QString key;
    for (const QString& k : controller->gameData().gameSystems.value())
        if (gameSystemDisplayName(k).contains("(2018)")) key = k;
    if (key.isEmpty()) {
        ADD_FAILURE() << "the 2018 edition is not offered";
        key = "wh40k-killteam_main";
    }
    awaitFuture(controller->gameData().loadGameSystem(key));
    awaitFuture(controller->gameData().loadCatalogue(key, "Orks"));
    const GameSystem* system = controller->pipeline().rulesState().gameSystem();
    ASSERT_TRUE(system && !system->forceEntries.empty());
    const auto list = awaitFuture(controller->library().createRoster("Waaagh", key.toStdString(), "Orks", system->forceEntries.front()));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->gameSystemName, key.toStdString());
    controller->pipeline().loadArmyList(list);
    controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    Force& force = *list->forces().front();
    int added = 0;
    for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
        bool priced = false;
        for (const auto& cost : entry.costs) priced = priced || (cost.name == "pts" && std::atof(cost.value.c_str()) > 0);
        if (added == 3 || entry.type != "model" || !priced) continue;
        test::addUnit(*controller, force, entry);
        ++added;
    }
    ASSERT_EQ(added, 3);
    awaitFuture(controller->pipeline().openForEdit(list));
    // The categories are the game system's: each names its entry, as the list shows it.
    auto& index = controller->pipeline().rulesState().rules().index();
    for (const auto& unit : force.selections) {
        SCOPED_TRACE(unit->name);
        const std::vector<Category> categories = unit->categories.value_or(std::vector<Category>{});
        EXPECT_FALSE(categories.empty());
        for (const Category& category : categories) {
            const CategoryEntry* entry = index.categoryEntryById(category.entryId);
            ASSERT_TRUE(entry) << category.entryId;
            EXPECT_FALSE(entry->name.empty());
            EXPECT_NE(entry->name, "New CategoryLink");
        }
    }
    EXPECT_GT(controller->pipeline().totalPoints.value(), 0) << "the units cost points";
}

// A 2018 list stored before the editions were told apart names the folder's key, which is the
// 2021 edition's now: read again (as at the next start), it is the 2018 edition's list and opens
// with the 2018 game system, its categories named and its units priced as before.
TEST_F(GameSystemsOfAFolder, AKillTeam2018ListStoredUnderTheFolderKeyOpensWithThe2018System) {
    TALLYHORN_REQUIRE_GAME_DATA(source, "wh40k-killteam");
    installReal(source, "wh40k-killteam_main");
    const QString folderKey = "wh40k-killteam_main";
    std::string id;
    std::string key2018;
    std::int64_t points = 0;
    std::size_t units = 0;
    {
        // Made as the create dialog makes it: the 2018 game system, its Orks, three priced models.
        auto controller = makeController();
        awaitFuture(controller->gameData().loadGameSystems());
        for (const QString& k : controller->gameData().gameSystems.value())
            if (gameSystemDisplayName(k).contains("(2018)")) key2018 = k.toStdString();
        ASSERT_FALSE(key2018.empty());
        ASSERT_NE(key2018, folderKey.toStdString());
        const QString key = QString::fromStdString(key2018);
        awaitFuture(controller->gameData().loadGameSystem(key));
        awaitFuture(controller->gameData().loadCatalogue(key, "Orks"));
        const GameSystem* system = controller->pipeline().rulesState().gameSystem();
        ASSERT_TRUE(system && !system->forceEntries.empty());
        auto list = awaitFuture(controller->library().createRoster("Old Waaagh", key2018, "Orks", system->forceEntries.front()));
        ASSERT_TRUE(list);
        controller->pipeline().loadArmyList(list);
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        Force& force = *list->forces().front();
        for (const auto& entry : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks) {
            bool priced = false;
            for (const auto& cost : entry.costs) priced = priced || (cost.name == "pts" && std::atof(cost.value.c_str()) > 0);
            if (units == 3 || entry.type != "model" || !priced) continue;
            test::addUnit(*controller, force, entry);
            ++units;
        }
        ASSERT_EQ(units, 3u);
        awaitFuture(controller->pipeline().openForEdit(list));
        points = controller->pipeline().totalPoints.value();
        ASSERT_GT(points, 0);
        // Stored under the folder's key, as lists of the 2018 edition were.
        list->gameSystemName = folderKey.toStdString();
        awaitFuture(controller->saveArmyList(list));
        id = list->id;
    }
    QFile stored(listDir() + "/" + QString::fromStdString(id) + ".xml");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
    ASSERT_TRUE(stored.readAll().contains("gameSystemName=\"" + folderKey.toUtf8() + "\"")) << "not stored under the folder's key";

    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    awaitFuture(controller->listStore().loadArmyLists());
    const auto& summaries = controller->listStore().armyListMetadata().value();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries.front().gameSystemName, key2018) << "the home screen files it with the 2018 edition";
    // Opened as the list editor opens it.
    auto list = awaitFuture(controller->listStore().loadFullArmyList(id));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->gameSystemName, key2018);
    const QString key = QString::fromStdString(list->gameSystemName);
    awaitFuture(controller->gameData().loadGameSystem(key));
    awaitFuture(controller->gameData().loadCatalogue(key, QString::fromStdString(list->catalogue)));
    controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries();
    EditPipeline::UpdateOptions options;
    options.recalculate = true;
    options.reassessHidden = true;
    options.isReload = true;
    awaitFuture(controller->pipeline().openForEdit(list, options));
    const GameSystem* system = controller->pipeline().rulesState().gameSystem();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->name, "Warhammer 40,000: Kill Team (2018)");
    Force& force = *list->forces().front();
    EXPECT_EQ(force.selections.size(), units);
    auto& index = controller->pipeline().rulesState().rules().index();
    for (const auto& unit : force.selections) {
        SCOPED_TRACE(unit->name);
        for (const Category& category : unit->categories.value_or(std::vector<Category>{})) {
            const CategoryEntry* entry = index.categoryEntryById(category.entryId);
            ASSERT_TRUE(entry) << category.entryId;
            EXPECT_NE(entry->name, "New CategoryLink");
        }
    }
    EXPECT_EQ(controller->pipeline().totalPoints.value(), points);
}

// The group of that name anywhere under the entry.
const SelectionEntryGroup* groupNamed(const SelectionEntry& entry, const std::string& name);
const SelectionEntryGroup* groupNamed(const SelectionEntryGroup& group, const std::string& name) {
    if (group.name == name) return &group;
    for (const SelectionEntryGroup& inner : group.selectionEntryGroups)
        if (const auto* found = groupNamed(inner, name)) return found;
    for (const SelectionEntry& inner : group.selectionEntries)
        if (const auto* found = groupNamed(inner, name)) return found;
    return nullptr;
}
const SelectionEntryGroup* groupNamed(const SelectionEntry& entry, const std::string& name) {
    for (const SelectionEntryGroup& inner : entry.selectionEntryGroups)
        if (const auto* found = groupNamed(inner, name)) return found;
    for (const SelectionEntry& inner : entry.selectionEntries)
        if (const auto* found = groupNamed(inner, name)) return found;
    return nullptr;
}

// Blood Angels reach the psychic disciplines through Legiones Astartes and Wargear: every
// discipline the Librarian's "Psychic Disciplines" group links is loaded, as for Dark Angels.
TEST_F(GameSystemsOfAFolder, HorusHeresyLibrariansAreOfferedTheirDisciplines) {
    TALLYHORN_REQUIRE_GAME_DATA(source, "horus-heresy-3rd-edition");
    installReal(source, "horus-heresy-3rd-edition_main");
    for (const char* legion : {"Blood Angels", "Dark Angels"}) {
        SCOPED_TRACE(legion);
        CatalogueService service;
        awaitFuture(service.loadCatalogue("horus-heresy-3rd-edition_main", legion));
        std::set<std::string> sharedIds;
        const SelectionEntryGroup* disciplines = nullptr;
        for (const Catalogue& library : service.loadedLibraries()) {
            for (const SelectionEntry& entry : library.sharedSelectionEntries) {
                sharedIds.insert(std::string(entry.id));
                if (!disciplines && entry.name == "Librarian" && entry.type == "unit") disciplines = groupNamed(entry, "Psychic Disciplines");
            }
        }
        const std::vector<std::string> names = libraryNames(service);
        EXPECT_NE(std::find(names.begin(), names.end(), "Psychic"), names.end());
        ASSERT_TRUE(disciplines);
        ASSERT_GE(disciplines->entryLinks.size(), 5u);
        for (const EntryLink& discipline : disciplines->entryLinks)
            EXPECT_TRUE(sharedIds.count(std::string(discipline.targetId))) << discipline.name;
    }
}

// Games without a profile of their own are named as their game-system file names them.
TEST_F(GameSystemsOfAFolder, AGameIsNamedAsItsGameSystemFileNamesIt) {
    TALLYHORN_REQUIRE_GAME_DATA(source, "age-of-sigmar-4th");
    EXPECT_EQ(gameSystemDisplayName("age-of-sigmar-4th_main").toStdString(), "Age Of Sigmar 4th") << "not installed: the folder's";
    installReal(source, "age-of-sigmar-4th_main");
    EXPECT_EQ(gameSystemDisplayName("age-of-sigmar-4th_main").toStdString(), "Age of Sigmar 4.0");
    EXPECT_EQ(gameSystemDisplayName("age-of-sigmar-4th_beta").toStdString(), "Age Of Sigmar 4th (beta)");
}

}  // namespace
}  // namespace tallyhorn
