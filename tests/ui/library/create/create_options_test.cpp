/*
 * Drives the dialogs and sheets for creating, importing, picking and freezing lists, then checks
 * the snackbar shown, whether the dialog survives, and what reached the list store, the folders or
 * the disk. The fixture gives its tests an app controller over a temporary data directory; a test
 * that needs game data installs it and then invalidates the cached set of downloaded systems. Work
 * finishes through futures and the event loop, so a test acts, pumps with awaitValue, waitUntil or
 * processEvents, and only then asserts. Dialogs are held in QPointer because closing one may
 * delete it. Account, online check and freeze handler are replaced through shared hooks.
 */
#include "ui/support/ui_async.h"
#include "ui/support/installed_game_data.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/account/account_session.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/drumvale/force/force_code.h"
#include "core/roster/army_list_parser.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/support/home_screen_support.h"
#include "ui/library/create/create_options.h"
#include "ui/library/create/game_filter_row.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/library/freeze/list_freeze_dialog.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/message_dialog.h"
#include "support/test_data.h"
#include "core/util/log.h"

#include <filesystem>
#include <mutex>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

// Each test gets fresh services and an empty data directory, so counts and ids found in the store
// come from that test alone.
class LibraryDialogsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The temporary directory is in place before services are registered and folders loaded,
        // so that work runs against it.
        data_ = std::make_unique<TemporaryDataDirectory>();
        controller_ = &registerAppController(registerGameDataServices());
        // Waiting for the folder load here keeps it from finishing in the middle of a test that
        // compares folder counts.
        awaitValue(controller_->library().folders().loadFolders());
    }
    void TearDown() override {
        // The shell goes down first and the data directory last, so widgets and services are not
        // left running over a removed directory. The handler and hooks between them are static
        // state: a test's lambda may capture its locals by reference and must not stay installed
        // for the next test.
        ShellFixture::TearDown();
        ListFreezeDialog::setFreezeHandler({});
        HomeHooks::reset();
        data_.reset();
    }
    // Puts metadata straight into the store without creating list files, which is enough for code
    // that only shows or picks lists. The whole vector is set at once, so one call has to name all
    // the lists a test wants.
    void addLists(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
        std::vector<ArmyListMetadata> all;
        for (const auto& [id, name] : idsAndNames) {
            ArmyListMetadata m;
            m.id = id;
            m.name = name;
            m.gameSystemName = "wh40k-10e_main";
            m.gameSystemId = "wh40k-10e";
            all.push_back(m);
        }
        controller_->listStore().armyListMetadata().set(all);
    }

    // Owned here and released explicitly in TearDown, since its end has to come after the shell's.
    std::unique_ptr<TemporaryDataDirectory> data_;
    // Not owned: it points at the controller that registerAppController returns by reference.
    AppController* controller_ = nullptr;
};

// Refusals and success run on one dialog, which also shows that a refused name leaves it usable.
TEST_F(LibraryDialogsTest, TheAddFolderDialogRefusesBadNamesAndStaysOpen) {
    const std::size_t before = controller_->library().folders().folders().value().size();
    QPointer<AddFolderDialog> dialog = CreateOptions::showAddFolderDialog();
    struct Case {
        QString name;
        QString message;
    };
    // Blanks alone count as an empty name, while a single forbidden character anywhere refuses the
    // rest.
    for (const Case& c : {Case{"   ", "List name cannot be empty"}, Case{"A<B", "List name cannot contain: < > : \" / \\ | ? *"},
                          Case{"x|y", "List name cannot contain: < > : \" / \\ | ? *"}}) {
        // The second and third cases expect the same text, so without clearing, a snackbar left
        // from one could satisfy the other.
        clearSnackbars();
        dialog->nameField()->setText(c.name);
        awaitValue(dialog->add());
        EXPECT_EQ(snackbarTitle(), "Invalid Name") << c.name.toStdString();
        EXPECT_EQ(snackbarText(), c.message) << c.name.toStdString();
        // A fatal check, because the next round dereferences the dialog again.
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(controller_->library().folders().folders().value().size(), before);

    dialog->nameField()->setText(QStringLiteral("Casual"));
    awaitValue(dialog->add());
    processEvents();
    // Closing may only hide the dialog or may already have deleted it, so both outcomes are
    // accepted.
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    const auto& folders = controller_->library().folders().folders().value();
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [](const Folder& f) { return f.name == "Casual"; }));
}

