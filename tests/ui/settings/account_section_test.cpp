/*
 * Drives the account section of the settings screen through its own widgets and checks what the
 * user sees, what is stored and which requests go out. The fixture hands the section callbacks
 * that read its members when called, so a test can swap the service, refuse a link or fail a
 * sign-out step midway. Guards and timeouts run on a fake clock that tests advance by hand, while
 * answers of the local servers arrive in real time and are waited for. The guards are shared by
 * the whole process, so they are reset around each test. The last tests call the registered
 * sign-out steps, the username repair and the token reader directly, without the section.
 */
#include "ui/settings/account_section.h"

#include "app/account/auth_session_state.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"
#include "app/shell/preference_sync_setup.h"
#include "app/sync/sync_test_support.h"
#include "support/cloud_client_fixture.h"
#include "ui/settings/first_sync_dialog.h"
#include "ui/settings/id_token_email.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/username_repair.h"
#include "ui/base/app_root.h"
#include "ui/support/ui_async.h"

#include <QtCore/QByteArray>
#include "ui/support/dialog_keys.h"
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using Endpoint = test::IdentityStandIn::Endpoint;

constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "pw-Secret-Horse-7";
// Both the subject of the minted tokens and the key of the account's document under users/, so a
// sign-in and the username lookup meet on the same account.
constexpr const char* kUser = "user-ann";

// The public-profile directory as a test double: some names are taken, checks may fail.
class FakeDirectory : public UsernameDirectory {
public:
    // True means the name is free. The candidate is recorded before the failure is decided, so a
    // failed check counts in checked too.
    Future<bool> checkUsername(std::string candidate) override {
        checked.push_back(candidate);
        if (failChecks) return Future<bool>::failed(std::make_exception_ptr(std::runtime_error("profile service down")));
        return Future<bool>::ready(taken.count(candidate) == 0);
    }
    Future<void> updateUsername(std::string candidate) override {
        updated.push_back(candidate);
        if (!updateFailure.empty()) return Future<void>::failed(std::make_exception_ptr(std::runtime_error(updateFailure)));
        return Future<void>::ready();
    }
    // Compared as exact strings, so "Iron_Wolf" being taken leaves "Iron_Wolf_1" free.
    std::set<std::string> taken;
    bool failChecks = false;
    // Empty lets updates succeed; any other text becomes the message of the exception the update
    // fails with.
    std::string updateFailure;
    std::vector<std::string> checked;
    std::vector<std::string> updated;
};

