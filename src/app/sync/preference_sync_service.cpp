/*
 * Runs push-then-pull cycles between the local preference store and the server, started by timers,
 * by the store's push hook or by a direct call. All of them enter through sync(), which lets one
 * cycle run at a time through running_ and notes further requests in rerun_. A cycle first checks
 * the connection and the account, and resets the store if it belongs to another account. The
 * cursor decides whether a pull asks for changes or for everything, so it is cleared whenever the
 * account changes.
 */
#include "app/sync/preference_sync_service.h"

#include "app/settings/preference_store.h"
#include "app/sync/bounded_wait.h"
#include "app/sync/preference_api_service.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {

// The clock fallback is repeated in the lambda because cursor_ is built before the constructor
// body fills in deps_.clock.
PreferenceSyncService::PreferenceSyncService(Dependencies deps)
    : deps_(std::move(deps)), cursor_([clock = deps_.clock ? deps_.clock : &Clock::system()] { return clock->now().micros; }) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

PreferenceSyncService::~PreferenceSyncService() { onClose(); }

void PreferenceSyncService::start() {
    deps_.store->setPushHook([this] { schedulePush(); });
    hookInstalled_ = true;
    periodicTimer_ = deps_.clock->schedule(kFirstSync, [this] {
        periodicTimer_.reset();
        sync().detach();
        // The timer fires once, so each run plans the next: cycles start about 3, 303 and 603
        // seconds after start().
        armPeriodic();
    });
}

void PreferenceSyncService::armPeriodic() {
    periodicTimer_ = deps_.clock->schedule(kPeriod, [this] {
        periodicTimer_.reset();
        sync().detach();
        armPeriodic();
    });
}

void PreferenceSyncService::onClose() {
    if (periodicTimer_) deps_.clock->cancel(*periodicTimer_);
    periodicTimer_.reset();
    cancelPushTimer();
    // Removed only while it is still ours: a later service may have installed its own.
    if (hookInstalled_ && deps_.store) deps_.store->setPushHook({});
    hookInstalled_ = false;
}

void PreferenceSyncService::cancelPushTimer() {
    if (pushTimer_) deps_.clock->cancel(*pushTimer_);
    pushTimer_.reset();
}

void PreferenceSyncService::schedulePush() {
    // Each change restarts the wait: with changes at 0, 1 and 2.5 seconds, one sync starts at 4.5
    // seconds.
    cancelPushTimer();
    pushTimer_ = deps_.clock->schedule(kPushDebounce, [this] {
        pushTimer_.reset();
        sync().detach();
    });
}

Future<void> PreferenceSyncService::sync() {
    if (running_) {
        rerun_ = true;
        // The caller gets the future of the cycle already running, not of the extra one that
        // follows it.
        return *running_;
    }
    Future<void> cycle = runCycle();
    // A cycle with nothing to wait for has finished (and cleared the mark) already.
    if (!cycle.isReady()) running_ = cycle;
    return cycle;
}

Future<void> PreferenceSyncService::runCycle() {
    Future<void> ran = cycle();
    co_await lifetime_.guard(ran);
    // Cleared before the rerun, or sync() would join this finished cycle instead of starting a new
    // one.
    running_.reset();
    if (rerun_) {
        rerun_ = false;
        sync().detach();
    }
}

Future<void> PreferenceSyncService::cycle() {
    try {
        Future<bool> onlineCheck = deps_.isOnline();
        auto onlineWithin = boundedWait(*deps_.clock, onlineCheck, kOnlineLimit);
        const auto online = co_await lifetime_.guard(onlineWithin);
        // An empty result means the check ran out of time, false means offline; both end the cycle
        // without a warning.
        if (!online || !*online) co_return;
        auto accountLookup = deps_.accountId();
        const auto uid = co_await lifetime_.guard(accountLookup);
        if (!uid || uid->empty()) co_return;
        const QString account = QString::fromStdString(*uid);
        if (deps_.store->ownerUid() != account) {
            // A store without an owner keeps its entries and is only claimed for this account; a
            // store owned by someone else is emptied of that account first.
            if (deps_.store->ownerUid()) {
                Log::info("Preferences: signed-in account changed, resetting");
                Future<void> reset = deps_.store->resetForSignOut();
                co_await lifetime_.guard(reset);
            }
            // The old cursor says nothing about this account's rows, so the next pull has to be a
            // full one.
            cursor_.reset();
            Future<void> owned = deps_.store->setOwner(account);
            co_await lifetime_.guard(owned);
        }
        Future<void> pushed = push();
        co_await lifetime_.guard(pushed);
        Future<void> pulled = pull();
        co_await lifetime_.guard(pulled);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::warning("Preferences sync failed: " + describeError(std::current_exception()));
    }
}

