// A save that cannot reach the disk, as the player meets it: the list folder is gone from under
// the program (replaced by a plain file: this machine's root user writes through read-only
// folders, so a folder that is not one is how a save fails here), the player is told at once in
// the editor, the program keeps trying, and tells when the list is saved again. A list deleted
// after such a failure stays deleted across a restart. Stores found empty at start are kept
// aside and told like damaged ones.
#include "ui/road/road_steps.h"

#include "app/base/store_recovery.h"
#include "app/lists/list_store.h"
#include "app/settings/key_value_store.h"
#include "app/games/game_tracking_controller.h"
#include "core/roster/army_list_parser.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <filesystem>

namespace tallyhorn::test {
namespace {

class UnsavedRoadTest : public RoadSteps {
protected:
    // What a first run left, for a second one; outlives the program (it is torn down after the
    // test body).
    QTemporaryDir kept_;
    QString listsDir() const { return program_->dataDir() + QStringLiteral("/army_lists"); }
    // The list folder replaced by a plain file: every save of a list fails.
    void takeFolderAway() {
        // The save of the edit just made lands first (it is made a moment after its click).
        if (const ArmyList* open = openList()) {
            ASSERT_TRUE(p().settle([&] { return p().controller().listStore().pendingSaveCount(open->id) == 0; }, kRoadWait));
        }
        ASSERT_TRUE(QDir().rename(listsDir(), listsDir() + QStringLiteral(".away")));
        QFile blocker(listsDir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void bringFolderBack() {
        ASSERT_TRUE(QFile::remove(listsDir()));
        ASSERT_TRUE(QDir().rename(listsDir() + QStringLiteral(".away"), listsDir()));
    }
    // Waits for a snackbar of that title whose text names `words`; the last one seen otherwise.
    ::testing::AssertionResult waitNoticeNaming(const QString& title, const QString& words) {
        QString seen;
        const bool found = p().settle([&] {
            if (!snackbarTitle().isEmpty()) seen = snackbarTitle() + QStringLiteral(": ") + snackbarText();
            return snackbarTitle() == title && snackbarText().contains(words);
        }, std::chrono::seconds(30));
        if (found) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no '" << title.toStdString() << "' naming '" << words.toStdString()
                                             << "'; the last one: '" << seen.toStdString() << "'";
    }
    static std::vector<std::string> unitsIn(const QString& path) {
        std::vector<std::string> units;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return units;
        const ArmyList saved = ArmyListParser::parseArmyList(file.readAll().toStdString());
        for (const auto& force : saved.forces())
            for (const auto& unit : force->selections) units.push_back(unit->name);
        return units;
    }
    static bool holds(const std::vector<std::string>& units, const std::string& name) {
        return std::find(units.begin(), units.end(), name) != units.end();
    }
};

TEST_F(UnsavedRoadTest, AFailedSaveIsToldInTheEditorTriedAgainAndToldSavedOnceItLands) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Kept Unsaved"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    const QString file = listsDir() + QStringLiteral("/") + QString::fromStdString(listId) + QStringLiteral(".xml");

    takeFolderAway();
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitNoticeNaming(QStringLiteral("Not saved"), QStringLiteral("Kept Unsaved")));
    EXPECT_NE(editor(), nullptr) << "the player is told where they are editing";
    EXPECT_FALSE(holds(unitsIn(listsDir() + QStringLiteral(".away/") + QString::fromStdString(listId) + QStringLiteral(".xml")),
                       "Hormagaunts"));

    // The folder is back: the next try writes the edit and the player hears of it.
    bringFolderBack();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitNoticeNaming(QStringLiteral("Saved"), QStringLiteral("Kept Unsaved")));
    const auto units = unitsIn(file);
    EXPECT_TRUE(holds(units, "Termagants"));
    EXPECT_TRUE(holds(units, "Hormagaunts")) << "the edit made while the folder was away is on disk";
    EXPECT_FALSE(p().controller().errorMessage.value().has_value()) << "nothing is left unsaved";
}

// The notice passes; the list's header goes on saying it is not saved until a save of it lands.
// The notice says what failed as a player would, without the system's text or a file's path.
TEST_F(UnsavedRoadTest, AFailedSaveStaysShownOnTheListUntilItIsSaved) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Still Unsaved"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const auto markShown = [&] { return p().visible<QWidget>(QStringLiteral("unsavedMark")) != nullptr; };
    EXPECT_FALSE(markShown()) << "a saved list is shown unsaved";

