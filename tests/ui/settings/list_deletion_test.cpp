// Deleting saved lists and game systems from the settings screen: the sheets offer the right
// lists, nothing goes without the confirmation, a deletion removes the file and the folder
// entries through the controller, a failed deletion says so and keeps the list, and a game
// system goes with or without its lists as ticked.
#include "ui/support/ui_async.h"
#include "ui/support/installed_game_data.h"

#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/edit_session.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/settings/data_and_overlay_settings.h"
#include "ui/settings/delete_lists_section.h"
#include "ui/settings/game_systems_section.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

// Points stay unset here; a test that needs them fills them in. The system id is a repository such
// as "wh40k-10e" or an id from a data file, and the system name is an installed key such as
// "wh40k-10e_main".
ArmyListMetadata listOf(std::string id, std::string name, std::string systemId, std::string systemName) {
    ArmyListMetadata m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.gameSystemId = std::move(systemId);
    m.gameSystemName = std::move(systemName);
    return m;
}

// Runs the delete sheets and dialogs against a controller, a temporary data directory and the root
// widget of ShellFixture. The deletions are futures that pause at a dialog, so a test starts one,
// processes events until the dialog is there, answers it and then awaits the result; awaiting
// before the answer would leave it waiting.
class ListDeletionTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The order matters: the temporary directory has to be in place before the services that
        // keep their files in it are registered, and the folders have to be loaded before a test
        // adds one.
        data_ = std::make_unique<TemporaryDataDirectory>();
        controller_ = &registerAppController(registerGameDataServices());
        awaitValue(controller_->library().folders().loadFolders());
    }
    void TearDown() override {
        clearSnackbars();
        // The hooks are shared by the whole process, and a hook can refer to a test's local
        // variables, so it must not be left for the next test.
        ListDeletionHooks::shared() = {};
        ShellFixture::TearDown();
        // Removed last, once the shell that works on its files is gone.
        data_.reset();
    }

    // Saved lists with a file each, all in one folder.
    void addLists(const std::vector<ArmyListMetadata>& lists) {
        // Writes a small file for each list and then sets the metadata directly, so the files need
        // not be scanned or parsed. A failed ASSERT leaves just this helper and not the calling
        // test, which then runs on without the lists.
        QDir().mkpath(controller_->listStore().directory());
        for (const auto& m : lists) {
            QFile file(*controller_->listStore().filePathOf(m.id));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<roster/>");
        }
        controller_->listStore().armyListMetadata().set(lists);
        awaitValue(controller_->library().folders().addFolder(QStringLiteral("Tournament")));
        // A copy of the folder as it is now. It is read again after each move, because passing the
        // first copy again would hand over a folder without the lists moved since.
        Folder folder = controller_->library().folders().folders().value().back();
        for (const auto& m : lists) {
            awaitValue(controller_->library().folders().moveArmyListToFolder(QString::fromStdString(m.id), QString::fromStdString(m.name), folder));
            folder = controller_->library().folders().folders().value().back();
        }
    }
    // The path is dereferenced unchecked, so the id must be one that filePathOf has a path for.
    bool fileExists(const std::string& id) const { return QFileInfo::exists(*controller_->listStore().filePathOf(id)); }
    std::vector<std::string> savedIds() const {
        std::vector<std::string> ids;
        for (const auto& m : controller_->listStore().armyListMetadata().value()) ids.push_back(m.id);
        return ids;
    }
    // Reads the last folder, so addLists must have run; with no folder, back() would be undefined.
    QStringList folderIds() const { return controller_->library().folders().folders().value().back().listIds(); }
    // Installs on disk and in the observable list alike. The list is copied, extended and set as a
    // whole, so several calls add up.
    void installSystem(const QString& id) {
        QDir().mkpath(systemDirPath(id));
        QFile file(systemDirPath(id) + "/system.gst");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<gameSystem/>");
        QStringList installed = controller_->gameData().gameSystems.value();
        installed << id;
        controller_->gameData().gameSystems.set(installed);
    }
    // Finds the dialog by object name below the root widget; null when there is none, which a
    // caller must rule out before pressing a button.
    MessageDialog* dialog(const char* name) const { return root_->findChild<MessageDialog*>(QString::fromLatin1(name)); }

    std::unique_ptr<TemporaryDataDirectory> data_;
    AppController* controller_ = nullptr;
    SettingsScreenState state_;
};

