// The packs screen against a temporary data directory holding a small installed 11th-edition
// game system: the list follows the store, new packs are created and opened, pack files are
// exported and imported, and packs are deleted after their question.
#include "homebrew_ui_support.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "core/homebrew/compile/compiler_fixture.h"
#include "ui/homebrew/homebrew_pack_import.h"
#include "ui/homebrew/homebrew_pack_screen.h"
#include "ui/homebrew/homebrew_packs_screen.h"
#include "ui/homebrew/homebrew_screens.h"
#include "ui/theme/app_colors.h"
#include "ui/base/navigation_service.h"
#include "ui/base/platform_service.h"
#include "ui/base/split_pane_controller.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/message_dialog.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_data_ids.h"
#include "app/lists/list_store.h"

#include <nlohmann/json.hpp>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <stdexcept>

namespace tallyhorn::test {
namespace {

// One key serves three places that must agree: the directory under BSData, the controller's list
// of installed systems, and the gameSystemId of the packs. Its form matters too: a "wh40k-10e" key
// is turned away when a pack is created, and the part after the underscore shows in the label
// unless it is "main".
const QString kSystem = QStringLiteral("wh40k-11e_main");

// Creates the parent directories first, as QFile will not. A failed open returns from this helper
// only and leaves the test running with a recorded failure.
void homebrewPacksScreenWriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readFile(const QString& path) {
    // A file that cannot be opened reads as empty, so two missing files would compare equal. The
    // export test waits for its target to exist before it compares.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog of that type now shown, after the event loop has had its turn.
template <class T>
T* dialogShown() {
    T* found = nullptr;
    // Gives up after 10 seconds and returns null without recording a failure, so callers assert on
    // the result before they use it.
    waitUntil([&] { return (found = shownDialog<T>()) != nullptr; }, std::chrono::seconds(10));
    return found;
}

// Fixture for the list of packs with the services the screen needs: a controller with its
// installed systems, a platform service with a scripted save dialog, and catalogues on disk. Packs
// reach the store through storedPack() or through an import, and the tests then compare the
// screen's list, its cards, its pane and the store. Much of this happens on later turns of the
// event loop, so the helpers that look for widgets wait for them.
class HomebrewPacksScreenTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        HomebrewCompileContext::invalidateCache();
        registerHomebrewScreens();
        ServiceRegistry::shared().put(services_.gameSystems);
        platform_ = std::make_shared<PlatformService>();
        platform_->setSaveDialog([this](const QString& name, const QString&) {
            suggested_ = name;
            return saveTarget_;
        });
        ServiceRegistry::shared().put(platform_);
        controller_ = registerController(services_.dependencies());
        // The controller's list says which systems are installed, while the files below are what
        // the catalogues are read from. Both are in place before a screen opens.
        controller_->gameData().gameSystems.set({kSystem});
        const QString root = data_.filePath("BSData/" + kSystem + "/");
        homebrewPacksScreenWriteFile(root + "System.json", QByteArray::fromStdString(fixtureGameSystem().dump()));
        homebrewPacksScreenWriteFile(root + "Base.json", QByteArray::fromStdString(fixtureBaseCatalogue().dump()));
        homebrewPacksScreenWriteFile(root + "Lib.json", R"({"catalogue": {"id": "lib-1", "name": "Lib"}})");
        // Neither libraries nor unaligned forces are offered as a base faction.
        homebrewPacksScreenWriteFile(root + "Tyranids Library.json", R"({"catalogue": {"id": "lib-2", "name": "Tyranids Library"}})");
        homebrewPacksScreenWriteFile(root + "Unaligned Forces.json", R"({"catalogue": {"id": "ua-1", "name": "Unaligned Forces"}})");
    }
    // Open questions are rejected while the window and the controller still exist, so that an
    // operation waiting on an answer ends as cancelled. The controller is released only after the
    // shell has been taken down.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        processEvents(20);
        ShellFixture::TearDown();
        controller_.reset();
        HomebrewCompileContext::invalidateCache();
    }

