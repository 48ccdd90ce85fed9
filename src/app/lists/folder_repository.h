#pragma once

#include "app/lists/folder.h"
#include "app/base/rx_value_cell.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "app/util/future.h"

#include <QtCore/QString>

#include <vector>

namespace tallyhorn {

// What the folder repository needs of the list sync service.
class FolderSyncTarget {
public:
    virtual ~FolderSyncTarget() = default;
    virtual std::vector<Folder> folders() const = 0;
    virtual void setFolders(std::vector<Folder> folders) = 0;
    virtual void setLastFolderUpdate(UtcTime time) = 0;
    // Marks the folders modified; the service debounces the upload.
    virtual void triggerFolderSync() = 0;
    // Records a deletion the user meant, before the folder disappears locally.
    virtual Future<void> handleFolderDeletion(const QString& folderId) = 0;
};

// What the folder repository needs of its owner, the application controller.
class FolderRepositoryOwner {
public:
    virtual ~FolderRepositoryOwner() = default;
    // The list sync service, or null while sync is not set up.
    virtual FolderSyncTarget* listSyncService() = 0;
    virtual Future<void> initializeSyncServiceIfNeeded() = 0;
    virtual void setErrorMessage(const QString& message) = 0;
    // Makes every screen bound to the controller rebuild.
    virtual void notifyListeners() = 0;
    // Refreshes the observable list of saved-list summaries.
    virtual void refreshArmyListSummaries() = 0;
};

// Keeps the user's list folders: the observable folder list of the library, stored in
// "folders.json" in the application-data directory (through the atomic write), and handed to the
// list sync service on every change. Every change is saved at once; a failed change reaches the
// caller as a failed future (and the owner's error message).
class FolderRepository {
public:
    static constexpr const char* fileName = "folders.json";
    static constexpr const char* obsoleteOrderFileName = "all_lists_order.json";

    explicit FolderRepository(FolderRepositoryOwner& owner, AppDataDirectory& dataDirectory = AppDataDirectory::shared(),
                              Clock& clock = Clock::system(), FileOps& fileOps = FileOps::standard());

    RxValueCell<std::vector<Folder>>& folders() { return folders_; }

    // Fills the folders from the file, else from the list sync service (setting it up first);
    // never fails: problems end in the owner's error message.
    Future<void> loadFolders();
    // Writes the file and hands the folders to the sync service. A failure sets the owner's error
    // message and is thrown on.
    void saveFolders(bool updateTimestamp = true);
    void ensureFolderSync();

    // (Coroutines: arguments are taken by value so that they outlive the caller's temporaries.)
    Future<void> addFolder(QString name);
    Future<void> renameFolder(QString folderId, QString newName);
    Future<void> deleteFolder(QString folderId);
    // Appends the list to the folder unless it is in it already (it may stand in other folders).
    Future<void> moveArmyListToFolder(QString listId, QString listName, Folder folder);
    Future<void> removeArmyListFromFolder(QString listId, QString folderId);

private:
    QString filePath(const char* name);
    void removeObsoleteOrderFile(const char* removedMessage);

    FolderRepositoryOwner& owner_;
    AppDataDirectory& dataDirectory_;
    Clock& clock_;
    FileOps& fileOps_;
    RxValueCell<std::vector<Folder>> folders_;
};

}  // namespace tallyhorn
