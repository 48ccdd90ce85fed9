#pragma once

#include "app/account/account_session.h"
#include "app/util/future.h"

#include <optional>

namespace tallyhorn::test {

// An account session whose user, token refreshes and offline state the test sets.
class ScriptedAccountSession : public AccountSession {
public:
    std::optional<AccountUser> user;
    bool offline = false;
    int refreshes = 0;
    std::optional<Promise<void>> pendingRefresh;  // set: refreshes wait for it
    std::optional<Promise<std::optional<AccountUser>>> pendingRestore;  // set: a restore waits for it
    std::optional<AccountUser> currentUser() const override { return user; }
    Future<std::optional<AccountUser>> restoreSession() override {
        return pendingRestore ? pendingRestore->future() : Future<std::optional<AccountUser>>::ready(user);
    }
    Future<void> refreshIdToken() override {
        ++refreshes;
        return pendingRefresh ? pendingRefresh->future() : Future<void>::ready();
    }
    bool isOffline() const override { return offline; }
};

}  // namespace tallyhorn::test
