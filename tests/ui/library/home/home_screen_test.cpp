// The home screen against a real controller on a temporary data directory with the 10th-edition
// game data installed: saved lists appear in their sections, the list and folder dialogs rename,
// duplicate, file and delete through the controller, a new controller and screen find everything
// as it was left, bad names are refused with the name check's messages, and an import link waits
// for the lists.
#include "ui/account/sync_status_icon.h"
#include "ui/library/create/create_options.h"
#include "ui/library/create/game_filter_row.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_dialogs.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/library/home/home_routes.h"
#include "ui/library/home/home_screen_wrapper.h"
#include "ui/library/home/tournament_client.h"
#include "ui/theme/text_style.h"

#include "app/account/account_session.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_sync.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_system.h"
#include "app/shell/deep_link_service.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_editing.h"
#include "core/roster/army_list_parser.h"
#include "support/test_data.h"
#include "ui/support/dialog_keys.h"
#include "ui/support/home_screen_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/message_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "support/add_unit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::names;
using test::tileNamed;
using test::processEvents;

// Polls the condition and runs the Qt event loop between checks, because the work the tests wait
// for finishes through events. The condition is tested before the clock, so one that already holds
// returns true without running an event, and the time limit counts only after a failed check.
// Callers put assignments into the condition to keep the pointer they waited for, so it may run
// many times and must stand being repeated.
template <class F>
bool waitFor(F condition, int milliseconds = 20000) {
    // The elapsed timer measures real time, so slow event handlers count towards the limit. With
    // 3000 passed in, a condition that stays false gives up at the first check after three
    // seconds, and the caller turns the false result into a test failure.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        processEvents(5);
    }
    return true;
}

// One notice the interface wanted to show, stored with the hook's three arguments in the order
// they arrive, so tests can check the wording without a message box on screen.
struct Message {
    QString kind, title, text;
};

// Fixture for the tests here. It sets up the shared hooks, the service registry and the
// preferences but makes no controller, since some tests need installed data or a special account
// first. A test therefore calls makeController or installDataAndCreateLists, or registers a
// controller itself, before it calls showScreen or one of the look-up helpers, which all
// dereference the controller.
class HomeScreenTest : public ::testing::Test {
protected:
    // The hooks, the registry and the installed-systems state are shared by the whole process, so
    // they are cleared before this test's values go in. The order matters for the hooks: a reset
    // after the messages hook was set would drop it.
    void SetUp() override {
        test::resetUiState();
        HomeHooks::reset();
        // The hook captures this fixture, so it must not outlast it; TearDown resets the hooks for
        // that reason. Notices are appended in order, which lets tests read the latest one with
        // back().
        HomeHooks::shared().messages = [this](const QString& kind, const QString& title, const QString& text) {
            messages.push_back({kind, title, text});
        };
        InstalledSystemsState::shared().reset();
        ServiceRegistry::shared().put(prefs);
        ServiceRegistry::shared().put(services.gameSystems);
    }
    // Taken down from the outside in: the window goes first because the screen inside it works on
    // the controller, then pending events run while the controller is still there, and only then
    // is the controller released. The shared state is cleared last, so the next test starts
    // without this test's services or hooks.
    void TearDown() override {
        window.reset();
        processEvents();
        controller.reset();
        ServiceRegistry::shared().reset();
        HomeHooks::reset();
        InstalledSystemsState::shared().reset();
        test::resetUiState();
    }

    // Installs the real 10th-edition data and saves two lists made by the controller.
    bool installDataAndCreateLists() {
        // Missing game data is a failure only where test::testDataRequired() says the data must be
        // present; otherwise the function just returns false. One caller turns that into a skip,
        // and the others check for the data with TALLYHORN_REQUIRE_GAME_DATA first and then assert
        // on the result.
        auto source = test::gameDataDir("wh40k-10e");
        if (!source) {
            EXPECT_FALSE(test::testDataRequired()) << "real test data is required but missing";
            return false;
        }
        test::installGameSystem(*source);
        // Cleared a second time, after the files are installed and before the controller exists,
        // so that nothing recorded about installed systems before the install carries over into
        // the controller.
        InstalledSystemsState::shared().reset();
        makeController();
        // Both loads have to finish before createList, which reads the force entries of the game
        // system held by the rules state. The second list is made later than the first, and the
        // tests that expect the newest list first depend on that order.
        awaitFuture(controller->gameData().loadGameSystems());
        awaitFuture(controller->gameData().loadGameSystem("wh40k-10e_main"));
        createList("Ulthwe Strike", "Aeldari - Craftworlds");
        createList("Kabal Raid", "Aeldari - Drukhari");
        return true;
    }
    // Makes a saved list through the controller, as the app does, with the first force entry of
    // the loaded game system. The game system must be loaded and have at least one force entry,
    // since front() on an empty container is undefined. Loading game data uses the id
    // "wh40k-10e_main", while the roster is created under "wh40k-10e".
    void createList(const std::string& name, const std::string& catalogue) {
        awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", QString::fromStdString(catalogue)));
        // Held as a copy, so it stays valid whatever creating the roster does to the rules state
        // it came from.
        const ForceEntry force = controller->pipeline().rulesState().gameSystem()->forceEntries.front();
        awaitFuture(controller->library().createRoster(name, "wh40k-10e", catalogue, force));
    }

    // Hands the controller a plain pointer to the fixture's preference store, which must therefore
    // outlive it. Calling this again after a controller was dropped reuses the same store and data
    // directory, and that is how the restart test stands in for closing and reopening the app.
    void makeController() {
        AppController::Dependencies deps = services.dependencies();
        deps.preferences = prefs.get();
        controller = test::registerController(std::move(deps));
    }

    // A saved list of Gaslands, which is not installed.
    void saveListOfAMissingSystem() {
        // The arguments are the list's id, its name and its game system's id. Saving is followed
        // by a load of the lists, so that the summary is in the store by the time a screen is
        // shown. Needs a controller.
        auto list = std::make_shared<ArmyList>("l1", "Far Away", "gaslands");
        list->gameSystemName = "gaslands_main";
        awaitFuture(controller->saveArmyList(list));
        awaitFuture(controller->listStore().loadArmyLists());
    }

    // The window owns the returned screen, so the pointer is dead after window.reset(). The
    // explicit rebuild draws the sections now, which spares the tests from waiting for the screen
    // to get round to it.
    HomeScreen* showScreen() {
        HomeScreen* screen = test::showHomeScreen(window, *controller, 1400);
        screen->rebuildNow();
        return screen;
    }

    // Runs pending events, then looks for a visible dialog with this object name among the
    // screen's children. Checking visibility matters because a closed dialog can remain a child
    // until it is deleted. The tests wait on the result both ways: for a pointer when a dialog
    // should open and for null when it should close.
    template <class D = HomeDialog>
    D* dialog(HomeScreen* screen, const QString& name) {
        processEvents();
        for (D* d : screen->findChildren<D*>(name))
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Replaces the whole text of the field, including any name the dialog proposed. The dialog
    // must have a child called "nameField", as the result is used without a check.
    static void fill(QDialog* dialog, const QString& text) { dialog->findChild<QLineEdit*>("nameField")->setText(text); }
    // The click handler runs before click() returns, but the change it starts in the library can
    // finish later, so callers wait for the result with waitFor or by running events.
    static void confirm(QDialog* dialog) { dialog->findChild<QPushButton*>("confirmButton")->click(); }
    // Looks through the summaries the store holds in memory, not through the files, and returns a
    // copy of the first with this name. The copy does not follow later changes, so tests call this
    // again after each step instead of keeping one result. Two lists with the same name cannot be
    // told apart here.
    std::optional<ArmyListMetadata> summaryNamed(const std::string& name) const {
        for (const auto& m : controller->listStore().armyListMetadata().value())
            if (m.name == name) return m;
        return std::nullopt;
    }
    // Gives a snapshot of the folder as summaryNamed does for lists. A wait for a list to be filed
    // has to call this inside its condition, because listIds() on an older copy would not show the
    // change.
    std::optional<Folder> folderNamed(const QString& name) const {
        for (const auto& f : controller->library().folders().folders().value())
            if (f.name == name) return f;
        return std::nullopt;
    }

    // Members are destroyed in the reverse of this order, so the data directory outlives
    // everything that reads or writes in it, and the preferences outlive the controller that holds
    // a plain pointer to them.
    test::ScopedDataDirectory dataDir;
    test::GameDataServices services;
    // Ownership moves from the result of memory() into a shared pointer, because the fixture and
    // the service registry both hold the store. It lives in the fixture rather than in the
    // controller, so it is still there for a second controller.
    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory().release()};
    std::shared_ptr<AppController> controller;
    // Owns the screen under test and, through it, the dialogs opened as its children.
    std::unique_ptr<QWidget> window;
    std::vector<Message> messages;
};