TEST_F(LibraryDialogsTest, TheImportDialogChecksItsInputAndTellsWhyAShareCodeCannotBeFetched) {
    QPointer<ImportListDialog> fromSheet = CreateOptions::showImportListDialog();
    // Opened without a text, the dialog starts in share-code mode; the prefilled text further down
    // makes it start in text mode.
    EXPECT_EQ(fromSheet->mode(), ImportListDialog::Mode::shareCode);
    fromSheet->import();
    processEvents();
    EXPECT_EQ(snackbarTitle(), "") << "an empty share code does nothing";
    // No cloud client in this test: the share import says why nothing was fetched.
    fromSheet->shareCodeField()->setText(QStringLiteral("https://example.org/share/abc"));
    fromSheet->import();
    // Nothing is returned to await, so the test polls for the snackbar. The online check is not
    // replaced here, which is why either title is accepted.
    EXPECT_TRUE(waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(snackbarTitle() == "Import Failed" || snackbarTitle() == "No Internet") << snackbarTitle().toStdString();
    // The first dialog is closed, if it still exists, before a second one opens.
    if (fromSheet) fromSheet->reject();

    QPointer<ImportListDialog> fromLink = CreateOptions::showImportListDialog(QStringLiteral("++ list ++"), QStringLiteral("From Link"));
    EXPECT_EQ(fromLink->mode(), ImportListDialog::Mode::text);
    EXPECT_EQ(fromLink->listNameField()->text(), "From Link");
    EXPECT_EQ(fromLink->listTextField()->toPlainText(), "++ list ++");

    struct Case {
        QString text;
        QString name;
        QString title;
        QString message;
    };
    // The rows follow the order of the checks: empty text, forbidden characters in the name, text
    // format, then installed game system. A blank name is no refusal in itself: "list" with a name
    // of three spaces gets as far as the format check.
    const std::vector<Case> cases = {
        {"  \n ", "", "Missing Text", "Please paste a list text export."},
        {"list", "Bad:Name", "Invalid Name", "List name cannot contain: < > : \" / \\ | ? *"},
        {"list", "   ", "Unsupported Format",
         "Supported formats: 11th edition exports from the official Warhammer app, New Recruit (tournament format), "
         "and Tallyhorn Detailed Text or WTC Text exports."},
        // A recognised text needs the 11th-edition data, which is not installed here.
        {"My List (2000 Points)\nGladius Task Force (2 Detachment Points)\nCHARACTERS\nCaptain (80 Points)\n", "   ",
         "Game System Required", "Please download the wh40k-11e_main game system first."},
    };
    for (const Case& c : cases) {
        clearSnackbars();
        fromLink->listTextField()->setPlainText(c.text);
        fromLink->listNameField()->setText(c.name);
        fromLink->import();
        // A refusal made before any work starts satisfies this at once; a later one is waited for.
        ASSERT_TRUE(waitUntil([&] { return !fromLink->isImporting(); }));
        EXPECT_EQ(snackbarTitle(), c.title) << c.name.toStdString();
        EXPECT_EQ(snackbarText(), c.message) << c.name.toStdString();
        EXPECT_TRUE(fromLink->isVisible()) << "the dialog keeps its fields on every refusal";
    }
}

// A cloud client whose shared lists the test scripts.
class SharedListsAccount : public AccountSession {
public:
    // Without this the share import would stop at the missing client and never ask for a list.
    bool hasCloudClient() const override { return true; }
    // The id is recorded before the outcome is chosen, so failed requests count as fetched too. A
    // non-empty failure wins over the record, which lets a test keep a valid record and still
    // script an error.
    Future<std::optional<SharedArmyList>> getSharedArmyList(std::string id) override {
        fetched.push_back(id);
        if (!failure.empty()) return Future<std::optional<SharedArmyList>>::failed(std::make_exception_ptr(std::runtime_error(failure)));
        return Future<std::optional<SharedArmyList>>::ready(record);
    }
    // Empty stands for an id that the service answers without a list, as opposed to a request that
    // fails.
    std::optional<SharedArmyList> record;
    std::string failure;
    // Ids in the order asked for. An empty vector proves that no share request was made.
    std::vector<std::string> fetched;
};

// Searches all descendants of root and skips hidden dialogs, since a closed one may remain a child
// until it is deleted. Returning null when nothing matches lets it serve directly as a waitUntil
// condition.
MessageDialog* shownDialogTitled(QWidget* root, const QString& title) {
    for (MessageDialog* d : root->findChildren<MessageDialog*>())
        if (d->isVisible() && d->windowTitle() == title) return d;
    return nullptr;
}

TEST_F(LibraryDialogsTest, AShareCodeBringsTheSharedListIntoTheChosenFolderAndOffersToOpenIt) {
    // Forces the online answer, so the messages below depend on the scripted account and not on
    // the machine's network.
    HomeHooks::shared().isOnline = [] { return true; };
    auto account = std::make_shared<SharedListsAccount>();
    // Converted to the base pointer so that the registry receives an AccountSession; the test
    // keeps the derived pointer to change its answers later.
    ServiceRegistry::shared().put(std::shared_ptr<AccountSession>(account));
    // An empty directory is enough for the system to count as downloaded here. The cached set is
    // invalidated afterwards, as it could predate the directory.
    QDir().mkpath(systemDirPath(QStringLiteral("wh40k-10e_main")));
    GameSystemService::invalidateDownloadedGameSystems();
    // The id "l1" is deliberately recognisable, so the test can tell later that the stored copy
    // did not keep it.
    ArmyList shared("l1", "Waaagh", "wh40k-10e");
    shared.gameSystemName = "wh40k-10e_main";
    shared.catalogue = "Orks";
    SharedArmyList record;
    // The record carries the short system name while the directory ends in "_main". The import has
    // to bridge the two: in the refusal below, "wh40k-11e" is reported as "wh40k-11e_main".
    record.gameSystemName = "wh40k-10e";
    record.rosterData = ArmyListParser::generateXml(shared);

    // Every refusal keeps the dialog open and stores nothing.
    struct Case {
        std::optional<SharedArmyList> record;
        std::string failure;
        QString title;
        QString message;
    };
    // A copy that differs in the game system alone, so its refusal can have no other cause.
    SharedArmyList otherGame = record;
    otherGame.gameSystemName = "wh40k-11e";
    // The first two rows are requests that succeed but give nothing usable. The other four hold a
    // valid record and fail, so the message comes from the error text: "HTTP 404" reads as not
    // found, "UNAUTHENTICATED" as an authentication error, "connection refused" as a network
    // error, and the unrecognised "boom" gets the general message.
    const Case refusals[] = {
        {std::nullopt, "", "Error", "List not found."},
        {otherGame, "", "Game System Required", "Please download the wh40k-11e_main game system first."},
        {record, "HTTP 404", "Import Failed", "List not found. Please check the ID and try again."},
        {record, "UNAUTHENTICATED", "Import Failed", "Authentication error. Please try again."},
        {record, "connection refused", "Import Failed", "Network error. Please check your connection and try again."},
        {record, "boom", "Import Failed", "Failed to import list"},
    };
    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog();
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.message.toStdString());
        clearSnackbars();
        account->record = c.record;
        account->failure = c.failure;
        dialog->shareCodeField()->setText(QStringLiteral("https://example.org/share/abc123"));
        dialog->import();
        // Both conditions are needed: the end of the import alone would not show that its snackbar
        // has arrived.
        ASSERT_TRUE(waitUntil([&] { return !dialog->isImporting() && !snackbarTitle().isEmpty(); }));
        EXPECT_EQ(snackbarTitle(), c.title);
        EXPECT_EQ(snackbarText(), c.message);
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(account->fetched.back(), "abc123") << "the link's last part is the list id";
    EXPECT_TRUE(controller_->listStore().armyListMetadata().value().empty());

    // A found list is stored, moved to the chosen folder and followed by the completion dialog.
    awaitValue(controller_->library().folders().addFolder(QStringLiteral("Shared")));
    // The dialog takes a folder id, which is looked up by the name just added.
    QString folderId;
    for (const Folder& f : controller_->library().folders().folders().value())
        if (f.name == "Shared") folderId = f.id;
    account->record = record;
    // A leftover failure would win over the restored record, so it has to be cleared too.
    account->failure.clear();
    // The folder is chosen before the import starts, on the same dialog that went through all the
    // refusals.
    dialog->chooseFolder(folderId);
    dialog->import();
    MessageDialog* complete = nullptr;
    // The condition also stores the dialog it finds, so the pointer is set whenever the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return (complete = shownDialogTitled(root_, "Import Complete")) != nullptr; }));
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(complete->messageLabel()->text(), "\"Waaagh\" was imported successfully.");
    for (const QString& button : {QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("OK")})
        EXPECT_NE(complete->findChild<QPushButton*>(QStringLiteral("dialogButton:") + button), nullptr) << button.toStdString();
    // Fatal, because front() on an empty vector would be undefined.
    ASSERT_EQ(controller_->listStore().armyListMetadata().value().size(), 1u);
    const ArmyListMetadata stored = controller_->listStore().armyListMetadata().value().front();
    EXPECT_NE(stored.id, "l1") << "an imported list gets an id of its own";
    for (const Folder& f : controller_->library().folders().folders().value())
        if (f.id == folderId) {
            EXPECT_TRUE(f.listIds().contains(QString::fromStdString(stored.id)));
        }

    // "View" opens the list as its tile's menu does.
    auto* home = new HomeScreen(test::homeServicesOf(*controller_), root_);
    complete->press(QStringLiteral("View"));
    EXPECT_TRUE(waitUntil([&] { return tab(1)->topRouteName() == "/view-roster"; })) << tab(1)->topRouteName().toStdString();
    delete home;
}

