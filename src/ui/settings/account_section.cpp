/*
 * Runs signing in, signing out and the login status check for the settings screen, and builds the
 * widget that shows their outcome. The flows write to the watched values of SettingsScreenState,
 * and the content widget redraws when those change, so the flows need no call into the widget. The
 * flows are coroutines that can overlap, so program-wide guards decide whether a status check
 * runs, waits or is dropped. makeAccountContent joins the parts: it fills in the services, creates
 * the flows, builds the widget around them and then gives the flows the form's input fields.
 */
#include "ui/settings/account_section.h"

#include "app/account/auth_session_state.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/network_error_utils.h"
#include "app/account/secure_storage_service.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/shell/preference_sync_setup.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/settings/first_sync_dialog.h"
#include "ui/settings/id_token_email.h"
#include "ui/settings/list_sync_section.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/sign_in_form.h"
#include "ui/settings/username_repair.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// After this time the busy view is taken away, although the check behind it may still be running.
constexpr auto kStatusWatchdog = 5s;
// Counted from the end of a check: an ordinary check asked for within this time is still dropped,
// which swallows quick repeats.
constexpr auto kStatusGuardRelease = 500ms;
// Counted from the end of handleLogout, which on success has already waited 1 s and 2 s. Ordinary
// checks are thus held off for about 6 s after the stores are cleared.
constexpr auto kSignOutGuardRelease = 3s;
// How long a sign-in's own status check waits for a check or a sign-out already running.
constexpr auto kSignInCheckPoll = 50ms;
// 200 polls of 50 ms make a wait of about 10 s at most. After that the sign-in's check goes ahead
// even if the other flow is still running.
constexpr int kSignInCheckPolls = 200;

// What a failed sign-in tells the user.
QString loginFailureMessage(const std::exception_ptr& failure) {
    // The network cause is tested first, so that a lost connection is not reported as a wrong
    // email or password.
    if (const std::optional<std::string> cause = NetworkErrorUtils::describe(failure)) {
        return QStringLiteral("Network error: ") + QString::fromStdString(*cause) +
               QStringLiteral(". Please check your connection, VPN, firewall or security software and try again.");
    }
    // Rethrowing is how the type behind an exception_ptr is reached. Other codes of
    // FirebaseAuthException and other exception types end at the general message below.
    try {
        std::rethrow_exception(failure);
    } catch (const FirebaseAuthException& e) {
        if (e.code() == "user-not-found") return QStringLiteral("No user found with that email.");
        if (e.code() == "INVALID_PASSWORD" || e.code() == "wrong-password") return QStringLiteral("Incorrect password.");
    } catch (...) {
    }
    return QStringLiteral("Failed to log in. Please check your email and password and try again.");
}

// A missing flag, or one that is not a boolean, counts as a normal account. The type is tested
// before get, which would throw on a mismatch.
bool isAnonymousUser(const FirebaseRestService::User& user) {
    auto it = user.find("isAnonymous");
    return it != user.end() && it->is_boolean() && it->get<bool>();
}