// The account section over the real cloud client and its identity and document stand-ins, in a
// shown window with the app's snackbars; the controller's follow-up and the sign-out's service
// steps are the test's own, recorded in order.
class AccountSectionTest : public ::testing::Test, protected test::CloudClientStandIns {
protected:
    void SetUp() override {
        // The guards outlive a fixture, so one left set by an earlier test would make this test's
        // checks be skipped.
        AccountFlowGuards::shared() = {};
        identity.addAccount(kEmail, kPassword, kUser);
        setServerUsername("ann");
        service = makeService();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new AppRoot(&window));
        state.setScreen(&window);
        // The section gets callbacks rather than the service itself, which lets storeSession()
        // replace the service later without rebuilding the widgets.
        content = makeAccountContent(state, &window, services());
        layout->addWidget(content);
        window.resize(800, 700);
        window.show();
        ASSERT_TRUE(test::waitUntil([] { return AppRoot::current() != nullptr; }, 2s));
        flows = AccountFlows::of(content);
        ASSERT_TRUE(flows);
    }
    void TearDown() override {
        test::clearSnackbars();
        // Let pending guard releases run before the next test.
        clock.advance(10s);
        // The 10 s above outlast the 5 s watchdog and the 3 s hold after a sign-out. Resetting
        // first would let a late release act on the fresh guards.
        AccountFlowGuards::shared() = {};
    }

    AccountServices services() {
        AccountServices s;
        // Reads the member at each call, so the answer is the service of that moment and not the
        // one SetUp made.
        s.identity = [this] { return service.get(); };
        s.storage = [this] { return &storage; };
        // Stands for the work after a sign-in. It notes the title of the first-sync dialog if that
        // is visible at this moment, or an empty string, which is how a test proves that the
        // dialog was up before the follow-up began. It then reports done and finishes at once.
        s.handleUserSignIn = [this](std::function<void()> done) -> Future<void> {
            auto* dialog = window.findChild<QDialog*>(QStringLiteral("firstSyncDialog"));
            firstSyncShown.push_back(dialog && dialog->isVisible() ? dynamic_cast<FirstSyncDialog*>(dialog)->title() : QString());
            if (done) done();
            return Future<void>::ready();
        };
        // Builds the steps afresh for each sign-out. All but the identity step merely log their
        // name; that one logs its name too, then fails on request or signs the real service out,
        // so the stored tokens really go.
        s.signOutSteps = [this] {
            SignOutSteps steps;
            steps.flushPreferences = record("flush");
            steps.signOutIdentity = [this]() -> Future<void> {
                signOutOrder.push_back("identity");
                if (failIdentitySignOut)
                    return Future<void>::failed(std::make_exception_ptr(std::runtime_error("Failed to clear authentication data")));
                return service->signOut();
            };
            steps.clearLocalStores = record("stores");
            steps.resetPreferences = record("preferences");
            steps.clearCompanionLink = record("companion link");
            steps.removeListSync = [this] { signOutOrder.push_back("list sync"); };
            return steps;
        };
        s.usernames = [this] { return &directory; };
        // Notes the address and opens nothing; the returned flag tells the section whether the
        // link could be opened.
        s.openLink = [this](const QUrl& url) {
            opened.push_back(url);
            return linkOpens;
        };
        s.clock = &clock;
        // No list sync service exists in these tests, so the section has to cope with a null one
        // here.
        s.sync.current = [] { return static_cast<ListSyncService*>(nullptr); };
        s.sync.registrationChanged = [this] { return &syncRegistered; };
        s.sync.initializeIfNeeded = [] { return Future<void>::ready(); };
        s.sync.session = [this] { return &session; };
        s.sync.storage = [this] { return &storage; };
        return s;
    }
    // Makes a step that logs its name and succeeds. The pointer is captured and not the text, so
    // step must outlive the returned function, as a string literal does.
    std::function<Future<void>()> record(const char* step) {
        return [this, step] {
            signOutOrder.push_back(step);
            return Future<void>::ready();
        };
    }

    // Writes the name in the typed form of the document service's REST interface, where a text is
    // wrapped as {"stringValue": "ann"}.
    void setServerUsername(const std::string& name) {
        docstore.setDocument(std::string("users/") + kUser, nlohmann::json{{"username", {{"stringValue", name}}}});
    }
    // A stored sign-in of the account, as a restart finds it.
    void storeSession() {
        // All three values are stored before the service is replaced, so the new one starts with
        // them in place. The replacement destroys the earlier service, so no request of it may
        // still be running.
        const std::string token = identity.mint(kUser, std::string(kEmail));
        test::cloud::wait(storage.saveAuthToken(token));
        test::cloud::wait(storage.saveRefreshToken(identity.issueRefreshToken(kUser)));
        test::cloud::wait(storage.saveUserEmail(kEmail));
        service = makeService();
    }
    // Runs a status check to its end and lets its guard go.
    void check() {
        // Without the 600 ms the guard of this check would still hold and the next check would be
        // dropped. Tests about the guard itself call checkLoginStatus() directly instead.
        test::awaitValue(flows->checkLoginStatus());
        clock.advance(600ms);
    }

    // Searches the section at any depth and gives null for a missing name. The first-sync dialog
    // is looked up from the window instead.
    template <class T = QWidget>
    T* find(const char* name) const {
        return content->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* emailField() const { return find<QLineEdit>("email_field"); }
    QLineEdit* passwordField() const { return find<QLineEdit>("password_field"); }
    // A missing widget counts as not shown. So does one inside a hidden parent, because
    // isVisible() needs every ancestor to be visible.
    bool shown(const char* name) const {
        QWidget* widget = find(name);
        return widget && widget->isVisible();
    }
    void typeCredentials(const QString& email, const QString& password) {
        emailField()->setText(email);
        passwordField()->setText(password);
    }
    // Waits in real time, as the answers come over a local connection. A snackbar left from an
    // earlier step with the same title satisfies it at once, so clear the snackbars before
    // repeating a step.
    bool waitForSnackbar(const QString& title) {
        return test::waitUntil([&] { return test::snackbarTitle() == title; }, 10s);
    }

    // Declared before the window and so destroyed after it: the widgets are gone before the
    // service they ask.
    std::unique_ptr<FirebaseRestService> service;
    QWidget window;
    SettingsScreenState state;
    QWidget* content = nullptr;
    std::shared_ptr<AccountFlows> flows;
    FakeDirectory directory;
    RxValueCell<bool> syncRegistered{false};
    std::vector<std::string> signOutOrder;
    bool failIdentitySignOut = false;
    std::vector<QUrl> opened;
    bool linkOpens = true;
    // One entry for each follow-up run, so its size also tells how often the follow-up was
    // started.
    std::vector<QString> firstSyncShown;
};