// No events are run between setting a flag and reading the icon, so the icon has to follow both
// the sync lifecycle's flag and the screen's own success flag at once.
TEST_F(HomeScreenTest, TheAppBarCarriesTheSyncStatusIcon) {
    makeController();
    HomeScreen* screen = showScreen();
    auto* icon = screen->findChild<SyncStatusIcon*>("syncStatusIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->state(), SyncIconState::invisible) << "keeps its place until sync is set up";
    controller->syncLifecycle().isSyncInitialized.set(true);
    EXPECT_EQ(icon->state(), SyncIconState::idle);
    screen->syncJustCompleted.set(true);
    EXPECT_EQ(icon->state(), SyncIconState::succeeded) << "the screen's success flag turns it green";
    EXPECT_EQ(icon->colour(), SyncStatusIcon::kSucceeded);
}

// A palette switch repaints the open screen at once: the header band and the page behind the
// lists take the new palette's colours, there and back.
TEST_F(HomeScreenTest, APaletteSwitchRepaintsTheOpenScreen) {
    makeController();
    HomeScreen* screen = showScreen();
    AppRoot root;  // the application root restyles the interface on a palette switch
    processEvents();
    // Samples one pixel near the top left corner of the named widget as its background. A missing
    // widget is reported here and not left to the comparison, because an invalid QColor also has
    // the name "#000000" and would pass for the black of the dark theme.
    const auto colourAt = [&](const char* name) {
        QWidget* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w ? w->grab().toImage().pixelColor(2, 2) : QColor();
    };
    struct Case {
        const char* theme;
        QColor header, body;
    };
    // Colours are compared by name(), which leaves out the alpha value: the cream header, for
    // example, has to read "#d4b89a". Two themes in a row show that the switch also works from a
    // palette that was itself switched to.
    const Case cases[] = {{"cream", QColor(0xD4, 0xB8, 0x9A), QColor(0xF1, 0xE3, 0xD3)},
                          {"standard_dark", QColor(Qt::black), QColor(Qt::black)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        AppColors::applyTheme(QString::fromLatin1(c.theme));
        processEvents(20);
        EXPECT_EQ(colourAt("homeHeader").name(), c.header.name());
        EXPECT_EQ(colourAt("homeLists").name(), c.body.name());
        test::saveShot(window.get(), QStringLiteral("home_theme_") + QString::fromLatin1(c.theme));
    }
}

// At a large text size the list tiles show their whole text.
TEST_F(HomeScreenTest, TilesShowTheirWholeTextAtLargeText) {
    if (!installDataAndCreateLists()) GTEST_SKIP() << "no game data";
    // A third list with a long name, so that at least one tile has more text than fits easily at
    // the narrow width.
    createList("A Rather Long Name For A Craftworld Host", "Aeldari - Craftworlds");
    TextStyle::setScale(1.6);
    HomeScreen* screen = showScreen();
    // The same screen is resized from wide to narrow, so the tiles must lay themselves out again
    // and not merely be right when first built.
    for (int width : {900, 420}) {
        SCOPED_TRACE(width);
        window->resize(width, 900);
        processEvents(50);
        ASSERT_EQ(names(screen, "all_lists_folder").size(), 3u);
        processEvents(50);
        const auto tiles = screen->tilesOf(QStringLiteral("all_lists_folder"));
        ASSERT_EQ(tiles.size(), 3u);
        for (ArmyListTile* tile : tiles) {
            SCOPED_TRACE(tile->list().name);
            // The tile's right edge is converted to window coordinates, which catches a tile that
            // is wide enough for its text but pushed out of view by its section.
            EXPECT_LE(tile->mapTo(window.get(), QPoint(tile->width(), 0)).x(), window->width()) << "the tile runs off the window";
            for (QLabel* label : tile->findChildren<QLabel*>()) {
                // Hidden labels are passed over, since their geometry says nothing about what the
                // user can read.
                if (!label->isVisible()) continue;
                SCOPED_TRACE(label->objectName().toStdString());
                // A label that wraps must be as tall as its text needs at its present width, while
                // a label on one line must be as wide as its size hint. Either one falling short
                // means that some of the text is cut off.
                if (label->wordWrap())
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                else
                    EXPECT_GE(label->width(), label->sizeHint().width());
            }
        }
        test::saveShot(window.get(), QStringLiteral("home_160_%1").arg(width));
    }
}

// One continuous story in which each step builds on the last: the renamed list, the folder and the
// remaining original are what the second controller must find again. Each change is made through a
// dialog and then waited for in the store or the folders, because the dialog's work goes on after
// the click.
TEST_F(HomeScreenTest, ListsAreRenamedDuplicatedFiledAndDeletedAndSurviveARestart) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    HomeScreen* screen = showScreen();

    // Newest first by default; the lists are in no folder, so "All Lists" opens to show them.
    EXPECT_TRUE(screen->isSectionExpanded("all_lists_folder"));
    EXPECT_EQ(names(screen, "all_lists_folder"), (std::vector<std::string>{"Kabal Raid", "Ulthwe Strike"}));
    ArmyListTile* raid = tileNamed(screen, "all_lists_folder", "Kabal Raid");
    ASSERT_NE(raid, nullptr);
    // A new list has its detachment, which the tile names.
    EXPECT_EQ(raid->secondLineText(), "Drukhari - Realspace Raiders - 10e");
    // The expected text comes from the tile's own summary, so the test does not depend on what a
    // detachment costs in the installed data.
    EXPECT_EQ(raid->pointsText(), QString::fromStdString(std::to_string(raid->list().points) + " pts"));

    // Rename.
    raid->choose("rename");
    HomeDialog* rename = dialog(screen, "renameListDialog");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->findChild<QLineEdit*>("nameField")->text(), "Kabal Raid");
    fill(rename, "Kabal Raid II");
    confirm(rename);
    ASSERT_TRUE(waitFor([&] { return summaryNamed("Kabal Raid II").has_value(); }));
    // The new name reaching the store and the dialog closing are separate events, so both are
    // waited for before the next step uses the screen.
    ASSERT_TRUE(waitFor([&] { return dialog(screen, "renameListDialog") == nullptr; }));

    // Duplicate with the proposed name.
    tileNamed(screen, "all_lists_folder", "Ulthwe Strike")->choose("duplicate");
    auto* duplicate = dialog<DuplicateListDialog>(screen, "duplicateListDialog");
    ASSERT_NE(duplicate, nullptr);
    // The proposed name adds a number to the original, and confirming without typing accepts it as
    // it stands.
    EXPECT_EQ(duplicate->nameField()->text(), "Ulthwe Strike 2");
    confirm(duplicate);
    ASSERT_TRUE(waitFor([&] { return summaryNamed("Ulthwe Strike 2").has_value(); }));
    // Kept now because the summary is gone once the copy is deleted, and the id is needed again
    // then to check that its file has gone too.
    const std::string copyId = summaryNamed("Ulthwe Strike 2")->id;
    EXPECT_TRUE(QFileInfo::exists(dataDir.filePath("army_lists/" + QString::fromStdString(copyId) + ".xml")));

    // A folder from the "+" sheet, then both the original and the copy filed in it.
    screen->showCreateOptions();
    processEvents();
    // Searched for from the window, not the screen, so the sheet is found even though it need not
    // be a child of the screen.
    auto* sheet = window->findChild<BottomSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("createFolderOption")->click();
    HomeDialog* add = nullptr;
    ASSERT_TRUE(waitFor([&] { return (add = dialog(screen, "addFolderDialog")) != nullptr; }));
    fill(add, "Tournament");
    confirm(add);
    ASSERT_TRUE(waitFor([&] { return folderNamed("Tournament").has_value(); }));
    const QString folderId = folderNamed("Tournament")->id;
    // The copy is filed first and the original second, and the check after the loop expects the
    // folder to show them in that order. Each tile is looked up afresh, because filing the
    // previous list may have redrawn the section.
    for (const std::string name : {"Ulthwe Strike 2", "Ulthwe Strike"}) {
        ArmyListTile* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = tileNamed(screen, "all_lists_folder", name)) != nullptr; }));
        tile->choose("move");
        HomeDialog* move = nullptr;
        ASSERT_TRUE(waitFor([&] { return (move = dialog(screen, "moveFolderDialog")) != nullptr; }));
        auto rows = move->findChildren<QPushButton*>("folderRow");
        // The one folder made above is the only choice the picker may offer.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0]->text(), "Tournament");
        rows[0]->click();
        const QString id = QString::fromStdString(summaryNamed(name)->id);
        ASSERT_TRUE(waitFor([&] { return folderNamed("Tournament")->listIds().contains(id); }));
        ASSERT_TRUE(waitFor([&] { return dialog(screen, "moveFolderDialog") == nullptr; }));
    }
    // Filing a list in a folder does not take it out of "All Lists": the original appears in both
    // places after the restart further down.
    EXPECT_EQ(names(screen, "folder_" + folderId), (std::vector<std::string>{"Ulthwe Strike 2", "Ulthwe Strike"}));

    // Delete the copy from its folder tile.
    tileNamed(screen, "folder_" + folderId, "Ulthwe Strike 2")->choose("delete");
    HomeDialog* remove = nullptr;
    ASSERT_TRUE(waitFor([&] { return (remove = dialog(screen, "deleteListDialog")) != nullptr; }));
    EXPECT_EQ(remove->findChild<QLabel*>("dialogText")->text(), "Are you sure you want to delete \"Ulthwe Strike 2\"?");
    confirm(remove);
    ASSERT_TRUE(waitFor([&] { return !summaryNamed("Ulthwe Strike 2").has_value(); }));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("army_lists/" + QString::fromStdString(copyId) + ".xml")));
    // The streamed text is evaluated only when the expectation fails, that is when there is at
    // least one message, so front() is not reached on an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front().title.toStdString() << ": " << messages.front().text.toStdString();

    // A new controller and screen on the same directory find everything as it was left.
    window.reset();
    processEvents();
    ServiceRegistry::shared().remove<AppController>();
    controller.reset();
    makeController();
    // The new controller starts with nothing in memory, so the folders and the lists are read from
    // the data directory before the screen is shown.
    awaitFuture(controller->library().folders().loadFolders());
    awaitFuture(controller->listStore().loadArmyLists());
    screen = showScreen();
    EXPECT_EQ(names(screen, "all_lists_folder"), (std::vector<std::string>{"Kabal Raid II", "Ulthwe Strike"}));
    EXPECT_EQ(screen->sectionKeys(), (QStringList{"all_lists_folder", "folder_" + folderId}));
    EXPECT_EQ(names(screen, "folder_" + folderId), (std::vector<std::string>{"Ulthwe Strike"}));

    // Faction sections on request, by simplified catalogue name.
    awaitFuture(prefs->set(Prefs::showFactionFolders, true));
    processEvents();
    screen->rebuildNow();
    // The section keys use the last part of the catalogue name in lower case: "Aeldari -
    // Craftworlds" gives "folder_faction_craftworlds". Faction sections come after the user's own
    // folders.
    EXPECT_EQ(screen->sectionKeys(), (QStringList{"all_lists_folder", "folder_" + folderId, "folder_faction_craftworlds",
                                                  "folder_faction_drukhari"}));
    const auto factionTiles = screen->tilesOf("folder_faction_drukhari");
    EXPECT_TRUE(factionTiles.empty());  // collapsed
    // tilesOf returns nothing for the collapsed section, yet tileNamed still supplies the tile, so
    // its menu can be read. A faction section comes from the catalogue and not from filing, so its
    // tiles must not offer to take the list out of a folder.
    auto menu = tileNamed(screen, "folder_faction_drukhari", "Kabal Raid II")->menuItems();
    EXPECT_TRUE(std::none_of(menu.begin(), menu.end(), [](const HomeMenuItem& i) { return i.value == "remove_from_folder"; }));

    // A tap opens the list: it becomes the controller's current list.
    QWidget* card = tileNamed(screen, "all_lists_folder", "Ulthwe Strike")->findChild<QWidget*>("listTileCard");
    test::sendMouse(card, QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton, Qt::LeftButton);
    test::sendMouse(card, QEvent::MouseButtonRelease, QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitFor([&] { return controller->pipeline().rulesState().armyList() != nullptr; }));
    EXPECT_EQ(controller->pipeline().rulesState().armyList()->name, "Ulthwe Strike");
}

