#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/util/future.h"

#include <memory>
#include <string>

namespace tallyhorn {

class ArmyList;
class ListStore;
class ListSync;

// The saved lists' lifecycle as the application runs it: the store, the saves (which wait for any
// game-data update through the gate), imports and deletions, and the sync service that may hold a
// list open on another device. The controller provides it; services that keep lists of their own
// in step with the saved ones are handed it.
class ListLifecycle {
public:
    virtual ListStore& listStore() = 0;
    // The gate game-data updates hold while they change the saved lists.
    virtual DataUpdateGate& gate() = 0;
    // The list sync service while one is signed in; null otherwise.
    virtual ListSync* syncService() const = 0;
    // Saves a list; refuses (with a warning) a list whose catalogue failed to load.
    virtual Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload = false, bool skipFolderSync = true,
                                      GateContext context = {}) = 0;
    // Saves a list made elsewhere as a new saved list; the saved list.
    virtual Future<std::shared_ptr<ArmyList>> importArmyList(std::shared_ptr<ArmyList> list) = 0;
    // Deletes the list everywhere (closed in the editor first).
    virtual Future<bool> deleteArmyList(std::string id) = 0;

protected:
    ~ListLifecycle() = default;
};

}  // namespace tallyhorn
