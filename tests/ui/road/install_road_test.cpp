// The shipped program from its first start: the home screen on the services main registers, and
// both editions' game data installed offline through the add-game-system dialog, by clicks and
// typing at the visible widgets.
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/shell/app_controller.h"
#include "support/servers/github_stand_in.h"
#include "support/test_data.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/library/home/home_screen.h"
#include "ui/shell/startup_sequence.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace tallyhorn::test {
namespace {

TEST(ShippedProgramTest, AFirstStartShowsTheHomeAndOffersToAddAGameSystem) {
    ShippedProgram program;
    ASSERT_TRUE(program.started()) << program.failure().toStdString();
    EXPECT_TRUE(program.window()->isVisible());
    EXPECT_NE(program.visible<HomeScreen>(), nullptr);
    // Nothing installed: the home screen opens the dialog by itself; its Cancel closes it.
    AddGameSystemModal* add = nullptr;
    ASSERT_TRUE(program.settle([&] { return (add = program.visible<AddGameSystemModal>()) != nullptr; }));
    auto* cancel = add->findChild<QPushButton*>(QStringLiteral("dialogButton:Cancel"));
    ASSERT_TRUE(program.click(cancel)) << program.lastInputProblem().toStdString();
    EXPECT_TRUE(program.settle([&] { return program.visible<AddGameSystemModal>() == nullptr; }));
}

TEST(ShippedProgramTest, AClickOnACoveredWidgetIsRefused) {
    ShippedProgram program;
    ASSERT_TRUE(program.started()) << program.failure().toStdString();
    AddGameSystemModal* add = nullptr;
    ASSERT_TRUE(program.settle([&] { return (add = program.visible<AddGameSystemModal>()) != nullptr; }));
    // The add button under a widget laid over it: the player's click meets the cover.
    auto* button = add->findChild<QPushButton*>(QStringLiteral("dialogButton:Cancel"));
    auto* cover = new QLabel(add);
    cover->setObjectName(QStringLiteral("cover"));
    cover->setGeometry(QRect(button->mapTo(add, QPoint()), button->size()));
    cover->show();
    cover->raise();
    EXPECT_FALSE(program.click(button));
    EXPECT_TRUE(program.lastInputProblem().contains(QStringLiteral("cover"))) << program.lastInputProblem().toStdString();
    EXPECT_NE(program.visible<AddGameSystemModal>(), nullptr);
}

// A data folder that cannot be prepared (a full disk, a folder gone) ends that start with the
// reason, not the whole test program; the next start is not hurt by it.
TEST(ShippedProgramTest, AStartWhoseDataFolderCannotBePreparedFailsWithTheReason) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(ShippedProgram&)> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk", [](ShippedProgram&) { throw fs::filesystem_error("cannot copy file", std::make_error_code(std::errc::no_space_on_device)); },
         "No space left on device"},
        {"a folder gone",
         [](ShippedProgram& program) {
             fs::copy(fs::path(program.dataDir().toStdString()) / "no such folder", fs::path(program.dataDir().toStdString()) / "army_lists",
                      fs::copy_options::recursive);
         },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShippedProgram::Options options;
        options.beforeStart = c.prepare;
        ShippedProgram program(std::move(options));
        EXPECT_FALSE(program.started());
        EXPECT_TRUE(program.failure().contains(QString::fromLatin1(c.reason))) << program.failure().toStdString();
    }
    ShippedProgram next;
    ASSERT_TRUE(next.started()) << next.failure().toStdString();
    EXPECT_NE(next.visible<HomeScreen>(), nullptr);
}

// Installs one repository through the dialog as a player does: the link typed, Add clicked, the
// result's OK clicked.
void installThroughTheDialog(ShippedProgram& program, const std::string& repository) {
    SCOPED_TRACE(repository);
    ASSERT_TRUE(program.publishGameData(repository));
    AddGameSystemModal* add = program.visible<AddGameSystemModal>();
    if (!add) {
        auto* open = program.visible<QWidget>(QStringLiteral("homeAddGameSystemButton"));
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(program.click(open)) << program.lastInputProblem().toStdString();
        ASSERT_TRUE(program.settle([&] { return (add = program.visible<AddGameSystemModal>()) != nullptr; }));
    }
    ASSERT_TRUE(program.click(add->linkField())) << program.lastInputProblem().toStdString();
    program.type(ShippedProgram::gitHubLink(repository));
    EXPECT_EQ(add->linkField()->text(), ShippedProgram::gitHubLink(repository));
    ASSERT_TRUE(program.click(add->findChild<QPushButton*>(QStringLiteral("dialogButton:Add")))) << program.lastInputProblem().toStdString();
    MessageDialog* result = nullptr;
    ASSERT_TRUE(program.settle([&] { return (result = program.visible<MessageDialog>()) != nullptr; }, std::chrono::seconds(120)));
    EXPECT_EQ(result->windowTitle(), "Download Complete") << result->messageLabel()->text().toStdString();
    // It names the game system it installed, as a player knows it.
    const char* game = repository == "wh40k-10e" ? "Warhammer 40,000 10th Edition" : "Warhammer 40,000 11th Edition";
    EXPECT_EQ(result->messageLabel()->text(), QString::fromLatin1(game) + QStringLiteral(" has been successfully downloaded."));
    ASSERT_TRUE(program.click(result->findChild<QPushButton*>(QStringLiteral("dialogButton:OK")))) << program.lastInputProblem().toStdString();
    EXPECT_TRUE(program.settle([&] { return program.visible<MessageDialog>() == nullptr; }));
}