TEST(ListDeletion, DeleteButtonsCountTheTickedLists) {
    EXPECT_EQ(DeleteListsSection::deleteButtonLabel(1), "Delete 1 List");
    EXPECT_EQ(DeleteListsSection::deleteButtonLabel(3), "Delete 3 Lists");
    EXPECT_EQ(DeleteListsSection::deleteButtonLabel(12), "Delete 12 Lists");
}

TEST(ListDeletion, OnlyListsOfANamedSystemThatIsNotInstalledCountAsUninstalled) {
    const QStringList installed = {"wh40k-10e_main", "age-of-sigmar_dev"};
    struct Case {
        const char* systemId;
        const char* systemName;
        bool uninstalled;
        bool uninstalledWithNothingInstalled;
    };
    // The first result is with the two systems above installed, the second with none. A data-file
    // id is hex groups joined by hyphens, in either case: "28ec-711c" qualifies, "28ec" has no
    // second group, "28ec-711c-" ends in an empty one and "x28ec-711c" starts with a letter that
    // is not hex. Otherwise the repository decides: "wh40k-10e_dev" counts as installed through
    // "wh40k-10e_main", as both are "wh40k-10e" before the underscore.
    const Case cases[] = {
        {"", "", false, false},                                    // no game system: never offered
        {"28ec-711c-d87f-3aeb", "", false, false},                 // a data-file id: never offered
        {"28EC-711C", "Warhammer", false, false},                  // one group is enough, either case
        {"28ec", "", true, true},                                  // no group: not a data-file id
        {"28ec-711c-", "", true, true},
        {"x28ec-711c", "", true, true},
        {"wh40k-10e", "wh40k-10e_main", false, true},              // the repository of an installed key
        {"wh40k-10e", "wh40k-10e_dev", false, true},               // same repository, other branch
        {"wh40k-10e_main", "", false, true},                       // named by the installed key itself
        {"age-of-sigmar", "age-of-sigmar_dev", false, true},
        {"horus-heresy", "horus-heresy_main", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.systemId) + " / " + c.systemName);
        const ArmyListMetadata list = listOf("1", "List", c.systemId, c.systemName);
        EXPECT_EQ(DeleteListsSection::isFromUninstalledSystem(list, installed), c.uninstalled);
        EXPECT_EQ(DeleteListsSection::isFromUninstalledSystem(list, {}), c.uninstalledWithNothingInstalled);
    }
}

// Each list offered says its points in its game's own word, as its home tile does.
TEST_F(ListDeletionTest, TheSheetSaysEachListsPointsInItsGamesWord) {
    QDir().mkpath(data_->path() + "/BSData/heresy_main");
    // A system whose cost type is called "Point(s)". No file is written for the other list's
    // system, which therefore shows the plain "pts".
    QFile system(data_->path() + "/BSData/heresy_main/System.gst");
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write(R"xml(<?xml version="1.0"?>
<gameSystem id="g" name="Heresy"><costTypes><costType id="p" name="Point(s)" hidden="false"/></costTypes><sharedSelectionEntries/></gameSystem>)xml");
    // Closed here so that the buffered text is on disk before the sheet reads the system file.
    system.close();
    auto forty = listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main");
    auto heresy = listOf("b2", "Beta", "heresy", "heresy_main");
    forty.points = 35;
    heresy.points = 140;
    addLists({forty, heresy});
    DeleteListsSection::showBatchDeleteListsSheet().detach();
    auto* sheet = root_->findChild<ListSelectionSheetBody*>();
    ASSERT_NE(sheet, nullptr);
    QStringList points;
    for (const QLabel* label : sheet->findChildren<QLabel*>(QStringLiteral("listTileSubtitle")))
        points << label->text().section(QStringLiteral(" \u00B7 "), 0, 0);
    // Sorted as text, which makes the check independent of the sheet's order: "140" comes before
    // "35" because '1' is less than '3'.
    points.sort();
    EXPECT_EQ(points, (QStringList{"140 Point(s)", "35 pts"}));
}

