/*
 * Tests the list sync part of a settings screen at two levels: the plain functions that turn sync
 * state and a stored time into display text, and the widgets that show them. The fixture hands the
 * widget code a set of callbacks; tests steer these through plain fields and read the outcome from
 * named child widgets, dialogs, snackbars and call counters. A section test sets the sign-in state
 * and the starting fields first, builds the section, and only then clicks or advances the fake
 * clock. The last test calls the set-up function directly and builds no section.
 */
#include "ui/settings/list_sync_section.h"

#include "app/account/auth_session_state.h"
#include "app/sync/sync_test_support.h"
#include "ui/account/manual_sync_dialog.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_colors.h"
#include "ui/support/ui_async.h"

#include <QtCore/QDateTime>
#include "ui/support/dialog_keys.h"
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// The list sync section over a real list sync service against the maker's API stand-in, in a
// shown window with the app's snackbars and dialogs. Which service is "registered" is the
// test's choice; the manual sync runs the real dialog with the test's clock, connectivity and
// token.
class ListSyncSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        stand.installEnvironment();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new AppRoot(&window));
        // The section gets a container of its own, so build() can replace it again and again while
        // the window and its AppRoot stay.
        holder = new QWidget(&window);
        holderLayout = new QVBoxLayout(holder);
        layout->addWidget(holder);
        state.setScreen(&window);
        window.resize(800, 700);
        window.show();
        // Snackbars and dialogs need a current AppRoot, so no test body starts before one is
        // reported.
        ASSERT_TRUE(test::waitUntil([] { return AppRoot::current() != nullptr; }, 2s));
    }
    void TearDown() override {
        test::clearSnackbars();
        NavigationService::closeDialog();
        // The wait after this has a condition that never holds, so it lasts its full 50 ms. Work
        // left queued by the closing calls can then run while the fixture's members still exist.
        device.api.onClose();
        (void)test::waitUntil([] { return false; }, 50ms);
    }

    // The callbacks capture the fixture and read its fields when called, not when access() runs. A
    // test can therefore change online or token after build() and the next click sees the new
    // value.
    SettingsSyncAccess access() {
        SettingsSyncAccess a;
        // device.service exists throughout; returning null is how a test makes it look
        // unregistered.
        a.current = [this] { return registered ? device.service.get() : nullptr; };
        a.registrationChanged = [this] { return &registration; };
        // The order of the checks matters: a failure wins over a hold, and a held set-up leaves
        // registered untouched, so the test itself must make the service appear before it
        // completes the promise.
        a.initializeIfNeeded = [this]() -> Future<void> {
            ++setUps;
            if (setUpFailure) return Future<void>::failed(std::make_exception_ptr(std::runtime_error("boom")));
            if (holdSetUp) return heldSetUp.future();
            // A set-up can add the service but never remove it. With both flags false it succeeds
            // and still leaves no service, which is the anonymous user's case.
            registered = registerOnSetUp || registered;
            registration.set(registered);
            return Future<void>::ready();
        };
        a.syncWithFeedback = [this](QWidget* parent, ListSyncService& sync) {
            ++manualSyncs;
            ManualSync::Dependencies deps;
            deps.sync = &sync;
            deps.clock = &clock;
            deps.isOnline = [this] { return Future<bool>::ready(online); };
            // The argument is ignored, so each request gets the token field as it is now; nullopt
            // plays the user without a token.
            deps.refreshToken = [this](bool) { return Future<std::optional<std::string>>::ready(token); };
            return syncListsWithFeedback(parent, std::move(deps));
        };
        a.session = [this] { return &session; };
        a.storage = [this] { return device.storage.get(); };
        return a;
    }
    // Builds the section's content as the frame would.
    QWidget* build() {
        // Deleting at once, not later, means find() can't meet widgets of the previous build. The
        // QPointer turns null by itself, and deleting null on the first build is harmless.
        delete content;
        content = makeListSyncContent(state, holder, access(), &clock);
        // A signed-out user gets null here, and the holder then stays empty.
        if (content) {
            holderLayout->addWidget(content);
            content->show();
        }
        return content;
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        return content ? content->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // isVisible() also needs every ancestor to be visible, which is why SetUp shows the window. A
    // hidden widget and a missing one both count as not shown.
    bool shown(const char* name) const {
        QWidget* widget = find(name);
        return widget && widget->isVisible();
    }
    QString statusText() const {
        // A missing label gives an empty string, so a comparison fails with a readable message
        // instead of a null dereference.
        auto* label = find<QLabel>("sync_status_text");
        return label ? label->text() : QString();
    }
    QString statusIcon() const {
        auto* label = find<QLabel>("sync_status_icon");
        return label ? label->property("iconName").toString() : QString();
    }
    QDialog* dialogNamed(const char* name) const { return window.findChild<QDialog*>(QString::fromLatin1(name)); }
    // Looks at all dialogs of that name, because a closed one may still be a child of the window
    // and would hide an open one from a first-match search.
    bool dialogShown(const char* name) const {
        for (QDialog* d : window.findChildren<QDialog*>(QString::fromLatin1(name)))
            if (d->isVisible()) return true;
        return false;
    }
    bool waitForSnackbar(const QString& title) {
        return test::waitUntil([&] { return test::snackbarTitle() == title; }, 10s);
    }

    QWidget window;
    QWidget* holder = nullptr;
    QVBoxLayout* holderLayout = nullptr;
    // The holder owns the widget; this pointer only follows it and becomes null when it is
    // deleted.
    QPointer<QWidget> content;
    SettingsScreenState state;
    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Must stay below clock, which its initializer uses, since members are constructed in
    // declaration order.
    test::Device device{"u1", clock};
    AuthSessionState session;
    // Only the announcement of a change; registered decides what current() returns. Setting one
    // does not alter the other, so a service that appears mid-test needs both.
    RxValueCell<bool> registration{false};
    bool registered = true;
    bool registerOnSetUp = true;
    bool setUpFailure = false;
    bool holdSetUp = false;
    // Completed by the test, and handed out only while holdSetUp is true.
    Promise<void> heldSetUp;
    int setUps = 0;
    int manualSyncs = 0;
    bool online = true;
    std::optional<std::string> token = test::tokenFor("u1");
};

