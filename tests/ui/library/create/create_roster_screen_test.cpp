/*
 * Drives the roster-creation page of a running shell through its widgets and checks what it
 * chooses, offers, refuses and creates. A test first puts the game data and stored preferences it
 * needs into a temporary data directory, then starts the services and opens the page last, so the
 * page meets them as it would in a normal run. Page work goes on after a call returns, so the
 * tests wait for a condition or process events before they check. Created lists are checked in the
 * rules state, the list store and the folders, refusals by the snackbar's title and text. The last
 * test calls the page's static filters directly and needs neither shell nor data.
 */
#include "ui/support/ui_async.h"
#include "ui/support/installed_game_data.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/settings/preference_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "core/rules/rules_engine.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "support/test_data.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/create/create_screens.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// A shown shell with the game-data services and the application controller over a temporary
// data directory.
class CreateRosterScreenTest : public ShellFixture {
protected:
    // The base fixture comes first, then the directory. The known game systems are dropped through
    // a static call, so they do not belong to one test's objects; without the call a listing from
    // an earlier test's directory could reach this one.
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        GameSystemService::invalidateDownloadedGameSystems();
    }
    // Takes things down in the reverse direction: the shell goes while the directory still exists,
    // the borrowed controller pointer is cleared, and the directory is released last.
    void TearDown() override {
        ShellFixture::TearDown();
        controller_ = nullptr;
        GameSystemService::invalidateDownloadedGameSystems();
        data_.reset();
    }

    // Called by each test rather than by SetUp, so that a test can install systems, edit their
    // files and store preferences beforehand. The lists and folders are awaited here because tests
    // read their values straight afterwards. The screens are registered before openScreen
    // navigates to their route.
    void startServices() {
        // The game-data services are registered first, since their result is the argument of the
        // controller's registration.
        controller_ = &registerAppController(registerGameDataServices());
        awaitValue(controller_->listStore().loadArmyLists());
        awaitValue(controller_->library().folders().loadFolders());
        registerCreateRosterScreens();
    }

    // Returns null when the page on top of tab 1 is not the create screen, so callers assert on
    // the result before using it. Events are processed in between to let the navigation take
    // effect.
    CreateRosterScreen* openScreen() {
        NavigationService::toNamed(QStringLiteral("/create-roster"));
        processEvents();
        return qobject_cast<CreateRosterScreen*>(tab(1)->topPage());
    }

    // Held by pointer so that SetUp and TearDown decide when the directory appears and goes,
    // rather than the fixture's construction and destruction.
    std::unique_ptr<TemporaryDataDirectory> data_;
    // Borrowed, not owned. Null until startServices has run and again after TearDown.
    AppController* controller_ = nullptr;
};

