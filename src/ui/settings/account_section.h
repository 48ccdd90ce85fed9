#pragma once

#include "app/util/future.h"
#include "ui/settings/settings_sync_access.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tallyhorn {

class Clock;
class FirebaseRestService;
class SecureStorageService;
class SettingsScreenState;
class UsernameDirectory;
struct SignOutSteps;

// What the account section talks to. Unset members take the registered services.
struct AccountServices {
    std::function<FirebaseRestService*()> identity;
    std::function<SecureStorageService*()> storage;
    // The controller's follow-up of a sign-in; `onComplete` runs once at its end.
    std::function<Future<void>(std::function<void()> onComplete)> handleUserSignIn;
    // The sign-out's service steps (preferences, identity, local stores, list sync).
    std::function<SignOutSteps()> signOutSteps;
    std::function<UsernameDirectory*()> usernames;
    // Opens a link in the platform's default way; false when it was not opened.
    std::function<bool(const QUrl&)> openLink;
    Clock* clock = nullptr;  // the flows' waits and watchdogs
    SettingsSyncAccess sync;

    static AccountServices registered(AccountServices given);
};

// The guards of the long account flows, one for the whole program: no status check overlaps
// another or runs during a sign-out or within 3 seconds after it.
struct AccountFlowGuards {
    bool statusCheck = false;  // from a check's start to 500 ms after its end
    bool signOut = false;      // from a sign-out's start to 3 s after its end
    bool checkRunning = false;    // while a check's own steps run
    bool signOutRunning = false;  // while a sign-out's own steps run
    std::uint64_t checkSerial = 0;  // the latest check started; an older check's release leaves its guard alone
    static AccountFlowGuards& shared();
};

// The account page of the maker's website: TALLYHORN_WEB_BASE (else the deployed site) and
// "/profile.html".
QUrl accountPageUrl();

// The "Account" section's content: the signed-in account with "Log Out" and "Manage Account",
// the expiry notice and the sign-in form. Made once per settings screen; it sets the screen's
// status check (`SettingsScreenState::checkLoginStatus`) and keeps the sign-in fields.
QWidget* makeAccountContent(SettingsScreenState& state, QWidget* parent, AccountServices services = {});

// The account section's flows, reachable from the content made above (tests drive them).
class AccountFlows {
public:
    virtual ~AccountFlows() = default;
    virtual Future<void> handleLogin() = 0;
    virtual Future<void> handleLogout() = 0;
    virtual Future<void> checkLoginStatus() = 0;
    virtual Future<std::optional<std::string>> fixUsernameSpaces(std::string name) = 0;
    virtual Future<void> launchWebsite() = 0;
    virtual void showSyncModal() = 0;
    // The flows of an account content made by makeAccountContent, or null.
    static std::shared_ptr<AccountFlows> of(QWidget* content);
};

}  // namespace tallyhorn
