// The newcomer's road through the real screens: an empty data directory, the game system added
// through the add-game-system dialog from a loopback repository, a roster created for a real
// faction on the create-roster screen, then renamed, duplicated, filed and the copy deleted on
// the home screen; a new controller and screen find everything as it was left.
#include "ui/integration/repository_loopback.h"
#include "ui/support/home_screen_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list.h"
#include "support/test_data.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_dialogs.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/screens.h"
#include "ui/snackbar_bridge.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

// TearDown clears this same set, so a variable that pointGitHubAt sets must also be listed here,
// or it stays set for later tests in the process.
constexpr const char* environment[] = {"TALLYHORN_GITHUB_API_BASE", "TALLYHORN_GITHUB_ARCHIVE_BASE",
                                       "TALLYHORN_GITHUB_RAW_BASE", "TALLYHORN_CONNECTIVITY_PROBE_HOST"};

// Holds what the road needs across its two runs: a data directory, a home window and borrowed
// pointers to the services. The order of calls is pointGitHubAt, startServices, showHome; a
// restart repeats only startController and showHome.
class NewcomerRoadTest : public ShellFixture {
protected:
    // The data directory is created before any service is registered. The downloaded systems and
    // the installed state are reached through statics and outlive a single test, so they are
    // cleared before the first screen looks at them.
    void SetUp() override {
        ShellFixture::SetUp();
        HomeHooks::reset();
        data_ = std::make_unique<TemporaryDataDirectory>();
        GameSystemService::invalidateDownloadedGameSystems();
        InstalledSystemsState::shared().reset();
        // The check for game-data updates has nothing to do on this road.
        PreferenceStore::to().set(Prefs::dataUpdateMode, QStringLiteral("off")).detach();
    }
    // The home window goes first because its screen was built on the controller, and the events it
    // leaves behind are processed while the rest still stands. The data directory goes last, after
    // the shell and the shared state that refer to it.
    void TearDown() override {
        homeWindow_.reset();
        processEvents();
        SnackbarBridge::detach();
        ShellFixture::TearDown();
        HomeHooks::reset();
        for (const char* name : environment) qunsetenv(name);
        controller_ = nullptr;
        GameSystemService::invalidateDownloadedGameSystems();
        InstalledSystemsState::shared().reset();
        data_.reset();
    }

    // Needs a running loopback, since the three base addresses are built from server.base(). It is
    // called before startServices, so the values are in place whenever the services read them.
    void pointGitHubAt(const RepositoryLoopback& server) {
        qputenv("TALLYHORN_GITHUB_API_BASE", (server.base() + "/api").toUtf8());
        qputenv("TALLYHORN_GITHUB_ARCHIVE_BASE", (server.base() + "/archive").toUtf8());
        qputenv("TALLYHORN_GITHUB_RAW_BASE", (server.base() + "/raw").toUtf8());
        qputenv("TALLYHORN_CONNECTIVITY_PROBE_HOST", "127.0.0.1");
    }

    // Registers the GitHub side once; github_ is kept so that startController can run again
    // without registering it a second time.
    void startServices() {
        github_ = &registerGameDataServices();
        startController();
    }
    // Waits for both folders and lists to load before returning, so a home screen shown next has
    // its content and the helpers below can read the store at once.
    void startController() {
        controller_ = &registerAppController(*github_);
        awaitValue(controller_->library().folders().loadFolders());
        awaitValue(controller_->listStore().loadArmyLists());
    }

    // The rebuild is forced here so that callers can read sections and tiles straight away. The
    // screen lives in homeWindow_, so the returned pointer is invalid once that window is reset.
    HomeScreen* showHome() {
        HomeScreen* screen = showHomeScreen(homeWindow_, *controller_, 1200);
        screen->rebuildNow();
        return screen;
    }

    // Searches the whole tree below parent and takes the first visible match; without a name any D
    // will do. Hidden dialogs that are still children are passed over, and null means none is
    // showing.
    template <class D>
    D* visible(QObject* parent, const QString& name = {}) const {
        for (D* d : parent->findChildren<D*>(name))
            if (d->isVisible()) return d;
        return nullptr;
    }
    MessageDialog* message() const { return visible<MessageDialog>(root_); }