// Sets the state's values directly, without a service, so only the way the view follows them is
// tested.
TEST_F(AccountSectionTest, TheSignedInViewNamesTheAccount) {
    const struct {
        const char* username;
        const char* email;
        const char* loggedInAs;
        // The separate e-mail line needs both a username and an e-mail. With no username the
        // e-mail is already in the headline, and a second line would repeat it.
        bool emailLine;
    } cases[] = {
        {"", "ann@example.com", "Logged in as: ann@example.com", false},
        {"ann", "ann@example.com", "Logged in as: ann", true},
        {"ann", "", "Logged in as: ann", false},
    };
    state.signedIn.set(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loggedInAs);
        state.username.set(c.username);
        state.email.set(c.email);
        EXPECT_EQ(find<QLabel>("logged_in_as")->text(), c.loggedInAs);
        EXPECT_EQ(shown("logged_in_email"), c.emailLine);
        if (c.emailLine) {
            EXPECT_EQ(find<QLabel>("logged_in_email")->text(), QString("Email: ") + c.email);
        }
        EXPECT_TRUE(shown("logout_button"));
        EXPECT_FALSE(shown("login_form")) << "a live session shows no form";
        EXPECT_FALSE(shown("session_expired_notice"));
    }
    state.signedIn.set(false);
    EXPECT_FALSE(shown("account_signed_in"));
    EXPECT_TRUE(shown("login_form"));
    EXPECT_EQ(find<QLabel>("login_note")->text(), "Please visit our website to create an account");
}

TEST_F(AccountSectionTest, EmptyFieldsAreRefusedBeforeAnyRequest) {
    const struct {
        const char* email;
        const char* password;
    } cases[] = {{"", ""}, {kEmail, ""}, {"", kPassword}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.password);
        test::clearSnackbars();
        typeCredentials(c.email, c.password);
        // Enter in the password field takes the same path as the button, so this covers the
        // keyboard way in.
        test::pressOn(passwordField(), Qt::Key_Return);
        ASSERT_TRUE(waitForSnackbar("Error"));
        EXPECT_EQ(test::snackbarText(), "Please enter both email and password");
        EXPECT_EQ(emailField()->text(), c.email) << "nothing typed is lost";
    }
    EXPECT_EQ(identity.count(Endpoint::signIn), 0);
}