TEST_F(CreateRosterScreenTest, CreatesAListForARealFactionFilesItAndOpensTheEditor) {
    // The macro introduces the variable dir, which the next line installs under the key that the
    // game-system drop-down uses.
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    data_->installSystem(dir, QStringLiteral("wh40k-10e_main"));
    startServices();
    awaitValue(controller_->library().folders().addFolder(QStringLiteral("Tournament")));
    // The last folder in the list is taken as the one just added; its id is needed to choose it on
    // the page and to find it again at the end.
    const QString folderId = controller_->library().folders().folders().value().back().id;

    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // The one installed system is chosen on opening; its only plain army force entry follows.
    ASSERT_TRUE(waitUntil([&] { return screen->chosenForceEntry().has_value(); }));
    EXPECT_EQ(screen->chosenGameSystem(), QStringLiteral("wh40k-10e_main"));
    EXPECT_EQ(screen->chosenForceEntry()->name, "Army Roster");
    EXPECT_TRUE(screen->forceEntryShown()) << "a Warhammer 40,000 system always shows the force entry";
    auto* forces = screen->findChild<QComboBox*>(QStringLiteral("forceEntryDropdown"));
    for (int i = 0; i < forces->count(); ++i) EXPECT_FALSE(forces->itemText(i).contains("Boarding"));

    // More than ten items tells a loaded faction list from one still empty. Without this wait the
    // loop below could run over no items and pass without checking anything.
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"))->count() > 10; }));
    auto* catalogues = screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
    for (int i = 0; i < catalogues->count(); ++i) {
        EXPECT_FALSE(catalogues->itemText(i).contains("Library")) << catalogues->itemText(i).toStdString();
        EXPECT_FALSE(catalogues->itemText(i).contains("Ynnari")) << catalogues->itemText(i).toStdString();
    }
    EXPECT_FALSE(screen->chosenCatalogue().has_value()) << "many factions: none is chosen for the user";

    // The leading space is deliberate: the check on the finished list expects it to survive, so
    // the page may not trim the name it stores.
    screen->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->setText(QStringLiteral(" Titan Legion"));
    screen->chooseCatalogue(QStringLiteral("Imperium - Adeptus Titanicus"));
    screen->chooseFolder(folderId);
    screen->findChild<QPushButton*>(QStringLiteral("createRosterButton"))->click();
    // Checked with no event processing after the click, so it shows that the creation is marked as
    // running by the time the click returns.
    EXPECT_TRUE(screen->isCreating());

    // The editor's route on top is the sign that creation has finished. If it does not come within
    // 60 seconds, the snackbar's text is printed, which tells a refusal from a slow load.
    ASSERT_TRUE(waitUntil([&] { return tab(1)->topRouteName() == QLatin1String("/edit-roster"); }, std::chrono::seconds(60)))
        << snackbarText().toStdString();
    // Two pages means the tab's first page and the editor. Had the editor been pushed on top of
    // the create screen, the depth would be 3.
    EXPECT_EQ(tab(1)->depth(), 2) << "the create screen is replaced by the editor";
    ArmyList* list = controller_->pipeline().rulesState().armyList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, " Titan Legion") << "the name is kept as typed";
    // Two identifiers are in play: the installed folder and the drop-down use "wh40k-10e_main",
    // while the list carries the data's own id without the suffix.
    EXPECT_EQ(list->gameSystemId, "wh40k-10e");
    EXPECT_EQ(list->catalogue, "Imperium - Adeptus Titanicus");
    ASSERT_EQ(list->forces().size(), 1u);
    EXPECT_EQ(list->forces()[0]->name, "Army Roster");
    EXPECT_TRUE(QFile::exists(data_->path() + "/army_lists/" + QString::fromStdString(list->id) + ".xml"));
    // The stored metadata is waited for, not read once, since it may be updated after the editor
    // has opened.
    EXPECT_TRUE(waitUntil([&] {
        const auto& metadata = controller_->listStore().armyListMetadata().value();
        return std::any_of(metadata.begin(), metadata.end(), [&](const ArmyListMetadata& m) { return m.id == list->id; });
    }));

    // Filing into the folder is waited for in the same way. The inner return answers for the
    // matching folder alone; if the folder is not found, the condition is false and the wait goes
    // on.
    ASSERT_TRUE(waitUntil([&] {
        for (const Folder& f : controller_->library().folders().folders().value())
            if (f.id == folderId) return f.listIds().contains(QString::fromStdString(list->id));
        return false;
    }));
    // The page remembers the system by its key and the force entry by its name, the same form
    // another test writes in order to preset a choice.
    const Json picks = PreferenceStore::to().get(Prefs::createRosterLastPicks);
    EXPECT_EQ(picks.value("gameSystem", ""), "wh40k-10e_main");
    EXPECT_EQ(picks.value("forceEntry", ""), "Army Roster");
}

