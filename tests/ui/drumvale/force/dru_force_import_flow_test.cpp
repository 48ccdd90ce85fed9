// A force code pasted into the list import dialog: the list is built and saved, the notes of what
// was left out are shown, then the import-complete message.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/game_system_service.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list_metadata.h"
#include "core/drumvale/force/force_code.h"
#include "support/drumvale/force_fixture.h"
#include "ui/library/create/create_options.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

// Takes a force code through the running shell, from the paste to the stored list. The fixture
// gives each test a temporary data folder with the game system installed in it and registers the
// services and the app controller. The test then pastes a code, answers the two dialogs in the
// order they appear, and reads the result back from the list store's metadata.
class DruForceImportFlowTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        controller_ = &registerAppController(registerGameDataServices());
        awaitValue(controller_->library().folders().loadFolders());
        drumvale::install(std::filesystem::path(data_->path().toStdString()) / "BSData");
        // Comes after the install, so that a list of installed systems read earlier is dropped and
        // the new one is found.
        GameSystemService::invalidateDownloadedGameSystems();
    }
    void TearDown() override {
        // The shell goes first, while the data folder it works on still exists.
        ShellFixture::TearDown();
        data_.reset();
        // The process-wide list of installed systems would still name this test's folder.
        GameSystemService::invalidateDownloadedGameSystems();
    }
    std::unique_ptr<TemporaryDataDirectory> data_;
    AppController* controller_ = nullptr;
};

TEST_F(DruForceImportFlowTest, APastedForceCodeBecomesASavedListWithItsNotes) {
    // The captain with his axe can be built from the installed data; the ghost cannot, and it is
    // there to provoke exactly one note.
    const DruForcePayload payload{"abcdef", "Iron Host", "iron", std::nullopt,
                                  {{"captain", std::string("axe"), std::nullopt}, {"ghost", std::nullopt, std::nullopt}}};
    QPointer<ImportListDialog> dialog = CreateOptions::showImportListDialog(QString(), QStringLiteral("Ford Watch"));
    // The words before the code check that it is found inside surrounding text.
    dialog->listTextField()->setPlainText(QString::fromStdString("My force: " + encodeDruForceCode(payload)));
    dialog->import();

    QDialog* notes = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The import runs on after import() returns, so the dialog is looked up by object name
            // until it is visible, for at most 30 seconds.
            for (QDialog* d : root_->findChildren<QDialog*>())
                if (d->isVisible() && d->objectName() == "druForceImportNotes") notes = d;
            return notes != nullptr;
        },
        std::chrono::seconds(30)));
    QStringList shown;
    for (QLabel* line : notes->findChildren<QLabel*>("druForceImportNote")) shown << line->text();
    EXPECT_EQ(shown, QStringList{"Ghost is not available in this version and was left out."});
    notes->findChild<QPushButton*>("dialogButton:OK")->click();

    MessageDialog* complete = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (MessageDialog* d : root_->findChildren<MessageDialog*>())
                if (d->isVisible() && d->windowTitle() == "Import Complete") complete = d;
            return complete != nullptr;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(complete->messageLabel()->text(), "\"Ford Watch\" was imported successfully.");
    complete->press(QStringLiteral("OK"));

    std::optional<ArmyListMetadata> stored;
    // The list carries the name given when the dialog was opened, not the payload's "Iron Host".
    // The payload's "iron" has become the catalogue "Iron Court", and the 40 points are the
    // captain's alone.
    for (const auto& m : controller_->listStore().armyListMetadata().value())
        if (m.name == "Ford Watch") stored = m;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->catalogue, "Iron Court");
    EXPECT_EQ(stored->points, 40);
}

}  // namespace
}  // namespace tallyhorn::test