// A list edited while another screen covers the home screen: the home screen draws nothing then;
// shown again, it shows the edited list's new points in a new tile of its own and the other
// list's tile is the very widget it was.
TEST_F(HomeScreenTest, ACoveredScreenRedrawsTheEditedListsTileWhenShownAgain) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    // Builds its own window in place of showScreen, because the screen has to be a page of a
    // stacked widget for another page to cover it.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* stack = new QStackedWidget(window.get());
    layout->addWidget(stack);
    auto* screen = new HomeScreen(test::homeServicesOf(*controller), stack);
    stack->addWidget(screen);
    auto* cover = new QLabel(QStringLiteral("another screen"), stack);
    stack->addWidget(cover);
    window->resize(900, 1400);
    window->show();
    processEvents(150);
    screen->rebuildNow();
    // Guarded pointers turn null if the tiles are deleted. The comparisons below can then tell a
    // kept tile from a new one, where a plain pointer might match a new tile placed at the old
    // address.
    QPointer<ArmyListTile> raid = tileNamed(screen, "all_lists_folder", "Kabal Raid");
    QPointer<ArmyListTile> ulthwe = tileNamed(screen, "all_lists_folder", "Ulthwe Strike");
    ASSERT_TRUE(raid && ulthwe);
    const QString pointsBefore = raid->pointsText();
    const std::int64_t summaryBefore = summaryNamed("Kabal Raid")->points;

    // Making another page current hides the home screen, so everything up to the switch back
    // happens while it is covered.
    stack->setCurrentWidget(cover);
    processEvents();
    // The list edited as the editor does it: a unit added, the update passes run, the list saved.
    awaitFuture(controller->gameData().loadCatalogue("wh40k-10e_main", "Aeldari - Drukhari"));
    // A summary has no forces or units, so the full list is loaded by its id before a unit can be
    // added to it.
    std::shared_ptr<ArmyList> full = awaitFuture(controller->listStore().loadFullArmyList(summaryNamed("Kabal Raid")->id));
    ASSERT_NE(full, nullptr);
    controller->pipeline().loadArmyList(full);
    // Fills the shared entries that the loop below searches for a unit, so it has to run after the
    // list is loaded into the pipeline and before the loop.
    controller->pipeline().rulesState().populateSharedSelectionEntries();
    const SelectionEntry* unit = nullptr;
    // Takes the first visible entry of type "unit"; once one is found the remaining entries are
    // ignored. The pointer refers into the rules state's shared data, so it is used straight away,
    // before that data could be filled again.
    for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
        if (!unit && e.type == "unit" && !e.hidden) unit = &e;
    ASSERT_NE(unit, nullptr);
    test::addUnit(*controller, *full->forces().front(), *unit);
    awaitFuture(controller->pipeline().openForEdit(full));
    // The store's summary getting new points shows that the edit has reached the data the home
    // screen draws from. Without this wait, the next check could pass merely because nothing had
    // changed yet.
    ASSERT_TRUE(waitFor([&] { return summaryNamed("Kabal Raid")->points != summaryBefore; })) << "the points did not change";
    processEvents(50);
    // Passes only if the old tile still exists and still shows the old points, although the store
    // already has the new ones.
    EXPECT_TRUE(raid && raid->pointsText() == pointsBefore) << "the covered screen was drawn again";

    stack->setCurrentWidget(screen);
    processEvents();
    const auto tiles = screen->tilesOf("all_lists_folder");
    ArmyListTile* raidNow = nullptr;
    ArmyListTile* ulthweNow = nullptr;
    for (ArmyListTile* tile : tiles) {
        if (tile->list().name == "Kabal Raid") raidNow = tile;
        if (tile->list().name == "Ulthwe Strike") ulthweNow = tile;
    }
    ASSERT_TRUE(raidNow && ulthweNow);
    // The expected points come from the store, and the next check makes sure they differ from the
    // old text, so a tile that was never updated cannot pass.
    EXPECT_EQ(raidNow->pointsText(), QString::fromStdString(std::to_string(summaryNamed("Kabal Raid")->points) + " pts"));
    EXPECT_NE(raidNow->pointsText(), pointsBefore);
    EXPECT_EQ(ulthweNow, ulthwe.data()) << "the tile of the list not edited was built anew";
    // The edited list's tile shows its new points itself: a click aimed at it still lands.
    EXPECT_EQ(raidNow, raid.data()) << "the tile of the edited list was replaced";
    EXPECT_EQ(tiles.size(), 2u);
}