// A new list of the faction whose list was just closed takes the kept catalogue with the index
// built over it: creating it builds no index.
TEST_F(CreateRosterScreenTest, ANewListOverTheKeptCatalogueBuildsNoIndex) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    data_->installSystem(dir, QStringLiteral("wh40k-10e_main"));
    startServices();
    const QString key = QStringLiteral("wh40k-10e_main"), faction = QStringLiteral("Imperium - Space Marines");
    // The system is loaded before its catalogue, and both before the roster is created, because
    // the force entry passed below is read from the system in the rules state.
    awaitValue(controller_->gameData().loadGameSystem(key));
    awaitValue(controller_->gameData().loadCatalogue(key, faction));
    auto first = awaitValue(controller_->library().createRoster("First", "wh40k-10e", faction.toStdString(),
                                                      controller_->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller_->pipeline().loadArmyList(first);
    // Kept as a reference, so the build count at the end is read from the same index object as the
    // one at the start.
    SharedEntryIndex& index = controller_->pipeline().rulesState().rules().index();
    // Fills the index now, so that there is something to keep. The list of entries is then
    // remembered for comparison, and only after that is the edited list released, as when the user
    // closes it.
    index.populateSharedSelectionEntries();
    const SharedList<SelectionEntry> entries = controller_->pipeline().rulesState().sharedData().sharedSelectionEntries;
    controller_->gameData().releaseEditedList(first);
    // Taken after the release, so builds made while preparing the first list do not count. If it
    // reads 1 here, it must still read 1 once the second list is open.
    const std::uint64_t built = index.buildCount();

    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->chosenForceEntry().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"))->count() > 10; }));
    screen->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->setText(QStringLiteral("Second"));
    screen->chooseCatalogue(faction);
    screen->findChild<QPushButton*>(QStringLiteral("createRosterButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return tab(1)->topRouteName() == QLatin1String("/edit-roster"); }, std::chrono::seconds(60)))
        << snackbarText().toStdString();
    ASSERT_NE(controller_->pipeline().rulesState().armyList(), nullptr);
    EXPECT_EQ(controller_->pipeline().rulesState().armyList()->name, "Second");
    EXPECT_EQ(index.buildCount(), built) << "creating the list built the index again";
    // Compares identity, not content: a freshly built list holding equal entries would fail,
    // because the point is that the kept one is used again.
    EXPECT_EQ(controller_->pipeline().rulesState().sharedData().sharedSelectionEntries.identity(), entries.identity());
}

// Covers the case where loading the systems brings no change. A page that chose the only system
// just when the list changed would leave the field empty here.
TEST_F(CreateRosterScreenTest, ChoosesTheOnlySystemWhenTheControllerListedItBeforeTheScreenOpened) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    data_->installSystem(dir, QStringLiteral("wh40k-10e_main"));
    startServices();
    // As when the user comes from the home screen: the systems are known, and the screen's own
    // reload finds the same ones.
    awaitValue(controller_->gameData().loadGameSystems());
    // Makes sure the precondition holds: the system is already listed before the page exists.
    ASSERT_EQ(controller_->gameData().gameSystems.value(), QStringList{QStringLiteral("wh40k-10e_main")});
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->chosenForceEntry().has_value(); }));
    EXPECT_EQ(screen->chosenGameSystem(), QStringLiteral("wh40k-10e_main"));
    EXPECT_EQ(screen->chosenForceEntry()->name, "Army Roster");
}

// No game system is installed, so even an acceptable name must end in a refusal. The bad names
// have missing choices too, yet expect the name message, which fixes the order: the name is
// checked before the choices.
TEST_F(CreateRosterScreenTest, RefusesBadNamesAndMissingChoicesWithTheirMessages) {
    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    processEvents(50);
    struct Case {
        QString name;
        QString title;
        QString message;
    };
    // The name of three spaces expects the same message as the empty one, so a blank name counts
    // as empty even though surrounding spaces are otherwise kept. "Good name" passes the name
    // checks and is stopped by the missing choices.
    const std::vector<Case> cases = {
        {"", "Invalid Name", "List name cannot be empty"},
        {"   ", "Invalid Name", "List name cannot be empty"},
        {"What?", "Invalid Name", "List name cannot contain: < > : \" / \\ | ? *"},
        {"a/b", "Invalid Name", "List name cannot contain: < > : \" / \\ | ? *"},
        {"Good name", "Error", "Please fill in all fields"},
    };
    for (const Case& c : cases) {
        // Neighbouring cases expect the same text, so an old message left standing would let a
        // case pass without a new refusal.
        clearSnackbars();
        screen->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->setText(c.name);
        screen->create();
        processEvents();
        EXPECT_EQ(snackbarTitle(), c.title) << c.name.toStdString();
        EXPECT_EQ(snackbarText(), c.message) << c.name.toStdString();
        EXPECT_FALSE(screen->isCreating());
    }
    // After the five refusals the store must still hold no list.
    EXPECT_TRUE(controller_->listStore().armyListMetadata().value().empty());
}

