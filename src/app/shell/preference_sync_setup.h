#pragma once

#include "app/sync/preference_sync_service.h"
#include "app/util/future.h"

#include <functional>
#include <memory>

namespace tallyhorn {

// The preference sync's dependencies as the running program has them: the registered preference
// store and client, the identity client's user id, the connectivity check. Set members of
// `given` are kept.
PreferenceSyncService::Dependencies registeredPreferenceSyncDependencies(PreferenceSyncService::Dependencies given = {});

// Creates the preference client (unless one is registered) and the preference sync, registers
// both, the client first, and starts the sync. Does nothing but answer the registered sync when
// one exists already.
PreferenceSyncService& registerPreferenceSync(PreferenceSyncService::Dependencies given = {});

// The steps of a sign-out, in the order they run; unset steps are skipped.
struct SignOutSteps {
    std::function<Future<void>()> flushPreferences;  // pushes what is dirty, at most 5 s
    std::function<Future<void>()> signOutIdentity;   // the identity client forgets the user
    std::function<Future<void>()> clearLocalStores;  // account-held local stores are emptied
    std::function<Future<void>()> resetPreferences;  // the preference sync's sign-out
    std::function<Future<void>()> clearCompanionLink;  // the Drumvale link is dropped here only
    std::function<void()> removeListSync;            // the controller drops the list sync
};

// The steps of the registered services.
SignOutSteps registeredSignOutSteps();

// Runs the steps in order. A failed step is logged and the next runs: the account goes in any
// case, and the local reset must not depend on the server.
Future<void> signOutAccount(SignOutSteps steps = registeredSignOutSteps());

}  // namespace tallyhorn