    // Opens "/homebrew" and waits for its first list.
    HomebrewPacksScreen* openScreen() {
        NavigationService::toNamed("/homebrew");
        HomebrewPacksScreen* screen = nullptr;
        // The result of the wait is not checked. After a timeout the screen may be null, or be
        // there but still loading; callers assert only that it is not null.
        waitUntil([&] {
            for (auto* s : window_->findChildren<HomebrewPacksScreen*>())
                if (s->isVisible()) screen = s;
            return screen && !screen->isLoading();
        });
        processEvents(20);
        return screen;
    }
    // A pack saved through the store, as a pack made earlier.
    std::shared_ptr<HomebrewPack> storedPack(const std::string& id, const std::string& name, const std::string& origin = "local") {
        // Saving through the store leaves the revision as it is: these packs start at the
        // fixture's revision 1, and it is the pack screen's persist() that raises it.
        auto pack = std::make_shared<HomebrewPack>(fixturePack());
        pack->id = id;
        pack->name = name;
        pack->gameSystemId = kSystem.toStdString();
        pack->origin = origin;
        awaitValue(HomebrewPackStore::save(pack));
        return pack;
    }
    // A pack file to import: the fixture pack under `id` at `revision`.
    QString packFile(const std::string& id, std::int64_t revision, const std::function<void(nlohmann::ordered_json&)>& edit = {}) {
        HomebrewPack pack = fixturePack();
        pack.id = id;
        pack.revision = revision;
        pack.gameSystemId = kSystem.toStdString();
        // `edit` works on the JSON and not on the pack, so a test can make files that a
        // HomebrewPack would not write itself, such as one without its "units". Id and revision
        // are both in the file name, for example "pack-1-3.tallyhorn-pack.json", so several
        // revisions of one pack can lie side by side.
        nlohmann::ordered_json json = pack.toJson();
        if (edit) edit(json);
        const QString path = files_.filePath(QString::fromStdString(id) + "-" + QString::number(revision) + ".tallyhorn-pack.json");
        homebrewPacksScreenWriteFile(path, QByteArray::fromStdString(json.dump(2)));
        return path;
    }
    static std::vector<HbPackCard*> cards(HomebrewPacksScreen* screen) {
        std::vector<HbPackCard*> shown;
        // Hidden cards are skipped because a redraw can leave old ones among the children until
        // they are deleted.
        for (HbPackCard* c : screen->findChildren<HbPackCard*>())
            if (c->isVisible()) shown.push_back(c);
        return shown;
    }
    // The shown card of the pack; a redrawn list shows its cards on the next turn, so it waits.
    static HbPackCard* card(HomebrewPacksScreen* screen, const std::string& id) {
        // Cards are found by their "packId" property, since two packs may have the same name.
        // Returns null after 10 seconds; tap() and runMenu() accept that null and report it.
        HbPackCard* found = nullptr;
        waitUntil(
            [&] {
                for (HbPackCard* c : cards(screen))
                    if (c->property("packId").toString().toStdString() == id) found = c;
                return found != nullptr;
            },
            std::chrono::seconds(10));
        return found;
    }
    static QStringList cardTitles(HomebrewPacksScreen* screen) {
        QStringList titles;
        for (HbPackCard* c : cards(screen)) titles << c->findChild<QLabel*>("hbPackCardTitle")->text();
        return titles;
    }
    static void tap(QWidget* widget) {
        // A null widget is recorded as a failure without a crash, so the result of card() can be
        // passed in directly.
        if (!widget) {
            ADD_FAILURE() << "nothing to tap";
            return;
        }
        const QPoint centre = widget->rect().center();
        // Qt reports the buttons held after the event, hence the left button on the press and no
        // button on the release. Both events are needed for a click.
        sendMouse(widget, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        sendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    }
    // Runs an entry of a card's menu.
    static bool runMenu(HbPackCard* card, const QString& key) {
        if (!card) return false;
        // Triggers the action directly, without opening the menu, and returns false when the card
        // or the entry is not there.
        auto* action = card->findChild<QAction*>("hbPackMenu:" + key);
        if (!action) return false;
        action->trigger();
        return true;
    }
    static QToolButton* importButton(HomebrewPacksScreen* screen) {
        return screen->findChild<QToolButton*>("hbButton:Import pack file");
    }
    // The embedded pack screen the pane shows now, or null.
    static HomebrewPackScreen* panePackScreen(HomebrewPacksScreen* screen) {
        // The same screen class serves as the pane's content and as a page of its own;
        // isEmbedded() tells the two apart.
        for (auto* s : screen->findChildren<HomebrewPackScreen*>())
            if (s->isVisible() && s->isEmbedded()) return s;
        return nullptr;
    }
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        // Reads the store again and not the screen's list, so it shows what is really installed.
        for (const auto& p : awaitValue(HomebrewPackStore::listPacks())) names.push_back(p->name);
        return names;
    }
    // Imports the file through the screen's button, the file dialog answering `path`.
    void startImport(HomebrewPacksScreen* screen, const QString& path) {
        // The path is captured by value because the picker may still be called after this function
        // has returned.
        screen->setFilePicker([path] { return std::optional<QString>(path); });
        importButton(screen)->click();
    }