// Both spellings of an error code, such as INVALID_PASSWORD and wrong-password, must lead to the
// same message. Codes without a message of their own fall back to the general one.
TEST_F(AccountSectionTest, RefusedSignInsShowTheirMessageKeepTheFieldsAndStoreNoToken) {
    const struct {
        const char* answer;  // the identity service's error message; null: the real stand-in's
        const char* email;
        const char* password;
        const char* message;
    } cases[] = {
        {"INVALID_PASSWORD", kEmail, kPassword, "Incorrect password."},
        {"wrong-password", kEmail, kPassword, "Incorrect password."},
        {"user-not-found", kEmail, kPassword, "No user found with that email."},
        {"USER_DISABLED", kEmail, kPassword, "Failed to log in. Please check your email and password and try again."},
        {nullptr, kEmail, "not-the-password", "Incorrect password."},
        {nullptr, "nobody@example.com", kPassword, "Failed to log in. Please check your email and password and try again."},
    };
    // An earlier stored token: a refused sign-in leaves no half-made session, so it goes.
    test::cloud::wait(storage.saveAuthToken(identity.mint(kUser, std::string(kEmail))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::clearSnackbars();
        clock.advance(1s);  // past the guard of the last check
        if (c.answer) identity.failNext(Endpoint::signIn, 400, QByteArray(R"({"error":{"message":")") + c.answer + "\"}}");
        typeCredentials(c.email, c.password);
        find<QPushButton>("login_button")->click();
        ASSERT_TRUE(waitForSnackbar("Error"));
        EXPECT_EQ(test::snackbarText(), c.message);
        EXPECT_EQ(emailField()->text(), c.email);
        EXPECT_EQ(passwordField()->text(), c.password);
        // The first row proves that the earlier token is removed; the later rows start without one
        // and prove that a refusal stores none.
        EXPECT_FALSE(test::cloud::wait(storage.getAuthToken()));
        EXPECT_FALSE(state.signedIn.value());
    }
    EXPECT_TRUE(firstSyncShown.empty()) << "no follow-up after a refused sign-in";
}

TEST_F(AccountSectionTest, ASuccessfulSignInShowsTheAccountAndCoversTheFirstSync) {
    typeCredentials(kEmail, kPassword);
    test::pressOn(emailField(), Qt::Key_Return);
    EXPECT_TRUE(passwordField()->hasFocus()) << "Enter in the e-mail field moves on to the password";
    test::pressOn(passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitForSnackbar("Success"));
    EXPECT_EQ(test::snackbarText(), "Successfully logged in");
    // The fields are emptied on success only, so the password does not stay in the hidden form.
    EXPECT_TRUE(emailField()->text().isEmpty());
    EXPECT_TRUE(passwordField()->text().isEmpty());
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_EQ(state.email.value(), kEmail);
    EXPECT_EQ(state.username.value(), "ann");
    EXPECT_EQ(find<QLabel>("logged_in_as")->text(), "Logged in as: ann");
    EXPECT_TRUE(test::cloud::wait(storage.getAuthToken()));
    EXPECT_EQ(test::cloud::wait(storage.getUserUsername()), std::optional<std::string>("ann"));
    // The follow-up ran under the first-sync dialog, which its end closed.
    ASSERT_EQ(firstSyncShown.size(), 1u);
    EXPECT_EQ(firstSyncShown[0], "Preparing Sync");
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("firstSyncDialog"));
    // The dialog may be deleted or only hidden once it is closed, and either is accepted.
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

TEST_F(AccountSectionTest, ANetworkFailureNamesTheCauseAndKeepsTheEarlierSession) {
    // A stored session the screen has not checked yet: a refused sign-in would remove it.
    storeSession();
    const std::optional<std::string> before = test::cloud::wait(storage.getAuthToken());
    // The identity service cannot be reached: nothing listens on that port.
    CloudEndpoints unreachable = CloudEndpoints::fromEnvironment();
    unreachable.identityBase = "http://127.0.0.1:1";
    // Shares the storage and session of the fixture, so it sees the stored sign-in and differs
    // only in where it looks for the identity service.
    service = std::make_unique<FirebaseRestService>(FirebaseRestService::Dependencies{&storage, &session, &clock, unreachable});
    test::cloud::wait(service->init());
    typeCredentials(kEmail, kPassword);
    find<QPushButton>("login_button")->click();
    ASSERT_TRUE(waitForSnackbar("Error"));
    // Only the beginning and the end of the message are fixed; the details between them may vary.
    EXPECT_TRUE(test::snackbarText().startsWith("Network error: the connection was refused."))
        << test::snackbarText().toStdString();
    EXPECT_TRUE(test::snackbarText().endsWith(". Please check your connection, VPN, firewall or security software and try again."));
    EXPECT_EQ(test::cloud::wait(storage.getAuthToken()), before) << "a network failure signs nobody out";
    EXPECT_EQ(passwordField()->text(), kPassword);
}

TEST_F(AccountSectionTest, AnExpiredSessionShowsTheAccountTheNoticeAndTheFormWithTheStoredEmail) {
    storeSession();
    // Marks the session as expired but leaves the stored tokens and e-mail, which is why the
    // account can still be named below.
    session.markExpired("refresh refused twice");
    // Proves that the e-mail found in the field later was put there by the check.
    ASSERT_TRUE(emailField()->text().isEmpty());
    check();
    // An expired session still counts as signed in. The account and the form are then shown
    // together, unlike with a live session, where the form is hidden.
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_TRUE(shown("account_signed_in"));
    EXPECT_TRUE(shown("session_expired_notice"));
    EXPECT_EQ(find<QLabel>("session_expired_text")->text(),
              "Your session has expired. Please sign in again below to resume syncing. Your lists and data are safe on this device.");
    EXPECT_TRUE(shown("login_form"));
    EXPECT_EQ(emailField()->text(), kEmail) << "only the password is left to type";

    // A sign-in clears the expiry: the notice and the form go.
    passwordField()->setText(kPassword);
    find<QPushButton>("login_button")->click();
    ASSERT_TRUE(waitForSnackbar("Success"));
    EXPECT_FALSE(session.expired());
    EXPECT_FALSE(shown("session_expired_notice"));
    EXPECT_FALSE(shown("login_form"));
}

TEST_F(AccountSectionTest, WhileAStatusCheckRunsLogInDoesNothingAndTheWatchdogFreesTheScreen) {
    storeSession();
    // Keeps the lookup unanswered, so the check stays in the middle of its work for as long as the
    // test needs.
    identity.holdNext(Endpoint::lookup);
    Future<void> running = flows->checkLoginStatus();
    ASSERT_TRUE(state.statusCheckRunning.value());
    ASSERT_TRUE(test::waitUntil([this] { return identity.count(Endpoint::lookup) > 0; }, 5s));
    EXPECT_TRUE(shown("account_spinner"));
    EXPECT_FALSE(shown("account_content_stack"));
    auto* login = find<QPushButton>("login_button");
    EXPECT_FALSE(login->isEnabled());
    EXPECT_TRUE(login->text().isEmpty()) << "the button shows its spinner instead";
    typeCredentials(kEmail, kPassword);
    login->click();
    test::pressOn(passwordField(), Qt::Key_Return);
    // A second check while one runs is dropped.
    EXPECT_TRUE(flows->checkLoginStatus().isReady());

    // The watchdog fires at exactly 5 s: at 4999 ms the check still counts as running, and one
    // more millisecond ends it.
    clock.advance(4999ms);
    EXPECT_TRUE(state.statusCheckRunning.value());
    clock.advance(1ms);
    ASSERT_TRUE(waitForSnackbar("Timeout"));
    EXPECT_EQ(test::snackbarText(), "Login status check took too long. Please try again.");
    // The watchdog only lowers the flag and frees the screen; it does not cancel the check, whose
    // late answer is still used below.
    EXPECT_FALSE(state.statusCheckRunning.value());
    EXPECT_TRUE(shown("account_content_stack"));
    EXPECT_TRUE(find<QPushButton>("login_button")->isEnabled());
    EXPECT_EQ(find<QPushButton>("login_button")->text(), "Log In");

    // The check goes on to its end.
    identity.server().releaseHeld();
    test::awaitValue(running);
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_EQ(state.email.value(), kEmail);
    EXPECT_FALSE(state.statusCheckRunning.value());
    // Covers both the click and the Enter made while the check was running: neither may be queued
    // and sent later.
    EXPECT_EQ(identity.count(Endpoint::signIn), 0) << "no sign-in was started while the check ran";
}

TEST_F(AccountSectionTest, SignOutRunsItsStepsInOrderClearsTheAccountAndHoldsOffStatusChecks) {
    storeSession();
    check();
    ASSERT_TRUE(state.signedIn.value());
    ASSERT_EQ(state.email.value(), kEmail);
    find<QPushButton>("logout_button")->click();
    ASSERT_TRUE(test::waitUntil([this] { return signOutOrder.size() == 6; }, 5s));
    // The flush comes before the identity step, so preferences are written out while the account
    // is still signed in. The local stores are cleared only once the identity sign-out has
    // succeeded.
    EXPECT_EQ(signOutOrder, (std::vector<std::string>{"flush", "identity", "stores", "preferences", "companion link", "list sync"}));
    EXPECT_FALSE(state.signedIn.value());
    EXPECT_TRUE(state.email.value().isEmpty());
    EXPECT_TRUE(state.username.value().isEmpty());
    EXPECT_FALSE(test::cloud::wait(storage.getAuthToken()));
    EXPECT_FALSE(test::cloud::wait(storage.getUserEmail()));
    EXPECT_TRUE(shown("login_form"));

    // A stored session appears (another window signed in): checks stay off during the sign-out
    // and for 3 seconds after it.
    storeSession();
    check();
    // The storage holds a valid session again, so only the guard can have kept the account from
    // showing.
    EXPECT_FALSE(state.signedIn.value());
    EXPECT_EQ(test::snackbarTitle(), "") << "the success message waits a second";
    clock.advance(400ms);  // 1 s since the steps ended (with the check's 600 ms)
    ASSERT_TRUE(waitForSnackbar("Success"));
    EXPECT_EQ(test::snackbarText(), "Successfully logged out");
    clock.advance(2s);  // the flow ends
    (void)test::waitUntil([] { return false; }, 50ms);  // lets the flow schedule its guard release
    // The 3 s count from the end of the flow, not from the click. This stops 1 ms short, and the
    // advance further down completes them.
    clock.advance(2999ms);
    // A skipped check returns a finished future at once, whereas a real one would have to wait for
    // the identity service.
    EXPECT_TRUE(flows->checkLoginStatus().isReady()) << "2.999 s after the end the check is skipped";
    EXPECT_FALSE(state.signedIn.value());
    clock.advance(1ms);
    check();
    EXPECT_TRUE(state.signedIn.value()) << "checks resume 3 s after the sign-out";
}

// The sign-in's own status check is never dropped by the guards that hold off other checks: the
// account shows right after a sign-in that follows a check at once, or a sign-out.
TEST_F(AccountSectionTest, ASignInRightAfterACheckOrASignOutShowsTheAccount) {
    test::awaitValue(flows->checkLoginStatus());  // the screen's first check; its guard still holds
    typeCredentials(kEmail, kPassword);
    // Called directly and not by a click, so that the returned future covers the sign-in and the
    // status check that follows it.
    test::awaitValue(flows->handleLogin());
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_TRUE(shown("account_signed_in") && !shown("login_form"));

    test::clearSnackbars();
    find<QPushButton>("logout_button")->click();
    ASSERT_TRUE(test::waitUntil([this] { return signOutOrder.size() == 6; }, 5s));
    clock.advance(1s);
    ASSERT_TRUE(waitForSnackbar("Success"));
    clock.advance(2s);  // the flow ends; checks stay off for 3 s more
    (void)test::waitUntil([] { return false; }, 50ms);
    // Makes sure that the account shown afterwards comes from the second sign-in and is not left
    // over from the first.
    ASSERT_FALSE(state.signedIn.value());
    test::clearSnackbars();
    typeCredentials(kEmail, kPassword);
    test::awaitValue(flows->handleLogin());
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_TRUE(shown("account_signed_in") && !shown("login_form"));
}

TEST_F(AccountSectionTest, AFailedSignOutReportsItAndKeepsTheAccountShown) {
    storeSession();
    check();
    failIdentitySignOut = true;
    // The clock is not advanced here: a failure is reported at once, while the success message
    // waits a second.
    test::awaitValue(flows->handleLogout());
    EXPECT_EQ(test::snackbarTitle(), "Error");
    EXPECT_EQ(test::snackbarText(), "Failed to log out: Failed to clear authentication data");
    // The failure stops the chain at the second step, so the lists and preferences of an account
    // that is still signed in are not cleared.
    EXPECT_EQ(signOutOrder, (std::vector<std::string>{"flush", "identity"}));
    EXPECT_TRUE(state.signedIn.value());
    EXPECT_EQ(state.email.value(), kEmail);
}

TEST_F(AccountSectionTest, AServerUsernameWithABlankIsRepairedStoredAndAnnounced) {
    setServerUsername("Iron Wolf");
    directory.taken = {"Iron_Wolf"};
    storeSession();
    check();
    // The blank becomes an underscore, giving Iron_Wolf. That is taken, so the first numbered
    // variant is asked for next, and being free it is used.
    EXPECT_EQ(directory.checked, (std::vector<std::string>{"Iron_Wolf", "Iron_Wolf_1"}));
    EXPECT_EQ(directory.updated, (std::vector<std::string>{"Iron_Wolf_1"}));
    EXPECT_EQ(state.username.value(), "Iron_Wolf_1");
    EXPECT_EQ(test::cloud::wait(storage.getUserUsername()), std::optional<std::string>("Iron_Wolf_1"));
    const auto document = docstore.document(std::string("users/") + kUser);
    ASSERT_TRUE(document);
    // The directory double does not write here, so the repair must have updated the user document
    // itself.
    EXPECT_EQ((*document)["username"]["stringValue"], "Iron_Wolf_1");
    EXPECT_EQ(test::snackbarText(), "Your username was updated to @Iron_Wolf_1");

    // A name that stays invalid is shown unrepaired.
    directory.checked.clear();
    // Only blanks are replaced. The exclamation mark would stay in each variant, so the repair
    // gives up before it asks the directory.
    setServerUsername("Iron Wolf!");
    clock.advance(31s);  // past the user cache
    check();
    EXPECT_TRUE(directory.checked.empty());
    EXPECT_EQ(state.username.value(), "Iron Wolf!");
}

TEST_F(AccountSectionTest, ManageAccountOpensTheAccountPageOrSaysItCouldNot) {
    // The trailing slash is deliberate: the address opened below must not contain a double one.
    qputenv("TALLYHORN_WEB_BASE", "https://maker.example.test/");
    find<QPushButton>("manage_account_button")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://maker.example.test/profile.html");
    EXPECT_EQ(test::snackbarTitle(), "");
    linkOpens = false;
    find<QPushButton>("manage_account_button")->click();
    ASSERT_TRUE(waitForSnackbar("Error"));
    EXPECT_EQ(test::snackbarText(), "Could not launch website");
    qunsetenv("TALLYHORN_WEB_BASE");
}

TEST_F(AccountSectionTest, TheFirstSyncDialogFollowsTheSyncServiceAndCannotBeEscaped) {
    flows->showSyncModal();
    auto* dialog = dynamic_cast<FirstSyncDialog*>(window.findChild<QDialog*>(QStringLiteral("firstSyncDialog")));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }, 2s));
    EXPECT_EQ(dialog->title(), "Preparing Sync");
    EXPECT_EQ(dialog->text(), "Please wait while we prepare your account for syncing.");
    test::pressOn(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // Becomes null if the dialog is deleted, so the check below fails in that case and does not
    // touch freed memory.
    const QPointer<QDialog> watched(dialog);
    // Ends at the check for empty fields, before it has opened a dialog of its own, so it must not
    // close the one that is already up.
    test::awaitValue(flows->handleLogin());  // empty fields: the message only
    EXPECT_TRUE(watched && watched->isVisible()) << "only the flow's own end closes it";
}