TEST_F(LibraryDialogsTest, AForceCodeInEitherModeIsImportedAsAForceNotFetchedAsAShare) {
    // Online, and with a cloud client registered below, a share fetch would be possible. An empty
    // fetched list therefore shows that the code was recognised, not that the network was missing.
    HomeHooks::shared().isOnline = [] { return true; };
    auto account = std::make_shared<SharedListsAccount>();
    ServiceRegistry::shared().put(std::shared_ptr<AccountSession>(account));
    // Only the data version, name and faction are filled in, which is enough to encode a code the
    // dialog recognises.
    DruForcePayload payload;
    payload.dataVersion = "abcdef";
    payload.name = "Iron Host";
    payload.faction = "iron";
    const QString code = QString::fromStdString(encodeDruForceCode(payload));

    QPointer<ImportListDialog> share = CreateOptions::showImportListDialog();
    // The blanks around the code imitate careless pasting; they must not turn it into a share id.
    share->shareCodeField()->setText(QStringLiteral("  ") + code + QStringLiteral(" "));
    share->import();
    ASSERT_TRUE(waitUntil([&] { return !share->isImporting(); }));
    EXPECT_TRUE(account->fetched.empty());
    if (share) share->reject();

    // The prefilled name contains a colon, which validation refuses, so even a recognised force
    // code goes no further than the name check.
    QPointer<ImportListDialog> text = CreateOptions::showImportListDialog(QString(), QStringLiteral("Bad:Name"));
    text->listTextField()->setPlainText(code);
    clearSnackbars();
    text->import();
    // Checked without pumping events: name validation runs inside import() itself, before any
    // asynchronous work.
    EXPECT_FALSE(text->isImporting()) << "a name that fails validation stops the import first";
    EXPECT_EQ(snackbarTitle(), "Invalid Name");
    EXPECT_TRUE(account->fetched.empty());
}

