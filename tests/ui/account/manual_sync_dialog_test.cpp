/*
 * Drives a manual list sync from its start to the snackbar that ends it, with the real dialog and
 * service but a fake clock. A test first sets the fixture's online answers, token or held token,
 * then calls start(), which builds the dependencies that read those members when the sync asks for
 * them. Time passes for the sync only when the test advances the clock, so the back-off and the
 * time-out are reached without waiting. Results arrive through the event loop, hence the waits
 * before the dialog and the snackbar are checked.
 */
#include "ui/account/manual_sync_dialog.h"

#include "app/sync/sync_test_support.h"
#include "ui/base/app_root.h"
#include "ui/support/ui_async.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// The manual sync as the user sees it: the real dialog over a shown window, the app's snackbars,
// a real list sync service against the maker's API stand-in.
class ManualSyncDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        stand.installEnvironment();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new AppRoot(&window));
        window.resize(800, 600);
        window.show();
        // The snackbars need the current AppRoot, so no test starts before it is there.
        test::waitUntil([] { return AppRoot::current() != nullptr; }, 2s);
    }
    void TearDown() override {
        test::clearSnackbars();
        device.api.onClose();
        // The condition never holds, so this simply lets events run for 50 ms, giving work still
        // under way a chance to end before the members it uses are destroyed.
        test::waitUntil([] { return false; }, 50ms);
    }

    Future<bool> start() {
        ManualSync::Dependencies deps;
        deps.sync = device.service.get();
        deps.clock = &clock;
        // Each question uses up one answer, and once none are left the device counts as online.
        // With {true, false} the first question finds a connection, the second does not, and a
        // third would again.
        deps.isOnline = [this] {
            const bool answer = onlineAnswers.empty() ? true : onlineAnswers.front();
            if (!onlineAnswers.empty()) onlineAnswers.erase(onlineAnswers.begin());
            return Future<bool>::ready(answer);
        };
        // The held future is handed out only while holdToken is set, which keeps the sync in its
        // preparation until the test sets the value.
        deps.refreshToken = [this](bool) {
            if (holdToken) return heldToken.future();
            return Future<std::optional<std::string>>::ready(token);
        };
        return syncListsWithFeedback(&window, std::move(deps));
    }
    // The dialog has no meta-object of its own, so findChild by its type would match any widget.
    ManualSyncDialog* dialog() const {
        return dynamic_cast<ManualSyncDialog*>(window.findChild<QDialog*>(QStringLiteral("manualSyncDialog")));
    }
    // A dialog that is closed but not yet deleted counts as not shown.
    bool dialogShown() const {
        auto* d = dialog();
        return d && d->isVisible();
    }

    QWidget window;
    // Declared before device, which is built with it, and so destroyed after it.
    test::FakeClock clock;
    test::MirrorStandIn stand;
    test::Device device{"u1", clock};
    std::vector<bool> onlineAnswers;
    std::optional<std::string> token = test::tokenFor("u1");
    bool holdToken = false;
    Promise<std::optional<std::string>> heldToken;
};

TEST_F(ManualSyncDialogTest, EachEndingClosesTheDialogAndShowsItsSnackbar) {
    struct Case {
        const char* name;
        std::vector<bool> online;
        bool withToken;
        bool expected;
        const char* title;
        const char* message;
    } cases[] = {
        {"offline", {false}, true, false, "Sync Failed", "No internet connection. Please connect to the internet and try again."},
        {"no token", {true, true}, false, false, "Authentication Error", "Please sign in again to continue syncing."},
        {"lost connection", {true, false}, true, false, "Network Error",
         "Unable to connect to sync server. Please check your internet connection."},
        {"success", {true, true}, true, true, "Sync Complete", "Your lists have been synchronized"},
    };
    // The cases share one device and run in order. "lost connection" passes the first online
    // question and fails the second, which gives a network error instead of the "Sync Failed" of a
    // start without connection.
    for (const auto& c : cases) {
        onlineAnswers = c.online;
        token = c.withToken ? std::optional<std::string>(test::tokenFor("u1")) : std::nullopt;
        test::clearSnackbars();
        clock.advance(11s);  // past the back-off of the sync before
        EXPECT_EQ(test::awaitValue(start()), c.expected) << c.name;
        EXPECT_TRUE(test::waitUntil([this] { return !dialogShown(); }, 5s)) << c.name;
        EXPECT_EQ(test::snackbarTitle(), c.title) << c.name;
        EXPECT_EQ(test::snackbarText(), c.message) << c.name;
    }
}

TEST_F(ManualSyncDialogTest, ASlowPreparationShowsTheTimeOutAndThenTheClosingSnackbar) {
    holdToken = true;
    Future<bool> result = start();
    ASSERT_TRUE(test::waitUntil([this] { return dialogShown(); }, 5s));
    EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("manualSyncTitle"))->text(), "Sync in Progress");
    EXPECT_EQ(dialog()->status(), "Checking authentication...");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the dialog, so the result does not depend on which window has the keyboard
    // focus.
    QApplication::sendEvent(dialog(), &escape);
    EXPECT_TRUE(dialogShown()) << "the back action does not leave the dialog while the sync prepares";

    // One millisecond short of the limit nothing may change. The next step makes it 20,000 ms in
    // all, and the dialog closes.
    clock.advance(19'999ms);
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(test::snackbarTitle(), "");
    clock.advance(1ms);
    EXPECT_TRUE(test::waitUntil([this] { return !dialogShown(); }, 5s));
    EXPECT_EQ(test::snackbarTitle(), "Sync Timeout");
    EXPECT_EQ(test::snackbarText(), "Sync preparation took too long. Please try again.");
    EXPECT_FALSE(result.isReady()) << "the sync goes on";

    test::clearSnackbars();
    // Releases the sync that outlived its dialog. It still succeeds and shows its own snackbar,
    // which is why the time-out message was cleared first.
    heldToken.setValue(test::tokenFor("u1"));
    EXPECT_TRUE(test::awaitValue(result));
    EXPECT_EQ(test::snackbarTitle(), "Sync Complete");
    EXPECT_EQ(test::snackbarText(), "Your lists have been synchronized");
}

}  // namespace
}  // namespace tallyhorn