TEST(AccountSignOutStepsTest, TheRegisteredListSyncServiceGoesWithTheAccount) {
    test::FakeClock clock;
    test::MirrorStandIn stand;
    stand.installEnvironment();
    test::Device device{"u1", clock};
    // The registry takes over the service from the device, so that removing the entry is what lets
    // the service go.
    ServiceRegistry::shared().put(std::shared_ptr<ListSyncService>(device.service.release()));
    ASSERT_TRUE(ServiceRegistry::shared().find<ListSyncService>());
    // Takes the steps the program itself registers, where the fixture above uses recording ones.
    const SignOutSteps steps = AccountServices::registered({}).signOutSteps();
    ASSERT_TRUE(steps.removeListSync);
    steps.removeListSync();
    EXPECT_EQ(ServiceRegistry::shared().find<ListSyncService>(), nullptr);
}

TEST(UsernameRepairTest, CandidatesReplaceBlanksNumberVariantsAndCutToThirty) {
    const std::string thirty = "abcdefghijabcdefghijabcdefghij";
    // The limit is 30 characters including the number, so the name is cut to make room: "_1"
    // leaves 28 of the 30 letters and "_10" leaves 27. Blanks count as characters and are replaced
    // one for one. Names over 30, names of two characters, and names with other signs or non-ASCII
    // letters have no candidates at all.
    const struct {
        std::string name;
        bool repairable;
        std::size_t at;
        std::string expected;
    } cases[] = {
        {"Iron Wolf", true, 0, "Iron_Wolf"},
        {"Iron Wolf", true, 1, "Iron_Wolf_1"},
        {"Iron Wolf", true, 2, "Iron_Wolf_2"},
        {"Iron Wolf", true, 99, "Iron_Wolf_99"},
        {"a b", true, 0, "a_b"},
        {thirty, true, 0, thirty},
        {thirty, true, 1, thirty.substr(0, 28) + "_1"},
        {thirty, true, 10, thirty.substr(0, 27) + "_10"},
        {"abcdefghij abcdefghij abcdefgh", true, 1, "abcdefghij_abcdefghij_abcdef_1"},
        {"Iron Wolf!", false, 0, ""},
        {"Wolf\xC3\xA9 Iron", false, 0, ""},
        {thirty + "k", false, 0, ""},
        {"ab", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " #" + std::to_string(c.at));
        const auto candidates = UsernameRepair::candidates(c.name);
        ASSERT_EQ(candidates.has_value(), c.repairable);
        if (!candidates) continue;
        // The plain name at index 0 and the numbers 1 to 99, so the index equals the number in the
        // suffix.
        ASSERT_EQ(candidates->size(), 100u);
        EXPECT_EQ((*candidates)[c.at], c.expected);
        for (const auto& candidate : *candidates) EXPECT_LE(candidate.size(), 30u) << candidate;
    }
}