Future<void> PreferenceSyncService::push() {
    // This copy must outlive the loop, because group holds pointers into it across each wait for
    // the server.
    const PreferenceStore::Entries sent = deps_.store->pendingPush();
    if (sent.empty()) co_return;
    int stored = 0;
    int superseded = 0;
    // With 250 pending entries the requests carry 0 to 99, 100 to 199 and 200 to 249.
    for (std::size_t from = 0; from < sent.size(); from += kPushChunk) {
        const std::size_t to = std::min(sent.size(), from + kPushChunk);
        std::vector<Json> rows;
        std::map<std::string, const PrefEntry*> group;
        for (std::size_t i = from; i < to; ++i) {
            const auto& [key, entry] = sent[i];
            RemotePreference row{key, entry.value, entry.deleted, entry.updatedAt.value_or(PrefEntry::legacyStamp)};
            rows.push_back(row.toJson());
            group[key] = &entry;
        }
        auto pushing = deps_.api->push(std::move(rows));
        const auto results = co_await lifetime_.guard(pushing);
        // A failed request ends the loop, but rows confirmed by earlier requests are still
        // committed below; the rest stay unconfirmed.
        if (!results) break;
        for (const auto& result : *results) {
            auto it = group.find(result.key);
            if (it == group.end()) continue;
            if (result.applied) {
                // The store is given the entry as it was sent, which may differ from the current
                // one if the setting changed during the request.
                deps_.store->confirmPushed(result.key, *it->second);
                ++stored;
            } else if (result.current) {
                const auto& c = *result.current;
                // The server kept its own row, so that row is applied locally, together with the
                // entry that lost to it.
                deps_.store->applyServerRow(c.key, c.deleted, c.updatedAt, c.value, it->second);
                ++superseded;
            }
        }
    }
    Future<void> committed = deps_.store->commit();
    co_await lifetime_.guard(committed);
    Log::info("Preferences pushed: " + std::to_string(stored) + " stored, " + std::to_string(superseded) + " superseded");
}

Future<void> PreferenceSyncService::pull() {
    auto fetching = deps_.api->fetch(cursor_.since());
    const auto answer = co_await lifetime_.guard(fetching);
    if (!answer) co_return;
    for (const auto& row : answer->entries) deps_.store->applyServerRow(row.key, row.deleted, row.updatedAt, row.value);
    int again = 0;
    // Only a full answer shows that a key is missing on the server; a delta also leaves out rows
    // that merely did not change.
    if (!answer->delta) {
        std::set<std::string> keys;
        for (const auto& row : answer->entries) keys.insert(row.key);
        again = deps_.store->markMissingForPush(keys);
    }
    cursor_.recordResponse(answer->delta, answer->serverTime);
    Future<void> committed = deps_.store->commit();
    co_await lifetime_.guard(committed);
    if (!answer->entries.empty() || again > 0) {
        std::string line = "Preferences pulled: " + std::to_string(answer->entries.size()) + " row(s)";
        if (answer->delta) line += " (delta)";
        if (again > 0) line += ", " + std::to_string(again) + " to push again";
        Log::info(line);
    }
    if (again > 0) schedulePush();
}

Future<void> PreferenceSyncService::flushBeforeSignOut() {
    // The sync below starts at once, so the delayed one is not needed.
    cancelPushTimer();
    Future<void> syncing = sync();
    auto flushed = boundedWait(*deps_.clock, syncing, kFlushLimit);
    co_await lifetime_.guard(flushed);
}

Future<void> PreferenceSyncService::onSignedOut() {
    cancelPushTimer();
    if (running_) {
        // The future is copied because runCycle() clears running_ while this wait is still going
        // on.
        Future<void> cycle = *running_;
        try {
            // Waiting first keeps the cycle from writing the old account's rows into the store
            // after the reset.
            co_await lifetime_.guard(cycle);
        } catch (...) {
            rethrowIfOwnerGone();
            // The cycle logs its own failures; signing out goes on.
        }
    }
    cursor_.reset();
    Future<void> reset = deps_.store->resetForSignOut();
    co_await lifetime_.guard(reset);
}

}  // namespace tallyhorn
