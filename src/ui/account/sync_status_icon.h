#pragma once

#include "core/sync/sync_feedback.h"

#include <QtGui/QColor>
#include <QtWidgets/QToolButton>

namespace tallyhorn {

class AuthSessionState;
class ListSyncService;
template <class T>
class RxValueCell;

// The sync status of the app bars: orange while a sync runs, green while the screen's success
// flag is up, the red sync-problem button (opening the settings) when the session expired, and
// an invisible icon that keeps its place until sync is set up.
class SyncStatusIcon : public QToolButton {
public:
    struct Sources {
        AuthSessionState* session = nullptr;             // else the registered one, if any
        RxValueCell<bool>* syncInitialised = nullptr;    // the controller's flag
        ListSyncService* sync = nullptr;                 // may be null
        RxValueCell<bool>* successFlag = nullptr;        // the screen's, may be null
    };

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
    Sources sources_;
    SyncIconState state_ = SyncIconState::invisible;
    QColor colour_ = Qt::transparent;
};

}  // namespace tallyhorn