// The rows fix a precedence: a running sync wins over everything, then a switch that is off, then
// a failure. So a failed sync with the switch off reads as disabled, while the same failure with
// the switch on reads as failed.
TEST(ListSyncLookTest, TheStatusRowFollowsTheSyncAndTheSwitch) {
    const struct {
        bool syncing;
        bool automatic;
        bool failed;
        SyncStatusLook look;
    } cases[] = {
        {true, true, false, {"sync", QColor(0xFF, 0x98, 0x00), "Syncing..."}},
        {true, false, false, {"sync", QColor(0xFF, 0x98, 0x00), "Syncing..."}},
        {false, true, false, {"check_circle", QColor(0x4C, 0xAF, 0x50), "Automatic Sync Active"}},
        {false, false, false, {"sync_disabled", QColor(0x9E, 0x9E, 0x9E), "Automatic Sync Disabled"}},
        {true, true, true, {"sync", QColor(0xFF, 0x98, 0x00), "Syncing..."}},
        {false, true, true, {"sync_problem", AppColors::errorText(), "Last Sync Failed"}},
        {false, false, true, {"sync_disabled", QColor(0x9E, 0x9E, 0x9E), "Automatic Sync Disabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.text.toStdString() + (c.automatic ? " (on)" : " (off)") + (c.failed ? " after a failure" : ""));
        EXPECT_EQ(syncStatusLook(c.syncing, c.automatic, c.failed), c.look);
    }
}

TEST(ListSyncLookTest, TheLastSyncLineIsLocalTimeToTheSecond) {
    const QDateTime utc(QDate(2024, 5, 1), QTime(14, 3, 22, 456), Qt::UTC);
    // The expected text is computed in the machine's own time zone, so the test passes in any
    // zone. The +02:00 row names the same instant as the others: 16:03:22 less two hours is
    // 14:03:22 UTC. Empty and unreadable times give an empty line.
    const QString local = utc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const struct {
        const char* stored;
        QString line;
    } cases[] = {
        {"", ""},
        {"not a time", ""},
        {"2024-05-01T14:03:22.456Z", "Last synced: " + local},
        {"2024-05-01T14:03:22Z", "Last synced: " + local},
        {"2024-05-01T16:03:22.456+02:00", "Last synced: " + local},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(lastSyncedLine(c.stored), c.line);
    }
    EXPECT_FALSE(lastSyncedLine("2024-05-01T14:03:22.456Z").contains(".456"));
}

TEST_F(ListSyncSectionTest, TheFormFollowsTheSignInTheExpiryAndTheService) {
    const struct {
        const char* name;
        bool signedIn;
        bool expired;
        bool registered;
        const char* shows;  // null: no section at all
    } cases[] = {
        {"signed out", false, false, true, nullptr},
        {"expired", true, true, true, "sync_paused_notice"},
        {"no service yet", true, false, false, "sync_waiting"},
        {"service", true, false, true, "sync_block"},
    };
    // Without this, the set-up started by the build would register the service and the waiting
    // form could not be observed.
    registerOnSetUp = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.signedIn.set(c.signedIn);
        // The session lives through the whole loop, so each row has to undo the expiry left by the
        // row before.
        if (c.expired) session.markExpired("test");
        else session.clear();
        registered = c.registered;
        // The counter runs on across rows, so only the difference belongs to this build.
        const int setUpsBefore = setUps;
        build();
        if (!c.shows) {
            EXPECT_EQ(content, nullptr);
            continue;
        }
        ASSERT_TRUE(content);
        // Checks all three forms, so a second one showing beside the right one also fails.
        for (const char* form : {"sync_paused_notice", "sync_waiting", "sync_block"})
            EXPECT_EQ(shown(form), std::string(form) == c.shows) << form;
        const bool paused = std::string(c.shows) == "sync_paused_notice";
        // Tests existence, not visibility: with an expired session the controls must not be there
        // at all, even though that row has a service.
        EXPECT_EQ(find("automatic_sync_switch") != nullptr, !paused && c.registered);
        EXPECT_EQ(find("sync_now_button") != nullptr, !paused && c.registered);
        EXPECT_EQ(setUps - setUpsBefore, std::string(c.shows) == "sync_waiting" ? 1 : 0) << "the build sets up a missing service";
    }
    // The paused notice's texts.
    state.signedIn.set(true);
    session.markExpired("test");
    build();
    EXPECT_EQ(find<QLabel>("sync_paused_title")->text(), "Sync Paused: Session Expired");
    EXPECT_TRUE(find<QLabel>("sync_paused_text")->text().startsWith("Sync is paused because your session has expired."));
    // A sign-in again brings the block back without a rebuild by the screen.
    session.clear();
    // registered is still true from the loop's last row, so ending the expiry is enough to reach
    // the block.
    EXPECT_TRUE(shown("sync_block"));
}

TEST_F(ListSyncSectionTest, TheBlockShowsTheStatusTheLastSyncAndTheSwitch) {
    state.signedIn.set(true);
    build();
    EXPECT_EQ(statusText(), "Automatic Sync Active");
    EXPECT_EQ(statusIcon(), "check_circle");
    (void)test::waitUntil([] { return false; }, 50ms);
    // Checked after a short wait, so that a line arriving late would be caught too.
    EXPECT_FALSE(shown("last_synced")) << "no line before the first sync";
    auto* automatic = find<QAbstractButton>("automatic_sync_switch");
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->isChecked());

    automatic->click();
    EXPECT_EQ(statusText(), "Automatic Sync Disabled");
    EXPECT_EQ(statusIcon(), "sync_disabled");
    // The text changes with the click but storing is asynchronous, hence the polling. The default
    // of true keeps a record without the key from passing as a stored "off".
    ASSERT_TRUE(test::waitUntil([this] {
        const auto record = device.storage->getSyncData();
        return record.isReady() && record.result() && (*record.result()).value("automaticSyncEnabled", true) == false;
    }, 5s)) << "the choice is stored";
    EXPECT_FALSE(device.service->automaticSyncEnabled());

    // A running sync shows as such whatever the switch says.
    device.service->isSyncingRx().set(true);
    EXPECT_EQ(statusText(), "Syncing...");
    EXPECT_EQ(statusIcon(), "sync");
    find<QPushButton>("sync_now_button")->click();
    EXPECT_EQ(manualSyncs, 0) << "Sync Now does nothing while a sync runs";
    device.service->isSyncingRx().set(false);
    EXPECT_EQ(statusText(), "Automatic Sync Disabled");

    automatic->click();
    EXPECT_EQ(statusText(), "Automatic Sync Active");
}