    // Dialogs may appear some time after the menu choice, so this polls for up to ten seconds. On
    // a timeout it returns null, which is why callers assert on the result before using it.
    HomeDialog* homeDialog(HomeScreen* screen, const QString& name) {
        HomeDialog* found = nullptr;
        waitUntil([&] { return (found = visible<HomeDialog>(screen, name)) != nullptr; }, std::chrono::seconds(10));
        return found;
    }
    // The dialog must have a child named confirmButton. A click on a disabled button does nothing
    // in Qt, so fields have to be filled in first.
    static void confirm(QDialog* dialog) { dialog->findChild<QPushButton*>("confirmButton")->click(); }
    // Returns a copy of the first match, so it stays valid when the store changes. An empty result
    // also serves as the sign that a list has been deleted.
    std::optional<ArmyListMetadata> summaryNamed(const std::string& name) const {
        for (const auto& m : controller_->listStore().armyListMetadata().value())
            if (m.name == name) return m;
        return std::nullopt;
    }
    // The copy is a snapshot: code that waits for a folder to change must call this again on each
    // poll.
    std::optional<Folder> folderNamed(const QString& name) const {
        for (const auto& f : controller_->library().folders().folders().value())
            if (f.name == name) return f;
        return std::nullopt;
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<QWidget> homeWindow_;
    GitHubService* github_ = nullptr;
    AppController* controller_ = nullptr;
};

TEST_F(NewcomerRoadTest, FromAnEmptyLibraryToFiledRostersThatSurviveARestart) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    RepositoryLoopback repository(QStringLiteral("BSData"), QStringLiteral("wh40k-10e"), QStringLiteral("main"),
                                  QString::fromStdString(dir.string()));
    // Guards the download count below: with an empty repository, zero requests for zero files
    // would pass.
    ASSERT_GT(repository.fileCount(), 10u);
    pointGitHubAt(repository);
    startServices();
    registerScreens();
    HomeScreen* home = showHome();