    // `data_` is the application's own data directory, while `files_` stands for the places a user
    // picks: import files come from it and exports are saved to it.
    ScopedDataDirectory data_;
    GameDataServices services_;
    std::shared_ptr<AppController> controller_;
    std::shared_ptr<PlatformService> platform_;
    QString suggested_;
    QString saveTarget_;
    QTemporaryDir files_;
};

TEST_F(HomebrewPacksScreenTest, TheListShowsTheEmptyStateThenTheStoredPacksByName) {
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    auto* empty = screen->findChild<QLabel*>("hbPacksEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No homebrew packs yet.");
    EXPECT_TRUE(cards(screen).empty());
    EXPECT_NE(screen->findChild<QPushButton*>("hbNewPack"), nullptr);

    // "beta" is saved before "Alpha", so the expected order of the cards cannot be the order of
    // saving.
    storedPack("p-b", "beta");
    auto imported = std::make_shared<HomebrewPack>(fixturePack());
    imported->id = "p-a";
    imported->name = "Alpha";
    imported->author = "";
    imported->gameSystemId = kSystem.toStdString();
    imported->origin = "imported";
    HbUnit unit;
    unit.name = "Boyz";
    HbWeapon weapon;
    weapon.id = "w-1";
    weapon.name = "Choppa";
    // Each of the two units lists the weapon twice. Those four entries share the id "w-1" and
    // count as one weapon, while the units, although equal, count as two.
    unit.weapons = {weapon, weapon};  // the same weapon twice counts once
    imported->units = {unit, unit};
    awaitValue(HomebrewPackStore::save(imported));
    awaitValue(screen->reload());
    // New cards show on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == 2u; }));
    EXPECT_EQ(cardTitles(screen), QStringList({"Alpha", "beta"}));
    // An imported pack without an author shows "imported" where a local one shows "by Ann". The
    // counts choose their own singular or plural, as in "1 weapon" beside "0 detachments".
    EXPECT_EQ(card(screen, "p-a")->findChild<QLabel*>("hbPackCardSubtitle")->text(),
              "Base · Warhammer 40,000 11th Edition · imported\n2 units, 0 detachments, 1 weapon");
    EXPECT_EQ(card(screen, "p-b")->findChild<QLabel*>("hbPackCardSubtitle")->text(),
              "Base · Warhammer 40,000 11th Edition · by Ann\n0 units, 0 detachments, 0 weapons");
    shootHomebrew(window_.get(), "homebrew_packs_list");
}

