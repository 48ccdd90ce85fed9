/*
 * Exercises the dialog that adds a game system, from reading a link to the messages a refused or
 * failed download leaves behind. Plain tests call the two static parsers directly, while the
 * fixture tests open the real dialog against a loopback HTTP server and a temporary data
 * directory. The server's address reaches the dialog through an environment variable, so the
 * variable has to be set before the dialog opens and starts its fetch. Button presses return a
 * future that can stay pending behind a message dialog, so tests look for that dialog, answer it,
 * and only then await the future.
 */
#include "ui/support/tiny_http_server.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/shell/app_controller.h"
#include "core/gamedata/game_system.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QDir>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

using Modal = AddGameSystemModal;

// The ".git" ending is dropped, the segment after "tree" becomes the branch, and the deeper path
// "sub" is ignored. The directory name joins repository and branch with an underscore, so "repo"
// and "dev" give "repo_dev".
TEST(AddGameSystemLink, ReadsRepositoryAddressesAndRefusesOthersWithTheirMessages) {
    const Modal::GitHubLink link = Modal::parseGitHubLink(QStringLiteral("https://github.com/owner/repo.git/tree/dev/sub"));
    EXPECT_EQ(link.owner, "owner");
    EXPECT_EQ(link.repository, "repo");
    EXPECT_EQ(link.branch, "dev");
    EXPECT_EQ(link.systemDir(), "repo_dev");
    // Surrounding blanks, the query and the fragment are cut off, and a link without a "tree" part
    // falls back to the branch "main".
    EXPECT_EQ(Modal::parseGitHubLink(QStringLiteral(" https://github.com/BSData/wh40k-10e?tab=x#top ")).systemDir(), "wh40k-10e_main");

    struct Case {
        const char* text;
        const char* message;
    };
    // Each row stops at a different point: a missing repository, an encoded blank in the owner, a
    // host that is not github.com itself, text with no host, and an address with an unclosed
    // bracket. The texts are compared exactly because the dialog shows them to the user.
    const Case cases[] = {
        {"https://github.com/owner", "Invalid GitHub URL format. Expected format: https://github.com/owner/repository"},
        {"https://github.com/own%20er/repo", "Invalid repository or owner name format"},
        {"https://raw.githubusercontent.com/owner/repo", "Not a GitHub URL. Please enter a valid GitHub repository URL"},
        {"https://example.org/owner/repo", "Not a GitHub URL. Please enter a valid GitHub repository URL"},
        {"   ", "Not a GitHub URL. Please enter a valid GitHub repository URL"},
        {"http://[::1", "Invalid URL format"},
    };
    for (const Case& c : cases) {
        try {
            Modal::parseGitHubLink(QString::fromUtf8(c.text));
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

// The "game_systems" entries come first in the result even though the file lists "game_systems_v2"
// before them. An entry needs both a name and a URL as strings: the numeric name, the bare string
// and the entry without a URL are dropped one by one, and their valid neighbour is kept.
TEST(AddGameSystemLink, ReadsBothArraysOfThePredefinedSystemsAndSkipsMalformedEntries) {
    const Json file = Json::parse(R"({"game_systems_v2": [{"name": "B", "url": "r2:b"}],
        "game_systems": [{"name": "A", "url": "https://github.com/x/a"}, {"name": 3, "url": "u"}, "text", {"name": "N"}]})");
    const auto systems = Modal::parsePredefinedSystems(file);
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0], (Modal::GameSystem{"A", "https://github.com/x/a"}));
    EXPECT_EQ(systems[1], (Modal::GameSystem{"B", "r2:b"}));
    // A root that is no object, or a key that holds no array, yields an empty list instead of an
    // exception.
    EXPECT_TRUE(Modal::parsePredefinedSystems(Json::array()).empty());
    EXPECT_TRUE(Modal::parsePredefinedSystems(Json{{"game_systems", "no array"}}).empty());
}

// Gives each test its own data directory, controller and HTTP server. The server answers 500 with
// an empty body until a test calls setBody, so a freshly opened dialog starts with a failed fetch.
class AddGameSystemDialogTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        // What the service remembers about downloaded systems belongs to a particular data
        // directory, so it is dropped once the new directory is in place and again in TearDown.
        GameSystemService::invalidateDownloadedGameSystems();
        controller_ = &registerAppController(registerGameDataServices());
        server_ = std::make_unique<TinyHttpServer>(500, QByteArray());
        qputenv("TALLYHORN_GITHUB_RAW_BASE", server_->base().toUtf8());
    }
    void TearDown() override {
        // The shell goes first, while the server and the data directory that its dialogs may still
        // use exist. The remaining resources are then released, with the directory last.
        ShellFixture::TearDown();
        qunsetenv("TALLYHORN_GITHUB_RAW_BASE");
        server_.reset();
        GameSystemService::invalidateDownloadedGameSystems();
        data_.reset();
    }
    // Returns the first visible message dialog found under the root, or null. Hidden ones are
    // skipped because a closed dialog can remain a child for a while. The search does not follow
    // stacking order, so it suits tests that show one message at a time.
    MessageDialog* topMessage() const {
        const auto dialogs = root_->findChildren<MessageDialog*>();
        for (MessageDialog* d : dialogs)
            if (d->isVisible()) return d;
        return nullptr;
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<TinyHttpServer> server_;
    // Points at the registered controller without owning it.
    AppController* controller_ = nullptr;
};