TEST_F(CreateRosterScreenTest, ChoosesTheLastPickAmongSeveralSystemsAndFavouritesComeFirst) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(gaslands, "gaslands");
    data_->installSystem(dir, QStringLiteral("wh40k-10e_main"));
    data_->installSystem(gaslands, QStringLiteral("gaslands_main"));
    // Stored before the services start and the page opens. With two systems installed there is no
    // single one to choose, so the stored pick has to decide; its null force entry stands for no
    // remembered one.
    PreferenceStore::to().set(Prefs::createRosterLastPicks, Json{{"gameSystem", "wh40k-10e_main"}, {"forceEntry", nullptr}}).detach();
    PreferenceStore::to().set(Prefs::createRosterFavoriteCatalogues, QStringList{"Tyranids"}).detach();
    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->chosenGameSystem().has_value(); }));
    EXPECT_EQ(*screen->chosenGameSystem(), "wh40k-10e_main");
    auto* catalogues = screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
    ASSERT_TRUE(waitUntil([&] { return catalogues->count() > 10; }));
    // The item data holds the plain catalogue name. In name order "Tyranids" would follow the
    // "Imperium" factions, so finding it in row 0 shows that the favourite was moved up.
    EXPECT_EQ(catalogues->itemData(0).toString(), "Tyranids") << "the favourite leads the list";

    screen->chooseCatalogue(QStringLiteral("Tyranids"));
    // Tyranids is already a favourite, so the toggle removes it and, being the only one, leaves
    // the stored list empty.
    screen->toggleFavorite(QStringLiteral("Tyranids"));
    EXPECT_TRUE(PreferenceStore::to().get(Prefs::createRosterFavoriteCatalogues).isEmpty());

    // Changing the game system drops the earlier catalogue.
    screen->chooseGameSystem(QStringLiteral("gaslands_main"));
    // Compared as an optional because the choice may be empty at this moment or may already belong
    // to the new system; both are right, the old faction is not.
    EXPECT_NE(screen->chosenCatalogue(), std::optional<QString>("Tyranids"));
    // A generic game with one catalogue and one force entry: both are chosen, the force entry
    // field is hidden.
    ASSERT_TRUE(waitUntil([&] { return screen->chosenForceEntry().has_value() && screen->chosenCatalogue().has_value(); }));
    EXPECT_EQ(*screen->chosenCatalogue(), "Gaslands");
    EXPECT_EQ(screen->chosenForceEntry()->name, "Team");
    EXPECT_FALSE(screen->forceEntryShown());
}

// What is missing is said: no game system installed, or a game system whose data offers no
// force entry to build a roster on.
TEST_F(CreateRosterScreenTest, SaysWhatIsMissingInsteadOfDoingNothing) {
    startServices();
    CreateRosterScreen* empty = openScreen();
    ASSERT_NE(empty, nullptr);
    auto* hint = empty->findChild<QLabel*>(QStringLiteral("noGameSystemsHint"));
    ASSERT_NE(hint, nullptr);
    // Qt reports a widget as visible only when its parents are shown too, so this check relies on
    // the fixture's shell being on screen.
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(empty->findChild<QComboBox*>(QStringLiteral("gameSystemDropdown"))->placeholderText(), "No game systems installed");
    saveShot(window_.get(), QStringLiteral("create_roster_nothing_installed"));
}