TEST_F(HomebrewPacksScreenTest, NewPackNeedsAnEleventhEditionSystemANameAndAFaction) {
    // With only a 10th edition system installed there is nothing to build on, so the button
    // answers with a message and the dialog never opens.
    controller_->gameData().gameSystems.set({"wh40k-10e_main"});
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->findChild<QPushButton*>("hbNewPack")->click();
    EXPECT_TRUE(waitUntil([] { return snackbarTitle() == "No game system"; }));
    EXPECT_EQ(snackbarText(), "Homebrew packs build on 11th edition data. Download the 11th edition game system first.");
    EXPECT_EQ(shownDialog<HbNewPackDialog>(), nullptr);

    // A second 11th-edition branch without catalogues of its own.
    homebrewPacksScreenWriteFile(data_.filePath("BSData/wh40k-11e_beta/System.json"), QByteArray::fromStdString(fixtureGameSystem().dump()));
    controller_->gameData().gameSystems.set({"wh40k-10e_main", kSystem, "wh40k-11e_beta"});
    Future<void> creating = screen->createPack();
    HbNewPackDialog* dialog = dialogShown<HbNewPackDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* systems = dialog->findChild<HbDropdown*>("hbDropdown:Game system");
    // Looked up on each use, because choosing another game system redraws the fields and a kept
    // pointer would belong to the old ones. The name field is looked up anew for the same reason.
    auto faction = [&] { return dialog->findChild<HbDropdown*>("hbDropdown:Base faction (catalogue)"); };
    auto createEnabled = [&] { return dialog->findChild<QPushButton*>("dialogButton:Create")->isEnabled(); };
    // Players read the game system's name, not its directory key.
    EXPECT_EQ(systems->labels(), QStringList({"Warhammer 40,000 11th Edition", "Warhammer 40,000 11th Edition (beta)"}));
    EXPECT_EQ(systems->currentIndex(), std::optional<int>(0));
    // "Lib" is offered and "Tyranids Library" is not, although the two files differ only in id and
    // name. Only the system is chosen in advance; the faction starts empty, which keeps "Create"
    // disabled.
    EXPECT_EQ(faction()->labels(), QStringList({"Base", "Lib"}));
    EXPECT_FALSE(faction()->currentIndex().has_value());
    EXPECT_FALSE(createEnabled());
    dialog->findChild<HbField*>("hbField:Pack name")->setText("   ");
    faction()->pick(0);
    EXPECT_FALSE(createEnabled()) << "a name of blanks is no name";
    dialog->findChild<HbField*>("hbField:Pack name")->setText("  Raiders ");
    EXPECT_TRUE(createEnabled());

    // Another game system clears the faction; one without catalogues offers none.
    awaitValue(dialog->pickGameSystem("wh40k-11e_beta"));
    processEvents(20);  // the redrawn fields replace the old ones
    EXPECT_TRUE(faction()->labels().isEmpty());
    EXPECT_FALSE(dialog->values().baseCatalogue.has_value());
    EXPECT_FALSE(createEnabled());
    awaitValue(dialog->pickGameSystem(kSystem));
    processEvents(20);
    // Coming back to the first system does not bring the earlier faction back, but the typed name
    // survives both redraws, blanks included. It is trimmed only when the pack is created.
    EXPECT_FALSE(faction()->currentIndex().has_value());
    EXPECT_EQ(dialog->findChild<HbField*>("hbField:Pack name")->text(), "  Raiders ");
    faction()->pick(0);
    dialog->findChild<HbField*>("hbField:Author (optional)")->setText(" Ann ");
    ASSERT_TRUE(dialog->press("Create"));
    awaitValue(creating);

    // Saved as a new local pack (revision 1), listed, and open in the pane beside the list.
    ASSERT_EQ(screen->packs().size(), 1u);
    const auto& pack = screen->packs()[0];
    EXPECT_EQ(pack->name, "Raiders");
    EXPECT_EQ(pack->author, "Ann");
    EXPECT_EQ(pack->baseCatalogueName, "Base");
    EXPECT_EQ(pack->gameSystemId, kSystem.toStdString());
    EXPECT_EQ(pack->revision, 1);
    EXPECT_EQ(pack->origin, "local");
    // The id is checked by its length alone, as it is made anew for each pack. The file checked
    // next shows that creating a pack also writes its compiled catalogue, named after base and
    // pack, into the pack's directory.
    EXPECT_EQ(pack->id.size(), 12u);
    EXPECT_TRUE(QFileInfo::exists(HomebrewPackStore::packDir(*pack) + "/Base - Raiders [Homebrew].json"));
    EXPECT_TRUE(waitUntil([&] { return panePackScreen(screen) != nullptr; }));
    EXPECT_EQ(screen->panePackId(), std::optional<std::string>(pack->id));
    EXPECT_TRUE(waitUntil([&] { return card(screen, pack->id) && card(screen, pack->id)->property("selected").toBool(); }));
    shootHomebrew(window_.get(), "homebrew_packs_pane");
}

TEST_F(HomebrewPacksScreenTest, PacksOpenInThePaneOnWideLayoutsAndAsAPageOtherwise) {
    storedPack("p-1", "One");
    storedPack("p-2", "Two");
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == 2u; }));
    tap(card(screen, "p-1"));
    // Both conditions are needed: the pane may show no screen yet, or in the second wait still the
    // screen of the pack before.
    ASSERT_TRUE(waitUntil([&] { return panePackScreen(screen) && panePackScreen(screen)->pack()->id == "p-1"; }));
    // Another pack replaces the one shown; the tab holds one pack.
    tap(card(screen, "p-2"));
    ASSERT_TRUE(waitUntil([&] { return panePackScreen(screen) && panePackScreen(screen)->pack()->id == "p-2"; }));
    // One entry in the stack shows that the second pack replaced the first and was not pushed on
    // top of it.
    EXPECT_EQ(screen->pane()->stackOf("pack").size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return card(screen, "p-2") && card(screen, "p-2")->property("selected").toBool(); }));
    EXPECT_FALSE(card(screen, "p-1")->property("selected").toBool());

    // Each save of the pane's screen refreshes the list: the card shows the new counts.
    HomebrewPackScreen* embedded = panePackScreen(screen);
    // The pack is changed directly and saved with persist() once the screen has loaded. The card
    // is then looked up on each poll, because the refreshed list draws new cards.
    awaitValue(embedded->loaded());
    HbUnit unit;
    unit.name = "Boyz";
    embedded->pack()->units.push_back(unit);
    awaitValue(embedded->persist());
    EXPECT_TRUE(waitUntil([&] {
        HbPackCard* two = card(screen, "p-2");
        return two && two->findChild<QLabel*>("hbPackCardSubtitle")->text().endsWith("1 unit, 0 detachments, 0 weapons");
    }));

    // Narrow: the pack screen is a page of its own; the list reloads when it closes.
    screen->pane()->closeAll("pack");
    resizeWindow(800);
    tap(card(screen, "p-1"));
    HomebrewPackScreen* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* s : window_->findChildren<HomebrewPackScreen*>())
            if (s->isVisible() && !s->isEmbedded()) page = s;
        return page != nullptr;
    }));
    awaitValue(page->loaded());
    // The page edits the listed pack object itself; the list is read again only when it closes.
    const std::shared_ptr<HomebrewPack> listed = screen->packs()[0];
    EXPECT_EQ(page->pack(), listed);
    awaitValue(page->persist());
    processEvents(20);
    EXPECT_EQ(screen->packs()[0], listed) << "a page has no change callback";
    NavigationService::back();
    EXPECT_TRUE(waitUntil([&] { return screen->isVisible() && screen->packs()[0] != listed; }));
    // The pack was stored at revision 1 and saved once by the page, so the list read after closing
    // it shows 2.
    EXPECT_EQ(screen->packs()[0]->revision, 2);
}