TEST_F(LibraryDialogsTest, AFailedImportSavesNothingAndKeepsTheDialog) {
    const auto source = gameDataDir("wh40k-11e");
    // These tests read real catalogues, so they are skipped where no test data is available.
    if (!source) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    installGameSystem(*source, QStringLiteral("wh40k-11e_main"));
    // Must follow the installation, otherwise a set cached earlier could still report the system
    // as not downloaded.
    GameSystemService::invalidateDownloadedGameSystems();
    const std::size_t listsBefore = controller_->listStore().armyListMetadata().value().size();
    // Taken before the import, so the final comparison shows that the failed list never reached
    // the editor.
    const auto listBefore = controller_->pipeline().documents().editorListCell().value();
    // Well formed in every line, so the text is recognised and the failure comes from the
    // catalogue lookup. "Qwxz Vrbl" stands on the faction line and "Nowhere Host" on the
    // detachment line; the message names both, detachment first.
    const QString unknownFaction = QString::fromUtf8(
        "Lost (1000 Points)\nQwxz Vrbl\nNowhere Host (2 Detachment Points)\nIncursion (1000 Points)\n\n"
        "CHARACTERS\n\nSomebody (50 Points)\n\nExported with App Version: v1.0.0 (1)\n");
    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog(QString(), QStringLiteral("Named"));
    clearSnackbars();
    dialog->listTextField()->setPlainText(unknownFaction);
    dialog->import();
    // The long limit leaves room for reading real game data.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isImporting(); }, std::chrono::seconds(120)));
    EXPECT_EQ(snackbarTitle(), "Import Failed");
    EXPECT_TRUE(snackbarText().startsWith("No catalogue matches \"Nowhere Host, Qwxz Vrbl\". The import reads"))
        << snackbarText().toStdString();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open with the text as pasted";
    EXPECT_EQ(controller_->listStore().armyListMetadata().value().size(), listsBefore) << "nothing was saved";
    EXPECT_EQ(controller_->pipeline().documents().editorListCell().value(), listBefore);
    // The directory may be absent or may exist without files; either way no list was written.
    EXPECT_FALSE(QDir(data_->path() + "/army_lists").exists() &&
                 !QDir(data_->path() + "/army_lists").entryList(QDir::Files).isEmpty());
}