TEST_F(CreateRosterScreenTest, AGameSystemWithoutForceEntriesSaysSoOnCreate) {
    TALLYHORN_REQUIRE_GAME_DATA(gaslands, "gaslands");
    data_->installSystem(gaslands, QStringLiteral("gaslands_main"));
    // The same data with its force entries taken out.
    const QString gst = data_->path() + QStringLiteral("/BSData/gaslands_main/Gaslands.gst");
    QFile file(gst);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    const qsizetype from = text.indexOf(QStringLiteral("<forceEntries>"));
    const qsizetype to = text.indexOf(QStringLiteral("</forceEntries>"));
    // indexOf gives -1 for a missing tag. Stopping here keeps the removal below from working with
    // a meaningless range.
    ASSERT_TRUE(from >= 0 && to > from);
    // Removes from the opening tag through the end of the closing one. sizeof counts the string's
    // terminating zero, hence the minus 1: 16 - 1 = 15 characters. With from = 100 and to = 400,
    // 400 + 15 - 100 = 315 characters go, positions 100 to 414.
    text.remove(from, to + qsizetype(sizeof("</forceEntries>") - 1) - from);
    // The installed file is deleted first, so the shortened text goes into a new file instead of
    // being written over what installSystem put there.
    QFile::remove(gst);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();

    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->chooseGameSystem(QStringLiteral("gaslands_main"));
    auto* catalogues = screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
    ASSERT_TRUE(waitUntil([&] { return catalogues->count() > 0; }, std::chrono::seconds(10)));
    // A lone catalogue may already have been chosen by the page; otherwise the first is taken.
    // With catalogue and name both set, the force entry is what is left to refuse on.
    if (!screen->chosenCatalogue()) screen->chooseCatalogue(catalogues->itemData(0).toString());
    ASSERT_TRUE(waitUntil([&] { return screen->chosenCatalogue().has_value(); }, std::chrono::seconds(10)));
    screen->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->setText(QStringLiteral("Wasteland"));
    clearSnackbars();
    screen->findChild<QPushButton*>(QStringLiteral("createRosterButton"))->click();
    processEvents(20);
    EXPECT_EQ(snackbarTitle(), "No Force Entries");
    EXPECT_EQ(snackbarText(), "This game system's data offers no force entry, so no roster can be built on it.");
}

// A game system written in the older data format (forces as "forceTypes", entries as "entries")
// offers nothing to build on; creating says why, in the player's terms.
TEST_F(CreateRosterScreenTest, AnOlderFormatGameSystemSaysWhatItsDataLacks) {
    const QString folder = data_->path() + QStringLiteral("/BSData/necromunda_main/");
    // This system is written by hand instead of installed, so its folder has to be made first;
    // opening a file for writing does not create missing folders.
    QDir().mkpath(folder);
    // Each file is closed when the local QFile goes out of scope, so the text is on disk before
    // the services start. A failed assertion leaves the lambda only, though it still marks the
    // test as failed.
    const auto put = [&](const QString& name, const QByteArray& text) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    put(QStringLiteral("Necromunda.gst"),
        R"(<gameSystem id="nec-2018" name="Necromunda 2018" revision="3" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">)"
        R"(<costTypes><costType id="cr" name="credits"/></costTypes><forceTypes><forceType id="gang" name="Gang"/></forceTypes></gameSystem>)");
    // The catalogue's gameSystemId matches the id in the system file, so the two belong together
    // and only the old element names stand in the way.
    put(QStringLiteral("Goliath.cat"),
        R"(<catalogue id="goliath" name="Goliath" revision="1" gameSystemId="nec-2018" xmlns="http://www.battlescribe.net/schema/catalogueSchema">)"
        R"(<entries><entry id="e1" name="Forge Boss" type="model"/></entries></catalogue>)");
    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->chooseGameSystem(QStringLiteral("necromunda_main"));
    auto* catalogues = screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
    ASSERT_TRUE(waitUntil([&] { return catalogues->count() > 0; }, std::chrono::seconds(10)));
    if (!screen->chosenCatalogue()) screen->chooseCatalogue(catalogues->itemData(0).toString());
    ASSERT_TRUE(waitUntil([&] { return screen->chosenCatalogue().has_value(); }, std::chrono::seconds(10)));
    // Waits until the system has reached the rules state, so the refusal below speaks about its
    // data and not about a load still under way.
    ASSERT_TRUE(waitUntil([&] { return controller_->pipeline().rulesState().gameSystem() != nullptr; }, std::chrono::seconds(10)));
    screen->findChild<QLineEdit*>(QStringLiteral("rosterNameField"))->setText(QStringLiteral("Underhive"));
    clearSnackbars();
    screen->findChild<QPushButton*>(QStringLiteral("createRosterButton"))->click();
    processEvents(20);
    EXPECT_EQ(snackbarTitle(), "No Force Entries");
    // indexOf gives -1 when the phrase is absent. Checking two phrases instead of the full text
    // leaves the rest of the wording free to change.
    EXPECT_NE(snackbarText().indexOf(QStringLiteral("older format")), -1) << snackbarText().toStdString();
    EXPECT_NE(snackbarText().indexOf(QStringLiteral("force types")), -1) << snackbarText().toStdString();
}