// A palette switch repaints the open screen's pack cards and an open question over it at once.
TEST_F(HomebrewPacksScreenTest, TheOpenScreenAndItsQuestionTakeANewPaletteAtOnce) {
    storedPack("p-1", "Raiders");
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(runMenu(card(screen, "p-1"), "delete"));
    auto* question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    // Takes the colour half way across the widget and 3 pixels from its top, a spot where the
    // background is expected without text. A missing widget gives an empty name, which matches no
    // colour.
    const auto at = [](QWidget* w) { return w ? w->grab().toImage().pixelColor(w->width() / 2, 3).name(QColor::HexArgb) : QString(); };
    const auto colour = [](const char* theme, AppColors::Field field) {
        return QColor::fromRgba(AppColors::paletteNamed(QString::fromLatin1(theme))[field]).name(QColor::HexArgb);
    };
    // The card is looked up anew in each round, while the question is the same open dialog
    // throughout; it has to change its colours without being opened again.
    for (const char* theme : {"cream", "forest", "standard_dark"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents(20);
        EXPECT_EQ(at(card(screen, "p-1")), colour(theme, AppColors::cardBackgroundField));
        EXPECT_EQ(at(question), colour(theme, AppColors::modalBackgroundField));
        if (std::string(theme) == "cream") {
            shootHomebrew(window_.get(), "homebrew_packs_cream");
            shootHomebrew(question, "homebrew_delete_question_cream");
        }
    }
    // Closing without an answer cancels the deletion that waits on the question.
    static_cast<QDialog*>(question)->reject();
}

TEST_F(HomebrewPacksScreenTest, TheDeleteQuestionNamesAtMostEightLists) {
    // deleteMessage() is static and needs no screen. With eight names the whole list is shown;
    // with nine, the first eight are followed by ", ...", while the number in front still says 9.
    HomebrewPack pack = fixturePack();
    EXPECT_EQ(HomebrewPacksScreen::deleteMessage(pack, {}),
              "No lists use \"Base - Raiders\". The pack file can be re-imported later.");
    QStringList nine;
    for (int i = 1; i <= 9; ++i) nine << QString("L%1").arg(i);
    EXPECT_EQ(HomebrewPacksScreen::deleteMessage(pack, nine.mid(0, 8)),
              "8 list(s) use \"Base - Raiders\" and will not open until the pack is re-imported:\nL1, L2, L3, L4, L5, L6, L7, L8");
    EXPECT_EQ(HomebrewPacksScreen::deleteMessage(pack, nine),
              "9 list(s) use \"Base - Raiders\" and will not open until the pack is re-imported:\nL1, L2, L3, L4, L5, L6, L7, L8, ...");
}

TEST_F(HomebrewPacksScreenTest, DeletingAsksFirstAndClosesThePaneOnlyForThePackItShows) {
    const auto shown = storedPack("p-1", "Raiders");
    const auto other = storedPack("p-2", "Zealots");
    ArmyListMetadata user;
    user.id = "l-1";
    user.name = "Friday list";
    // A list belongs to a pack through the name of its compiled catalogue, built from base, pack
    // name and "[Homebrew]". The second list uses the plain "Base" and must not be counted, so the
    // question speaks of one list.
    user.catalogue = "Base - Raiders [Homebrew]";
    ArmyListMetadata unrelated = user;
    unrelated.id = "l-2";
    unrelated.name = "Other";
    unrelated.catalogue = "Base";
    controller_->listStore().armyListMetadata().set({user, unrelated});
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    tap(card(screen, "p-1"));
    ASSERT_TRUE(waitUntil([&] { return panePackScreen(screen) != nullptr; }));

    // Cancelled: nothing goes.
    ASSERT_TRUE(runMenu(card(screen, "p-1"), "delete"));
    auto* question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Delete pack?");
    EXPECT_EQ(question->messageLabel()->text(),
              "1 list(s) use \"Base - Raiders\" and will not open until the pack is re-imported:\nFriday list");
    question->press("Cancel");
    processEvents(20);
    EXPECT_TRUE(QDir(HomebrewPackStore::packDir(*shown)).exists());
    // The pane is still open here, so it is not closed before the question has been answered.
    EXPECT_TRUE(screen->pane()->topOf("pack") != nullptr);

    // Another pack goes without touching the pane.
    ASSERT_TRUE(runMenu(card(screen, "p-2"), "delete"));
    // Each deletion opens a dialog of its own, so the pointer is fetched again and the one from
    // the answered question is not used.
    question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->messageLabel()->text(), "No lists use \"Base - Zealots\". The pack file can be re-imported later.");
    question->press("Remove");
    ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == 1u; }));
    EXPECT_FALSE(QDir(HomebrewPackStore::packDir(*other)).exists());
    EXPECT_EQ(screen->panePackId(), std::optional<std::string>("p-1"));

    // The shown pack closes its pane first; the lists stay as they were.
    ASSERT_TRUE(runMenu(card(screen, "p-1"), "delete"));
    question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    question->press("Remove");
    ASSERT_TRUE(waitUntil([&] { return screen->packs().empty(); }));
    EXPECT_TRUE(screen->pane()->topOf("pack") == nullptr);
    EXPECT_FALSE(QDir(HomebrewPackStore::packDir(*shown)).exists());
    EXPECT_NE(screen->findChild<QLabel*>("hbPacksEmpty"), nullptr);
    // Deleting the pack leaves the metadata of both lists in place, including the one that can no
    // longer be opened.
    EXPECT_EQ(controller_->listStore().armyListMetadata().value().size(), 2u);
}