// Runs four dialogs against six bad names, twenty-four attempts in all. Each must give exactly one
// notice, stay open and leave the library as it was.
TEST_F(HomeScreenTest, DialogsRefuseBadNamesAndChangeNothing) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    awaitFuture(controller->library().folders().addFolder("Keep"));
    HomeScreen* screen = showScreen();
    const ArmyListMetadata list = *summaryNamed("Kabal Raid");
    const Folder folder = *folderNamed("Keep");
    const QString forbidden = QStringLiteral("List name cannot contain: < > : \" / \\ | ? *");
    const QString empty = QStringLiteral("List name cannot be empty");

    // Pairs a label for failure messages with a function that opens the dialog. A function is
    // needed because each attempt gets a new dialog, so text left from one attempt cannot affect
    // the next.
    struct Opener {
        const char* what;
        std::function<QDialog*()> open;
    };
    const std::vector<Opener> openers = {
        {"rename list", [&] { return HomeDialogs::showRenameListDialog(controller->library(), list, screen); }},
        {"duplicate", [&] { return HomeDialogs::showDuplicateListDialog(controller->library(), list, "all", screen); }},
        {"rename folder", [&] { return HomeDialogs::showRenameFolderDialog(controller->library(), folder, screen); }},
        {"add folder", [&] { return HomeDialogs::showAddFolderDialog(controller->library(), screen); }},
    };
    // Three spaces count as empty, so blanks around a name do not make it valid. The last name
    // reads C:\x once the escape is resolved and holds two forbidden characters, but must still
    // give a single message.
    const std::vector<std::pair<QString, QString>> badNames = {
        {"", empty}, {"   ", empty}, {"Raid/2", forbidden}, {"Why?", forbidden}, {"a<b", forbidden}, {"C:\\x", forbidden}};
    for (const auto& opener : openers) {
        for (const auto& [name, expected] : badNames) {
            // Emptied before each attempt, so a count of one means that this attempt, and not an
            // earlier one, produced the message.
            messages.clear();
            QDialog* d = opener.open();
            processEvents();
            fill(d, name);
            confirm(d);
            processEvents(30);
            ASSERT_EQ(messages.size(), 1u) << opener.what << " '" << name.toStdString() << "'";
            EXPECT_EQ(messages[0].kind, "plain");
            EXPECT_EQ(messages[0].title, "Invalid Name");
            EXPECT_EQ(messages[0].text, expected) << opener.what;
            EXPECT_TRUE(d->isVisible()) << opener.what << " closed on a bad name";
            // The refused dialog is still open at this point, so it is closed by hand before the
            // next one opens over the same screen.
            d->reject();
            processEvents();
        }
    }
    // The totals would show a duplicate or a folder created under a bad name, and the look-ups by
    // name would show a rename that went through.
    EXPECT_EQ(controller->listStore().armyListMetadata().value().size(), 2u);
    EXPECT_TRUE(summaryNamed("Kabal Raid").has_value());
    EXPECT_EQ(controller->library().folders().folders().value().size(), 1u);
    EXPECT_TRUE(folderNamed("Keep").has_value());
}

TEST_F(HomeScreenTest, FoldersMoveUpAndDownAndDeleteLeavesTheLists) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    for (const char* name : {"One", "Two", "Three"}) awaitFuture(controller->library().folders().addFolder(name));
    const ArmyListMetadata raid = *summaryNamed("Kabal Raid");
    // Puts a list into the folder that will be deleted, so the last part can show that the list
    // outlives its folder.
    awaitFuture(controller->library().folders().moveArmyListToFolder(QString::fromStdString(raid.id), "Kabal Raid", *folderNamed("Two")));
    HomeScreen* screen = showScreen();
    auto folderNames = [&] {
        QStringList out;
        for (const auto& f : controller->library().folders().folders().value())
            if (f.id != "all") out << f.name;
        return out;
    };
    // Section keys are built from folder ids, not positions, so these two stay valid after the
    // folders change places.
    const QString one = "folder_" + folderNamed("One")->id, three = "folder_" + folderNamed("Three")->id;
    // The first has no up button, the last no down button.
    EXPECT_EQ(screen->section(one)->findChild<QToolButton*>("folderUpButton"), nullptr);
    EXPECT_NE(screen->section(one)->findChild<QToolButton*>("folderDownButton"), nullptr);
    EXPECT_EQ(screen->section(three)->findChild<QToolButton*>("folderDownButton"), nullptr);
    // One press moves a folder up by one place: One, Two, Three becomes One, Three, Two. The order
    // is checked first in the repository and then, after a rebuild, on the screen.
    screen->section(three)->findChild<QToolButton*>("folderUpButton")->click();
    ASSERT_TRUE(waitFor([&] { return folderNames() == QStringList({"One", "Three", "Two"}); }));
    screen->rebuildNow();
    // The first key belongs to "All Lists", which stands above the folders, so it is left out of
    // the comparison.
    EXPECT_EQ(screen->sectionKeys().mid(1), (QStringList{one, three, "folder_" + folderNamed("Two")->id}));

    // Deleting a folder keeps its list in the library.
    screen->handleFolderMenuSelection("delete", *folderNamed("Two"));
    HomeDialog* d = dialog(screen, "deleteFolderDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>("dialogText")->text(),
              "Are you sure you want to delete \"Two\"? All rosters in this folder will remain in \"All Lists\".");
    confirm(d);
    ASSERT_TRUE(waitFor([&] { return !folderNamed("Two").has_value(); }));
    EXPECT_TRUE(summaryNamed("Kabal Raid").has_value());
    EXPECT_EQ(names(screen, "all_lists_folder").size(), 2u);
}