TEST_F(AddGameSystemDialogTest, AnEmptyLinkShowsTheValidatorsMessageAndDownloadsNothing) {
    QPointer<Modal> dialog = Modal::open({});
    // Nothing has to be answered here, so the future is let go and one round of events is enough
    // for the message to appear.
    dialog->handleAddButtonPress().detach();
    processEvents();
    EXPECT_EQ(dialog->validationMessage(), "Please enter a GitHub link or select a predefined system");
    EXPECT_FALSE(dialog->isDownloading());
    EXPECT_FALSE(controller_->isLoading.value());
    EXPECT_TRUE(dialog->isVisible());
}

// Three blanks are not an empty link, so they pass the check for a missing entry and fail later in
// the link parser. Its exception text then appears behind the "Failed to download game system"
// prefix.
TEST_F(AddGameSystemDialogTest, ALinkOfBlanksEndsInTheFailureDialogAndClosesTheAddDialog) {
    bool added = false;
    QPointer<Modal> dialog = Modal::open([&] { added = true; });
    dialog->linkField()->setText(QStringLiteral("   "));
    auto done = dialog->handleAddButtonPress();
    // Awaiting the future at this point would hang, since it completes only after the failure
    // dialog is answered.
    ASSERT_TRUE(waitUntil([&] { return topMessage() != nullptr; }));
    MessageDialog* failure = topMessage();
    EXPECT_EQ(failure->windowTitle(), "Download Failed");
    EXPECT_EQ(failure->messageLabel()->text(),
              "Failed to download game system: Exception: Not a GitHub URL. Please enter a valid GitHub repository URL");
    EXPECT_TRUE(controller_->isLoading.value()) << "the loading flag is held until the failure is acknowledged";
    failure->press("OK");
    awaitValue(done);
    EXPECT_FALSE(controller_->isLoading.value());
    // A closed dialog may already be deleted, which makes the QPointer null, or merely be hidden;
    // both count as closed.
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_FALSE(added);
}

TEST_F(AddGameSystemDialogTest, AnInstalledMirrorSystemIsRefusedAndTheDialogStaysOpen) {
    // An empty directory is enough to count as installed. The link "r2:wh40k-11e" is matched to
    // "wh40k-11e_main", the same repository and branch naming that GitHub links get.
    QDir().mkpath(data_->path() + "/BSData/wh40k-11e_main");
    QPointer<Modal> dialog = Modal::open({});
    dialog->linkField()->setText(QStringLiteral("r2:wh40k-11e"));
    auto done = dialog->handleAddButtonPress();
    ASSERT_TRUE(waitUntil([&] { return topMessage() != nullptr; }));
    EXPECT_EQ(topMessage()->windowTitle(), "Game System Exists");
    EXPECT_EQ(topMessage()->messageLabel()->text(),
              "The game system \"Warhammer 40,000 11th Edition\" is already downloaded. Please use the update functionality in the settings menu to update it.");
    topMessage()->press("OK");
    awaitValue(done);
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isDownloading());
    EXPECT_EQ(dialog->linkField()->text(), "r2:wh40k-11e");
}