TEST_F(HomebrewPacksScreenTest, ExportWritesTheFileWithoutLocalEditsAndOffersIt) {
    auto pack = storedPack("p-1", "My Pack: v2!", "imported");
    // The stored pack is marked as edited and saved again, so that the export has a flag to clear.
    pack->localEdits = true;
    awaitValue(HomebrewPackStore::save(pack));
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    saveTarget_ = files_.filePath("chosen.tallyhorn-pack.json");
    ASSERT_TRUE(runMenu(card(screen, "p-1"), "export"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(saveTarget_); }));
    // In the suggested name spaces turn into underscores, and the colon and the exclamation mark
    // are dropped: "My Pack: v2!" becomes "My_Pack_v2". The file is first written under that name
    // in the data directory and then copied to the chosen place, so both are compared.
    EXPECT_EQ(suggested_, "homebrew_export_My_Pack_v2.tallyhorn-pack.json");
    const QString written = data_.filePath("homebrew_export_My_Pack_v2.tallyhorn-pack.json");
    EXPECT_EQ(readFile(written), readFile(saveTarget_));
    const auto json = nlohmann::json::parse(readFile(saveTarget_).toStdString());
    // The default is true, so a file that lacked the key would fail the check as well; the flag
    // has to be written as false.
    EXPECT_EQ(json.value("localEdits", true), false);
    EXPECT_EQ(json.value("id", ""), "p-1");

    // A place that cannot be written fails with its message and a log line.
    LogCapture log;
    clearSnackbars();
    QFile::remove(written);
    // A directory with something in it now stands where the export file should go, so writing
    // there fails. The remembered name is cleared as well, and its staying empty shows that the
    // save dialog was never reached.
    QDir().mkpath(written + "/blocker");
    suggested_.clear();
    ASSERT_TRUE(runMenu(card(screen, "p-1"), "export"));
    EXPECT_TRUE(waitUntil([] { return snackbarTitle() == "Export failed"; }));
    EXPECT_FALSE(snackbarText().isEmpty());
    EXPECT_TRUE(log.contains("Homebrew pack export failed: "));
    EXPECT_TRUE(suggested_.isEmpty()) << "no save dialog after a failure";
}