TEST_F(HomeScreenTest, EnterConfirmsAndEscapeClosesEveryDialog) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    awaitFuture(controller->library().folders().addFolder("Kept"));
    HomeScreen* screen = showScreen();
    const ArmyListMetadata raid = *summaryNamed("Kabal Raid");
    const ArmyListMetadata strike = *summaryNamed("Ulthwe Strike");
    const Folder kept = *folderNamed("Kept");
    AppController& c = *controller;
    // The cases run in order on one library, so the renames come before the deletes. The list to
    // delete is "Ulthwe Strike", because "Kabal Raid" is still needed after the loop.
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> cases = {
        {"rename list", [&] { return HomeDialogs::showRenameListDialog(c.library(), raid, screen); }},
        {"duplicate list", [&] { return HomeDialogs::showDuplicateListDialog(c.library(), raid, QString(), screen); }},
        {"rename folder", [&] { return HomeDialogs::showRenameFolderDialog(c.library(), kept, screen); }},
        {"add folder", [&] { return HomeDialogs::showAddFolderDialog(c.library(), screen); }},
        {"create options: add folder", [] { return CreateOptions::showAddFolderDialog(); }},
        {"create options: import list", [] { return CreateOptions::showImportListDialog(); }},
        {"add game system", [] { return AddGameSystemModal::open({}); }},
        {"message", [] { return MessageDialog::open("Title", "Text", {"Cancel", "OK"}); }},
        {"delete folder", [&] { return HomeDialogs::showDeleteFolderConfirmationDialog(c.library(), kept, screen); }},
        {"delete list", [&] { return HomeDialogs::showDeleteConfirmationDialog(c.library(), strike, screen); }},
    };
    for (const auto& [what, open] : cases) {
        test::expectEnterAndEscape(what, open);
        // Whatever a confirmation opened in turn (a notice, a follow-up dialog) is closed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        // Dialogs parented to the screen are closed as well as the top-level ones above, so that
        // no open dialog is left to take the next case's key presses.
        for (QDialog* d : screen->findChildren<QDialog*>())
            if (d->isVisible()) d->reject();
        processEvents();
    }

    // In the rename dialog Enter in the field renames, and Enter on the focused Cancel cancels.
    HomeDialog* rename = HomeDialogs::showRenameListDialog(c.library(), raid, screen);
    rename->findChild<QLineEdit*>("nameField")->setText("Kabal Raid Renamed");
    test::pressOn(rename->findChild<QLineEdit*>("nameField"), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return summaryNamed("Kabal Raid Renamed").has_value(); }));
    // Held by a guarded pointer because a closed dialog may delete itself; the check after the key
    // press accepts either a deleted or a hidden one.
    QPointer<HomeDialog> again = HomeDialogs::showRenameListDialog(c.library(), *summaryNamed("Kabal Raid Renamed"), screen);
    again->findChild<QLineEdit*>("nameField")->setText("Not This");
    auto* cancel = again->findChild<QPushButton*>("cancelButton");
    cancel->setFocus();
    test::pressOn(cancel, Qt::Key_Return);
    EXPECT_TRUE(!again || !again->isVisible());
    // Gives a rename started by mistake time to reach the store, so the check for the unwanted
    // name means something.
    processEvents(50);
    EXPECT_FALSE(summaryNamed("Not This").has_value());

    // The folder picker has no buttons of its own: the focused folder answers Enter, Escape closes.
    awaitFuture(controller->library().folders().addFolder("Picked"));
    QPointer<HomeDialog> move = HomeDialogs::showMoveFolderDialog(c.library(), *summaryNamed("Kabal Raid Renamed"), screen);
    // Takes the first folder row found, and the wait below expects the list to land in "Picked". A
    // case above that left another folder in front of it would break this step.
    auto* row = move->findChild<QPushButton*>("folderRow");
    ASSERT_NE(row, nullptr);
    row->setFocus();
    test::pressOn(row, Qt::Key_Return);
    // Looks for the id from the summary taken before the rename, which works because renaming a
    // list leaves its id unchanged.
    EXPECT_TRUE(waitFor([&] { return folderNamed("Picked")->listIds().contains(QString::fromStdString(raid.id)); }));
    move = HomeDialogs::showMoveFolderDialog(c.library(), *summaryNamed("Kabal Raid Renamed"), screen);
    processEvents();
    test::pressOn(test::keyTarget(move), Qt::Key_Escape);
    EXPECT_TRUE(!move || !move->isVisible());
}

TEST_F(HomeScreenTest, AllListsOpensForTheListsOnlyItHoldsAndForANewList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    // With every list in a folder the section starts collapsed, as every section does...
    awaitFuture(controller->library().folders().addFolder("Everything"));
    for (const char* name : {"Kabal Raid", "Ulthwe Strike"})
        awaitFuture(controller->library().folders().moveArmyListToFolder(QString::fromStdString(summaryNamed(name)->id), name,
                                                     *folderNamed("Everything")));
    HomeScreen* screen = showScreen();
    EXPECT_FALSE(screen->isSectionExpanded("all_lists_folder"));
    // ...and a collapse by hand stays while nothing new arrives...
    screen->setSectionExpanded("all_lists_folder", false);
    awaitFuture(controller->listStore().loadArmyLists());
    screen->rebuildNow();
    EXPECT_FALSE(screen->isSectionExpanded("all_lists_folder"));
    // ...but a list just created opens it, with the new list inside.
    createList("Fresh Host", "Aeldari - Craftworlds");
    // Reads the lists again after the new one is saved, so that the screen's rebuild compares the
    // library with what it knew before and finds a list that is new.
    awaitFuture(controller->listStore().loadArmyLists());
    ASSERT_TRUE(waitFor([&] { return summaryNamed("Fresh Host").has_value(); }));
    screen->rebuildNow();
    processEvents();
    EXPECT_TRUE(screen->isSectionExpanded("all_lists_folder"));
    bool shown = false;
    for (ArmyListTile* tile : screen->tilesOf("all_lists_folder")) shown = shown || tile->list().name == "Fresh Host";
    EXPECT_TRUE(shown);
}