    // Nothing installed: the home screen offers the add-game-system dialog by itself.
    AddGameSystemModal* add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = visible<AddGameSystemModal>(root_)) != nullptr; }, std::chrono::seconds(10)));
    add->linkField()->setText(QStringLiteral("https://github.com/BSData/wh40k-10e"));
    // Detached, not awaited, because the test itself has to find the message dialog and press OK.
    add->handleAddButtonPress().detach();
    // Any message ends the wait, a failure included; the title check then tells them apart and
    // prints the text.
    ASSERT_TRUE(waitUntil([&] { return message() != nullptr; }, std::chrono::seconds(120)));
    EXPECT_EQ(message()->windowTitle(), "Download Complete") << message()->messageLabel()->text().toStdString();
    // One blob request per file: a skipped or repeated fetch would change the count.
    EXPECT_EQ(repository.blobRequests(), static_cast<int>(repository.fileCount()));
    message()->press("OK");
    EXPECT_TRUE(QFileInfo::exists(data_->path() + "/BSData/wh40k-10e_main/Aeldari - Craftworlds.cat"));
    ASSERT_TRUE(waitUntil([&] { return controller_->gameData().gameSystems.value().contains("wh40k-10e_main"); }));
    EXPECT_FALSE(controller_->isLoading.value());

    // A roster for a real faction on the create-roster screen; it opens in the list editor.
    NavigationService::toNamed(QStringLiteral("/create-roster"));
    processEvents();
    auto* create = qobject_cast<CreateRosterScreen*>(tab(1)->topPage());
    ASSERT_NE(create, nullptr);
    // The force entry and the filled catalogue list arrive on their own time; choosing a catalogue
    // before then would have nothing to choose from.
    ASSERT_TRUE(waitUntil([&] { return create->chosenForceEntry().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return create->findChild<QComboBox*>("catalogueDropdown")->count() > 10; }));
    create->findChild<QLineEdit*>("rosterNameField")->setText(QStringLiteral("Ulthwe Strike"));
    create->chooseCatalogue(QStringLiteral("Aeldari - Craftworlds"));
    create->findChild<QPushButton*>("createRosterButton")->click();
    ASSERT_TRUE(waitUntil([&] { return tab(1)->topRouteName() == QLatin1String("/edit-roster"); }, std::chrono::seconds(60)))
        << snackbarText().toStdString();
    ASSERT_NE(controller_->pipeline().rulesState().armyList(), nullptr);
    EXPECT_EQ(controller_->pipeline().rulesState().armyList()->catalogue, "Aeldari - Craftworlds");
    ASSERT_TRUE(waitUntil([&] { return summaryNamed("Ulthwe Strike").has_value(); }));
    // Kept to show after the rename and the restart that it is still the same list, not a new one
    // under the same name.
    const std::string originalId = summaryNamed("Ulthwe Strike")->id;
    NavigationService::goToAppHome();
    processEvents(50);

    // The home screen shows it.
    ASSERT_TRUE(waitUntil([&] { return names(home, "all_lists_folder") == std::vector<std::string>{"Ulthwe Strike"}; }));

    // Rename.
    tileNamed(home, "all_lists_folder", "Ulthwe Strike")->choose("rename");
    HomeDialog* rename = homeDialog(home, "renameListDialog");
    ASSERT_NE(rename, nullptr);
    rename->findChild<QLineEdit*>("nameField")->setText(QStringLiteral("Ulthwe Host"));
    confirm(rename);
    ASSERT_TRUE(waitUntil([&] { return summaryNamed("Ulthwe Host").has_value(); }));

    // Duplicate with the proposed name.
    ArmyListTile* tile = nullptr;
    // The store can know the new name before the home screen has rebuilt its tiles, so the tile is
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return (tile = tileNamed(home, "all_lists_folder", "Ulthwe Host")) != nullptr; }));
    tile->choose("duplicate");
    auto* duplicate = qobject_cast<DuplicateListDialog*>(homeDialog(home, "duplicateListDialog"));
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->nameField()->text(), "Ulthwe Host 2");
    confirm(duplicate);
    ASSERT_TRUE(waitUntil([&] { return summaryNamed("Ulthwe Host 2").has_value(); }));
    // Read now because the summary is gone by the time the copy's file is checked.
    const std::string copyId = summaryNamed("Ulthwe Host 2")->id;

    // A folder, and both lists filed in it through the tile menu.
    awaitValue(controller_->library().folders().addFolder(QStringLiteral("Tournament")));
    ASSERT_TRUE(folderNamed("Tournament").has_value());
    const QString folderId = folderNamed("Tournament")->id;
    for (const std::string name : {"Ulthwe Host 2", "Ulthwe Host"}) {
        ASSERT_TRUE(waitUntil([&] { return (tile = tileNamed(home, "all_lists_folder", name)) != nullptr; }));
        tile->choose("move");
        HomeDialog* move = homeDialog(home, "moveFolderDialog");
        ASSERT_NE(move, nullptr);
        auto rows = move->findChildren<QPushButton*>("folderRow");
        // Tournament is the only folder, so the single row must be it.
        ASSERT_EQ(rows.size(), 1);
        rows[0]->click();
        const QString id = QString::fromStdString(summaryNamed(name)->id);
        ASSERT_TRUE(waitUntil([&] { return folderNamed("Tournament")->listIds().contains(id); }));
        // Without this wait the second pass could pick up the first pass's dialog, which has the
        // same name.
        ASSERT_TRUE(waitUntil([&] { return visible<HomeDialog>(home, "moveFolderDialog") == nullptr; }));
    }
    EXPECT_EQ(names(home, "folder_" + folderId), (std::vector<std::string>{"Ulthwe Host 2", "Ulthwe Host"}));

    // Delete the copy.
    tileNamed(home, "folder_" + folderId, "Ulthwe Host 2")->choose("delete");
    HomeDialog* remove = homeDialog(home, "deleteListDialog");
    ASSERT_NE(remove, nullptr);
    confirm(remove);
    ASSERT_TRUE(waitUntil([&] { return !summaryNamed("Ulthwe Host 2").has_value(); }));
    // Checked without a wait: the file has to be gone by the time the summary disappears.
    EXPECT_FALSE(QFileInfo::exists(data_->path() + "/army_lists/" + QString::fromStdString(copyId) + ".xml"));

    // A restart: a new controller and home screen on the same directory.
    homeWindow_.reset();
    processEvents();
    NavigationService::goToAppHome();
    processEvents(50);
    ServiceRegistry::shared().remove<AppController>();
    controller_ = nullptr;
    processEvents();
    GameSystemService::invalidateDownloadedGameSystems();
    startController();
    home = showHome();
    // Filing does not take a list out of this section: the same list is expected here and in its
    // folder.
    EXPECT_EQ(names(home, "all_lists_folder"), (std::vector<std::string>{"Ulthwe Host"}));
    EXPECT_EQ(home->sectionKeys(), (QStringList{"all_lists_folder", "folder_" + folderId}));
    EXPECT_EQ(names(home, "folder_" + folderId), (std::vector<std::string>{"Ulthwe Host"}));
    ASSERT_TRUE(summaryNamed("Ulthwe Host").has_value());
    EXPECT_EQ(summaryNamed("Ulthwe Host")->id, originalId);
    EXPECT_EQ(summaryNamed("Ulthwe Host")->catalogue, "Aeldari - Craftworlds");
    // The system stays installed: no add-game-system dialog this time.
    processEvents(700);
    EXPECT_EQ(visible<AddGameSystemModal>(root_), nullptr);
}

}  // namespace
}  // namespace tallyhorn::test