// Gives an empty string when the key is missing or holds something other than a string.
// statusSteps takes that as "no news" and keeps the value it already shows.
std::string textOf(const FirebaseRestService::User& user, const char* key) {
    auto it = user.find(key);
    return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Must be owned by a shared_ptr, because shared_from_this throws otherwise. The flows that start
// on their own keep a `self` copy, so the object outlives the widget until they finish.
// statusSteps takes none, since statusCheck awaits it and holds one.
class AccountFlowsImpl final : public AccountFlows, public std::enable_shared_from_this<AccountFlowsImpl> {
public:
    AccountFlowsImpl(SettingsScreenState& state, AccountServices services) : state_(&state), services_(std::move(services)) {}

    // Called once the form exists, which is after the flows are created. Until then handleLogin
    // reads both fields as empty and asks for email and password.
    void setFields(QLineEdit* email, QLineEdit* password) {
        email_ = email;
        password_ = password;
    }

    Future<void> handleLogin() override;
    Future<void> handleLogout() override;
    Future<void> checkLoginStatus() override;
    Future<std::optional<std::string>> fixUsernameSpaces(std::string name) override;
    Future<void> launchWebsite() override;
    void showSyncModal() override;

private:
    // The waits and timers of these flows go through this clock, so a clock given in the services
    // controls them together.
    Clock& clock() const { return services_.clock ? *services_.clock : Clock::system(); }
    Future<void> statusSteps();
    // The status check; a sign-in's own check (`afterSignIn`) is never dropped.
    Future<void> statusCheck(bool afterSignIn);
    // Resets just the values on the screen. The session and the stored email and username are left
    // to the callers.
    void showSignedOut() {
        if (!state_) return;
        state_->signedIn.set(false);
        state_->email.set(QString());
        state_->username.set(QString());
    }

    // The screen and its fields can be destroyed while a flow is suspended. A QPointer then turns
    // null, which is why the flows test these again after a co_await.
    QPointer<SettingsScreenState> state_;
    AccountServices services_;
    QPointer<QLineEdit> email_;
    QPointer<QLineEdit> password_;
};

Future<void> AccountFlowsImpl::handleLogin() {
    const auto self = shared_from_this();
    // The text is copied before the first suspension, so later edits in the fields do not alter
    // the sign-in under way.
    const QString email = email_ ? email_->text() : QString();
    const QString password = password_ ? password_->text() : QString();
    if (email.isEmpty() || password.isEmpty()) {
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Please enter both email and password"));
        co_return;
    }
    FirebaseRestService* identity = services_.identity();
    // C++ allows no co_await inside a catch handler. The exception is therefore stored and dealt
    // with after the try block, where the sign-out and the new status check can be awaited.
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing service ends in the same error message as a refused
        // sign-in.
        if (!identity) throw std::runtime_error("The account service is not available");
        auto signIn = identity->signInWithUsernameOrEmail(email.toStdString(), password.toStdString());
        co_await signIn;
        // Cleared only once the sign-in has gone through; after a refusal the typed text stays for
        // another attempt.
        if (email_) email_->clear();
        if (password_) password_->clear();
        // Has to come before the sync steps: it sets signedIn, and the failure path below reads
        // that value to tell a refused sign-in from a later step that failed.
        auto check = statusCheck(true);
        co_await check;
        showSyncModal();
        Log::info("Triggering list sync after login");
        const QPointer<SettingsScreenState> state = state_;
        // Run by the sign-in follow-up when it completes, to close the dialog that showSyncModal
        // opened. It holds the state by QPointer, so it does nothing to a screen that has gone.
        std::function<void()> done = [state] {
            NavigationService::closeDialog();
            if (state) emit state->changed();
        };
        auto followUp = services_.handleUserSignIn(std::move(done));
        co_await followUp;
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Successfully logged in"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A failure after showSyncModal would otherwise leave the sync dialog standing, as the `done`
    // callback may not have run.
    NavigationService::closeDialog();
    // A refused sign-in leaves no half-made session behind; a network failure may have left the
    // earlier one untouched, and a signed-in account is not dropped for a later step's failure.
    const bool signedIn = state_ && state_->signedIn.value();
    // A wrong password while signed out leads to the sign-out here. A lost connection does not,
    // nor does an exception from handleUserSignIn after the status check has set signedIn.
    if (identity && !signedIn && !NetworkErrorUtils::isNetworkError(failure)) {
        try {
            auto signOut = identity->signOut();
            co_await signOut;
        } catch (...) {
            Log::warning("Sign-out after a failed sign-in failed: " + describeCurrentError());
        }
    }
    // Brings the screen in line with whatever session is left before the error is shown. It runs
    // after network failures too.
    auto check = statusCheck(true);
    co_await check;
    Log::error("Login error (" + errorTypeName(failure) + "): " + describeError(failure));
    AppSnackbar::error(QStringLiteral("Error"), loginFailureMessage(failure));
}

Future<void> AccountFlowsImpl::handleLogout() {
    const auto self = shared_from_this();
    // Two flags with different lengths: signOutRunning covers the steps themselves and is what a
    // sign-in's check waits for, while signOut lasts 3 s longer and makes ordinary checks drop
    // out.
    AccountFlowGuards::shared().signOut = true;
    AccountFlowGuards::shared().signOutRunning = true;
    Log::info("Starting logout process");
    std::exception_ptr failure;
    try {
        // Without a supplier the steps are default-made. Each step is tested before it is called,
        // so an unset one is passed over.
        const SignOutSteps steps = services_.signOutSteps ? services_.signOutSteps() : SignOutSteps{};
        if (steps.flushPreferences) {
            // Pending account settings go out first; the flush gives up on its own after 5 s.
            try {
                auto flush = steps.flushPreferences();
                co_await flush;
            } catch (...) {
                // A failed flush is logged and the sign-out goes on, so unsent settings cannot
                // keep the user signed in.
                Log::warning("Preference flush before sign-out failed: " + describeCurrentError());
            }
        }
        if (steps.signOutIdentity) {
            auto signOut = steps.signOutIdentity();
            co_await signOut;
        }
        Log::info("Firebase signOut completed");
        // The screen turns to signed out as soon as the identity is, before the stores are
        // cleared. If a later step throws, the remaining steps are skipped and an error is shown,
        // but the screen does not go back to signed in.
        showSignedOut();
        Log::info("Local state cleared");
        if (steps.clearLocalStores) {
            auto clear = steps.clearLocalStores();
            co_await clear;
        }
        if (steps.resetPreferences) {
            auto reset = steps.resetPreferences();
            co_await reset;
        }
        if (steps.clearCompanionLink) {
            auto unlinked = steps.clearCompanionLink();
            co_await unlinked;
        }
        Log::info("Per-account local stores cleared");
        if (steps.removeListSync) steps.removeListSync();
        // This pause and the one after the message still count as a running sign-out. A sign-in
        // made meanwhile has its status check wait for their end, well within its 10 s limit.
        auto settle = delay(clock(), std::chrono::seconds(1));
        co_await settle;
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Successfully logged out"));
        Log::info("Logout process completed successfully");
        auto linger = delay(clock(), std::chrono::seconds(2));
        co_await linger;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("Logout error: " + describeError(failure));
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to log out: ") + QString::fromStdString(describeError(failure)));
    }
    // Reached after success and failure alike, since the catch above keeps the exception. Left
    // set, this flag would make each later sign-in's check wait its full 10 s.
    AccountFlowGuards::shared().signOutRunning = false;
    // The timer touches only the shared guards and captures nothing, so it works even if these
    // flows are gone by then.
    clock().schedule(kSignOutGuardRelease, [] {
        AccountFlowGuards::shared().signOut = false;
        Log::info("Logout flag reset - login status checks can resume");
    });
}

// The screen's ordinary check, which may be dropped. The caller gets a finished future in that
// case too and is not told the difference.
Future<void> AccountFlowsImpl::checkLoginStatus() { return statusCheck(false); }

Future<void> AccountFlowsImpl::statusCheck(bool afterSignIn) {
    const auto self = shared_from_this();
    AccountFlowGuards& guards = AccountFlowGuards::shared();
    if (afterSignIn) {
        // The screen must show what the sign-in did: a check or a sign-out already running saw
        // the account from before it, and a check within the guards' windows would be dropped.
        // This one waits for those to end and then runs.
        for (int i = 0; i < kSignInCheckPolls && (guards.checkRunning || guards.signOutRunning); ++i) {
            auto poll = delay(clock(), kSignInCheckPoll);
            co_await poll;
        }
        // The screen may have been closed during the wait.
        if (!state_) co_return;
    } else if (guards.statusCheck) {
        Log::debug("Login status check already in progress globally, skipping");
        co_return;
    } else if (guards.signOut) {
        Log::debug("Logout in progress, skipping login status check");
        co_return;
    } else if (!state_ || state_->statusCheckRunning.value()) {
        Log::debug("Login status check already in progress, skipping");
        co_return;
    }
    // Nothing is awaited between the tests above and this line, so no other flow on the same
    // thread can slip in between test and set.
    guards.statusCheck = true;
    guards.checkRunning = true;
    // Tells this check from later ones. If check 1 ends and a sign-in starts check 2 200 ms later,
    // the release timer of check 1 finds serial 2, not 1, and leaves the guard to check 2.
    const std::uint64_t serial = ++guards.checkSerial;
    Log::info("Starting global login status check");
    // The watchdog only frees the screen; the check goes on and its results still apply.
    auto timedOut = std::make_shared<bool>(false);
    const QPointer<SettingsScreenState> state = state_;
    // The flag is shared between timer and coroutine, so the coroutine can see after its steps
    // that the watchdog has already freed the screen.
    const Clock::TimerId watchdog = clock().schedule(kStatusWatchdog, [state, timedOut] {
        if (!state || !state->statusCheckRunning.value()) return;
        *timedOut = true;
        state->statusCheckRunning.set(false);
        Log::warning("Login status check timed out");
        AppSnackbar::show(QStringLiteral("Timeout"), QStringLiteral("Login status check took too long. Please try again."));
    });
    // The content widget watches this value and swaps the account view for the spinner while it is
    // true.
    state_->statusCheckRunning.set(true);
    std::exception_ptr failure;
    try {
        auto steps = statusSteps();
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("Error checking login status: " + describeError(failure));
        // An error in the steps ends in the signed-out view, even if signedIn was already set. A
        // failed refresh of the user record does not come here, because statusSteps catches it
        // itself.
        showSignedOut();
        Log::info("Login status reset due to error - clearing all user data");
    }
    // After a timeout the busy flag is already down, and a later check may have raised it again,
    // so this check must leave it alone.
    if (!*timedOut && state_) {
        state_->statusCheckRunning.set(false);
        Log::info("Login status check completed");
    }
    // A watchdog left pending could fire during a later check and take down that check's busy
    // flag.
    clock().cancel(watchdog);
    // A sign-in's check that waited its full 10 s may have started while this one ran. Then the
    // flag belongs to the newer check and stays set.
    if (guards.checkSerial == serial) guards.checkRunning = false;
    clock().schedule(kStatusGuardRelease, [serial] {
        AccountFlowGuards& shared = AccountFlowGuards::shared();
        if (shared.checkSerial != serial) return;  // a later check holds the guard now
        shared.statusCheck = false;
        Log::debug("Global login status check guard reset");
    });
}

// Goes from quick to slow: stored values first, then the token, then the user record. The token
// decides between signed in and signed out; the record only refines the email and username shown.
Future<void> AccountFlowsImpl::statusSteps() {
    FirebaseRestService* identity = services_.identity();
    if (!identity) throw std::runtime_error("The account service is not available");
    SecureStorageService* storage = services_.storage();
    std::optional<std::string> storedEmail;
    std::optional<std::string> storedUsername;
    // Without a storage service the check still runs; nothing is preloaded and nothing is saved.
    if (storage) {
        auto readEmail = storage->getUserEmail();
        storedEmail = co_await readEmail;
        auto readUsername = storage->getUserUsername();
        storedUsername = co_await readUsername;
    }
    auto readToken = identity->getIdToken();
    const std::optional<std::string> token = co_await readToken;
    if (!state_) co_return;
    // No token means signed out, whatever email or username is still in the storage.
    if (!token) {
        showSignedOut();
        Log::info("User logged out (no active session)");
        co_return;
    }
    state_->signedIn.set(true);
    // If just one value is stored, the other is shown as empty: with an email alone, the view
    // reads "Logged in as:" followed by that email. With neither stored, the values already on the
    // screen stay.
    if (storedEmail || storedUsername) {
        state_->email.set(QString::fromStdString(storedEmail.value_or(std::string())));
        state_->username.set(QString::fromStdString(storedUsername.value_or(std::string())));
        Log::info("User logged in (loaded from local storage)");
    }
    // After an expiry the user only has to type the password again.
    AuthSessionState* session = services_.sync.session ? services_.sync.session() : nullptr;
    // Fills the field only while it is empty, so an address the user is typing is not overwritten.
    if (storedEmail && email_ && email_->text().isEmpty() && session && session->expired())
        email_->setText(QString::fromStdString(*storedEmail));

    // Failures from here on are kept apart from those above: the token has shown that the user is
    // signed in, so trouble with the record must not sign the screen out.
    std::exception_ptr recordFailure;
    try {
        auto readUser = identity->getCurrentUser();
        const std::optional<FirebaseRestService::User> user = co_await readUser;
        // An anonymous user or a missing record changes nothing; the stored values shown above
        // remain.
        if (user && !isAnonymousUser(*user) && state_) {
            const std::string email = textOf(*user, "email");
            if (!email.empty()) {
                state_->email.set(QString::fromStdString(email));
                if (storage) {
                    auto save = storage->saveUserEmail(email);
                    co_await save;
                }
            }
            std::string username = textOf(*user, "username");
            // Looks for the space character only, so most checks go by without a repair.
            if (username.find(' ') != std::string::npos) {
                std::optional<std::string> fixed;
                // The repair has its own try block so that its failure does not end the refresh.
                // The name is then shown and saved with its spaces, and the next check tries
                // again.
                try {
                    auto repair = fixUsernameSpaces(username);
                    fixed = co_await repair;
                } catch (...) {
                    Log::warning("Could not auto-fix username spaces: " + describeCurrentError());
                }
                if (fixed) username = *fixed;
            }
            if (!username.empty() && state_) {
                state_->username.set(QString::fromStdString(username));
                if (storage) {
                    auto save = storage->saveUserUsername(username);
                    co_await save;
                }
            }
        }
    } catch (...) {
        recordFailure = std::current_exception();
    }
    if (!recordFailure) co_return;
    Log::warning("Could not refresh user data from server: " + describeError(recordFailure));
    // The token is a last resort for when there is nothing to show. A stored email or username, or
    // an email set before the failure, ends the check here.
    if (!state_ || !state_->email.value().isEmpty() || !state_->username.value().isEmpty()) co_return;
    try {
        // Asks for the token again and reads the email out of it. Without a token, or without an
        // email in it, the screen stays signed in with both texts empty.
        auto again = identity->getIdToken();
        const std::optional<std::string> current = co_await again;
        const std::optional<std::string> email = current ? emailFromIdToken(*current) : std::nullopt;
        if (email && state_) {
            state_->email.set(QString::fromStdString(*email));
            if (storage) {
                auto save = storage->saveUserEmail(*email);
                co_await save;
            }
            Log::info("Extracted email from token as fallback");
        }
    } catch (...) {
        Log::warning("Could not extract email from token: " + describeCurrentError());
    }
}

Future<std::optional<std::string>> AccountFlowsImpl::fixUsernameSpaces(std::string name) {
    const auto self = shared_from_this();
    UsernameRepair::Services repair;
    repair.directory = services_.usernames ? services_.usernames() : nullptr;
    FirebaseRestService* identity = services_.identity();
    // Without the account service updateDocument stays unset, and the repair is started all the
    // same.
    if (identity) repair.updateDocument = [identity](std::string username) { return identity->updateFirestoreUsername(std::move(username)); };
    const QPointer<SettingsScreenState> state = state_;
    // The message appears only while the settings screen still exists; otherwise the rename goes
    // unannounced.
    repair.announce = [state](const std::string& username) {
        if (state && state->screen())
            AppSnackbar::plain(QString(), QStringLiteral("Your username was updated to @") + QString::fromStdString(username));
    };
    auto fix = UsernameRepair::fix(std::move(name), std::move(repair));
    // An exception from the repair passes on to the caller; statusSteps catches it and keeps the
    // old name.
    co_return co_await fix;
}

Future<void> AccountFlowsImpl::launchWebsite() {
    // No opener in the services counts the same as an opener that failed. This is not a coroutine:
    // the link is opened, or the error shown, before the finished future is returned.
    const bool opened = services_.openLink && services_.openLink(accountPageUrl());
    if (!opened) AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not launch website"));
    return Future<void>::ready();
}

void AccountFlowsImpl::showSyncModal() {
    // Null when the state has gone; the dialog is then opened without a widget to lie over.
    QWidget* over = state_ ? state_->screen() : nullptr;
    FirstSyncDialog::open(services_.sync, over);
}

// ---- The content view ----------------------------------------------------------------------

QLabel* bodyLabel(const QString& name, QWidget* parent, double size = 14) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::apply(label, size);
    return label;
}

