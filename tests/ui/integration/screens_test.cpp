// The joins made at start: the home screen's hooks open the real dialogs, the controller's
// messages reach the snackbar (also when the controller is registered after the join), and the
// home screen's update button, sort settings and frozen tiles use the shared prompt, settings and badge.
#include "ui/support/tiny_http_server.h"
#include "app/update/update_test_support.h"
#include "ui/support/home_screen_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "ui/games/match_history_screen.h"
#include "ui/library/create/create_options.h"
#include "ui/library/gamedata_dialogs/data_update_prompt.h"
#include "ui/library/freeze/list_freeze_dialog.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/about/about_screen.h"
#include "ui/screens.h"
#include "app/account/secure_storage_backend.h"
#include "app/account/secure_storage_service.h"
#include "ui/snackbar_bridge.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

class ScreensTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        HomeHooks::reset();
        data_ = std::make_unique<TemporaryDataDirectory>();
        GameSystemService::invalidateDownloadedGameSystems();
        PreferenceStore::to().set(Prefs::dataUpdateMode, QStringLiteral("off")).detach();
        // The add-game-system dialog fetches its menu of systems from here.
        raw_ = std::make_unique<TinyHttpServer>(404, QByteArray());
        qputenv("TALLYHORN_GITHUB_RAW_BASE", raw_->base().toUtf8());
    }
    void TearDown() override {
        qunsetenv("TALLYHORN_GITHUB_RAW_BASE");
        homeWindow_.reset();
        processEvents();
        SnackbarBridge::detach();
        ShellFixture::TearDown();
        HomeHooks::reset();
        GameSystemService::invalidateDownloadedGameSystems();
        data_.reset();
    }
    void startController() {
        controller_ = &registerAppController(registerGameDataServices());
        awaitValue(controller_->library().folders().loadFolders());
        awaitValue(controller_->listStore().loadArmyLists());
    }
    template <class D>
    D* visible(QObject* parent) const {
        for (D* d : parent->findChildren<D*>())
            if (d->isVisible()) return d;
        return nullptr;
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<TinyHttpServer> raw_;
    std::unique_ptr<QWidget> homeWindow_;
    AppController* controller_ = nullptr;
};

TEST_F(ScreensTest, TheHomeHooksOpenTheRealDialogs) {
    startController();
    registerScreens();
    const HomeHooks& hooks = HomeHooks::shared();
    ASSERT_TRUE(hooks.addGameSystem && hooks.importList && hooks.freezeToggle);

    // The download offer of a list's missing system arrives with its address filled in.
    hooks.addGameSystem(nullptr, QStringLiteral("https://github.com/BSData/wh40k-11e"), {});
    processEvents();
    AddGameSystemModal* add = visible<AddGameSystemModal>(root_);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->linkField()->text(), "https://github.com/BSData/wh40k-11e");
    add->reject();
    processEvents();
    hooks.addGameSystem(nullptr, std::nullopt, {});
    processEvents();
    ASSERT_NE(add = visible<AddGameSystemModal>(root_), nullptr);
    EXPECT_TRUE(add->linkField()->text().isEmpty());
    add->reject();
    processEvents();

    // An import link's text and name reach the import dialog; the "+" sheet's empty ones do not.
    hooks.importList(nullptr, QStringLiteral("++ Army Roster ++"), QStringLiteral("From a link"));
    processEvents();
    ImportListDialog* import = visible<ImportListDialog>(root_);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->listTextField()->toPlainText(), "++ Army Roster ++");
    EXPECT_EQ(import->listNameField()->text(), "From a link");
    import->reject();
    processEvents();

    hooks.freezeToggle(nullptr, false, "list-1", QStringLiteral("Ulthwe Strike"));
    processEvents();
    MessageDialog* freeze = visible<MessageDialog>(root_);
    ASSERT_NE(freeze, nullptr);
    EXPECT_EQ(freeze->windowTitle(), "Freeze List");
    EXPECT_TRUE(freeze->messageLabel()->text().contains("\"Ulthwe Strike\""));
    freeze->press("Cancel");
}

TEST_F(ScreensTest, TheMatchHistoryReachesTheRealEditorAndGameStart) {
    MatchHistoryScreen::resetActionsForTests();
    registerScreens();
    auto screen = std::make_unique<MatchHistoryScreen>();
    auto* game = screen->findChild<QToolButton*>(QStringLiteral("matchGameButton"));
    ASSERT_NE(game, nullptr);
    // Unwired, the button is disabled; the registration gives it the game start.
    EXPECT_TRUE(game->isEnabled());
    screen.reset();
    MatchHistoryScreen::resetActionsForTests();
}

TEST_F(ScreensTest, TheAboutScreensUpdateCheckReadsTheReleaseFile) {
    AboutHooks::shared().reset();
    registerScreens();
    ASSERT_TRUE(AboutHooks::shared().checkForUpdates);
    ASSERT_TRUE(AboutHooks::shared().showUpdateDialog);
    test::UpdateWorld world;
    world.version = QStringLiteral("1.2.3");
    for (const auto& [latest, available] : {std::pair{"1.2.4", true}, std::pair{"1.2.3", false}}) {
        world.setLatestVersionText(latest);
        EXPECT_EQ(test::awaitValue(AboutHooks::shared().checkForUpdates(), std::chrono::seconds(10)), available) << latest;
    }
    AboutHooks::shared().reset();
}