TEST_F(AddGameSystemDialogTest, TheMenuRetriesAFailedFetchAndShowsTheSystemsOnceServed) {
    QPointer<Modal> dialog = Modal::open({});
    // Both conditions are needed: the server can count the request before the dialog has handled
    // the reply.
    ASSERT_TRUE(waitUntil([&] { return server_->requests() == 1 && !dialog->isLoadingSystems(); }));
    EXPECT_TRUE(dialog->systemsLoadFailed());
    // The good answer has to be in place before menuEntries is called, because that call itself
    // starts the retry. It still returns the status text, and the systems appear only once the
    // second fetch is done.
    server_->setBody(200, R"({"game_systems": [{"name": "Warhammer 40,000 10th", "url": "https://github.com/BSData/wh40k-10e"}]})");
    EXPECT_EQ(dialog->menuEntries(),
              QStringList{"Could not load the game system list. Retrying, please open this menu again in a moment."});
    ASSERT_TRUE(waitUntil([&] { return !dialog->predefinedSystems().empty(); }));
    EXPECT_EQ(dialog->menuEntries(), QStringList{"Warhammer 40,000 10th"});
    dialog->choosePredefined(0);
    EXPECT_EQ(dialog->linkField()->text(), "https://github.com/BSData/wh40k-10e");
}

// Offline the menu holds only the status: it is shown whole, a sentence per entry, never cut.
TEST_F(AddGameSystemDialogTest, TheFailedFetchStatusIsShownWhole) {
    QPointer<Modal> dialog = Modal::open({});
    ASSERT_TRUE(waitUntil([&] { return server_->requests() == 1 && !dialog->isLoadingSystems(); }));
    auto* menu = dialog->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Emitting the signal fills the menu as opening it would, without a popup that takes over
    // input.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts << a->text();
        EXPECT_FALSE(a->isEnabled());
    }
    EXPECT_EQ(texts, (QStringList{"Could not load the game system list.", "Retrying, please open this menu again in a moment."}));
    EXPECT_GE(menu->maximumWidth(), menu->sizeHint().width()) << "the menu takes the width its entries need";
}

// Offline (no answer at all) the menu says so: retrying cannot help until the connection is back.
TEST_F(AddGameSystemDialogTest, OfflineTheMenuSaysItIsOfflineInsteadOfRetrying) {
    // A closed loopback port: the fetch gets no answer, as without a network.
    server_.reset();
    // Has to be set before the dialog opens, because opening it starts the fetch.
    qputenv("TALLYHORN_GITHUB_RAW_BASE", QStringLiteral("http://127.0.0.1:9").toUtf8());
    QPointer<Modal> dialog = Modal::open({});
    // The longer limit leaves room for a connection attempt that is slow to fail.
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->systemsLoadFailed() && !dialog->isLoadingSystems(); }, std::chrono::seconds(20)));
    auto* menu = dialog->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"You are offline.", "Connect to the internet, then open this menu again."}));
}

TEST_F(AddGameSystemDialogTest, OnlyDownloadCountsBecomeTheStatusLine) {
    QPointer<Modal> dialog = Modal::open({});
    // The count of files found is passed over, so the status stays empty until a "Downloaded" line
    // arrives, which is shown word for word.
    dialog->handleProgress(QStringLiteral("Found 80 files to download"));
    EXPECT_EQ(dialog->statusMessage(), "");
    dialog->handleProgress(QStringLiteral("Downloaded 12 of 80 files (15.0%)"));
    EXPECT_EQ(dialog->statusMessage(), "Downloaded 12 of 80 files (15.0%)");
}

// The dialog opens with the link field focused, and its inner frame never takes focus (which
// painted a focus ring round the whole form), neither at first nor while a download runs.
TEST_F(AddGameSystemDialogTest, TheLinkFieldHasFocusAndTheFormFrameNever) {
    QPointer<Modal> dialog = Modal::open({});
    processEvents(20);
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("addGameSystemScroll"));
    ASSERT_NE(scroll, nullptr);
    // Asks the dialog for its own focus widget, which does not depend on the test window being the
    // active one.
    EXPECT_EQ(dialog->focusWidget(), dialog->linkField());
    saveShot(dialog, QStringLiteral("add_game_system_opened"));
    // Disabling the focused field makes Qt look for another widget to focus, and the scroll area
    // must not be the one it finds.
    dialog->linkField()->setEnabled(false);  // as while downloading
    processEvents(10);
    EXPECT_NE(dialog->focusWidget(), scroll);
    EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus);
}

TEST_F(AddGameSystemDialogTest, TheDialogGrowsWithWhatItShowsInsteadOfScrolling) {
    QPointer<Modal> dialog = Modal::open({});
    processEvents(20);
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("addGameSystemScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("downloadStatus"));
    const int before = dialog->height();
    // A maximum of 0 means that the content fits and there is nothing to scroll.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // A refused link and then the download's progress line both appear in full.
    dialog->handleAddButtonPress().detach();
    processEvents(20);
    dialog->handleProgress(QStringLiteral("Downloaded 12 of 80 files (15.0%)"));
    processEvents(20);
    ASSERT_TRUE(status->isVisible());
    EXPECT_GT(dialog->height(), before);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "an inner scroll bar hides the progress";
    // Maps the label into viewport coordinates, so the containment check fails even if only its
    // edge is cut off.
    const QRect shown(status->mapTo(scroll->viewport(), QPoint()), status->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
}

}  // namespace
}  // namespace tallyhorn::test