// Syncs that could not go through (offline) do not leave the block saying all is well; the next
// sync that does go through clears it.
TEST_F(ListSyncSectionTest, AFailedSyncIsShownUntilOneGoesThrough) {
    state.signedIn.set(true);
    build();
    ASSERT_EQ(statusText(), "Automatic Sync Active");
    // This is the device's connectivity, used by the service itself; the fixture's online field
    // only feeds the manual sync's check.
    device.online = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        clock.advance(11s);  // past the pause between syncs
        auto syncing = device.service->syncAll(true, false);
        // Waits only for the attempt to end, whatever its result. The status is read after the
        // second attempt, so the test does not settle what a single failure shows.
        ASSERT_TRUE(test::waitUntil([&] { return syncing.isReady(); }, 10s));
    }
    EXPECT_EQ(statusText(), "Last Sync Failed");
    EXPECT_EQ(statusIcon(), "sync_problem");
    ASSERT_TRUE(shown("sync_problem_text"));
    EXPECT_TRUE(find<QLabel>("sync_problem_text")->text().contains("no connection")) << find<QLabel>("sync_problem_text")->text().toStdString();

    device.online = true;
    clock.advance(11s);
    auto syncing = device.service->syncAll(true, false);
    ASSERT_TRUE(test::waitUntil([&] { return syncing.isReady(); }, 10s));
    EXPECT_FALSE(syncing.hasError());
    EXPECT_EQ(statusText(), "Automatic Sync Active");
    EXPECT_FALSE(shown("sync_problem_text"));
}