TEST_F(ListDeletionTest, BatchDeletionAsksFirstThenRemovesFilesAndFolderEntries) {
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main"),
              listOf("c3", "Gamma", "wh40k-10e", "wh40k-10e_main"), listOf("d4", "Delta", "wh40k-10e", "wh40k-10e_main")});
    DeleteListsSection::showBatchDeleteListsSheet().detach();
    auto* sheet = root_->findChild<ListSelectionSheetBody*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shownIds().size(), 4);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "nothing ticked";
    for (const char* id : {"a1", "b2", "d4"}) sheet->setTicked(id, true);
    EXPECT_EQ(sheet->confirmButton()->text(), "Delete 3 Lists");

    Future<void> running = sheet->runMultiSelectAction();
    processEvents(5);
    MessageDialog* ask = dialog("deleteListsDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), "Delete Lists");
    EXPECT_EQ(ask->messageLabel()->text(), "Are you sure you want to delete 3 lists? This cannot be undone.");
    EXPECT_TRUE(ask->press("Cancel"));
    awaitValue(running);
    EXPECT_EQ(savedIds().size(), 4u) << "Cancel deletes nothing";
    EXPECT_TRUE(fileExists("a1"));
    ASSERT_TRUE(root_->isBottomSheetOpen()) << "the sheet stays with its selection";
    EXPECT_EQ(sheet->selectedIds().size(), 3);

    // The sheet was not closed by Cancel, so the same pointer and its three ticks are used for the
    // second try.
    running = sheet->runMultiSelectAction();
    processEvents(5);
    ask = dialog("deleteListsDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->press("Delete"));
    awaitValue(running);
    processEvents(20);
    EXPECT_EQ(savedIds(), std::vector<std::string>{"c3"});
    for (const char* id : {"a1", "b2", "d4"}) EXPECT_FALSE(fileExists(id)) << id;
    EXPECT_TRUE(fileExists("c3"));
    EXPECT_EQ(folderIds(), QStringList{"c3"}) << "the folder forgets the deleted lists";
    EXPECT_EQ(snackbarTitle(), "Success");
    EXPECT_EQ(snackbarText(), "3 lists deleted");
    EXPECT_FALSE(root_->isBottomSheetOpen());
}

TEST_F(ListDeletionTest, OneListIsAskedAboutByNameWithTheCompanionNoteWhenThereIsOne) {
    addLists({listOf("a1", "Alpha \"Prime\"", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main")});
    struct Case {
        std::vector<ArmyListMetadata> lists;
        QString note;
        QString message;
    };
    // One list is named and several are counted; quotation marks inside a name are shown as they
    // are. An empty note adds nothing, and any other follows the question after one space.
    const std::vector<Case> cases = {
        {{controller_->listStore().armyListMetadata().value()[0]}, {}, "Are you sure you want to delete \"Alpha \"Prime\"\"? This cannot be undone."},
        {{controller_->listStore().armyListMetadata().value()[0]},
         "It is also deleted in Drumvale.",
         "Are you sure you want to delete \"Alpha \"Prime\"\"? This cannot be undone. It is also deleted in Drumvale."},
        {controller_->listStore().armyListMetadata().value(),
         "The list synced with Drumvale is also deleted there.",
         "Are you sure you want to delete 2 lists? This cannot be undone. The list synced with Drumvale is also deleted there."},
    };
    std::vector<std::string> askedFor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The hook gets the ids about to be deleted, and its text ends up in the dialog. It
        // captures by reference, so what it refers to, askedFor and the elements of cases, has to
        // live through the last deletion of this test.
        ListDeletionHooks::shared().deleteNote = [&](const std::vector<std::string>& ids) {
            askedFor = ids;
            return c.note;
        };
        Future<bool> asked = DeleteListsSection::confirmAndBatchDeleteLists(c.lists);
        processEvents(5);
        MessageDialog* ask = dialog("deleteListsDialog");
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->messageLabel()->text(), c.message);
        EXPECT_EQ(askedFor.size(), c.lists.size());
        // Goes through the QDialog base, where reject is a public virtual slot. A dialog closed
        // this way has to count as a refusal, so the future gives false and both lists stay.
        static_cast<QDialog*>(ask)->reject();  // closed without an answer, as by a click outside
        EXPECT_FALSE(awaitValue(asked));
        processEvents(5);
    }
    EXPECT_EQ(savedIds().size(), 2u);

    Future<bool> deleting = DeleteListsSection::confirmAndBatchDeleteLists({controller_->listStore().armyListMetadata().value()[1]});
    processEvents(5);
    ASSERT_TRUE(dialog("deleteListsDialog")->press("Delete"));
    EXPECT_TRUE(awaitValue(deleting));
    EXPECT_EQ(snackbarText(), "1 list deleted");
    EXPECT_EQ(savedIds(), std::vector<std::string>{"a1"});
}

TEST_F(ListDeletionTest, ADeletedListThatIsOpenInTheEditorIsClosedThereAndNotSavedBack) {
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main")});
    // Opens "a1" in the editor without loading its file. The first deletion takes "b2" and must
    // leave it open, the second takes "a1" itself.
    controller_->pipeline().documents().editorSession().setList(std::make_shared<ArmyList>("a1", "Alpha", "wh40k-10e"));
    Future<bool> deleting = DeleteListsSection::confirmAndBatchDeleteLists({controller_->listStore().armyListMetadata().value()[1]});
    processEvents(5);
    ASSERT_TRUE(dialog("deleteListsDialog")->press("Delete"));
    EXPECT_TRUE(awaitValue(deleting));
    ASSERT_NE(controller_->pipeline().documents().editorListCell().value(), nullptr) << "another list's deletion leaves the open list alone";

    deleting = DeleteListsSection::confirmAndBatchDeleteLists({controller_->listStore().armyListMetadata().value()[0]});
    processEvents(5);
    ASSERT_TRUE(dialog("deleteListsDialog")->press("Delete"));
    EXPECT_TRUE(awaitValue(deleting));
    // An editor still holding the list could save it and bring the file back, hence both the empty
    // cell and the missing file.
    EXPECT_EQ(controller_->pipeline().documents().editorListCell().value(), nullptr);
    EXPECT_FALSE(fileExists("a1"));
}

TEST_F(ListDeletionTest, AFailedDeletionIsReportedAndItsListStaysWhileTheOthersGo) {
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main"),
              listOf("c3", "Gamma", "wh40k-10e", "wh40k-10e_main")});
    // A file that cannot be removed: the list's path is a folder with something in it.
    const QString blocked = *controller_->listStore().filePathOf("b2");
    // The file makes way for a folder of the same name with another folder inside, which removing
    // a file cannot delete, so no permissions have to be changed to cause the failure.
    QFile::remove(blocked);
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    Future<bool> deleting = DeleteListsSection::confirmAndBatchDeleteLists(controller_->listStore().armyListMetadata().value());
    processEvents(5);
    ASSERT_TRUE(dialog("deleteListsDialog")->press("Delete"));
    // One failure among three gives false, while the other two deletions are carried out and
    // counted: 1 failed, 2 deleted. The metadata and the folder keep "b2" because its path could
    // not be removed.
    EXPECT_FALSE(awaitValue(deleting)) << "the sheet stays open on what is left";
    EXPECT_EQ(savedIds(), std::vector<std::string>{"b2"});
    EXPECT_TRUE(QFileInfo::exists(blocked));
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to delete 1 list; 2 lists deleted");
    EXPECT_EQ(folderIds(), QStringList{"b2"});
}