// A list whose catalogue needs a library the installed data lacks would be refused by the list
// editor: the import says so before storing it, and stores nothing.
TEST_F(LibraryDialogsTest, APastedListOfACatalogueMissingALibraryIsRefusedBeforeItIsStored) {
    // This test needs the list texts as well as the game data, so it is skipped if either is
    // absent.
    const auto source = gameDataDir("wh40k-11e");
    const auto data = testDataDir();
    if (!source || !data || !std::filesystem::exists(*data / "listtexts" / "faults"))
        TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' or list texts not found; set TALLYHORN_TEST_DATA";
    installGameSystem(*source, QStringLiteral("wh40k-11e_main"));
    GameSystemService::invalidateDownloadedGameSystems();
    const std::size_t listsBefore = controller_->listStore().armyListMetadata().value().size();
    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog(QString(), QStringLiteral("Hunters"));
    QPlainTextEdit* field = dialog->listTextField();
    field->setFocus();
    // The text goes through the clipboard and a real key press, and the import through a real
    // click, so the paste handling and the button's connection are tested along with import()
    // itself.
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        readFile(*data / "listtexts" / "faults" / "missing-library-unit-taken-for-another.txt")));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Confirms that the paste arrived; with an empty field the import would be refused for another
    // reason.
    ASSERT_TRUE(field->toPlainText().contains(QStringLiteral("Land Speeder")));
    clearSnackbars();
    auto* importButton = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Import"));
    ASSERT_NE(importButton, nullptr);
    // A simulated click needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
    QTest::mouseClick(importButton, Qt::LeftButton);
    // Null is tested first because the later terms dereference the dialog. A vanished or hidden
    // dialog also ends the wait, so a wrongly accepted list fails the checks below instead of
    // running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible() || !dialog->isImporting(); },
                          std::chrono::seconds(120)));
    EXPECT_EQ(controller_->listStore().armyListMetadata().value().size(), listsBefore) << "nothing was saved";
    EXPECT_EQ(snackbarTitle(), "Import Failed");
    EXPECT_TRUE(snackbarText().startsWith("Imperium - Dark Angels needs the library \"Imperium - Space Marines\", "
                                          "which is not installed."))
        << snackbarText().toStdString();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open with the text as pasted";
    EXPECT_TRUE(field->toPlainText().contains(QStringLiteral("Land Speeder")));
}

