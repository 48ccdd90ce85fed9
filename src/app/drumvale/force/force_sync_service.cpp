/*
 * Decides when the saved lists are synced with the account's forces, runs the sync and publishes
 * each list's state. The triggers are account status, list changes, connectivity, app lifecycle
 * and a tab; they lead through schedule or directly to syncNow, which keeps one loop running at a
 * time. Each full pass sends pending deletions, pulls changes, applies deletions, settles tied
 * lists and ties the others. It then writes the cache and derives states and tied_ from the
 * mirror. onInit must run before any trigger is connected, and onClose cuts them all.
 */
#include "app/drumvale/force/force_sync_service.h"

#include "app/account/connectivity_utils.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/account/account_session.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "app/util/app_data_directory.h"
#include "core/drumvale/force/force_sync_rules.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QObject>

namespace tallyhorn {

namespace {

constexpr const char* kForceSyncServiceTag = "[DruForceSync]";

}  // namespace

DruForceSyncService::DruForceSyncService() : DruForceSyncService(Dependencies{}) {}

DruForceSyncService::DruForceSyncService(Dependencies deps) : deps_(std::move(deps)), store_(deps_.store) {}

// onClose may already have run; it then finds no timer and no subscriptions left.
DruForceSyncService::~DruForceSyncService() { onClose(); }

DruAccountService* DruForceSyncService::account() const {
    // Looked up at each call, so an account service registered later is still found.
    return deps_.account ? deps_.account : ServiceRegistry::shared().find<DruAccountService>();
}

AppDruForceListStore& DruForceSyncService::store() {
    if (!store_) store_ = std::make_shared<AppDruForceListStore>();
    return *store_;
}

DruForcesApi& DruForceSyncService::api() {
    if (!api_) api_ = std::make_unique<DruForcesApi>(deps_.account);
    return *api_;
}

Clock& DruForceSyncService::clock() const { return deps_.clock ? *deps_.clock : Clock::system(); }

// Gives a copy, so a pass can keep using it across its waits even when the status changes. No
// account service and any other status both give nothing.
std::optional<DruLinked> DruForceSyncService::linked() const {
    const DruAccountService* link = account();
    if (!link) return std::nullopt;
    if (const auto* status = std::get_if<DruLinked>(&link->status.value())) return *status;
    return std::nullopt;
}

QString DruForceSyncService::cachePath() const {
    const QString directory = deps_.directory.isEmpty() ? AppDataDirectory::shared().path() : deps_.directory;
    return directory + "/" + DruForceMirror::fileName;
}

void DruForceSyncService::notice(const std::string& title, const std::string& message) {
    SnackbarRequests* notices = deps_.notices;
    if (!notices) notices = ServiceRegistry::shared().find<SnackbarRequests>();
    // With no snackbar service to show it, the message is dropped.
    if (notices) notices->show(QString::fromStdString(title), QString::fromStdString(message), std::chrono::seconds(8));
}

// ---- Triggers ----------------------------------------------------------------------------------

void DruForceSyncService::onInit() {
    // Every connection below uses this object as its context. Deleting it in onClose disconnects
    // them together, so none of the lambdas runs with a dead `this`.
    subscriptions_ = std::make_unique<QObject>();
    if (DruAccountService* link = account())
        QObject::connect(&link->status, &RxValueCellBase::changed, subscriptions_.get(), [this, link] { onStatus(link->status.value()); });
    store().changes(subscriptions_.get(), [this] { schedule(); });
    QObject::connect(&ConnectivityUtils::onlineChanges(), &OnlineChanges::changed, subscriptions_.get(),
                     [this](bool online) { onlineChanged(online); });
    // The signal reports only later changes, so an account that is already linked needs its first
    // sync asked for here.
    if (linked()) schedule();
}

void DruForceSyncService::onClose() {
    // The timer's callback uses `this`, so it must not outlive the service.
    if (timer_) clock().cancel(*timer_);
    timer_.reset();
    subscriptions_.reset();
    watchingTab_ = false;
}

void DruForceSyncService::didChangeAppLifecycleState(AppLifecycleState state) {
    if (state != AppLifecycleState::resumed && state != AppLifecycleState::paused) return;
    // The sync started below covers what the waiting timer was for.
    if (timer_) clock().cancel(*timer_);
    timer_.reset();
    syncNow().detach();
}

void DruForceSyncService::onlineChanged(bool online) {
    if (online) syncNow().detach();
}

void DruForceSyncService::onStatus(const DruLinkStatus& status) {
    if (std::holds_alternative<DruLinked>(status)) {
        schedule(true);
    } else if (std::holds_alternative<DruUnlinked>(status)) {
        // States and ties go along with the mirror, or the lists would still show as synced with
        // an account that is gone. A status that is neither linked nor unlinked changes nothing.
        states.set({});
        tied_.clear();
        dropMirror();
    }
}

void DruForceSyncService::schedule(bool now) {
    if (!linked()) return;
    // Each call restarts the wait, so a burst of edits ends in one sync, one debounce after the
    // last of them. An immediate request replaces the waiting one.
    if (timer_) clock().cancel(*timer_);
    timer_.reset();
    if (now) {
        syncNow().detach();
        return;
    }
    timer_ = clock().schedule(debounce, [this] {
        // Cleared first, so that a later schedule does not cancel a timer that has already fired.
        timer_.reset();
        syncNow().detach();
    });
}

void DruForceSyncService::watchHornTab() {
    // Called in each pass until the tab's index exists, and it connects only once. Before onInit
    // and after onClose there is no context object, so it does nothing.
    if (watchingTab_ || !deps_.tabIndex || !subscriptions_) return;
    RxValueCell<int>* index = deps_.tabIndex();
    if (!index) return;
    watchingTab_ = true;
    QObject::connect(index, &RxValueCellBase::changed, subscriptions_.get(), [this, index] {
        if (index->value() != 0) return;
        // Coming back to tab 0 soon after a sync starts none. When no sync has ended yet, it
        // always starts one.
        if (lastSync_ && clock().now().micros - lastSync_->micros < std::chrono::microseconds(tabResync).count()) return;
        syncNow().detach();
    });
    // A shell made again later is watched again.
    QObject::connect(index, &QObject::destroyed, subscriptions_.get(), [this] { watchingTab_ = false; });
}

// ---- The loop and the pass ---------------------------------------------------------------------

Future<void> DruForceSyncService::syncNow() {
    if (isRunning()) {
        // The running pass may already be past what the caller changed, so another one follows.
        // The shared future finishes only after that pass, so the caller waits for it too.
        again_ = true;
        return running_;
    }
    running_ = loop();
    return running_;
}

Future<void> DruForceSyncService::loop() {
    // A loop that ends without waiting is kept already finished: isRunning asks the future.
    try {
        do {
            // Cleared before the pass and not after it, or a request made while the pass runs
            // would be lost.
            again_ = false;
            auto pass = run();
            co_await lifetime_.guard(pass);
        } while (again_);
    } catch (...) {
        rethrowIfOwnerGone();
        // A failed sync counts for the tab's pause too. The error still reaches whoever waits for
        // the loop.
        lastSync_ = clock().now();
        throw;
    }
    lastSync_ = clock().now();
}

Future<void> DruForceSyncService::run() {
    const std::optional<DruLinked> link = linked();
    if (!link) co_return;
    watchHornTab();
    AppDruForceListStore& lists = store();
    // While the store is busy the whole pass is left out, and the published states stay as they
    // were.
    if (lists.busy()) co_return;
    auto reading = lists.lists();
    std::vector<DruSyncList> held = co_await lifetime_.guard(reading);
    // Without the right to write forces nothing is sent or read. Each list with a payload is
    // marked for relinking instead.
    if (!link->canWriteForces()) {
        std::map<std::string, DruListSyncState> relink;
        for (const DruSyncList& list : held)
            if (list.payload) relink[list.id] = DruListSyncState{DruListSyncKind::relink, {}};
        states.set(std::move(relink));
        co_return;
    }
    if (link->accountId.empty()) co_return;
    accountId_ = link->accountId;
    // The saved mirror must be loaded before the account is adopted, or adopt would judge an empty
    // one.
    readCache();
    adoptAccount(accountId_);
    try {
        // Deletions go out before the pull, so that its answer already reflects them. The pull in
        // turn supplies the ids that applyDeletions works on.
        auto deleting = sendDeletes();
        co_await lifetime_.guard(deleting);
        auto pulling = pull();
        const std::set<std::string> deleted = co_await lifetime_.guard(pulling);
        auto applying = applyDeletions(std::move(held), deleted);
        held = co_await lifetime_.guard(applying);
        std::vector<std::string> ids;
        for (const DruSyncList& list : held) ids.push_back(list.id);
        for (const DruSyncList& list : held) {
            if (!list.payload || !list.tie || list.tie->account != accountId_) continue;
            auto settling = settle(list, *list.tie, ids);
            co_await lifetime_.guard(settling);
        }
        // Read again because the steps above wait and can change ties; tieUntied has to see the
        // lists as they are now.
        auto rereading = lists.lists();
        std::vector<DruSyncList> fresh = co_await lifetime_.guard(rereading);
        auto tying = tieUntied(std::move(fresh));
        co_await lifetime_.guard(tying);
    } catch (const Stop&) {
    } catch (const std::exception& e) {
        rethrowIfOwnerGone();
        Log::error(std::string(kForceSyncServiceTag) + " run failed: " + e.what());
    }
    // Reached after a Stop or a logged error as well, so the progress made up to then is saved and
    // shown.
    writeCache();
    auto last = lists.lists();
    const std::vector<DruSyncList> after = co_await lifetime_.guard(last);
    setStates(after);
}

void DruForceSyncService::setStates(const std::vector<DruSyncList>& lists) {
    std::map<std::string, DruListSyncState> next;
    std::set<std::string> tied;
    for (const DruSyncList& list : lists) {
        if (!list.payload) continue;
        // A refusal holds only while the content is the one that was refused. Once the list is
        // edited, it is judged by the rules below again.
        if (const auto refusal = refused_.find(list.id); refusal != refused_.end() && refusal->second.payload.sameContent(*list.payload)) {
            next[list.id] = {refusal->second.retry ? DruListSyncKind::pending : DruListSyncKind::refused, {refusal->second.reason}};
            continue;
        }
        // A tie to another account counts as none, so such a list shows as pending.
        const DruRemoteForce* force = list.tie && list.tie->account == accountId_ ? mirror_.find(list.tie->id) : nullptr;
        if (!force) {
            next[list.id] = {DruListSyncKind::pending, {}};
            continue;
        }
        tied.insert(list.id);
        // The order matters: an unsent change or a newer force hides the flags. With the tie at
        // version 3 and the force at 4 the list is pending; with both at 4 and no edits, locked is
        // tested before playable.
        if (DruForceSyncRules::listChanged(*list.payload, *list.tie) || list.tie->version < force->version)
            next[list.id] = {DruListSyncKind::pending, {}};
        else if (force->flags.locked)
            next[list.id] = {DruListSyncKind::locked, {}};
        else if (force->flags.playable)
            next[list.id] = {DruListSyncKind::synced, {}};
        else
            next[list.id] = {DruListSyncKind::notPlayable, force->flags.describe()};
    }
    states.set(std::move(next));
    tied_ = std::move(tied);
}

// ---- Before a list opens -----------------------------------------------------------------------

Future<void> DruForceSyncService::beforeOpening(std::string listId) {
    auto* service = ServiceRegistry::shared().find<DruForceSyncService>();
    // Only a tied list of a linked account has something to wait for. Any other opens at once.
    if (!service || !service->isTied(listId) || !service->linked()) return Future<void>::ready();
    return service->waitBeforeOpening(std::move(listId));
}

Future<void> DruForceSyncService::waitBeforeOpening(std::string listId) {
    (void)listId;
    const Future<void> syncing = syncNow();
    // The sync and the timer share this promise, and the first to answer decides. When the time
    // runs out the list opens, while the sync goes on in the background.
    Promise<bool> answered;
    syncing.onFinished([answered]() mutable { answered.setValue(true); });
    const Clock::TimerId limit = clock().schedule(openingWait, [answered]() mutable { answered.setValue(false); });
    auto waiting = answered.future();
    const bool finished = co_await lifetime_.guard(waiting);
    if (!finished) {
        Log::info(std::string(kForceSyncServiceTag) + " opening before the game answered");
        co_return;
    }
    clock().cancel(limit);
    syncing.result();  // a failure of the loop reaches the opener
}

}  // namespace tallyhorn