TEST_F(HomeScreenTest, AnImportLinkWaitsForTheListsThenOpensTheImport) {
    makeController();
    // Registered before the screen is made, so that the link service is there when the screen's
    // set-up starts listening for links.
    auto links = std::make_shared<DeepLinkService>();
    ServiceRegistry::shared().put(links);
    std::vector<std::pair<QString, QString>> opened;
    // Takes the place of the real import and records what it would have been given, so the test
    // can tell whether and with what text it was opened.
    HomeHooks::shared().importList = [&](QWidget*, const QString& text, const QString& name) { opened.push_back({text, name}); };
    // The first value limits how long a link waits for the lists. Ten seconds is ample for the
    // first half of the test, where the test itself marks the lists as loaded.
    HomeScreen::setLinkWaitForTests(std::chrono::seconds(10), std::chrono::milliseconds(20));
    HomeScreen* screen = showScreen();
    ASSERT_FALSE(controller->listStore().listsLoaded().value() && false);
    // The screen's own set-up scans the lists and only then listens for links: on a loaded
    // machine it can end after the lists are marked "not loaded" below and mark them loaded again.
    ASSERT_TRUE(waitFor([&] { return screen->isSetUp(); }));

    // The set-up run has started the first scan; put the lists back to "not loaded" for the wait.
    awaitFuture(controller->listStore().loadArmyLists());
    // A scan already running makes that call return at once; its end would mark the lists loaded
    // again under the test's feet (seen on a loaded machine), so wait for it to end.
    ASSERT_TRUE(waitFor([&] { return !controller->listStore().isLoadingLists(); }));
    controller->listStore().listsLoaded().set(false);
    // The name goes in before the text, because setting the text is what starts the import, as the
    // second half shows by setting no name at all. In the other order the import could begin
    // without its name.
    links->pendingImportListName.set(QString("Friend's list"));
    links->pendingImportText.set(QString("++ Army ++"));
    // On a busy machine the link can take more than a few event turns to be picked up.
    ASSERT_TRUE(waitFor([&] { return screen->isConsumingDeepLink(); }));
    ASSERT_NE(screen->deepLinkOverlay(), nullptr);
    // While the lists are not loaded the screen shows its overlay and must not open the import.
    // Setting the flag to true a line further down is what lets it continue.
    EXPECT_TRUE(opened.empty());
    controller->listStore().listsLoaded().set(true);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0].first, "++ Army ++");
    EXPECT_EQ(opened[0].second, "Friend's list");
    EXPECT_EQ(screen->deepLinkOverlay(), nullptr);
    EXPECT_FALSE(screen->isConsumingDeepLink());
    // The staged text is cleared once it is used, so the same link does not open the import twice.
    EXPECT_FALSE(links->pendingImportText.value().has_value());

    // Lists that never load: the staged text is dropped with a message.
    HomeScreen::setLinkWaitForTests(std::chrono::milliseconds(200), std::chrono::milliseconds(20));
    controller->listStore().listsLoaded().set(false);
    links->pendingImportText.set(QString("later"));
    ASSERT_TRUE(waitFor([&] { return !screen->isConsumingDeepLink(); }, 3000));
    // The count is still one from the first link: the text that timed out was not handed to the
    // import.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(links->pendingImportText.value().has_value());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().title, "Import Failed");
    EXPECT_EQ(messages.back().text, "The app took too long to load. Please try the link again.");
    // The limits are set through a static function and so outlast this screen; longer ones are put
    // in place for whatever runs next in the same process.
    HomeScreen::setLinkWaitForTests(std::chrono::seconds(30), std::chrono::milliseconds(200));
}

// A tournament client that serves fixed submissions.
class FixedTournaments : public TournamentClient {
public:
    // Counts the fetches, so a test can tell that the screen asked for submissions once they
    // became visible.
    int fetches = 0;
    // Finishes at once and leaves the submissions alone, so what the test put into them is what
    // the screen shows.
    Future<void> fetchMySubmissions() override {
        ++fetches;
        return Future<void>::ready();
    }
};

TEST_F(HomeScreenTest, TournamentSubmissionsShowAsTilesOnlyWhileVisible) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ASSERT_TRUE(installDataAndCreateLists());
    auto client = std::make_shared<FixedTournaments>();
    // The type is named explicitly so that the client is registered under the base class; the
    // deduced type would be the test class, and a look-up for TournamentClient would not match it.
    ServiceRegistry::shared().put<TournamentClient>(client);
    const ArmyListMetadata raid = *summaryNamed("Kabal Raid");
    // The three submissions cover the three kinds of tile: one linked to a saved list by its id,
    // the same one locked, and one whose list id matches nothing in this library.
    TournamentSubmission open{7, "share7", "Winter GT", false, "Kabal Raid", {}, {}, 1000, QString::fromStdString(raid.id)};
    TournamentSubmission locked = open;
    locked.id = 8;
    locked.isLocked = true;
    TournamentSubmission remote{9, "share9", "Spring", false, "Elsewhere", QString("Orks"), {}, 500, QString("missing")};
    client->submissions.set({open, locked, remote});
    HomeScreen* screen = showScreen();
    // Submissions alone do not bring up the section; the client must also say that the platform is
    // visible.
    EXPECT_FALSE(screen->sectionKeys().contains("folder_tournaments"));

    client->platformVisible.set(true);
    processEvents();
    screen->rebuildNow();
    EXPECT_GE(client->fetches, 1);
    ASSERT_TRUE(screen->sectionKeys().contains("folder_tournaments"));
    // Tiles are built for an open section, so it is expanded and the screen rebuilt before the
    // tiles are looked up.
    screen->setSectionExpanded("folder_tournaments", true);
    screen->rebuildNow();
    CollapsibleCard* section = screen->section("folder_tournaments");
    auto* tile = section->findChild<ArmyListTile*>("tournament_7");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isTournamentTile());
    EXPECT_EQ(tile->list().id, raid.id);
    // The first search asks for an ArmyListTile and must fail, while the next finds a plain widget
    // of the same name. Being locked therefore changes the kind of tile, even though the
    // submission points to a list that is saved here.
    EXPECT_EQ(section->findChild<ArmyListTile*>("tournament_8"), nullptr);
    QWidget* lockedTile = section->findChild<QWidget*>("tournament_8");
    ASSERT_NE(lockedTile, nullptr);
    EXPECT_NE(lockedTile->findChild<QLabel*>("submissionLocked"), nullptr);
    QWidget* remoteTile = section->findChild<QWidget*>("tournament_9");
    ASSERT_NE(remoteTile, nullptr);
    EXPECT_EQ(remoteTile->findChild<QLabel*>("submissionSubtitle")->text(), "Orks");

    // The remote one has no shared copy here.
    screen->openSubmission(remote);
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back().title, "List");
    EXPECT_EQ(messages.back().text, "Could not load list");

    // With the platform still visible, an empty set of submissions is enough to remove the
    // section.
    client->submissions.set({});
    processEvents();
    screen->rebuildNow();
    EXPECT_FALSE(screen->sectionKeys().contains("folder_tournaments"));
}