TEST_F(ListDeletionTest, TheUninstalledSheetOffersOnlyListsOfSystemsThatAreGone) {
    // "a1" belongs to the installed system and "g1" has a data-file id without a system name, so
    // the sheet starts empty.
    installSystem("wh40k-10e_main");
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("g1", "Imported", "28ec-711c-d87f-3aeb", "")});
    DeleteListsSection::showDeleteUninstalledListsSheet().detach();
    auto* sheet = root_->findChild<ListSelectionSheetBody*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->shownIds().isEmpty());
    EXPECT_EQ(sheet->message(), "No lists from uninstalled game systems.");
    // Closed and given time to go, so that the next findChild does not return this first sheet.
    root_->closeTopModal();
    processEvents(20);

    // Clears the observed list alone; the system's folder is still on disk. What counts as
    // uninstalled thus follows the list, not the files.
    controller_->gameData().gameSystems.set({});
    DeleteListsSection::showDeleteUninstalledListsSheet().detach();
    sheet = root_->findChild<ListSelectionSheetBody*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shownIds(), QStringList{"a1"}) << "a list named by a data-file id is never offered";
}

TEST_F(ListDeletionTest, TheSectionsTilesOpenTheirSheets) {
    registerDataAndOverlaySettings();
    ASSERT_TRUE(SettingsContent::shared().deleteLists);
    ASSERT_TRUE(SettingsContent::shared().gameSystems);
    QWidget* section = SettingsContent::shared().deleteLists(state_, root_);
    ASSERT_NE(qobject_cast<DeleteListsSection*>(section), nullptr);
    section->findChild<QPushButton*>("deleteUninstalledListsTile")->click();
    processEvents(5);
    ASSERT_TRUE(root_->isBottomSheetOpen());
    // With no lists saved, the two sheets give different reasons for being empty, which also tells
    // them apart.
    EXPECT_EQ(root_->findChild<ListSelectionSheetBody*>()->message(), "No lists from uninstalled game systems.");
    root_->closeTopModal();
    processEvents(20);
    section->findChild<QPushButton*>("batchDeleteListsTile")->click();
    processEvents(5);
    ASSERT_TRUE(root_->isBottomSheetOpen());
    EXPECT_EQ(root_->findChild<ListSelectionSheetBody*>()->message(), "No lists yet. Create lists in the Build tab first.");
}