TEST_F(LibraryDialogsTest, APastedListIsImportedWithItsWarningsAndStoredInTheChosenFolder) {
    const auto source = gameDataDir("wh40k-11e");
    if (!source) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    installGameSystem(*source, QStringLiteral("wh40k-11e_main"));
    GameSystemService::invalidateDownloadedGameSystems();
    QPointer<AddFolderDialog> folderDialog = CreateOptions::showAddFolderDialog();
    folderDialog->nameField()->setText(QStringLiteral("Imports"));
    awaitValue(folderDialog->add());
    processEvents();
    // The id is not shown by the dialog, so it is looked up by name; the check below stops the
    // test if the folder was not created.
    QString folderId;
    for (const Folder& f : controller_->library().folders().folders().value())
        if (f.name == "Imports") folderId = f.id;
    ASSERT_FALSE(folderId.isEmpty());

    // One real unit and 23 that no datasheet matches: 23 warnings, 20 of them listed.
    std::string text = "Patient Hunters (1000 Points)\nT\u2019au Empire\nKauyon (2 Detachment Points)\n"
                       "Incursion (1000 Points)\n\nCHARACTERS\n\nCadre Fireblade (50 Points)\n\u2022 Warlord\n\n"
                       "OTHER DATASHEETS\n\n";
    // Numbered from 0 to 22, so each warning can be told apart and the cut after the twentieth
    // falls between 19 and 20.
    for (int i = 0; i < 23; ++i) text += "Qwxz Vrbl " + std::to_string(i) + " (10 Points)\n\n";
    text += "Exported with App Version: v1.0.0 (1)\n";

    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog(QString(), QStringLiteral("Hunters"));
    dialog->chooseFolder(folderId);
    dialog->listTextField()->setPlainText(QString::fromStdString(text));
    dialog->import();
    // Asserted straight after import(), with no events pumped, so the state must be set before the
    // call returns.
    EXPECT_TRUE(dialog->isImporting());
    auto* indicator = dialog->findChild<QWidget*>(QStringLiteral("importingIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible()) << "the importing state shows before the import starts";
    // A disabled button keeps a second click from starting another import of the same text.
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Import"))->isEnabled());
    MessageDialog* warnings = nullptr;
    // The warnings dialog comes before the completion dialog, so it has to be found and dismissed
    // first.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (MessageDialog* d : root_->findChildren<MessageDialog*>())
                if (d->isVisible() && d->windowTitle() == "Imported with Warnings") warnings = d;
            return warnings != nullptr;
        },
        std::chrono::seconds(120)));
    const QString shown = warnings->messageLabel()->text();
    EXPECT_TRUE(shown.contains("Qwxz Vrbl 0: No matching datasheet in the catalogue")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Qwxz Vrbl 19: No matching datasheet in the catalogue"));
    EXPECT_FALSE(shown.contains("Qwxz Vrbl 20:"));
    // 20 warnings are listed; the rest (the other unknown units, the total and the broken rules
    // of this small list) are counted.
    EXPECT_EQ(shown.count(QStringLiteral("\u2022 ")), 20) << shown.toStdString();
    const QRegularExpressionMatch more = QRegularExpression(QStringLiteral("and (\\d+) more")).match(shown);
    ASSERT_TRUE(more.hasMatch()) << shown.toStdString();
    // 23 unknown units less the 20 listed leave 3. The points total and broken rules add further
    // warnings whose number depends on the game data, so 3 is only a lower bound.
    EXPECT_GE(more.captured(1).toInt(), 3);
    warnings->press(QStringLiteral("OK"));
    MessageDialog* complete = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (MessageDialog* d : root_->findChildren<MessageDialog*>())
                if (d->isVisible() && d->windowTitle() == "Import Complete") complete = d;
            return complete != nullptr;
        },
        std::chrono::seconds(30)));
    // After the warnings the list is not said to be imported "successfully".
    EXPECT_EQ(complete->messageLabel()->text(), "\"Hunters\" was imported, with the warnings shown before.");
    complete->press(QStringLiteral("OK"));

    // Copied out of the store and found by name, because the id is generated during the import.
    std::optional<ArmyListMetadata> stored;
    for (const auto& m : controller_->listStore().armyListMetadata().value())
        if (m.name == "Hunters") stored = m;
    ASSERT_TRUE(stored);
    // The pasted text has a typographic apostrophe and the catalogue a plain one, so the match
    // must treat them alike.
    EXPECT_EQ(stored->catalogue, "T'au Empire");
    // The stored file is named after the list's id, which ties the metadata entry to what is on
    // disk.
    EXPECT_TRUE(QFile::exists(data_->path() + "/army_lists/" + QString::fromStdString(stored->id) + ".xml"));
    QStringList inFolder;
    for (const Folder& f : controller_->library().folders().folders().value())
        if (f.id == folderId) inFolder = f.listIds();
    EXPECT_TRUE(inFolder.contains(QString::fromStdString(stored->id)));
}