TEST(UsernameRepairTest, FailuresAndFullDirectoriesLeaveTheNameAlone) {
    FakeDirectory directory;
    UsernameRepair::Services services;
    services.directory = &directory;
    std::vector<std::string> announced;
    services.announce = [&](const std::string& name) { announced.push_back(name); };

    directory.failChecks = true;
    EXPECT_FALSE(test::awaitValue(UsernameRepair::fix("Iron Wolf", services)));
    EXPECT_EQ(directory.checked.size(), 1u) << "the first failure ends the repair";

    directory.failChecks = false;
    directory.checked.clear();
    const auto everyVariant = UsernameRepair::candidates("Iron Wolf");
    // Takes all 100 candidates, so the repair runs through the whole list and ends without a name
    // to store.
    for (const auto& name : *everyVariant) directory.taken.insert(name);
    EXPECT_FALSE(test::awaitValue(UsernameRepair::fix("Iron Wolf", services)));
    EXPECT_EQ(directory.checked.size(), 100u);
    EXPECT_TRUE(directory.updated.empty());

    // The profile service's 404 (no public profile yet) does not stop the repair.
    directory.taken.clear();
    directory.updateFailure = "HTTP 404";
    EXPECT_EQ(test::awaitValue(UsernameRepair::fix("Iron Wolf", services)), std::optional<std::string>("Iron_Wolf"));
    // One entry after three runs: the two that found no name announced nothing.
    EXPECT_EQ(announced, (std::vector<std::string>{"Iron_Wolf"}));

    // Without a directory no name can be checked, so the repair returns nothing and leaves the
    // name as it is.
    services.directory = nullptr;
    EXPECT_FALSE(test::awaitValue(UsernameRepair::fix("Iron Wolf", services)));
}