// After a change to a large text size the game-system drop-down shows each of its items whole,
// in the new size.
TEST_F(CreateRosterScreenTest, TheGameSystemDropDownShowsEveryItemWholeAtLargeText) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(gaslands, "gaslands");
    data_->installSystem(dir, QStringLiteral("wh40k-10e_main"));
    data_->installSystem(gaslands, QStringLiteral("gaslands_main"));
    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    auto* box = screen->findChild<QComboBox*>(QStringLiteral("gameSystemDropdown"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return box->count() == 2; }));
    // The list is opened and closed once at the old size, so the later check is made on a list
    // that has already been shown and must adapt, not on one first shown at the new size.
    box->showPopup();
    processEvents(50);
    box->hidePopup();
    // The scale is set before the restyle is announced, so whatever reacts to the notice already
    // finds the new value.
    TextStyle::setScale(1.6);
    AppTheme::notifyRestyle();
    processEvents(50);
    // The box takes the new size, as an open page does when it follows the change.
    box->setFont(QApplication::font());
    processEvents(50);
    saveShot(window_.get(), QStringLiteral("create_roster_160"));
    box->showPopup();
    processEvents(50);
    QAbstractItemView* view = box->view();
    saveShot(view->window(), QStringLiteral("create_roster_popup_160"));
    EXPECT_EQ(view->fontMetrics().height(), box->fontMetrics().height()) << "the list follows the new text size";
    // visualRect is in the viewport's coordinates, so an item is whole when its top is at least 0
    // and its bottom does not pass the viewport's. QRect's bottom is top + height - 1: in a
    // viewport 80 high, two rows of 40 end at 39 and 79, and 79 is the limit.
    for (int row = 0; row < box->count(); ++row) {
        SCOPED_TRACE(row);
        const QRect item = view->visualRect(view->model()->index(row, 0));
        EXPECT_GE(item.top(), 0);
        EXPECT_LE(item.bottom(), view->viewport()->rect().bottom()) << "the item is cut at the list's foot";
        EXPECT_GE(item.height(), view->fontMetrics().height());
    }
    box->hidePopup();
}