// A pasted text's catalogue is loaded while the player still reads the text over: the click to
// import then reads no game-data file.
TEST_F(LibraryDialogsTest, APastedListsCatalogueIsLoadedBeforeTheClickToImport) {
    const auto source = gameDataDir("wh40k-11e");
    if (!source) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    installGameSystem(*source, QStringLiteral("wh40k-11e_main"));
    GameSystemService::invalidateDownloadedGameSystems();
    // Guards the file names, since the log sink can be called from a loading thread while the test
    // polls. Both are declared before the sink, so they outlive it.
    std::mutex mutex;
    QStringList parsed;  // the catalogue files the loader parsed
    ScopedLogSink sink([&](LogLevel, std::string_view line) {
        if (!line.starts_with("Parsing: ")) return;
        const std::lock_guard lock(mutex);
        // Taking the file name of the whole line drops the prefix together with the directories,
        // leaving for example "T'au Empire.json".
        parsed << QFileInfo(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))).fileName();
    });
    // Returns the names seen so far and empties the list in one locked step, so no entry is lost
    // or counted twice.
    const auto takeParsed = [&] {
        const std::lock_guard lock(mutex);
        return std::exchange(parsed, {});
    };

    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog(QString(), QStringLiteral("Hunters"));
    QPlainTextEdit* field = dialog->listTextField();
    field->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("Patient Hunters (50 Points)\nT\u2019au Empire\n"
                                                         "Kauyon (2 Detachment Points)\nIncursion (1000 Points)\n\n"
                                                         "CHARACTERS\n\nCadre Fireblade (50 Points)\n\u2022 Warlord\n\n"
                                                         "Exported with App Version: v1.0.0 (1)\n"));
    // Pasting is the event under test here: it starts the load ahead, with no import requested
    // yet.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(field->toPlainText().contains(QStringLiteral("Cadre Fireblade")));
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(mutex);
        return parsed.contains(QStringLiteral("T'au Empire.json"));
    }));
    // The load ahead has let go of the game-data gate before the click.
    ASSERT_TRUE(waitUntil([&] { return controller_->gate().consumerCount() == 0; }));
    // Discards the names from the load ahead; the final check counts only what follows the click.
    takeParsed();

    dialog->import();
    MessageDialog* complete = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (MessageDialog* d : root_->findChildren<MessageDialog*>())
                if (d->isVisible() && d->windowTitle() == "Import Complete") complete = d;
            return complete != nullptr;
        },
        std::chrono::seconds(60)));
    complete->press(QStringLiteral("OK"));
    // An empty list means the import used the catalogue already in memory.
    EXPECT_EQ(takeParsed(), QStringList{});
}

TEST_F(LibraryDialogsTest, TheCreateOptionsOpenTheirTargets) {
    // The options are found by object name, "createOption:" plus the target, so the test does not
    // depend on their captions.
    QPointer<BottomSheet> sheet = CreateOptions::showCreateOptions();
    sheet->findChild<QPushButton*>(QStringLiteral("createOption:roster"))->click();
    processEvents(20);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    EXPECT_EQ(tab(1)->topRouteName(), "/create-roster");

    // The pointer is reused, because choosing an option closed the first sheet.
    sheet = CreateOptions::showCreateOptions();
    sheet->findChild<QPushButton*>(QStringLiteral("createOption:folder"))->click();
    processEvents(20);
    EXPECT_NE(root_->findChild<AddFolderDialog*>(), nullptr);
}

TEST_F(LibraryDialogsTest, TheListSelectionSheetFiltersSearchesAndRunsItsAction) {
    ListSelectionOptions empty;
    empty.title = "Pick";
    empty.subtitle = "One list";
    // Built without a parent and before any list is added, so it shows the empty-store message and
    // must be deleted by hand.
    auto* body = new ListSelectionSheetBody(empty);
    EXPECT_EQ(body->message(), "No lists yet. Create lists in the Build tab first.");
    delete body;

    addLists({{"1", "Alpha"}, {"2", "Beta"}, {"3", ""}, {"4", "Gamma"}});
    std::vector<std::string> acted;
    bool closeAfter = false;
    ListSelectionOptions options;
    options.title = "Delete lists";
    options.multiSelect = true;
    // Captures by reference, so changing closeAfter later alters the answer of the sheet already
    // open.
    options.multiSelectAction = [&](std::vector<ArmyListMetadata> lists) {
        for (const auto& m : lists) acted.push_back(m.id);
        return Future<bool>::ready(closeAfter);
    };
    // The sheet's own result is not awaited; the test works with the open sheet instead.
    showListSelectionSheet(options).detach();
    auto* sheetBody = root_->findChild<ListSelectionSheetBody*>();
    ASSERT_NE(sheetBody, nullptr);
    EXPECT_EQ(sheetBody->shownIds().size(), 3) << "a list without a name is not offered";
    sheetBody->setSearchText(QStringLiteral("zzz"));
    EXPECT_EQ(sheetBody->message(), "No lists match");
    // Emptying the search brings the lists back before they are ticked. The confirm button stays
    // disabled until something is.
    sheetBody->setSearchText(QString());
    EXPECT_FALSE(sheetBody->confirmButton()->isEnabled());
    sheetBody->setTicked("1", true);
    sheetBody->setTicked("2", true);
    sheetBody->setTicked("4", true);
    EXPECT_EQ(sheetBody->confirmButton()->text(), "Confirm (3)");
    awaitValue(sheetBody->runMultiSelectAction());
    EXPECT_EQ(acted.size(), 3u);
    ASSERT_NE(root_->findChild<ListSelectionSheetBody*>(), nullptr) << "an action giving false leaves the sheet open";
    // The selection survives a false answer, so the same action can be run again without ticking
    // anew.
    EXPECT_EQ(sheetBody->selectedIds().size(), 3);
    closeAfter = true;
    // The same three lists run again, and this time the action's true answer closes the sheet.
    awaitValue(sheetBody->runMultiSelectAction());
    processEvents(20);
    EXPECT_FALSE(root_->isBottomSheetOpen());
}