// ---- Game systems ----------------------------------------------------------------------------

TEST(GameSystemsSection, DataVersionLinesSayWhatIsOnThisDevice) {
    // An empty optional means that the source knows no version or count; hotfixesOn matters just
    // where there is a patch line.
    struct Case {
        std::optional<std::int64_t> tenth, eleventh;
        std::optional<int> patches;
        bool hotfixesOn;
        std::vector<QString> lines;
    };
    // A patch count of 0 yields no line, the same as no count. With 3 patches turned off the line
    // stays and says so, because they are still on the device.
    const std::vector<Case> cases = {
        {{}, {}, {}, true, {}},
        {{}, {}, 0, true, {}},
        {42, {}, {}, true, {"Reference data (10th edition): version 42"}},
        {{}, 7, 1, true, {"Reference data (11th edition): version 7", "Points hotfixes: 1 on this device"}},
        {42, 7, 3, false,
         {"Reference data (10th edition): version 42", "Reference data (11th edition): version 7",
          "Points hotfixes: 3 on this device (turned off)"}},
    };
    for (const Case& c : cases) {
        DataVersionSources sources;
        sources.tenthEditionVersion = [&] { return c.tenth; };
        sources.eleventhEditionVersion = [&] { return c.eleventh; };
        sources.publishedPatchCount = [&] { return c.patches; };
        sources.hotfixesEnabled = [&] { return c.hotfixesOn; };
        EXPECT_EQ(awaitValue(GameSystemsSection::dataVersionLines(sources)), c.lines);
    }
    // The two patch sources are left unset, so an empty function has to be tolerated as well as
    // one that throws; the line for the other edition still comes out.
    DataVersionSources failing;
    failing.tenthEditionVersion = []() -> std::optional<std::int64_t> { throw std::runtime_error("unreadable cache"); };
    failing.eleventhEditionVersion = [] { return std::optional<std::int64_t>(5); };
    EXPECT_EQ(awaitValue(GameSystemsSection::dataVersionLines(failing)),
              std::vector<QString>{"Reference data (11th edition): version 5"})
        << "an unreadable source only leaves out its line";
}