// Holds the lasting reference to the flows, so they end with this widget unless one is still
// running. It reads the state's values and does not write them.
class AccountContentWidget final : public QWidget {
public:
    AccountContentWidget(SettingsScreenState& state, std::shared_ptr<AccountFlowsImpl> flows, AuthSessionState* session, QWidget* parent)
        : QWidget(parent), state_(&state), flows_(std::move(flows)) {
        setObjectName(QStringLiteral("account_content_widget"));
        // Busy view and account view one above the other, one hidden: a hidden part takes no room.
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);

        auto* busyPage = new QWidget(this);
        busyPage->setObjectName(QStringLiteral("account_busy"));
        auto* busyLayout = new QVBoxLayout(busyPage);
        auto* spinner = new QProgressBar(busyPage);
        spinner->setObjectName(QStringLiteral("account_spinner"));
        // A range of 0 to 0 makes Qt show a moving busy bar without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        busyLayout->setContentsMargins(0, 16, 0, 16);
        busyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        outer->addWidget(busyPage);
        busyPage_ = busyPage;

        auto* column = new QWidget(this);
        column->setObjectName(QStringLiteral("account_content_stack"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(buildSignedIn(column));
        layout->addWidget(buildExpiryNotice(column));
        // The form's callbacks hold the flows weakly, so a callback that finds them gone does
        // nothing.
        const std::weak_ptr<AccountFlowsImpl> weak = flows_;
        form_ = new SignInForm(
            state.statusCheckRunning,
            [weak] {
                // Nobody awaits the detached future; handleLogin reports its own failures in a
                // snackbar.
                if (auto flows = weak.lock()) flows->handleLogin().detach();
            },
            [weak] {
                if (auto flows = weak.lock()) flows->launchWebsite().detach();
            },
            column);
        layout->addWidget(form_);
        outer->addWidget(column);
        column_ = column;

        // One status check can change several of these cells, each causing a call of refresh,
        // which returns early if the values match those last drawn.
        for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&state.statusCheckRunning, &state.signedIn, &state.username, &state.email})
            connect(cell, &RxValueCellBase::changed, this, [this] { refresh(); });
        // Without a session object the account never counts as expired here, and the notice stays
        // hidden.
        if (session) {
            expiredCell_ = &session->isExpired();
            connect(expiredCell_, &RxValueCellBase::changed, this, [this] { refresh(); });
        }
        // Forced because the remembered values start as false and empty. For an idle, signed-out
        // screen they would match, and refresh would return without hiding the spinner, account
        // lines and notice.
        refresh(true);
    }

    SignInForm* form() const { return form_; }
    const std::shared_ptr<AccountFlowsImpl>& flows() const { return flows_; }

