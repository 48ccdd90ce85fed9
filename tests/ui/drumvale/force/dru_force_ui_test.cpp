// The force import notes dialog and the export entries of Drumvale lists, offscreen: the notes in
// order and their closing, the code on the clipboard, the link in the share dialog.
#include "ui/drumvale/force/dru_force_import_dialog.h"
#include "ui/drumvale/force/dru_force_share_actions.h"

#include "app/drumvale/force/force_link_api.h"
#include "app/gamedata/game_system_service.h"
#include "app/util/app_data_directory.h"
#include "core/drumvale/force/force_code.h"
#include "core/roster/army_list.h"
#include "support/drumvale/force_fixture.h"
#include "support/servers/drumvale_stand_in_force_links.h"
#include "ui/theme/app_theme.h"
#include "ui/base/platform_service.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

QDialog* shownDialog(const QString& name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->objectName() == name && dialog->isVisible()) return dialog;
    return nullptr;
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
void druForceUiShoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    test::processEvents();
    widget->grab().save(folder + "/" + name + ".png");
}

class DruForceUiTest : public ::testing::Test {
protected:
    DruForceUiTest() {
        test::resetUiState();
        AppTheme::apply();
        AppDataDirectory::shared().reset();
        const QString path = dataDir.path();
        // The path is captured by value, so the resolver does not refer back to the fixture.
        AppDataDirectory::shared().setResolver([path] { return path; });
        test::drumvale::install(std::filesystem::path(dataDir.filePath("BSData").toStdString()));
        host.resize(1280, 800);
        host.show();
    }
    // The body runs before the members are destroyed, so dialogs are deleted while the host window
    // still exists. The platform resolver is put back so that later tests do not look in this
    // temporary folder.
    ~DruForceUiTest() override {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->deleteLater();
        test::settleDeletes();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().installPlatformResolver();
    }

    // A saved Drumvale list holding a captain with an axe.
    static std::shared_ptr<ArmyList> captainList() {
        auto list = std::make_shared<ArmyList>("l1", "Ford Guard", "drumvale_main");
        list->gameSystemName = "drumvale_main";
        list->catalogue = test::drumvale::kFaction;
        // The last argument is the data's revision; the code carries a shortened form, so
        // "sha256:abcdef99" comes back as "abcdef".
        auto force = std::make_shared<Force>("f1", "Warband", "cat-iron", test::drumvale::kFaction, "sha256:abcdef99");
        auto captain = std::make_unique<Selection>("s1", "Captain", "l-captain::captain", 1);
        captain->type = "unit";
        captain->addChild(std::make_unique<Selection>("s2", "Axe", "cap-axe", 1));
        force->addSelection(std::move(captain));
        list->addForce(force);
        return list;
    }

    QTemporaryDir dataDir;
    QWidget host;
};

TEST_F(DruForceUiTest, NotesDialogListsTheNotesAndClosesWithOk) {
    std::vector<std::string> notes = {"Ghost is not available in this version and was left out.",
                                      "Spearmen: Banner was left off (in use by Captain).",
                                      "This force is 160 points, over the 100 limit. Trim it before taking it into a match."};
    // Brings the list to nine notes; the text and position of each are compared below.
    for (int i = 0; i < 6; ++i) notes.push_back("Unit " + std::to_string(i) + " could not be added and was left out.");
    Future<void> closed = showDruForceImportNotes(&host, notes);
    test::processEvents();
    QDialog* dialog = shownDialog("druForceImportNotes");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("druForceImportNotesTitle")->text(), "Imported With Changes");
    QStringList shown;
    for (QLabel* line : dialog->findChildren<QLabel*>("druForceImportNote")) shown << line->text();
    ASSERT_EQ(shown.size(), static_cast<int>(notes.size()));
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(shown[static_cast<int>(i)].toStdString(), notes[i]);
    druForceUiShoot(dialog, "dru_force_import_notes_1280");
    host.resize(800, 600);
    druForceUiShoot(dialog, "dru_force_import_notes_800");

    // The future must stay open for as long as the dialog is up and complete only through OK,
    // since a caller uses it to wait for the reader.
    EXPECT_FALSE(closed.isReady());
    dialog->findChild<QPushButton*>("dialogButton:OK")->click();
    test::waitFor(closed);
    EXPECT_TRUE(closed.isReady());
    EXPECT_FALSE(shownDialog("druForceImportNotes"));
}

TEST_F(DruForceUiTest, CopyCodePutsTheListsCodeOnTheClipboard) {
    // Emptied first so that a code left by something else cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    DruForceShareActions::copyCode(*captainList());
    const DruForceCodeRead read = decodeDruForceCode(QGuiApplication::clipboard()->text().toStdString());
    ASSERT_TRUE(read.payload);
    EXPECT_EQ(read.payload->name, "Ford Guard");
    EXPECT_EQ(read.payload->dataVersion, "abcdef");
    ASSERT_EQ(read.payload->units.size(), 1u);
    // The code uses short keys, not entry ids: "l-captain::captain" becomes "captain" and its
    // child "cap-axe" becomes "axe". The third field stays empty because nothing else was picked.
    EXPECT_EQ(read.payload->units[0], (DruForceUnit{"captain", std::string("axe"), std::nullopt}));

    // A list of a faction the keys do not know has no code: the clipboard stays as it was.
    auto foreign = captainList();
    foreign->catalogue = "Sea Folk";
    // A known text makes both an overwritten and an emptied clipboard show up.
    QGuiApplication::clipboard()->setText("before");
    DruForceShareActions::copyCode(*foreign);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(DruForceUiTest, ShareLinkShowsTheShortLink) {
    test::DrumvaleStandIn standIn;
    standIn.installEnvironment();
    test::DrumvaleForceLinkRoutes routes;
    routes.attachTo(standIn);
    PlatformService platform;
    // The platform service is passed as a raw pointer, so it is a local that outlives the awaited
    // call. Once the future is done, the share dialog can be looked up.
    test::waitFor(DruForceShareActions::shareLink(captainList(), std::make_shared<DruForceLinkApi>(), &platform));
    test::processEvents();
    QDialog* dialog = shownDialog("shareContentDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>()->toPlainText(), "https://drumvale.com/f/Lnk10001");
    // Exactly one code was sent, and it decodes to a payload; the dialog shows the short link made
    // for it, not the code.
    ASSERT_EQ(routes.codes.size(), 1u);
    EXPECT_TRUE(decodeDruForceCode(routes.codes.begin()->second).payload);
}

}  // namespace
}  // namespace tallyhorn