TEST_F(ListSyncSectionTest, SyncNowRunsTheManualSyncWithItsDialogAndNotices) {
    state.signedIn.set(true);
    device.write("l1", test::roster("l1", "Alpha"));  // a list the server has never seen
    build();
    // The failing rows come first, so the list is still unsent when the success row runs, and the
    // server check after the loop depends on that last row.
    const struct {
        const char* name;
        bool online;
        bool withToken;
        const char* title;
        const char* message;
    } cases[] = {
        {"offline", false, true, "Sync Failed", "No internet connection. Please connect to the internet and try again."},
        {"no token", true, false, "Authentication Error", "Please sign in again to continue syncing."},
        {"success", true, true, "Sync Complete", "Your lists have been synchronized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        online = c.online;
        token = c.withToken ? std::optional<std::string>(test::tokenFor("u1")) : std::nullopt;
        // Removes the notice of the row before, so the title and text read below belong to this
        // click.
        test::clearSnackbars();
        clock.advance(11s);  // past the back-off of the sync before
        const int before = manualSyncs;
        find<QPushButton>("sync_now_button")->click();
        EXPECT_EQ(manualSyncs, before + 1);
        ASSERT_TRUE(waitForSnackbar(c.title));
        EXPECT_EQ(test::snackbarText(), c.message);
        // The dialog may close after the notice appears, so its end is waited for separately.
        EXPECT_TRUE(test::waitUntil([this] { return !dialogShown("manualSyncDialog"); }, 5s));
    }
    EXPECT_EQ(stand.sync().account("u1").lists.count("l1"), 1u) << "the list reached the server";
    ASSERT_TRUE(test::waitUntil([this] { return shown("last_synced"); }, 5s));
    EXPECT_TRUE(find<QLabel>("last_synced")->text().startsWith("Last synced: "));
}

// The switch's own text promises that "Sync Now" stays a trigger when automatic sync is off.
TEST_F(ListSyncSectionTest, SyncNowWithAutomaticSyncOffSyncsTheLists) {
    state.signedIn.set(true);
    device.write("l1", test::roster("l1", "Alpha"));
    build();
    find<QAbstractButton>("automatic_sync_switch")->click();
    // The click must have reached the service before Sync Now is pressed, or the sync would run
    // with the switch still on.
    ASSERT_TRUE(test::waitUntil([this] { return !device.service->automaticSyncEnabled(); }, 5s));
    EXPECT_EQ(statusText(), "Automatic Sync Disabled");
    clock.advance(11s);
    find<QPushButton>("sync_now_button")->click();
    ASSERT_TRUE(waitForSnackbar("Sync Complete"));
    EXPECT_EQ(stand.sync().account("u1").lists.count("l1"), 1u) << "the list reached the server";
    EXPECT_EQ(statusText(), "Automatic Sync Disabled") << "the switch stays off";
}

TEST_F(ListSyncSectionTest, InitializeSyncSetsUpThenRunsTheFirstSync) {
    state.signedIn.set(true);
    registered = false;
    // The build starts a set-up of its own, so it and the button's set-up both wait on the same
    // promise.
    holdSetUp = true;
    build();
    ASSERT_TRUE(shown("sync_waiting"));
    EXPECT_EQ(find<QLabel>("sync_waiting_text")->text(), "Initializing sync service...");
    find<QPushButton>("initialize_sync_button")->click();
    ASSERT_TRUE(test::waitUntil([this] { return dialogShown("syncSetupDialog"); }, 2s));
    auto* dialog = dialogNamed("syncSetupDialog");
    EXPECT_EQ(dialog->findChild<QLabel*>("syncSetupTitle")->text(), "Initializing Sync");
    EXPECT_EQ(dialog->findChild<QLabel*>("syncSetupStatus")->text(), "Checking authentication...");
    test::pressOn(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialogShown("syncSetupDialog")) << "Escape does not leave the set-up";

    // The service comes; the first sync runs with its own dialog, then everything closes.
    registered = true;
    // Order matters: registered is already true, so a listener that asks for the service now finds
    // it, and the promise is completed last so that the set-up resumes with the service in place.
    registration.set(true);
    heldSetUp.setValue();
    ASSERT_TRUE(waitForSnackbar("Sync Complete"));
    // One sync only, although the build and the button each asked for a set-up.
    EXPECT_EQ(manualSyncs, 1);
    EXPECT_EQ(state.syncStatusText.value(), "Starting initial sync...");
    EXPECT_TRUE(test::waitUntil([this] { return !dialogShown("syncSetupDialog") && !dialogShown("manualSyncDialog"); }, 5s));
    EXPECT_TRUE(shown("sync_block")) << "the section follows the new service";
}

TEST_F(ListSyncSectionTest, SetUpEndingsWithoutAServiceAFailureOrATimeOut) {
    state.signedIn.set(true);
    registered = false;
    registerOnSetUp = false;

    // No service after the set-up (an anonymous user): the dialog closes, no sync, no message.
    test::awaitValue(runSyncSetup(&state, access(), &clock));
    EXPECT_FALSE(dialogShown("syncSetupDialog"));
    EXPECT_EQ(manualSyncs, 0);
    // The text stays at the last step reached; with a service it would have moved on to "Starting
    // initial sync...".
    EXPECT_EQ(state.syncStatusText.value(), "Setting up sync data...");
    (void)test::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(test::snackbarTitle(), "");

    setUpFailure = true;
    test::awaitValue(runSyncSetup(&state, access(), &clock));
    EXPECT_FALSE(dialogShown("syncSetupDialog"));
    ASSERT_TRUE(waitForSnackbar("Initialization Error"));
    EXPECT_EQ(test::snackbarText(), "Failed to initialize sync service: boom");

    // A set-up that outlasts 20 seconds is reported, not stopped.
    test::clearSnackbars();
    // Has to be cleared for the hold to work, since the set-up callback checks for a failure
    // first.
    setUpFailure = false;
    holdSetUp = true;
    Future<void> slow = runSyncSetup(&state, access(), &clock);
    ASSERT_TRUE(test::waitUntil([this] { return dialogShown("syncSetupDialog"); }, 2s));
    // Tests both sides of the limit: at 19,999 ms the dialog is still open, and one more
    // millisecond makes 20,000 and ends the wait.
    clock.advance(19'999ms);
    EXPECT_TRUE(dialogShown("syncSetupDialog"));
    clock.advance(1ms);
    ASSERT_TRUE(waitForSnackbar("Initialization Timeout"));
    EXPECT_EQ(test::snackbarText(), "Sync service initialization took too long. Please try again.");
    EXPECT_FALSE(dialogShown("syncSetupDialog"));
    // The time-out closes the dialog but the returned future stays pending until the set-up itself
    // ends. The test therefore completes the promise and waits for it, so nothing is left running
    // when the fixture goes away.
    EXPECT_FALSE(slow.isReady());
    heldSetUp.setValue();
    test::awaitValue(slow);
}

}  // namespace
}  // namespace tallyhorn