private:
    QWidget* buildSignedIn(QWidget* parent) {
        signedIn_ = new QWidget(parent);
        signedIn_->setObjectName(QStringLiteral("account_signed_in"));
        auto* layout = new QVBoxLayout(signedIn_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        loggedInAs_ = bodyLabel(QStringLiteral("logged_in_as"), signedIn_, 16);
        loggedInAs_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(AppTheme::css(AppColors::primaryText())));
        emailLine_ = bodyLabel(QStringLiteral("logged_in_email"), signedIn_);
        emailLine_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))));
        layout->addWidget(loggedInAs_);
        layout->addWidget(emailLine_);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        auto* logout = new QPushButton(QStringLiteral("Log Out"), signedIn_);
        logout->setObjectName(QStringLiteral("logout_button"));
        logout->setMinimumHeight(36);
        auto* manage = new QPushButton(QStringLiteral("Manage Account"), signedIn_);
        manage->setObjectName(QStringLiteral("manage_account_signed_in_button"));
        manage->setMinimumHeight(36);
        const std::weak_ptr<AccountFlowsImpl> weak = flows_;
        connect(logout, &QPushButton::clicked, this, [weak] {
            if (auto flows = weak.lock()) flows->handleLogout().detach();
        });
        connect(manage, &QPushButton::clicked, this, [weak] {
            if (auto flows = weak.lock()) flows->launchWebsite().detach();
        });
        buttons->addWidget(logout, 1);
        buttons->addWidget(manage, 1);
        layout->addSpacing(6);
        layout->addLayout(buttons);
        return signedIn_;
    }

    QWidget* buildExpiryNotice(QWidget* parent) {
        expiry_ = new QWidget(parent);
        expiry_->setObjectName(QStringLiteral("session_expired_notice"));
        auto* row = new QHBoxLayout(expiry_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const QColor colour = AppColors::errorText();
        auto* icon = new QLabel(expiry_);
        icon->setObjectName(QStringLiteral("session_expired_icon"));
        // Falls back to a plain "!" when the icon set has no such icon.
        if (AppIcons::has(QStringLiteral("sync_problem"))) icon->setPixmap(AppIcons::pixmap(QStringLiteral("sync_problem"), colour, 22, devicePixelRatioF()));
        else icon->setText(QStringLiteral("!"));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = bodyLabel(QStringLiteral("session_expired_text"), expiry_);
        text->setText(QStringLiteral("Your session has expired. Please sign in again below to resume syncing. Your lists and data are safe "
                                     "on this device."));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(colour)));
        row->addWidget(text, 1);
        return expiry_;
    }

    // Redraws only when a watched value really changed, so typing in the form is never disturbed.
    void refresh(bool force = false) {
        if (!state_) return;
        const bool busy = state_->statusCheckRunning.value();
        const bool signedIn = state_->signedIn.value();
        const QString username = state_->username.value();
        const QString email = state_->email.value();
        // The cast relies on expiredCell_ being set from the session's isExpired() alone, which
        // must stay a bool cell. A cell that has been destroyed reads as not expired.
        const bool expired = expiredCell_ && static_cast<RxValueCell<bool>*>(expiredCell_.data())->value();
        if (!force && busy == busy_ && signedIn == signedInCopy_ && username == username_ && email == email_ && expired == expired_) return;
        busy_ = busy;
        signedInCopy_ = signedIn;
        username_ = username;
        email_ = email;
        expired_ = expired;
        busyPage_->setVisible(busy);
        column_->setVisible(!busy);
        // Without a username the email takes its place, and the separate email line below is
        // hidden so that the address does not appear twice.
        loggedInAs_->setText(QStringLiteral("Logged in as: ") + (username.isEmpty() ? email : username));
        emailLine_->setText(QStringLiteral("Email: ") + email);
        emailLine_->setVisible(!username.isEmpty() && !email.isEmpty());
        signedIn_->setVisible(signedIn);
        expiry_->setVisible(signedIn && expired);
        // Signed out shows the form alone; signed in shows the account lines alone; signed in but
        // expired shows the account lines, the notice and the form together.
        form_->setVisible(!signedIn || expired);
    }

    QPointer<SettingsScreenState> state_;
    std::shared_ptr<AccountFlowsImpl> flows_;
    QPointer<RxValueCellBase> expiredCell_;
    QWidget* busyPage_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* signedIn_ = nullptr;
    QLabel* loggedInAs_ = nullptr;
    QLabel* emailLine_ = nullptr;
    QWidget* expiry_ = nullptr;
    SignInForm* form_ = nullptr;
    // These five copies hold what was last drawn and are written by refresh alone, which compares
    // them with the current values.
    bool busy_ = false;
    bool signedInCopy_ = false;
    QString username_;
    QString email_;
    bool expired_ = false;
};

}  // namespace