TEST_F(HomebrewPacksScreenTest, RefusedFilesShowTheirMessageAndInstallNothing) {
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const QString notJson = files_.filePath("broken.json");
    homebrewPacksScreenWriteFile(notJson, "this is no JSON {");
    struct Case {
        QString path;
        QString message;
    };
    // Each file breaks one condition and is otherwise whole: readable JSON, its required parts, a
    // known schema version, an installed game system, an existing base catalogue and a usable id.
    // The id ".." gets the same message as a file that is no pack at all.
    const std::vector<Case> cases = {
        {notJson, "Not a Tallyhorn homebrew pack file"},
        {packFile("a", 1, [](auto& j) { j.erase("units"); }), "Not a Tallyhorn homebrew pack file"},
        {packFile("b", 1, [](auto& j) { j["schemaVersion"] = 4; }),
         "This pack was made with a newer version of Tallyhorn. Update the app, then import the pack again."},
        {packFile("c", 1, [](auto& j) { j["gameSystemId"] = "horus-heresy_main"; }),
         "This pack needs the \"horus-heresy_main\" game system, which is not installed"},
        {packFile("d", 1, [](auto& j) { j["baseCatalogueName"] = "Orks"; }),
         "This pack extends \"Orks\", which is not in your wh40k-11e_main data"},
        {packFile("..", 1), "Not a Tallyhorn homebrew pack file"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Each case waits for the same title, so the message of the case before has to go first or
        // the wait would end at once with the old text.
        clearSnackbars();
        startImport(screen, c.path);
        EXPECT_TRUE(waitUntil([] { return snackbarTitle() == "Import failed"; }));
        EXPECT_EQ(snackbarText(), c.message);
    }
    // A refused file is an expected outcome and is told to the user only; the log stays free of
    // it.
    EXPECT_FALSE(log.contains("Homebrew pack import failed"));
    EXPECT_TRUE(storedNames().empty());

    // A file dialog that fails is logged and imports nothing.
    clearSnackbars();
    // The return type has to be written out, since a lambda that only throws would otherwise
    // return void and not fit the picker. This failure goes the other way from the refused files:
    // into the log, with no message on the screen.
    screen->setFilePicker([]() -> std::optional<QString> { throw std::runtime_error("no portal"); });
    importButton(screen)->click();
    EXPECT_TRUE(waitUntil([&] { return log.contains("Homebrew pack pick failed: no portal"); }));
    processEvents(20);
    EXPECT_TRUE(snackbarTitle().isEmpty());
}

TEST_F(HomebrewPacksScreenTest, ImportingAgainAsksToReplaceUpdateOrCopy) {
    HomebrewPacksScreen* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // With no pack of this id installed, the import through the button runs without a question. It
    // keeps the revision of the file, 3, and does not start a new count.
    startImport(screen, packFile("pack-1", 3));
    ASSERT_TRUE(waitUntil([&] { return screen->packs().size() == 1u; }));
    EXPECT_EQ(snackbarTitle(), "Pack imported");
    EXPECT_EQ(snackbarText(), "\"Raiders\" is ready to use with Base.");
    EXPECT_EQ(screen->packs()[0]->origin, "imported");
    EXPECT_EQ(screen->packs()[0]->revision, 3);

    // The same file again: the equal-revision question; cancelling changes nothing.
    tap(card(screen, "pack-1"));
    ASSERT_TRUE(waitUntil([&] { return panePackScreen(screen) != nullptr; }));
    startImport(screen, packFile("pack-1", 3));
    auto* question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(screen->pane()->topOf("pack") == nullptr) << "the import closes the pane first";
    EXPECT_EQ(question->windowTitle(), "You already have this pack");
    EXPECT_TRUE(question->messageLabel()->text().startsWith("\"Raiders\" revision 3 is already installed."));
    EXPECT_NE(question->findChild<QPushButton*>("dialogButton:Replace"), nullptr);
    EXPECT_EQ(question->findChild<QPushButton*>("dialogButton:Update"), nullptr);
    question->press("Cancel");
    processEvents(50);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Raiders"});
    // No backup file means that the installed pack was not written over while the question was
    // open or after the cancel.
    EXPECT_FALSE(QFileInfo::exists(HomebrewPackStore::packDir(*screen->packs()[0]) + "/pack.json.bak"));

    // A newer revision offers the update; a copy keeps both.
    clearSnackbars();
    startImport(screen, packFile("pack-1", 4));
    question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Update this pack?");
    question->press("Import as copy");
    ASSERT_TRUE(waitUntil([&] { return screen->packs().size() == 2u; }));
    EXPECT_EQ(snackbarText(), "\"Raiders (copy)\" is ready to use with Base.");
    // The copy is found as the pack whose id is not "pack-1", because it gets a new id of its own.
    // The id it came from is kept in upstreamPackId.
    const auto copy = std::find_if(screen->packs().begin(), screen->packs().end(), [](const auto& p) { return p->id != "pack-1"; });
    ASSERT_NE(copy, screen->packs().end());
    EXPECT_EQ((*copy)->name, "Raiders (copy)");
    EXPECT_EQ((*copy)->upstreamPackId, std::optional<std::string>("pack-1"));

    startImport(screen, packFile("pack-1", 5));
    question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    question->press("Update");
    ASSERT_TRUE(waitUntil([&] {
        // The list already holds two packs before the update, so its size cannot show that it is
        // done; the wait looks for the new revision under the original id.
        return std::any_of(screen->packs().begin(), screen->packs().end(), [](const auto& p) { return p->id == "pack-1" && p->revision == 5; });
    }));
    EXPECT_EQ(screen->packs().size(), 2u);
    const auto original = std::find_if(screen->packs().begin(), screen->packs().end(), [](const auto& p) { return p->id == "pack-1"; });
    // Updating in place leaves two packs in the list and keeps the former state of the original in
    // a backup beside it.
    EXPECT_TRUE(QFileInfo::exists(HomebrewPackStore::packDir(**original) + "/pack.json.bak"));
}

TEST_F(HomebrewPacksScreenTest, TheInstalledPackDecidesTheQuestion) {
    HomebrewPack installed = fixturePack();
    installed.revision = 2;
    HomebrewPack file = fixturePack();
    struct Case {
        std::string origin;
        bool edited;
        std::int64_t fileRevision;
        QString title;
        QString label;
        QString text;
    };
    // The installed pack is at revision 2 throughout. Its origin is looked at first, then its
    // local edits, and the revisions decide the text only for an unedited import. The label
    // follows the revisions alone: a file at 3 gives "Update", one at 2 or 1 gives "Replace", even
    // for a pack made on this device. "Update this pack?" needs both an unedited import and a
    // newer file.
    const std::vector<Case> cases = {
        {"local", false, 3, "You already have this pack", "Update",
         "\"Raiders\" was authored on this device. Replacing it discards that work; import as a copy to keep both."},
        {"imported", true, 2, "You already have this pack", "Replace",
         "You edited \"Raiders\" after importing it (now revision 2). The file is revision 2. Replace discards your edits and "
         "keeps your lists working; import as a copy keeps your edited version and adds the new file as a separate pack."},
        {"imported", false, 3, "Update this pack?", "Update",
         "\"Raiders\" revision 2 is installed; the file is the newer revision 3. Replace updates it in place and your lists keep "
         "working."},
        {"imported", false, 1, "You already have this pack", "Replace",
         "\"Raiders\" revision 2 is installed; the file is revision 1, which is not newer. Replace only if you want to roll back."},
    };
    for (const Case& c : cases) {
        // Both packs are reused, so each round sets all three values that vary before asking for
        // the decision.
        installed.origin = c.origin;
        installed.localEdits = c.edited;
        file.revision = c.fileRevision;
        const HbImportDecision d = hbImportDecision(installed, file);
        EXPECT_EQ(d.title, c.title) << c.text.toStdString();
        EXPECT_EQ(d.replaceLabel, c.label) << c.text.toStdString();
        EXPECT_EQ(d.text, c.text);
    }
}

TEST_F(HomebrewPacksScreenTest, TheConfirmedImportAsksFirst) {
    // The author is blanked and one army rule added, so the question shows the singular "1 army
    // rule" and no author.
    const QString path = packFile("pack-9", 2, [](auto& j) {
        j["author"] = "";
        j["armyRules"] = nlohmann::ordered_json::parse(R"([{"id": "r1", "name": "Waaagh!", "description": ""}])");
    });
    // This way of importing asks even when the pack is new, unlike the button of the packs screen.
    // No screen is opened in this test; the question is shown by the import itself.
    Future<std::shared_ptr<HomebrewPack>> cancelled = runHomebrewPackImport(path);
    auto* question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Import homebrew pack?");
    EXPECT_EQ(question->messageLabel()->text(),
              "\"Raiders\" (revision 2) for Base: 0 units, 0 detachments, 1 army rule.\n\nHomebrew content is marked "
              "\"[Homebrew]\" wherever it appears.");
    question->press("Cancel");
    // A cancelled import ends normally with a null pack and without an error, so callers have to
    // check the result before using it.
    EXPECT_EQ(awaitValue(cancelled), nullptr);
    EXPECT_TRUE(storedNames().empty());

    // The same file is offered again. As the cancelled run stored nothing, the first question
    // comes again and not the one about an installed pack.
    Future<std::shared_ptr<HomebrewPack>> accepted = runHomebrewPackImport(path);
    question = dialogShown<MessageDialog>();
    ASSERT_NE(question, nullptr);
    question->press("Import");
    const auto installed = awaitValue(accepted);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->id, "pack-9");
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Raiders"});
}

}  // namespace
}  // namespace tallyhorn::test
