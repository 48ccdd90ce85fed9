/*
 * Wires the preference sync to the registered services and carries out the account's sign-out.
 * Registration fills the unset dependencies from the registry, puts the service there and starts
 * it. Sign-out is a set of callbacks that each look their service up only when they run, so a step
 * whose service is not registered succeeds without doing anything; signOutAccount then awaits them
 * one after another.
 */
#include "app/shell/preference_sync_setup.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/drumvale/account/dru_account_service.h"
#include "app/games/match_history_service.h"
#include "app/hobby/hobby_collection_service.h"
#include "app/settings/preference_store.h"
#include "app/sync/sync_lifecycle.h"
#include "app/base/service_registry.h"
#include "app/sync/preference_api_service.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

namespace tallyhorn {

PreferenceSyncService::Dependencies registeredPreferenceSyncDependencies(PreferenceSyncService::Dependencies given) {
    auto& registry = ServiceRegistry::shared();
    if (!given.store) given.store = &PreferenceStore::to();
    // Stays null when no client is registered; registerPreferenceSync therefore puts one there
    // before it calls this.
    if (!given.api) given.api = registry.find<PreferenceApiService>();
    if (!given.accountId) {
        // Looked up at every cycle: the identity client may be registered after the sync.
        given.accountId = []() -> Future<std::optional<std::string>> {
            if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->getCurrentUserId();
            return Future<std::optional<std::string>>::ready(std::nullopt);
        };
    }
    if (!given.isOnline) given.isOnline = [] { return ConnectivityUtils::isOnline(); };
    return given;
}

PreferenceSyncService& registerPreferenceSync(PreferenceSyncService::Dependencies given) {
    auto& registry = ServiceRegistry::shared();
    if (auto* existing = registry.find<PreferenceSyncService>()) return *existing;
    // The client must be in the registry before the next line, whose lookup is what finds it. One
    // passed in `given` is used as it is and not registered.
    if (!given.api && !registry.find<PreferenceApiService>()) registry.put(std::make_shared<PreferenceApiService>());
    auto& service = registry.put(std::make_shared<PreferenceSyncService>(registeredPreferenceSyncDependencies(std::move(given))));
    service.start();
    return service;
}

SignOutSteps registeredSignOutSteps() {
    SignOutSteps steps;
    steps.flushPreferences = []() -> Future<void> {
        if (auto* prefs = ServiceRegistry::shared().find<PreferenceSyncService>()) return prefs->flushBeforeSignOut();
        return Future<void>::ready();
    };
    steps.signOutIdentity = []() -> Future<void> {
        if (auto* identity = ServiceRegistry::shared().find<FirebaseRestService>()) return identity->signOut();
        return Future<void>::ready();
    };
    // A coroutine, so that the two clears can be awaited in turn. The lambda captures nothing, so
    // nothing it needs is lost if the lambda object goes while it waits.
    steps.clearLocalStores = []() -> Future<void> {
        // The match history first, then the hobby collection.
        if (auto* history = ServiceRegistry::shared().find<MatchHistoryService>()) {
            auto clearing = history->clearLocalStore();
            co_await clearing;
        }
        if (auto* hobby = ServiceRegistry::shared().find<HobbyCollectionService>()) {
            auto clearing = hobby->clearLocalStore();
            co_await clearing;
        }
    };
    steps.resetPreferences = []() -> Future<void> {
        if (auto* prefs = ServiceRegistry::shared().find<PreferenceSyncService>()) return prefs->onSignedOut();
        return Future<void>::ready();
    };
    steps.clearCompanionLink = []() -> Future<void> {
        if (auto* link = ServiceRegistry::shared().find<DruAccountService>()) return link->clearOnSignOut();
        return Future<void>::ready();
    };
    steps.removeListSync = [] {
        if (auto* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>()) lifecycle->cleanupSyncService();
    };
    return steps;
}

namespace {

// Turns a step's failure into a log line. Call and co_await both sit inside the try, so a step
// that throws at once and one whose future fails later end the same way. `step` is a reference
// held across the wait: signOutAccount keeps it valid by owning `steps` in its own coroutine
// frame.
Future<void> runStep(const std::function<Future<void>()>& step, const char* name) {
    if (!step) co_return;
    try {
        co_await step();
    } catch (...) {
        Log::error(std::string("Sign-out step ") + name + " failed: " + describeError(std::current_exception()));
    }
}

}  // namespace

Future<void> signOutAccount(SignOutSteps steps) {
    // The flush needs the user still signed in: the sync's default accountId asks the identity
    // client, which the next step signs out.
    auto flushed = runStep(steps.flushPreferences, "flushPreferences");
    co_await flushed;
    auto signedOut = runStep(steps.signOutIdentity, "signOutIdentity");
    co_await signedOut;
    auto cleared = runStep(steps.clearLocalStores, "clearLocalStores");
    co_await cleared;
    auto reset = runStep(steps.resetPreferences, "resetPreferences");
    co_await reset;
    auto unlinked = runStep(steps.clearCompanionLink, "clearCompanionLink");
    co_await unlinked;
    // A plain call with nothing to await; the steps before it have finished or been logged as
    // failed by now.
    if (steps.removeListSync) steps.removeListSync();
}

}  // namespace tallyhorn