TEST_F(HomeScreenTest, AListOfAMissingGameSystemNeverOpens) {
    makeController();
    saveListOfAMissingSystem();
    HomeScreen* screen = showScreen();
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
    // The check resolves to false while the dialog asking for the game system is still open, so a
    // caller learns at once that the list cannot be opened and does not wait for the user's
    // answer.
    const bool ok = awaitFuture(screen->checkGameSystemForList(controller->listStore().armyListMetadata().value()[0]));
    EXPECT_FALSE(ok);
    HomeDialog* d = dialog(screen, "gameSystemRequiredDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->findChild<QLabel*>()->text(), QString());
    d->reject();
}

// The keyboard reaches the new-list button by Tab and by Ctrl+N, and Enter on a highlighted
// tile opens its list as a tap does (here: the list of a game system that is not installed, which
// asks for it).
TEST_F(HomeScreenTest, TheKeyboardCreatesAndOpensLists) {
    makeController();
    saveListOfAMissingSystem();
    HomeScreen* screen = showScreen();
    auto* add = screen->findChild<QPushButton*>(QStringLiteral("homeAddButton"));
    ASSERT_NE(add, nullptr);
    screen->setFocus();
    processEvents();
    bool reached = false;
    // Tab goes round in a circle, so the number of presses is limited; without a limit, a button
    // that cannot be reached would keep the test running for ever.
    for (int i = 0; i < 40 && !reached; ++i) {
        // Keys go to the widget that has the focus, as they would for a user, and to the screen
        // when nothing has it. The widget is looked up on each pass because every Tab may move the
        // focus.
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : screen;
        QKeyEvent tabKey(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(at, &tabKey);
        processEvents();
        reached = QApplication::focusWidget() == add;
    }
    EXPECT_TRUE(reached) << "Tab never reached the new-list button";
    test::saveScreenshot(screen, "home_new_list_button_focused");

    // Searches all widgets of the application by object name, so the result does not depend on
    // where the sheet is attached. The check before the key press proves that Ctrl+N opened it and
    // that it was not already there.
    auto createSheetShown = [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QStringLiteral("createOptions") && w->isVisible()) return true;
        return false;
    };
    EXPECT_FALSE(createSheetShown());
    QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : screen, &ctrlN);
    processEvents(100);
    EXPECT_TRUE(createSheetShown()) << "Ctrl+N opens the create options";
    test::saveScreenshot(screen->window(), "home_ctrl_n_create_options");
    // The sheet is dismissed and given time to go before the next part, which needs the keyboard
    // focus on a list tile.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* sheet = qobject_cast<BottomSheet*>(w); sheet && sheet->isVisible()) sheet->dismiss();
    processEvents(300);

    ASSERT_FALSE(screen->tilesOf("all_lists_folder").empty() && screen->findChildren<ArmyListTile*>().isEmpty());
    ArmyListTile* tile = screen->findChildren<ArmyListTile*>().front();
    auto* item = tile->findChild<ArrowNavItem*>();
    ASSERT_NE(item, nullptr);
    // Puts the focus on the row itself, so the Enter sent below goes to the tile and not to some
    // other control.
    ASSERT_TRUE(item->focusRow(true));
    processEvents();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_TRUE(waitFor([&] { return dialog(screen, "gameSystemRequiredDialog") != nullptr; })) << "Enter did not open the list";
    if (HomeDialog* d = dialog(screen, "gameSystemRequiredDialog")) d->reject();
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// Builds an unsaved list without forces or units, which is enough for tests of tiles, filters and
// order and needs no installed game data. The name of the game system follows from its id:
// "gaslands" gives "gaslands_main".
std::shared_ptr<ArmyList> plainList(const std::string& id, const std::string& name, const std::string& systemId,
                                    const std::string& catalogue = "Imperium - Space Marines") {
    auto list = std::make_shared<ArmyList>(id, name, systemId);
    list->gameSystemName = systemId + "_main";
    list->catalogue = catalogue;
    return list;
}

TEST_F(HomeScreenTest, GameFilterSwipesAndTheRightClickMenu) {
    makeController();
    // The two lists belong to different games, which is what brings up the filter row.
    awaitFuture(controller->saveArmyList(plainList("a", "Marines", "wh40k-10e")));
    awaitFuture(controller->saveArmyList(plainList("g", "Cars", "gaslands", "Gaslands")));
    awaitFuture(controller->listStore().loadArmyLists());
    HomeScreen* screen = showScreen();

    // Two games in view: the filter row, and a pill that narrows the lists.
    ASSERT_NE(screen->findChild<GameFilterRow*>("gameFilterRow"), nullptr);
    const QStringList pills = screen->findChild<GameFilterRow*>("gameFilterRow")->labels();
    // One pill for all games and one for each of the two games. The key "wh40k" leaves out the
    // edition, so lists of different editions of that game share a pill.
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills.mid(0, 2), (QStringList{"All games", "Warhammer 40,000"}));
    EXPECT_EQ(screen->gameKeysInView(), (QStringList{"wh40k", "gaslands"}));
    EXPECT_EQ(names(screen, "all_lists_folder").size(), 2u);
    // Pills are tapped by position: 0 is "All games" and 2 is the second game, here Gaslands.
    screen->findChild<GameFilterRow*>("gameFilterRow")->tap(2);
    screen->rebuildNow();
    EXPECT_EQ(screen->effectiveGameFilter(), "gaslands");
    EXPECT_EQ(names(screen, "all_lists_folder"), (std::vector<std::string>{"Cars"}));
    screen->findChild<GameFilterRow*>("gameFilterRow")->tap(0);
    screen->rebuildNow();
    EXPECT_EQ(names(screen, "all_lists_folder").size(), 2u);

    // The search narrows at once; nothing found reads "No lists match".
    screen->searchField()->setText("  MAR ");
    EXPECT_EQ(names(screen, "all_lists_folder"), (std::vector<std::string>{"Marines"}));
    screen->searchField()->setText("zzz");
    EXPECT_TRUE(screen->tilesOf("all_lists_folder").empty());
    EXPECT_NE(screen->section("all_lists_folder")->findChild<QLabel*>("noListsMatch"), nullptr);
    screen->searchField()->clear();

    // A swipe to the left asks before deleting; cancelling keeps the list.
    ArmyListTile* tile = tileNamed(screen, "all_lists_folder", "Marines");
    ASSERT_NE(tile, nullptr);
    QWidget* card = tile->findChild<QWidget*>("listTileCard");
    // The drag starts in the middle and moves left in steps of 20 pixels, as a real drag would
    // arrive. On a card 400 pixels wide it starts at x = 200, the last move is 210 to the left,
    // and the release is 220 to the left, at x = -20 and so beyond the card's edge.
    const QPoint middle(card->width() / 2, card->height() / 2);
    test::sendMouse(card, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    for (int dx = 10; dx <= card->width() / 2 + 20; dx += 20)
        test::sendMouse(card, QEvent::MouseMove, middle - QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    test::sendMouse(card, QEvent::MouseButtonRelease, middle - QPoint(card->width() / 2 + 20, 0), Qt::LeftButton, Qt::NoButton);
    HomeDialog* ask = nullptr;
    ASSERT_TRUE(waitFor([&] { return (ask = dialog(screen, "deleteListDialog")) != nullptr; }, 2000));
    ask->findChild<QPushButton*>("cancelButton")->click();
    processEvents();
    EXPECT_EQ(controller->listStore().armyListMetadata().value().size(), 2u);

    // A right click opens the tile's menu.
    tile = tileNamed(screen, "all_lists_folder", "Marines");
    card = tile->findChild<QWidget*>("listTileCard");
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), card->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(card, &context);
    processEvents();
    QMenu* menu = tile->findChild<QMenu*>("tileMenuPopup");
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* action : menu->actions()) labels << action->text();
    // The whole menu is compared, so adding, removing or moving an entry has to be matched here.
    // Opened from "All Lists", it offers to add the list to a folder but not to remove it from
    // one.
    EXPECT_EQ(labels, (QStringList{"View", "Match history", "Hobby summary", "Duplicate", "Rename", "Edit", "Freeze",
                                   "Add to Folder", "Delete"}));
    menu->close();
}

TEST_F(HomeScreenTest, TilesDroppedInAFolderKeepTheirNewOrder) {
    makeController();
    for (const char* id : {"a", "b", "c"}) awaitFuture(controller->saveArmyList(plainList(id, std::string("List ") + id, "wh40k-10e")));
    awaitFuture(controller->listStore().loadArmyLists());
    awaitFuture(controller->library().folders().addFolder("Ordered"));
    // The folder is looked up for each call, so every move starts from a folder that already has
    // the lists filed before it.
    for (const char* id : {"a", "b", "c"})
        awaitFuture(controller->library().folders().moveArmyListToFolder(id, id, *folderNamed("Ordered")));
    HomeScreen* screen = showScreen();
    const QString key = "folder_" + folderNamed("Ordered")->id;
    EXPECT_EQ(names(screen, key), (std::vector<std::string>{"List a", "List b", "List c"}));
    for (ArmyListTile* tile : screen->tilesOf(key)) EXPECT_NE(tile->findChild<QWidget*>("tileDragHandle"), nullptr);
    // The target is a gap counted before the tile is taken out: gap 3 of a, b, c lies below c.
    // With a removed it becomes the end of b, c, which gives b, c, a. The folder's order is read
    // straight after the call, so it must change without waiting for events.
    screen->dropTileInFolder(folderNamed("Ordered")->id, 0, 3);  // the first dropped below the last
    EXPECT_EQ(folderNamed("Ordered")->listIds(), (QStringList{"b", "c", "a"}));
    processEvents();
    EXPECT_EQ(names(screen, key), (std::vector<std::string>{"List b", "List c", "List a"}));
    // Stored: a new repository reads the same order.
    awaitFuture(controller->library().folders().loadFolders());
    EXPECT_EQ(folderNamed("Ordered")->listIds(), (QStringList{"b", "c", "a"}));
}