// One set of guards for the whole program, so the flows of two settings screens hold each other
// off as well.
AccountFlowGuards& AccountFlowGuards::shared() {
    static AccountFlowGuards guards;
    return guards;
}

QUrl accountPageUrl() {
    // The environment variable replaces the default base. Slashes at its end are cut, so a base
    // ending in "//" still joins the path with a single one.
    QString base = qEnvironmentVariable("TALLYHORN_WEB_BASE");
    if (base.isEmpty()) base = QStringLiteral("https://tallyhorn.app");
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + QStringLiteral("/profile.html"));
}

// Fills in just the services the caller left unset. The service defaults look in the registry each
// time they are called, so a service registered or replaced later is still found.
AccountServices AccountServices::registered(AccountServices given) {
    if (!given.identity) given.identity = [] { return ServiceRegistry::shared().find<FirebaseRestService>(); };
    if (!given.storage) given.storage = [] { return ServiceRegistry::shared().find<SecureStorageService>(); };
    if (!given.handleUserSignIn) {
        given.handleUserSignIn = [](std::function<void()> onComplete) -> Future<void> {
            if (auto* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>()) return lifecycle->handleUserSignIn(std::move(onComplete));
            // With no sync lifecycle the callback runs at once, so that handleLogin's callback
            // still closes the sync dialog.
            if (onComplete) onComplete();
            return Future<void>::ready();
        };
    }
    if (!given.signOutSteps) {
        given.signOutSteps = [] {
            // The step already present is moved into the new function before that function
            // replaces it, so it still runs, and runs first.
            SignOutSteps steps = registeredSignOutSteps();
            // The screen registers the controller's list sync service; the signed-out account's
            // service must not stay there for the next account to find.
            steps.removeListSync = [controllerStep = std::move(steps.removeListSync)] {
                if (controllerStep) controllerStep();
                ServiceRegistry::shared().remove<ListSyncService>();
            };
            return steps;
        };
    }
    if (!given.usernames) given.usernames = []() -> UsernameDirectory* { return ServiceRegistry::shared().find<UsernameDirectory>(); };
    if (!given.openLink) {
        given.openLink = [](const QUrl& url) {
            DesktopLinkOpener opener;
            return opener.openPlatformDefault(url);
        };
    }
    given.sync = SettingsSyncAccess::registered(std::move(given.sync));
    return given;
}

