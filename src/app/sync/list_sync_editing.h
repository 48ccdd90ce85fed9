#pragma once

#include "app/lists/list_sync.h"
#include "app/util/future.h"
#include "core/sync/list_sync_decisions.h"

#include <QtCore/QMetaObject>

#include <functional>
#include <string>

class QObject;

namespace tallyhorn {

template <class T>
class RxValueCell;

// What the editors and the home screen follow of the list sync service: the single-list sync
// around an edit, and the flags a sync raises when it ends.
class ListSyncEditing {
public:
    virtual ~ListSyncEditing() = default;

    // Brings one list in step with the server's copy.
    virtual Future<SyncResult> syncSingleListOnly(std::string id) = 0;
    // Set true when a sync finished (the sync icons' success flash).
    virtual RxValueCell<bool>* syncCompletedFlag() = 0;
    // Set true when a sync uploaded, downloaded or created a list.
    virtual RxValueCell<bool>* listsChangedFlag() = 0;

    // The editing side of a sync service; null when there is none or it has no such side.
    static ListSyncEditing* of(ListSync* sync) { return dynamic_cast<ListSyncEditing*>(sync); }
};

// Whenever `flag` (one of the flags above) is raised: `flash` is set for a second, `onRaised`
// runs when given, and `flag` is put back on the next turn, so that every screen following it
// sees it first. The connection lives as long as `context`.
QMetaObject::Connection flashWhenRaised(RxValueCell<bool>& flag, QObject* context, RxValueCell<bool>& flash,
                                        std::function<void()> onRaised = {});

}  // namespace tallyhorn
