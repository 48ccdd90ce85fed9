/*
 * Runs one sync that the user asked for, from opening the dialog to the closing notice. run()
 * checks the connection, refreshes the token, checks the connection again and then awaits the full
 * sync. Meanwhile two observers on the sync service and a preparation timer work on the same
 * dialog, status text and done_ mark. finishObservers() detaches all of them, at the end of run()
 * and again on destruction.
 */
#include "app/sync/manual_sync.h"

#include "app/sync/list_sync_service.h"
#include "app/util/error_text.h"
#include "core/sync/sync_feedback.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

}  // namespace

ManualSync::ManualSync(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

ManualSync::~ManualSync() { finishObservers(); }

void ManualSync::setStatus(const QString& text) {
    status_ = text;
    if (deps_.ui.setStatus) deps_.ui.setStatus(text);
}

void ManualSync::finishObservers() {
    // The connections are made without a context object, so Qt would not drop them when this
    // object goes; their lambdas hold this.
    for (auto& c : observers_) QObject::disconnect(c);
    observers_.clear();
    if (timer_) deps_.clock->cancel(*timer_);
    timer_.reset();
}

Future<bool> ManualSync::run() {
    ListSyncService& sync = *deps_.sync;
    Log::info(std::string("Manual sync requested - isSyncing flag status: ") + (sync.isSyncing() ? "true" : "false"));
    setStatus("Preparing sync...");
    done_ = false;
    deps_.ui.openDialog();
    setStatus("Checking internet connection...");
    // An offline start returns before any observer or timer exists, so there is nothing to detach
    // on this path.
    if (!co_await lifetime_.guard(deps_.isOnline())) {
        deps_.ui.closeDialog();
        done_ = true;
        deps_.ui.notify("error", "Sync Failed", "No internet connection. Please connect to the internet and try again.", 4s);
        co_return false;
    }
    observers_.push_back(QObject::connect(&sync.isSyncingRx(), &RxValueCellBase::changed, [this, &sync] {
        // The start of syncing ends the preparation phase and with it the time limit; the end of
        // syncing closes the dialog.
        if (sync.isSyncingRx().value()) {
            if (timer_) deps_.clock->cancel(*timer_);
            timer_.reset();
        } else {
            done_ = true;
            deps_.ui.closeDialog();
        }
    }));
    observers_.push_back(QObject::connect(&sync.pendingSyncCount(), &RxValueCellBase::changed, [this, &sync] {
        const std::size_t n = sync.pendingSyncCount().value();
        // A count of zero neither changes the status text nor stops the preparation limit.
        if (n == 0) return;
        setStatus(QString("Syncing %1 lists...").arg(n));
        if (timer_) deps_.clock->cancel(*timer_);
        timer_.reset();
    }));
    timer_ = deps_.clock->schedule(kPreparationLimit, [this] {
        // The id is dropped first, so that finishObservers() does not cancel a timer that has
        // already fired.
        timer_.reset();
        if (done_) return;
        Log::warning("Sync preparation timed out after 20 seconds");
        deps_.ui.closeDialog();
        done_ = true;
        deps_.ui.notify("error", "Sync Timeout", "Sync preparation took too long. Please try again.", 4s);
    });
    bool ok = false;
    try {
        setStatus("Checking authentication...");
        const auto token = co_await lifetime_.guard(deps_.refreshToken(true));
        if (!token) throw std::runtime_error("Authentication failed");
        setStatus("Setting up folder structure...");
        setStatus("Preparing to sync lists...");
        setStatus("Downloading remote lists...");
        if (!co_await lifetime_.guard(deps_.isOnline())) throw std::runtime_error("Lost internet connection during sync preparation");
        co_await lifetime_.guard(sync.syncAll(true, false));
        deps_.ui.closeDialog();
        done_ = true;
        deps_.ui.notify("success", "Sync Complete", "Your lists have been synchronized", 3s);
        ok = true;
    } catch (...) {
        // Comes before any member is touched, since the exception may mean that this object no
        // longer exists.
        rethrowIfOwnerGone();
        const std::string error = describeCurrentError();
        Log::error("Sync operation failed: " + error);
        deps_.ui.closeDialog();
        done_ = true;
        const SyncNotice notice = manualSyncFailureNotice(error);
        deps_.ui.notify("error", QString::fromStdString(notice.title), QString::fromStdString(notice.message), 4s);
    }
    finishObservers();
    co_return ok;
}

}  // namespace tallyhorn
