/*
 * Turns session, sync and success flags into the look of one tool button. A change in a followed
 * cell leads to refresh(), which reads the values afresh, derives a single state and sets colour,
 * icon, tooltip and focus from it. The sources are raw pointers, so the objects behind them must
 * outlive the icon. When currentSync is set, the service may differ between redraws, and syncNow()
 * moves the signal connection along with it.
 */
#include "ui/account/sync_status_icon.h"

#include "app/account/auth_session_state.h"
#include "app/lists/list_sync.h"
#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/navigation_service.h"

namespace tallyhorn {

const QColor SyncStatusIcon::kSucceeded{0x4C, 0xAF, 0x50};
const QColor SyncStatusIcon::kSyncing{0xFF, 0x98, 0x00};

SyncStatusIcon::SyncStatusIcon(Sources sources, QWidget* parent) : QToolButton(parent), sources_(sources) {
    setObjectName("syncStatusIcon");
    setAutoRaise(true);
    setFixedSize(kSize + 8, kSize + 8);
    setIconSize(QSize(kSize, kSize));
    if (!sources_.session) sources_.session = ServiceRegistry::shared().find<AuthSessionState>();
    const auto follow = [this](RxValueCellBase* cell) {
        if (cell) connect(cell, &RxValueCellBase::changed, this, [this] { refresh(); });
    };
    if (sources_.session) follow(&sources_.session->isExpired());
    follow(sources_.syncInitialised);
    follow(sources_.successFlag);
    // With currentSync set, the syncing cell is not followed here; syncNow() connects it during
    // the refresh() that ends this constructor.
    if (sources_.sync && !sources_.currentSync) follow(&sources_.sync->isSyncingRx());
    connect(this, &QToolButton::clicked, this, [this] {
        if (state_ == SyncIconState::sessionExpired) NavigationService::openSettings();
    });
    refresh();
}

SyncStatusIcon* SyncStatusIcon::following(SyncLifecycle& lifecycle, RxValueCell<bool>* successFlag, QWidget* parent) {
    Sources sources;
    sources.syncInitialised = &lifecycle.isSyncInitialized;
    sources.successFlag = successFlag;
    // The cast gives null for an absent service or one of another type, and the icon then counts
    // as not syncing. The lambda holds a reference, so the lifecycle must outlive the icon.
    sources.currentSync = [&lifecycle] { return dynamic_cast<ListSyncService*>(lifecycle.syncService()); };
    return new SyncStatusIcon(std::move(sources), parent);
}

ListSyncService* SyncStatusIcon::syncNow() {
    if (!sources_.currentSync) return sources_.sync;
    ListSyncService* sync = sources_.currentSync();
    RxValueCellBase* cell = sync ? &sync->isSyncingRx() : nullptr;
    // Reconnecting only on a different cell keeps redraws from piling up connections. The QPointer
    // reads null once its cell is destroyed, so a new cell at the same address is still noticed.
    if (cell != followedSyncing_.data()) {
        disconnect(syncingConnection_);
        followedSyncing_ = cell;
        if (cell) syncingConnection_ = connect(cell, &RxValueCellBase::changed, this, [this] { refresh(); });
    }
    return sync;
}

void SyncStatusIcon::refresh() {
    try {
        const bool expired = sources_.session && sources_.session->expired();
        const bool initialised = sources_.syncInitialised && sources_.syncInitialised->value();
        const bool success = sources_.successFlag && sources_.successFlag->value();
        ListSyncService* sync = syncNow();
        const bool syncing = sync && sync->isSyncing();
        state_ = syncIconState(expired, initialised, success, syncing);
    } catch (const std::exception& e) {
        Log::error(std::string("Error rendering sync icon: ") + e.what());
        // A source that throws hides the icon for this redraw; the next change tries again.
        state_ = SyncIconState::invisible;
    }
    switch (state_) {
    case SyncIconState::sessionExpired: colour_ = AppColors::errorText(); break;
    case SyncIconState::succeeded: colour_ = kSucceeded; break;
    case SyncIconState::syncing: colour_ = kSyncing; break;
    // The remaining states are transparent, while the fixed size, 28 + 8 = 36 pixels a side, keeps
    // the icon's place in the bar.
    default: colour_ = Qt::transparent;
    }
    const bool problem = state_ == SyncIconState::sessionExpired;
    const QString name = problem ? "sync_problem" : "sync";
    setIcon(AppIcons::has(name) ? AppIcons::icon(name, colour_) : QIcon());
    // A text glyph stands in for a missing icon; at zero alpha the text is empty, so nothing
    // shows.
    if (!AppIcons::has(name)) setText(colour_.alpha() == 0 ? QString() : QStringLiteral("⟳"));
    setToolTip(problem ? "Session expired. Tap to sign in again." : QString());
    // Only the sign-in button does something; the status alone is no stop for the keyboard.
    setFocusPolicy(problem ? Qt::TabFocus : Qt::NoFocus);
}

}  // namespace tallyhorn