TEST(InstallRoadTest, BothEditionsInstallOfflineThroughTheDialog) {
    TALLYHORN_REQUIRE_GAME_DATA(tenth, "wh40k-10e");
    TALLYHORN_REQUIRE_GAME_DATA(eleventh, "wh40k-11e");
    ShippedProgram program;
    ASSERT_TRUE(program.started()) << program.failure().toStdString();
    installThroughTheDialog(program, "wh40k-10e");
    installThroughTheDialog(program, "wh40k-11e");
    EXPECT_TRUE(QFileInfo::exists(program.dataDir() + "/BSData/wh40k-10e_main/Imperium - Space Marines.cat"));
    EXPECT_TRUE(QFileInfo::exists(program.dataDir() + "/BSData/wh40k-11e_main/Tyranids.json"));
    AppController& controller = program.controller();
    EXPECT_TRUE(program.settle([&] {
        return controller.gameData().gameSystems.value().contains("wh40k-10e_main") && controller.gameData().gameSystems.value().contains("wh40k-11e_main");
    }));
    EXPECT_FALSE(controller.isLoading.value());
}

// Opens the add-game-system dialog's menu with a click, as a player does, and reads its entries
// from inside the menu's own loop; Escape closes it again.
QStringList menuAsShown(ShippedProgram& program, AddGameSystemModal* add) {
    QStringList texts;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMenu* menu = program.visible<QMenu>();
        if (!menu) return;
        watch.stop();
        for (QAction* action : menu->actions()) texts << action->text();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    watch.start();
    EXPECT_TRUE(program.click(add->findChild<QToolButton*>(QStringLiteral("predefinedSystemsButton")))) << program.lastInputProblem().toStdString();
    program.settle([&] { return program.visible<QMenu>() == nullptr; }, std::chrono::seconds(5));
    return texts;
}

// Offline the list of game systems cannot come: with no connection at all, or from the offline
// server of the README (scripts/serve-data, which serves repositories and answers the list's
// address with 404, as the program's GitHub stand-in does). Asking again gets the same answer, so
// the menu never says it is retrying, neither when first opened nor after its next fetch.
TEST(InstallRoadTest, OfflineTheGameSystemMenuNeverSaysItIsRetrying) {
    struct Case {
        const char* what;
        const char* rawBase;  // where the list is asked for; the stand-in when null
        const char* shown;  // the menu's entries, " | " between them
    };
    const Case cases[] = {
        {"no connection", "http://127.0.0.1:9", "You are offline. | Connect to the internet, then open this menu again."},
        {"the offline server", nullptr,
         "The game system list is not available. | Paste the GitHub link of a game system instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShippedProgram::Options options;
        if (c.rawBase) options.beforeStart = [&c](ShippedProgram&) { qputenv("TALLYHORN_GITHUB_RAW_BASE", c.rawBase); };
        ShippedProgram program(std::move(options));
        ASSERT_TRUE(program.started()) << program.failure().toStdString();
        // Nothing installed: the home screen opens the dialog by itself, which asks for the list.
        AddGameSystemModal* add = nullptr;
        ASSERT_TRUE(program.settle([&] { return (add = program.visible<AddGameSystemModal>()) != nullptr; }));
        for (int opened = 1; opened <= 2; ++opened) {
            SCOPED_TRACE(opened);
            ASSERT_TRUE(program.settle([&] { return add->systemsLoadFailed() && !add->isLoadingSystems(); }, std::chrono::seconds(20)));
            EXPECT_EQ(menuAsShown(program, add).join(QStringLiteral(" | ")).toStdString(), c.shown);
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