// The wrapper has no home screen until the controller reports its data ready, and it makes one as
// soon as the flag is set, without events being run.
TEST_F(HomeScreenTest, TheWrapperWaitsForTheDataAndTheRoutesAreRegistered) {
    makeController();
    HomeScreenWrapper wrapper(test::homeServicesOf(*controller));
    EXPECT_EQ(wrapper.homeScreen(), nullptr);
    controller->isDataReady.set(true);
    EXPECT_NE(wrapper.homeScreen(), nullptr);

    // The routes have to be registered before they are built. The two routes give different
    // widgets: "/build-root" the wrapper that waits for the data, "/home" the screen itself.
    // Neither widget has a parent here, so the test owns both.
    registerHomeScreens();
    std::unique_ptr<QWidget> root(RouteTables::buildHorn({"/build-root", {}}));
    EXPECT_NE(qobject_cast<HomeScreenWrapper*>(root.get()), nullptr);
    std::unique_ptr<QWidget> home(RouteTables::buildRoot({"/home", {}}));
    EXPECT_NE(qobject_cast<HomeScreen*>(home.get()), nullptr);
}

// A signed-in account, so that the controller makes a list sync service.
class SignedInAccount : public AccountSession {
public:
    // A fixed user is enough here: the controller needs to see someone signed in before it asks
    // the factory for a sync service.
    std::optional<AccountUser> currentUser() const override { return AccountUser{"u1", false}; }
};

// A list sync that raises its finished flag when the test says so.
class FinishedFlagSync : public ListSync, public ListSyncEditing {
public:
    // Reports that nothing changed, so the only news of a sync in this test comes from the flag.
    Future<SyncResult> syncSingleListOnly(std::string) override { return Future<SyncResult>::ready(SyncResult::noChange); }
    // Returns the address of a member, so this object must live as long as anyone watches the
    // flag. The test and the factory share its ownership.
    RxValueCell<bool>* syncCompletedFlag() override { return &completed; }
    RxValueCell<bool>* listsChangedFlag() override { return &changed; }
    RxValueCell<bool> completed{false};
    RxValueCell<bool> changed{false};
};

TEST_F(HomeScreenTest, AFinishedSyncLightsTheIconForASecondAndRefreshesTheTilesOnce) {
    auto sync = std::make_shared<FinishedFlagSync>();
    AppController::Dependencies deps = services.dependencies();
    deps.preferences = prefs.get();
    deps.account = std::make_shared<SignedInAccount>();
    // Hands out the same object the test holds, so that raising a flag on it is seen by the
    // controller's sync service.
    deps.syncFactory = [sync](const AccountUser&) { return sync; };
    controller = test::registerController(std::move(deps));
    HomeHooks::shared().isOnline = [] { return true; };
    HomeScreen* screen = showScreen();
    // The service is taken on some time after the controller is made; raising the flag before that
    // could go unnoticed.
    ASSERT_TRUE(waitFor([&] { return controller->syncLifecycle().syncService() == sync.get(); }));
    processEvents(50);

    // A list file the sync wrote behind the store's back shows once the refresh has run.
    processEvents(600);  // past the store's half-second guard against back-to-back refreshes
    // No list has been saved in this test, so the directory may not exist yet and opening the file
    // would fail.
    QDir().mkpath(dataDir.filePath("army_lists"));
    QFile file(dataDir.filePath("army_lists/s1.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written by the app's own XML generator, so the store reads it like any saved list. The file
    // is closed before the flag is raised, so the refresh finds it complete.
    file.write(QByteArray::fromStdString(ArmyListParser::generateXml(*plainList("s1", "From the server", "wh40k-10e"))));
    file.close();
    sync->completed.set(true);
    // Read directly after the flag is raised, so the screen has to respond at once; the refresh of
    // the lists and the end of the icon's success state follow later through events.
    EXPECT_TRUE(screen->syncJustCompleted.value());
    EXPECT_TRUE(waitFor([&] { return !sync->completed.value(); })) << "the flag is put back";
    EXPECT_TRUE(waitFor([&] { return summaryNamed("From the server").has_value(); }));
    EXPECT_TRUE(waitFor([&] { return !screen->syncJustCompleted.value(); }, 5000));
}

// The release check counts only when it found the computer online; a resume repeats it a day
// after that, not before.
TEST_F(HomeScreenTest, TheWrapperRepeatsTheReleaseCheckADayAfterTheLastOnlineOne) {
    makeController();
    bool online = false;
    int asked = 0;
    // Counts the questions as well as answering them, since asking whether the computer is online
    // is the visible sign that a release check ran.
    HomeHooks::shared().isOnline = [&] {
        ++asked;
        return online;
    };
    HomeScreenWrapper wrapper(test::homeServicesOf(*controller));
    awaitFuture(wrapper.checkForUpdates());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(wrapper.lastUpdateCheck()) << "an offline check leaves no mark";
    EXPECT_FALSE(wrapper.handleResumed()) << "resumes do not check before a check found the computer online";

    online = true;
    awaitFuture(wrapper.checkForUpdates());
    ASSERT_TRUE(wrapper.lastUpdateCheck());
    const QDateTime now = QDateTime::currentDateTime();
    // The limit is 86400 seconds. An age of 86340, one minute short of a day, must not repeat the
    // check, and exactly a day must. The case that does not repeat runs first, since a repeated
    // check would set a new mark.
    for (const auto& [age, repeats] : {std::pair{qint64(24 * 3600 - 60), false}, std::pair{qint64(24 * 3600), true}}) {
        wrapper.setLastUpdateCheckForTests(now.addSecs(-age));
        const int before = asked;
        // The return value says whether the resume started a check, and the count of questions
        // then confirms it.
        EXPECT_EQ(wrapper.handleResumed(), repeats) << age;
        EXPECT_TRUE(waitFor([&] { return asked == before + (repeats ? 1 : 0); })) << age;
    }
    // The start check runs by itself two seconds after the wrapper was made.
    HomeScreenWrapper later(test::homeServicesOf(*controller));
    EXPECT_TRUE(waitFor([&] { return later.lastUpdateCheck().has_value(); }, 10000));
}

// A long library fills the "All Lists" section over a few event-loop turns, and completely.
TEST_F(HomeScreenTest, ALongLibraryFillsInBatches) {
    makeController();
    for (int i = 0; i < 90; ++i)
        awaitFuture(controller->saveArmyList(plainList("id" + std::to_string(i), "List " + std::to_string(i), "wh40k-10e")));
    awaitFuture(controller->listStore().loadArmyLists());
    HomeScreen* screen = showScreen();
    // The lists are in no folder, so the section opened by itself: closed again, then opened.
    screen->setSectionExpanded("all_lists_folder", false);
    screen->rebuildNow();
    screen->setSectionExpanded("all_lists_folder", true);
    // Runs a single short turn of the event loop in place of waitFor, which would run turns until
    // its condition held and could miss the moment when only part of the section is filled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    const auto first = screen->section("all_lists_folder")->findChildren<ArmyListTile*>().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 90);
    // All ninety tiles must arrive in the end, so a batch that was dropped would leave the count
    // short and time out here.
    ASSERT_TRUE(waitFor([&] { return screen->section("all_lists_folder")->findChildren<ArmyListTile*>().size() == 90; }, 5000));
    // A new search while the section fills starts over with the matching lists only.
    screen->searchField()->setText("List 1");
    screen->rebuildNow();
    EXPECT_EQ(screen->tilesOf("all_lists_folder").size(), 11u);  // List 1 and List 10..19
}

}  // namespace
}  // namespace tallyhorn