TEST(ListSelection, EleventhEditionListsAreKnownByIdOrName) {
    ArmyListMetadata m;
    // Here the id alone decides, as the name is still unset. Further down "my-game" says nothing
    // about the edition and "11th" in the name decides, until the name loses it too.
    m.gameSystemId = "wh40k-11e_main";
    EXPECT_TRUE(isEleventhEditionList(m));
    m.gameSystemId = "wh40k-10e";
    EXPECT_FALSE(isEleventhEditionList(m));
    m.gameSystemId = "my-game";
    m.gameSystemName = "My Game 11th";
    EXPECT_TRUE(isEleventhEditionList(m));
    m.gameSystemName = "My Game";
    EXPECT_FALSE(isEleventhEditionList(m));
}

TEST(GameFilterRowTest, OffersAllGamesAndOnePillPerProfileAndIgnoresTheSelectedOne) {
    std::vector<std::string> picked;
    // The empty key selects "All games" at index 0, so the profiles start at index 1 and tap(2)
    // reaches the second of them. The two Warhammer editions share a label, which is why the
    // callback reports the profile's key.
    GameFilterRow row({GameProfiles::wh40k11e(), GameProfiles::generic("horus-heresy"), GameProfiles::wh40k10e()}, "",
                      [&](const std::string& key) { picked.push_back(key); });
    EXPECT_EQ(row.labels(), (QStringList{"All games", "Warhammer 40,000", "Horus Heresy", "Warhammer 40,000"}));
    row.tap(0);
    EXPECT_TRUE(picked.empty()) << "the selected pill does nothing";
    row.tap(2);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], "horus-heresy");
}

TEST_F(LibraryDialogsTest, TheFreezeDialogStoresTheToggledStateOnlyOnConfirm) {
    // A missing or unreadable timestamp falls back to the bare word, so a damaged value still
    // shows the list as frozen.
    EXPECT_EQ(ListFreezeDialog::label(std::nullopt), "Frozen");
    EXPECT_EQ(ListFreezeDialog::label(std::string("not a time")), "Frozen");
    // Noon UTC stays on the same day for offsets of just under twelve hours either way, so the
    // expected day holds even if the label uses local time.
    EXPECT_TRUE(ListFreezeDialog::label(std::string("2025-03-03T12:00:00.000Z")).startsWith("Frozen Mon, Mar 3"));

    std::vector<std::pair<std::string, bool>> stored;
    // Replaces the storing step and answers with a finished future, so pumping events once is
    // enough to reach the callback.
    ListFreezeDialog::setFreezeHandler([&](std::string id, bool frozen) {
        stored.emplace_back(id, frozen);
        return Future<void>::ready();
    });
    int changed = 0;
    // The first argument is the current state, and the dialog offers its opposite: false asks to
    // freeze, true asks to unfreeze.
    MessageDialog* cancel = ListFreezeDialog::confirmToggle(false, "L1", "Raiders", [&] { ++changed; });
    EXPECT_EQ(cancel->windowTitle(), "Freeze List");
    EXPECT_TRUE(cancel->messageLabel()->text().startsWith("Freezing keeps \"Raiders\" exactly as it is now."));
    cancel->press("Cancel");
    processEvents();
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(changed, 0);

    MessageDialog* unfreeze = ListFreezeDialog::confirmToggle(true, "L1", "Raiders", [&] { ++changed; });
    EXPECT_EQ(unfreeze->windowTitle(), "Unfreeze List");
    EXPECT_TRUE(unfreeze->messageLabel()->text().endsWith("Tip: duplicate the list first if you want to keep the frozen version."));
    unfreeze->press("Unfreeze");
    processEvents();
    // Exactly one entry, holding false: the handler receives the new state, not the one passed in.
    // The size check is fatal because the next line indexes the vector.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], (std::pair<std::string, bool>{"L1", false}));
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace tallyhorn::test