TEST_F(ScreensTest, ControllerMessagesReachTheSnackbarEvenWhenTheControllerComesLater) {
    registerScreens();  // before the start-up registers the controller
    EXPECT_FALSE(SnackbarBridge::isAttached());
    startController();
    ASSERT_TRUE(waitUntil([] { return SnackbarBridge::isAttached(); }, std::chrono::seconds(5)));
    controller_->snackbars.show(QStringLiteral("Warhammer 40,000 10th Edition data updated"), QStringLiteral("Ulthwe: 2 units"));
    ASSERT_TRUE(waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(snackbarTitle(), "Warhammer 40,000 10th Edition data updated");
    EXPECT_EQ(snackbarText(), "Ulthwe: 2 units");
    clearSnackbars();
    controller_->snackbars.error(QStringLiteral("Save failed"), QStringLiteral("Disk full"));
    ASSERT_TRUE(waitUntil([] { return snackbarTitle() == QLatin1String("Save failed"); }, std::chrono::seconds(5)));
}

// A system store that never gives back what was written: secure storage falls back to memory.
class KeyringThatNeverAgrees : public MemorySecureStorageBackend {
public:
    Future<std::optional<std::string>> read(std::string) override {
        return Future<std::optional<std::string>>::ready("v" + std::to_string(++reads_));
    }
    bool isPersistent() const override { return true; }

private:
    int reads_ = 0;
};

// Without a working keyring nothing is said at start; the screen says once that a sign-in is not
// kept when one is made, and a later attach of the bridge does not say it again.
TEST_F(ScreensTest, WithoutAKeyringTheScreenSaysOnceThatASignInIsNotKept) {
    auto storage = std::make_shared<SecureStorageService>(std::make_shared<KeyringThatNeverAgrees>());
    awaitValue(storage->init());
    ASSERT_TRUE(storage->fellBackToMemory());
    ServiceRegistry::shared().put(storage);
    registerScreens();
    startController();
    ASSERT_TRUE(waitUntil([] { return SnackbarBridge::isAttached(); }, std::chrono::seconds(5)));
    processEvents(200);
    EXPECT_EQ(snackbarTitle(), "") << "a player who has not signed in is told nothing";

    // The sign-in stores its tokens.
    awaitValue(storage->saveAuthToken("token"));
    awaitValue(storage->saveRefreshToken("refresh"));
    ASSERT_TRUE(waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(snackbarTitle(), "Sign-in not kept");
    EXPECT_EQ(snackbarText(), "No system keyring can keep it, so this sign-in lasts only until Tallyhorn closes.");
    clearSnackbars();
    processEvents(50);
    SnackbarBridge::attach(controller_->snackbars);
    awaitValue(storage->saveAuthToken("refreshed"));
    processEvents(50);
    EXPECT_EQ(snackbarTitle(), "");
    ServiceRegistry::shared().remove<SecureStorageService>();
}

TEST_F(ScreensTest, TheHomeScreenUsesTheUpdatePromptTheControllersSortAndTheFrozenBadge) {
    startController();
    registerScreens();
    auto list = std::make_shared<ArmyList>("frozen-1", "Iron Wall", "wh40k-10e");
    list->gameSystemName = "wh40k-10e_main";
    list->catalogue = "Imperium - Space Marines";
    list->frozenAt = "2025-03-03T10:00:00.000Z";
    awaitValue(controller_->saveArmyList(list));
    awaitValue(controller_->listStore().loadArmyLists());

    HomeScreen* home = showHomeScreen(homeWindow_, *controller_, 1000);
    // The empty library's add-game-system offer is not what this test looks at.
    processEvents(600);
    if (auto* add = visible<AddGameSystemModal>(root_)) add->reject();
    processEvents();

    // A frozen list's tile carries the freeze badge with the freeze label.
    home->setSectionExpanded("all_lists_folder", true);
    home->rebuildNow();
    processEvents();
    const auto tiles = home->tilesOf("all_lists_folder");
    ASSERT_EQ(tiles.size(), 1u);
    auto* badge = tiles[0]->findChild<FrozenBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), ListFreezeDialog::label(list->frozenAt));

    // The sort settings are the controller's: a known field is stored, an unknown one refused.
    home->setAllListsSortBy(QStringLiteral("points"));
    EXPECT_EQ(controller_->preferences().stringRx(Prefs::allListsSortBy).value(), "points");
    home->setAllListsSortBy(QStringLiteral("colour"));
    EXPECT_EQ(controller_->preferences().stringRx(Prefs::allListsSortBy).value(), "points");
    home->setAllListsSortAscending(true);
    EXPECT_TRUE(controller_->preferences().boolRx(Prefs::allListsSortAscending).value());

    // A resume repeats the game-data check only a day after the last one that ran.
    EXPECT_FALSE(home->handleResumed()) << "no check has run yet";
    home->dataUpdatePrompt().setLastDataUpdateCheck(QDateTime::currentDateTime().addSecs(-23 * 3600));
    EXPECT_FALSE(home->handleResumed());
    home->dataUpdatePrompt().setLastDataUpdateCheck(QDateTime::currentDateTime().addSecs(-24 * 3600 - 60));
    EXPECT_TRUE(home->handleResumed());

    // The update button asks before a manual game-data check.
    home->findChild<QToolButton*>("homeUpdateButton")->click();
    MessageDialog* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ask = visible<MessageDialog>(root_)) != nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(ask->windowTitle(), "Check for Updates");
    ask->press("Cancel");
}

}  // namespace
}  // namespace tallyhorn::test