TEST_F(ListDeletionTest, TheInstalledSystemsAreListedByNameWithTheirLastDownload) {
    installSystem("wh40k-10e_main");
    installSystem("wh40k-10e_dev");
    // The section is a local with root_ as parent. It is destroyed at the end of the test, before
    // root_, and a QWidget then leaves its parent's children, so it is not deleted twice.
    GameSystemsSection section({controller_, &controller_->gameData()}, root_);
    DataVersionSources none;
    section.setVersionSources(none);
    processEvents(5);
    const auto rows = section.findChildren<QWidget*>("gameSystemRow");
    ASSERT_EQ(rows.size(), 2);
    const QString main = rows[0]->findChild<QLabel*>("gameSystemName")->text();
    const QString dev = rows[1]->findChild<QLabel*>("gameSystemName")->text();
    EXPECT_FALSE(main.contains('(')) << main.toStdString();
    // The main branch has the plain name; the other branch is added in brackets so that the two
    // rows can be told apart.
    EXPECT_EQ(dev, main + " (dev)");
    EXPECT_FALSE(main.contains("wh40k")) << "the profile's name, not the folder";
    // The time of the last download can arrive later than the row itself, so the test waits for
    // the label to show. isVisibleTo asks about visibility below the row, and so works although
    // the section itself is not shown.
    ASSERT_TRUE(waitUntil([&] { return rows[0]->findChild<QLabel*>("gameSystemLastUpdated")->isVisibleTo(rows[0]); }));
    EXPECT_EQ(rows[0]->findChild<QLabel*>("gameSystemLastUpdated")->text(), "Last updated: Never");
    EXPECT_FALSE(section.findChild<QLabel*>("dataVersionLines")->isVisibleTo(&section)) << "nothing under the list";

    // Loading replaces the rows with the indicator, and the end of loading builds them again; the
    // pointers in rows are not used after this.
    controller_->isLoading.set(true);
    processEvents(5);
    EXPECT_NE(section.findChild<QProgressBar*>("gameSystemsLoading"), nullptr);
    EXPECT_TRUE(section.findChildren<QWidget*>("gameSystemRow").isEmpty()) << "the rows make way for the indicator";
    controller_->isLoading.set(false);
    processEvents(5);
    EXPECT_EQ(section.findChildren<QWidget*>("gameSystemRow").size(), 2);

    DataVersionSources some;
    some.publishedPatchCount = [] { return std::optional<int>(3); };
    some.hotfixesEnabled = [] { return false; };
    section.setVersionSources(some);
    processEvents(5);
    EXPECT_EQ(section.findChild<QLabel*>("dataVersionLines")->accessibleName(), "Points hotfixes: 3 on this device (turned off)");
}