// The screen offers no catalogue the data marks as a library (Horus Heresy's "Assets", Age of
// Sigmar's "Lores") and no force entry the data hides (Horus Heresy's "Example Detachment", Age of
// Sigmar's Regiment-of-Renown forces); each game is listed by the name its data gives it.
TEST_F(CreateRosterScreenTest, OffersNoLibraryAndNoForceEntryTheDataHides) {
    struct Case {
        const char* repository;
        const char* name;          // the game system's own name
        const char* library;       // a library the folder holds
        const char* hiddenForce;   // a force entry the data hides
        const char* offeredForce;  // one it offers
        int forces;                // how many it offers
    };
    const std::vector<Case> cases = {
        {"horus-heresy-3rd-edition", "Horus Heresy 3rd Edition", "Assets", "Example Detachment", "Crusade Force Organization Chart", 4},
        {"age-of-sigmar-4th", "Age of Sigmar 4.0", "Lores", "Gotrek Gurnisson", "General's Handbook 2025-26", 7},
    };
    // Both systems are installed before the services start, so the page lists them together and
    // the second loop can switch from one to the other.
    for (const Case& c : cases) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, c.repository);
        data_->installSystem(dir, QString::fromLatin1(c.repository) + QStringLiteral("_main"));
    }
    startServices();
    CreateRosterScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    auto* systems = screen->findChild<QComboBox*>(QStringLiteral("gameSystemDropdown"));
    auto* catalogues = screen->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
    auto* forces = screen->findChild<QComboBox*>(QStringLiteral("forceEntryDropdown"));
    ASSERT_TRUE(systems && catalogues && forces);
    ASSERT_TRUE(waitUntil([&] { return systems->count() == 2; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repository);
        const QString key = QString::fromLatin1(c.repository) + QStringLiteral("_main");
        // The row is looked up by key, so the order of the systems does not matter. For a missing
        // key findData gives -1 and itemText an empty string, which fails the comparison.
        EXPECT_EQ(systems->itemText(systems->findData(key)).toStdString(), c.name);
        screen->chooseGameSystem(key);
        // After the switch to the second game the drop-downs may still hold the first one's items,
        // which could satisfy the count alone. Waiting for a force entry named for this game shows
        // that its data has arrived.
        ASSERT_TRUE(waitUntil([&] { return forces->findData(QString::fromUtf8(c.offeredForce)) >= 0 && catalogues->count() > 5; },
                              std::chrono::seconds(60)));
        EXPECT_EQ(forces->count(), c.forces);
        // findData gives -1 when nothing matches, so a result below 0 means the entry is not
        // offered.
        EXPECT_LT(forces->findData(QString::fromUtf8(c.hiddenForce)), 0);
        EXPECT_LT(catalogues->findData(QString::fromUtf8(c.library)), 0);
        // Checks the offered names against the files themselves, beyond the one library named in
        // the case. The item data doubles as the file name without its extension.
        for (int i = 0; i < catalogues->count(); ++i) {
            QFile file(data_->path() + "/BSData/" + key + "/" + catalogues->itemData(i).toString() + ".cat");
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << catalogues->itemData(i).toString().toStdString();
            // The first 2048 bytes are enough to reach the attributes of the opening element. A
            // character cut in two at that limit does no harm, as the text searched for is plain
            // ASCII.
            const QString start = QString::fromUtf8(file.read(2048));
            EXPECT_FALSE(start.contains(QStringLiteral("library=\"true\""))) << catalogues->itemData(i).toString().toStdString();
        }
    }
}

TEST(CreateRosterChoices, FiltersForceEntriesAndCatalogueNames) {
    // Sets just the name and leaves the other fields at their defaults, so the results below turn
    // on the name and the system key.
    auto entry = [](const char* name) {
        ForceEntry e;
        e.name = name;
        return e;
    };
    EXPECT_FALSE(CreateRosterScreen::passesForceEntryFilter(entry("Boarding Actions"), "wh40k-10e_main"));
    EXPECT_TRUE(CreateRosterScreen::passesForceEntryFilter(entry("Crusade Force"), "wh40k-10e_main"));
    // The same name passed for the other system one line earlier: the filter judges name and
    // system key together.
    EXPECT_FALSE(CreateRosterScreen::passesForceEntryFilter(entry("Crusade Force"), "horus-heresy-TH_main"));
    EXPECT_TRUE(CreateRosterScreen::passesForceEntryFilter(entry("Army Roster"), "horus-heresy-TH_main"));
    ForceEntry hidden = entry("Example Detachment");
    // The hidden mark has to be enough by itself to refuse an entry.
    hidden.hidden = true;
    EXPECT_FALSE(CreateRosterScreen::passesForceEntryFilter(hidden, "horus-heresy-3rd-edition_main"));

    const QStringList names = {"Xenos - Orks", "Aeldari - Aeldari Library", "Unaligned Forces", "Aeldari - Ynnari", "Chaos - Daemons", "Imperium - Agents"};
    // Of the six names, the library, the Ynnari and the Unaligned Forces entries are dropped, and
    // the remaining three come back in name order, not in the order given.
    EXPECT_EQ(CreateRosterScreen::catalogueChoices(names, {}), (QStringList{"Chaos - Daemons", "Imperium - Agents", "Xenos - Orks"}));
    // Favourites reorder the choices but do not widen them: the Orks move from last to first,
    // while the Ynnari entry stays out although it is marked as a favourite.
    EXPECT_EQ(CreateRosterScreen::catalogueChoices(names, {"Xenos - Orks", "Aeldari - Ynnari"}),
              (QStringList{"Xenos - Orks", "Chaos - Daemons", "Imperium - Agents"}));
}

}  // namespace
}  // namespace tallyhorn::test