TEST(IdTokenEmailTest, TheEmailClaimOfThePayload) {
    // Encodes a payload as a JSON Web Token carries it: the URL-safe base64 alphabet without the
    // padding at the end.
    auto part = [](const std::string& json) {
        return QByteArray::fromStdString(json).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
    };
    // An absent or empty e-mail claim and a token without a dot all give no e-mail. The header "h"
    // is not valid JSON, so these rows also show that only the payload is read.
    const struct {
        std::string token;
        std::optional<std::string> email;
    } cases[] = {
        {"h." + part(R"({"email":"ann@example.com"})") + ".s", "ann@example.com"},
        {"h." + part(R"({"email":"a@b.c","x":1})"), "a@b.c"},  // no signature part
        {"h." + part(R"({"email":"zoë@example.com"})") + ".s", "zoë@example.com"},
        {"h." + part(R"({"sub":"u1"})") + ".s", std::nullopt},
        {"h." + part(R"({"email":""})") + ".s", std::nullopt},
        {"no-dot-at-all", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(emailFromIdToken(c.token), c.email);
    }
    // A payload that is there but cannot be read throws, unlike a missing one, so callers have to
    // handle both outcomes.
    EXPECT_THROW(emailFromIdToken("h.!!!.s"), std::exception);
    EXPECT_THROW(emailFromIdToken("h." + part("not json") + ".s"), std::exception);
}

}  // namespace
}  // namespace tallyhorn
