#pragma once

#include "app/util/future.h"
#include "app/util/utc_time.h"

#include <QtCore/QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

class FolderSyncTarget;

// What the list store and the application controller need of the list sync service. The
// default implementation keeps nothing and sends nothing, so the program works without sync.
class ListSync {
public:
    virtual ~ListSync() = default;

    // Ids of lists deleted on another device; their files are removed at the next scan.
    virtual std::set<std::string> deletedLists() const { return {}; }
    // The modification time the sync service keeps for a list.
    virtual std::optional<UtcTime> lastModifiedTime(const std::string& /*id*/) const { return std::nullopt; }
    virtual Future<void> markListModified(std::string /*id*/, std::optional<UtcTime> /*time*/, bool /*isNewList*/) {
        return Future<void>::ready();
    }
    virtual Future<void> markListDeleted(std::string /*id*/) { return Future<void>::ready(); }
    // Restores each id from the server or sets its file aside.
    virtual void recoverCorruptLists(std::vector<std::string> /*ids*/) {}
    virtual Future<void> syncAll() { return Future<void>::ready(); }
    // Uploads lists changed while offline (the background sync).
    virtual Future<void> syncPendingUploads() { return Future<void>::ready(); }
    virtual void stopSyncTimer() {}
    // Loads the service's stored state; run once after creation.
    virtual Future<void> init() { return Future<void>::ready(); }
    // Restarts the periodic sync.
    virtual void startSyncTimer() {}
    // Whether a sync is running now.
    virtual bool isSyncing() const { return false; }
    // The editor holds the list in memory: sync puts off writing its file until it is closed.
    virtual void markListBeingEdited(const std::string& /*id*/) {}
    virtual void unmarkListBeingEdited(const std::string& /*id*/) {}
    // The folder side of sync; null when not provided.
    virtual FolderSyncTarget* folderTarget() { return nullptr; }
};

}  // namespace tallyhorn