    takeFolderAway();
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitNoticeNaming(QStringLiteral("Not saved"), QStringLiteral("Still Unsaved")));
    const QString notice = snackbarText();
    EXPECT_FALSE(notice.contains(QStringLiteral(".tmp")) || notice.contains(listsDir())) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("the folder of your lists cannot be written to"))) << notice.toStdString();
    EXPECT_TRUE(p().settle(markShown, kRoadWait)) << "the header does not say the list is unsaved";
    // Long after the notice is gone (it stays ten seconds), the header still says so.
    ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, std::chrono::seconds(20))) << snackbarTitle().toStdString();
    EXPECT_TRUE(markShown()) << "the unsaved state went with the notice";

    bringFolderBack();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitNoticeNaming(QStringLiteral("Saved"), QStringLiteral("Still Unsaved")));
    EXPECT_TRUE(p().settle([&] { return !markShown(); }, kRoadWait)) << "a list saved again is still shown unsaved";
}

TEST_F(UnsavedRoadTest, AListDeletedAfterAFailedSaveStaysDeletedAcrossARestart) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    QTemporaryDir& kept = kept_;
    ShippedProgram::Options options;
    options.installed = {"wh40k-11e"};
    // What the first run left in its list folder, for the second run.
    options.afterExit = [&](const QString& dataDir) {
        namespace fs = std::filesystem;
        const fs::path from = (dataDir + QStringLiteral("/army_lists")).toStdString();
        if (fs::is_directory(from)) fs::copy(from, kept.filePath(QStringLiteral("army_lists")).toStdString(), fs::copy_options::recursive);
    };
    start(std::move(options));
    createList(QStringLiteral("Gone For Good"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    // An empty folder in the file's place, and a full one where the writer moves a target it
    // cannot replace: every save fails, and the deletion still removes the (empty) folder.
    const QString listFile = listsDir() + QStringLiteral("/") + QString::fromStdString(listId) + QStringLiteral(".xml");
    // The save of the unit just added lands first (it is made a moment after its click): the
    // folder below is there for the next save.
    ASSERT_TRUE(p().settle([&] { return p().controller().listStore().pendingSaveCount(listId) == 0; }, kRoadWait));
    ASSERT_TRUE(QFile::remove(listFile));
    ASSERT_TRUE(QDir().mkdir(listFile));
    ASSERT_TRUE(QDir().mkpath(listFile + QStringLiteral(".old/kept")));
    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitNoticeNaming(QStringLiteral("Not saved"), QStringLiteral("Gone For Good")));
    clickNamed(QStringLiteral("editRosterBack"));

    // Deleted from its tile's menu.
    chooseFromTileMenu(listId, QStringLiteral("Delete"));
    if (HasFatalFailure()) return;
    QWidget* dialog = waitShown(QStringLiteral("deleteListDialog"));
    ASSERT_NE(dialog, nullptr);
    clickNamed(QStringLiteral("confirmButton"));
    ASSERT_TRUE(p().settle([&] { return homeTile(listId) == nullptr; }, kRoadWait)) << "the tile stays";
    program_.reset();

    const QString file = QStringLiteral("army_lists/") + QString::fromStdString(listId) + QStringLiteral(".xml");
    EXPECT_FALSE(QFile::exists(kept.filePath(file))) << "the text that failed to save was written again at quit";

    // The next start, on what the first one left.
    ShippedProgram::Options again;
    again.installed = {"wh40k-11e"};
    again.beforeStart = [&](ShippedProgram& program) {
        namespace fs = std::filesystem;
        const fs::path from = kept.filePath(QStringLiteral("army_lists")).toStdString();
        if (fs::is_directory(from))
            fs::copy(from, (program.dataDir() + QStringLiteral("/army_lists")).toStdString(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    start(std::move(again));
    ASSERT_TRUE(p().settle([&] { return p().controller().listStore().listsLoaded().value(); }, kRoadWait));
    EXPECT_EQ(homeTile(listId), nullptr) << "the deleted list came back";
    EXPECT_EQ(homeNames().count(listId), 0u);
}

// A deletion that cannot remove the file keeps the list, and the player is told why on the
// home screen instead of seeing the tile stay for no reason.
TEST_F(UnsavedRoadTest, AFailedDeletionIsToldOnTheHomeScreen) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const std::string listId = "undeletable-list";
    ShippedProgram::Options options;
    // With a game system installed, the home screen opens without asking for one.
    options.installed = {"wh40k-11e"};
    options.beforeStart = [&](ShippedProgram& program) {
        ArmyList list(listId, "Stays Put", "wh40k-11e");
        list.gameSystemName = "wh40k-11e_main";
        QDir().mkpath(program.dataDir() + QStringLiteral("/army_lists"));
        QFile file(program.dataDir() + QStringLiteral("/army_lists/") + QString::fromStdString(listId) + QStringLiteral(".xml"));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(ArmyListParser::generateXml(list)));
    };
    start(std::move(options));
    // The lists read and the home screen's rebuilds after the first scan done, as a player
    // waits for the screen to stand still before reaching for a tile's menu.
    ASSERT_TRUE(p().settle([&] { return p().controller().listStore().listsLoaded().value() && homeTile(listId); }, kRoadWait));
    QTest::qWait(500);
    chooseFromTileMenu(listId, QStringLiteral("Delete"));
    if (HasFatalFailure()) return;
    ASSERT_NE(waitShown(QStringLiteral("deleteListDialog")), nullptr);
    // The file becomes a folder with something in it: it cannot be removed.
    const QString file = listsDir() + QStringLiteral("/") + QString::fromStdString(listId) + QStringLiteral(".xml");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/kept")));
    clickNamed(QStringLiteral("confirmButton"));
    EXPECT_TRUE(waitNoticeNaming(QStringLiteral("Error"), QStringLiteral("Failed to delete army list")));
    EXPECT_NE(homeTile(listId), nullptr) << "the list that could not be deleted stays";
}

TEST_F(UnsavedRoadTest, StoresFoundEmptyAtStartAreKeptAsideAndToldLikeDamagedOnes) {
    std::vector<QString> emptied;
    ShippedProgram::Options options;
    options.beforeStart = [&](ShippedProgram& program) {
        const QString data = program.dataDir();
        emptied = {data + QStringLiteral("/folders.json"), data + QStringLiteral("/match_history/index.json"),
                   data + QStringLiteral("/hobby_collection/index.json"),
                   data + QStringLiteral("/key_value/") + KeyValueStore::fileNameOf(GameTrackingController::storageKey)};
        for (const QString& path : emptied) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
    };
    start(std::move(options));
    const char* const stores[] = {"the folders", "the game in progress", "the match history", "the hobby collection"};
    QStringList told;
    const auto allTold = [&] {
        const QString all = told.join(QStringLiteral(" | "));
        for (const char* what : stores)
            if (!all.contains(QString::fromLatin1(what), Qt::CaseInsensitive)) return false;
        return true;
    };
    EXPECT_TRUE(p().settle([&] {
        if (snackbarTitle() == QString::fromLatin1(StoreRecovery::kTitle) && !told.contains(snackbarText())) told << snackbarText();
        return allTold();
    }, std::chrono::seconds(45)))
        << "told: " << told.join(QStringLiteral(" | ")).toStdString();
    for (const QString& path : emptied) EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt"))) << path.toStdString();
    // Nothing of an empty store was loaded, and the notice says so.
    for (const QString& notice : told) EXPECT_TRUE(notice.contains(QStringLiteral("not loaded"))) << notice.toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
