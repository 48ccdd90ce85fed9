#pragma once

#include "core/sync/sync_feedback.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QToolButton>

#include <functional>

namespace tallyhorn {

class AuthSessionState;
class ListSyncService;
class RxValueCellBase;
class SyncLifecycle;
template <class T>
class RxValueCell;

// The sync status of the app bars: orange while a sync runs, green while the screen's success
// flag is up, the red sync-problem button (opening the settings) when the session expired, and
// an invisible icon that keeps its place until sync is set up.
class SyncStatusIcon : public QToolButton {
    Q_OBJECT
public:
    struct Sources {
        AuthSessionState* session = nullptr;             // else the registered one, if any
        RxValueCell<bool>* syncInitialised = nullptr;    // the sync lifecycle's flag
        ListSyncService* sync = nullptr;                 // may be null
        RxValueCell<bool>* successFlag = nullptr;        // the screen's, may be null
        // Asked at every redraw when set (the service comes and goes with the sign-in); it
        // takes the place of `sync`.
        std::function<ListSyncService*()> currentSync;
    };

    // The icon of an app bar: the sync lifecycle's sync-initialised flag and its current sync.
    static SyncStatusIcon* following(SyncLifecycle& lifecycle, RxValueCell<bool>* successFlag, QWidget* parent);

    static constexpr int kSize = 28;
    static const QColor kSucceeded;  // green
    static const QColor kSyncing;    // orange

    explicit SyncStatusIcon(Sources sources, QWidget* parent = nullptr);

    SyncIconState state() const { return state_; }
    // The colour the icon is drawn in (transparent when invisible or idle).
    QColor colour() const { return colour_; }

    // Redraws from the observed values.
    void refresh();

private:
    ListSyncService* syncNow();

    Sources sources_;
    QPointer<RxValueCellBase> followedSyncing_;
    QMetaObject::Connection syncingConnection_;
    SyncIconState state_ = SyncIconState::invisible;
    QColor colour_ = Qt::transparent;
};

}  // namespace tallyhorn