// Gives null for a null pointer or for a widget that makeAccountContent did not build.
std::shared_ptr<AccountFlows> AccountFlows::of(QWidget* content) {
    auto* widget = dynamic_cast<AccountContentWidget*>(content);
    return widget ? widget->flows() : nullptr;
}

QWidget* makeAccountContent(SettingsScreenState& state, QWidget* parent, AccountServices services) {
    services = AccountServices::registered(std::move(services));
    AuthSessionState* session = services.sync.session ? services.sync.session() : nullptr;
    // Copied before `services` is moved into the flows, because the listener set up at the end
    // still needs it. The session pointer is taken out beforehand for the same reason.
    SettingsSyncAccess sync = services.sync;
    auto flows = std::make_shared<AccountFlowsImpl>(state, std::move(services));
    auto* content = new AccountContentWidget(state, flows, session, parent);
    // Closes the circle between the two: the widget needs the flows for its buttons, and the flows
    // need the fields that the widget has just built.
    flows->setFields(content->form()->emailField(), content->form()->passwordField());
    state.addTextField(content->form()->emailField());
    state.addTextField(content->form()->passwordField());
    // The screen runs the check; a content that is gone checks nothing.
    const std::weak_ptr<AccountFlowsImpl> weak = flows;
    state.checkLoginStatus = [weak]() -> Future<void> {
        if (auto live = weak.lock()) return live->checkLoginStatus();
        return Future<void>::ready();
    };
    setupSyncServiceListener(state, sync);
    return content;
}

}  // namespace tallyhorn