TEST_F(ListDeletionTest, AGameSystemNoListUsesGoesWithoutACheckBox) {
    installSystem("wh40k-10e_main");
    installSystem("age-of-sigmar_main");
    GameSystemsSection section({controller_, &controller_->gameData()}, root_);
    section.setVersionSources({});
    Future<void> deleting = GameSystemsSection::showDeleteConfirmation("age-of-sigmar_main");
    processEvents(5);
    MessageDialog* ask = dialog("deleteGameSystemDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), "Delete Game System");
    EXPECT_EQ(ask->messageLabel()->text(),
              "Are you sure you want to delete " + GameDataService::formatGameSystemName("age-of-sigmar_main") + "?");
    EXPECT_EQ(ask->findChild<QCheckBox*>("alsoDeleteListsBox"), nullptr);
    ASSERT_TRUE(ask->press("Delete"));
    awaitValue(deleting);
    processEvents(5);
    // The folder, the observed list and the row are checked separately: the row has to vanish
    // because the section follows the list, as nothing here refreshes it.
    EXPECT_FALSE(QFileInfo::exists(systemDirPath("age-of-sigmar_main")));
    EXPECT_TRUE(QFileInfo::exists(systemDirPath("wh40k-10e_main")));
    EXPECT_EQ(controller_->gameData().gameSystems.value(), QStringList{"wh40k-10e_main"});
    EXPECT_EQ(section.findChildren<QWidget*>("gameSystemRow").size(), 1) << "its row goes at once";
    EXPECT_EQ(snackbarText(), "Game system deleted successfully");
}

TEST_F(ListDeletionTest, AGameSystemGoesWithItsListsOnlyWhenTheBoxIsTicked) {
    installSystem("wh40k-10e_main");
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main"),
              listOf("o1", "Other", "age-of-sigmar", "age-of-sigmar_main")});
    // "o1" belongs to another system and is left out; it must also survive the deletion below.
    EXPECT_EQ(GameSystemsSection::listsBuiltWith(controller_->listStore(), "wh40k-10e_main"), (std::vector<std::string>{"a1", "b2"}));

    // Cancel first: nothing happens.
    Future<void> asked = GameSystemsSection::showDeleteConfirmation("wh40k-10e_main");
    processEvents(5);
    ASSERT_TRUE(dialog("deleteGameSystemDialog")->press("Cancel"));
    awaitValue(asked);
    EXPECT_TRUE(QFileInfo::exists(systemDirPath("wh40k-10e_main")));

    Future<void> deleting = GameSystemsSection::showDeleteConfirmation("wh40k-10e_main");
    processEvents(5);
    MessageDialog* ask = dialog("deleteGameSystemDialog");
    ASSERT_NE(ask, nullptr);
    auto* box = ask->findChild<QCheckBox*>("alsoDeleteListsBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("alsoDeleteListsText")->text(), "Also delete the 2 lists built with this game system");
    EXPECT_FALSE(box->isChecked());
    // A click on the text ticks the box, as on a check box's own text.
    QLabel* label = ask->findChild<QLabel*>("alsoDeleteListsText");
    // Press and release make one click; at the release no button is held down any more, hence
    // NoButton. The label has to pass the click on, since a QLabel does not toggle a box by
    // itself.
    sendMouse(label, QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(label, QEvent::MouseButtonRelease, {4, 4}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(ask->press("Delete"));
    awaitValue(deleting);
    EXPECT_EQ(savedIds(), std::vector<std::string>{"o1"});
    EXPECT_FALSE(fileExists("a1"));
    EXPECT_FALSE(fileExists("b2"));
    EXPECT_EQ(snackbarText(), "Game system and 2 lists deleted");
}

TEST_F(ListDeletionTest, ListsKeptWithTheirDeletedSystemAreThenOfferedAsUninstalled) {
    installSystem("wh40k-10e_main");
    addLists({listOf("a1", "Alpha", "wh40k-10e", "wh40k-10e_main"), listOf("b2", "Beta", "wh40k-10e", "wh40k-10e_main")});
    // The note is added to the text beside the check box, as it is to the question when lists are
    // deleted. The text gains a full stop after "game system" that it lacks without a note.
    ListDeletionHooks::shared().deleteNote = [](const std::vector<std::string>&) {
        return QStringLiteral("The list synced with Drumvale is also deleted there.");
    };
    Future<void> deleting = GameSystemsSection::showDeleteConfirmation("wh40k-10e_main");
    processEvents(5);
    MessageDialog* ask = dialog("deleteGameSystemDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("alsoDeleteListsText")->text(),
              "Also delete the 2 lists built with this game system. The list synced with Drumvale is also deleted there.");
    ASSERT_TRUE(ask->press("Delete"));
    awaitValue(deleting);
    EXPECT_EQ(savedIds().size(), 2u);
    EXPECT_TRUE(fileExists("a1"));
    EXPECT_EQ(snackbarText(), "Game system deleted successfully");
    // Called without a list of installed systems, it has to go by the present ones; the system is
    // gone by now, so both lists qualify.
    for (const ArmyListMetadata& list : controller_->listStore().armyListMetadata().value())
        EXPECT_TRUE(DeleteListsSection::isFromUninstalledSystem(list)) << list.id;
}

TEST_F(ListDeletionTest, AFailedSystemDeletionKeepsTheSystemListedAndItsLists) {
    // The key is put into the observed list alone, with no folder made for it, and its ".." does
    // not name a plain system folder; deleting it is expected to fail.
    addLists({listOf("a1", "Alpha", "bad", "../bad")});
    controller_->gameData().gameSystems.set({"../bad"});
    Future<void> deleting = GameSystemsSection::showDeleteConfirmation("../bad");
    processEvents(5);
    MessageDialog* ask = dialog("deleteGameSystemDialog");
    ASSERT_NE(ask, nullptr);
    // Ticked on purpose: the lists may go only if the system itself has been deleted, so a failure
    // there has to leave them alone.
    ask->findChild<QCheckBox*>("alsoDeleteListsBox")->click();
    ASSERT_TRUE(ask->press("Delete"));
    awaitValue(deleting);
    EXPECT_EQ(controller_->gameData().gameSystems.value(), QStringList{"../bad"});
    EXPECT_EQ(savedIds(), std::vector<std::string>{"a1"});
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to delete game system");
}

}  // namespace
}  // namespace tallyhorn::test
