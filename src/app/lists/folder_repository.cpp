/*
 * Holds the folder list in memory and mirrors it to a JSON file and to the sync service. A change
 * copies the observable list, alters the copy, assigns it back and calls saveFolders, which reads
 * the assigned list, writes the file and hands the folders to the service. Loading tries the file
 * first and turns to the service when the file yields no folder. Load problems end in the log or
 * the owner's error message, while save problems are thrown on after the message is set.
 */
#include "app/lists/folder_repository.h"

#include "app/base/store_recovery.h"
#include "app/util/error_text.h"
#include "app/util/json_prefix.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

std::string describeFolder(const QString& name, const QString& id) {
    return name.toStdString() + " (" + id.toStdString() + ")";
}

}  // namespace

FolderRepository::FolderRepository(FolderRepositoryOwner& owner, AppDataDirectory& dataDirectory, Clock& clock,
                                   FileOps& fileOps)
    : owner_(owner), dataDirectory_(dataDirectory), clock_(clock), fileOps_(fileOps) {}

QString FolderRepository::filePath(const char* name) { return dataDirectory_.filePath(QString::fromLatin1(name)); }

// Clearing the old file is a side task of loading and saving, so a failure ends in the log here
// and cannot make either of them fail.
void FolderRepository::removeObsoleteOrderFile(const char* removedMessage) {
    try {
        const QString obsolete = filePath(obsoleteOrderFileName);
        if (!fileOps_.exists(obsolete)) return;
        fileOps_.remove(obsolete);
        Log::debug(removedMessage);
    } catch (...) {
        Log::debug("Could not remove old All Lists order file: " + describeCurrentError());
    }
}

// Ends early only when the file gives at least one readable folder; a missing, empty, damaged or
// folderless file falls through to the sync service. The outer catch sets the owner's message, for
// instance when the file cannot be opened, while the inner one only logs what goes wrong in
// decoding.
Future<void> FolderRepository::loadFolders() {
    try {
        removeObsoleteOrderFile("Removed old All Lists order file during load");
        QFile file(filePath(fileName));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            const QByteArray text = file.readAll();
            file.close();
            if (!text.trimmed().isEmpty()) {
                try {
                    // Folders written before a damaged part, and every readable one, still load;
                    // the file as it was is kept aside before anything can overwrite it.
                    std::string fault;
                    const Json array = readJsonPrefix(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), 0, fault);
                    // A text with no usable list is kept aside first and then thrown to the inner
                    // catch, which logs it and lets the sync service fill in; that path can end in
                    // a save over this very file.
                    if (!array.is_array()) {
                        StoreRecovery::shared().keepAside(file.fileName(), text, "the folders", fault.empty() ? "not a list" : fault);
                        throw std::runtime_error(fault.empty() ? "folders.json does not hold a list" : fault);
                    }
                    std::vector<Folder> loaded;
                    int unreadable = 0;
                    for (const auto& item : array) {
                        // The try sits inside the loop so that one bad entry costs only itself: of
                        // 5 entries with 2 undecodable, 3 load and the file is kept aside with the
                        // reason "2 unreadable folder(s)".
                        try {
                            loaded.push_back(Folder::fromJson(item));
                        } catch (...) {
                            ++unreadable;
                            Log::error("Error decoding a folder of folders.json: " + describeCurrentError());
                        }
                    }
                    if (!fault.empty() || unreadable > 0)
                        StoreRecovery::shared().keepAside(file.fileName(), text, "the folders",
                                                          !fault.empty() ? fault : std::to_string(unreadable) + " unreadable folder(s)");
                    if (!fault.empty()) Log::error("Error decoding folders.json: " + fault);
                    // A valid but empty list does not end the load: saveFolders writes [] when the
                    // folder with allFolderId is the only one, and the sync service may still hold
                    // others.
                    if (!loaded.empty()) {
                        const auto count = loaded.size();
                        folders_.assign(std::move(loaded));
                        Log::info("Folders loaded from local file: " + std::to_string(count));
                        co_return;
                    }
                    Log::warning("No folders found in file");
                } catch (...) {
                    Log::error("Error decoding folders.json: " + describeCurrentError());
                }
            } else {
                // The repository always writes a list: an empty file lost the folders, and the
                // user hears of it, as of any other damage, before a save can replace it.
                Log::warning("Folders.json is empty, skipping file load");
                StoreRecovery::shared().keepAside(file.fileName(), text, "the folders", "the file is empty", StoreRecovery::Loss::whole);
            }
        } else {
            Log::warning("folders.json not found, will try fallback methods");
        }
    } catch (...) {
        const std::string error = describeCurrentError();
        Log::error("Error loading folders from file: " + error);
        owner_.setErrorMessage(QStringLiteral("Failed to load folders from file: ") + QString::fromStdString(error));
    }

    bool loaded = false;
    try {
        if (!owner_.listSyncService()) {
            Log::debug("ListSyncService not registered, initializing it first");
            co_await owner_.initializeSyncServiceIfNeeded();
        }
        if (auto* sync = owner_.listSyncService()) {
            std::vector<Folder> fromSync = sync->folders();
            if (!fromSync.empty()) {
                Log::debug("Loading folders from ListSyncService: " + std::to_string(fromSync.size()));
                // Worked out before the assign, which moves fromSync away.
                const bool hasUserFolder = std::any_of(fromSync.begin(), fromSync.end(),
                                                       [](const Folder& f) { return f.id != Folder::allFolderId; });
                folders_.assign(std::move(fromSync));
                Log::debug("Loaded " + std::to_string(folders_.value().size()));
                // Set before the save: if saving throws, the folders from the service are already
                // in folders_, and the default-structure message below must not follow.
                loaded = true;
                // The folder with allFolderId is left out of the file, so a list holding nothing
                // else is not saved. Passing false leaves the service's last update time alone,
                // since taking over its own folders is no new change.
                if (hasUserFolder) saveFolders(false);
            }
        }
    } catch (...) {
        const std::string error = describeCurrentError();
        Log::error("Error getting folders from ListSyncService: " + error);
        owner_.setErrorMessage(QStringLiteral("Failed to load folders from sync service: ") +
                               QString::fromStdString(error));
    }
    if (!loaded) {
        Log::warning("No folders found, creating default folder structure");
        owner_.setErrorMessage(QStringLiteral("Could not load existing folder structure. Using default folder structure."));
    }
}

// The file is written before the service hears of anything, so a failed write never hands on
// folders that are not on disk. The folder with allFolderId is left out of the file, yet
// setFolders receives the full list. With updateTimestamp the current time is recorded before the
// sync is triggered.
void FolderRepository::saveFolders(bool updateTimestamp) {
    try {
        Json array = Json::array();
        for (const auto& folder : folders_.value())
            if (folder.id != Folder::allFolderId) array.push_back(folder.toJson());
        try {
            writeStringAtomic(filePath(fileName), compactJson(array), fileOps_);
        } catch (...) {
            Log::error("Error writing folders to file: " + describeCurrentError());
            throw;
        }
        removeObsoleteOrderFile("Removed old All Lists order file");
        if (auto* sync = owner_.listSyncService()) {
            sync->setFolders(folders_.value());
            if (updateTimestamp) {
                sync->setLastFolderUpdate(clock_.now());
                Log::info("Sync service folders updated: " + std::to_string(folders_.value().size()));
            }
            sync->triggerFolderSync();
        }
    } catch (...) {
        const std::string error = describeCurrentError();
        Log::error("Error saving folders: " + error);
        owner_.setErrorMessage(QStringLiteral("Failed to save folders: ") + QString::fromStdString(error));
        throw;
    }
}

void FolderRepository::ensureFolderSync() {
    if (auto* sync = owner_.listSyncService()) {
        sync->triggerFolderSync();
        Log::info("Folder sync triggered for modification");
    }
}

Future<void> FolderRepository::addFolder(QString name) {
    Log::debug("Adding new folder: " + name.toStdString());
    auto list = folders_.value();
    list.push_back(Folder::create(name));
    folders_.assign(std::move(list));
    saveFolders();
    ensureFolderSync();
    owner_.notifyListeners();
    // Nothing is awaited here, so this statement is what makes the function a coroutine; with it
    // an exception from saveFolders reaches the caller in the returned future.
    co_return;
}

Future<void> FolderRepository::renameFolder(QString folderId, QString newName) {
    try {
        auto list = folders_.value();
        auto it = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == folderId; });
        // An unknown id ends here with nothing saved and no listener told.
        if (it == list.end()) co_return;
        Folder renamed;
        renamed.id = it->id;
        renamed.name = newName;
        renamed.armyListIds = it->listIds();
        Log::debug("Renaming folder - preserved armyListIds: " + renamed.armyListIds->join(", ").toStdString());
        *it = std::move(renamed);
        folders_.assign(std::move(list));
        saveFolders();
        ensureFolderSync();
    } catch (...) {
        Log::error("Error renaming folder: " + describeCurrentError());
        throw;
    }
    // Reached only when the save has succeeded; a failed one has left through the catch, so an
    // outdated file is not read back over the list.
    co_await loadFolders();
    owner_.notifyListeners();
}

Future<void> FolderRepository::deleteFolder(QString folderId) {
    // The service records the deletion before the folder goes; if that fails, the exception leaves
    // here and the folder stays both in memory and on disk.
    if (auto* sync = owner_.listSyncService()) co_await sync->handleFolderDeletion(folderId);
    // Read after the await, since the list may change while the coroutine is suspended and an
    // earlier copy would undo that.
    auto list = folders_.value();
    std::erase_if(list, [&](const Folder& f) { return f.id == folderId; });
    folders_.assign(std::move(list));
    saveFolders();
    ensureFolderSync();
    owner_.notifyListeners();
}

// The folder passed in, not the stored one, is extended and then replaces the stored one whole, so
// the caller must hand over its current state. A list already in it skips the save, though the
// listeners are still told. An unknown folder id is logged and the stored folders are saved
// unchanged.
Future<void> FolderRepository::moveArmyListToFolder(QString listId, QString listName, Folder folder) {
    try {
        Log::debug("=== MOVING LIST TO FOLDER ===");
        Log::debug("List: " + describeFolder(listName, listId));
        Log::debug("Folder: " + describeFolder(folder.name, folder.id));
        Log::debug("Current folder armyListIds: " + std::to_string(folder.listIds().size()) + " items");
        Folder target = folder;
        if (!target.armyListIds) target.armyListIds = QStringList();
        if (target.armyListIds->contains(listId)) {
            Log::debug("List already in folder, skipping");
        } else {
            target.armyListIds->append(listId);
            auto list = folders_.value();
            auto it = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == target.id; });
            if (it == list.end())
                Log::warning("Folder not found in folders list!");
            else
                *it = target;
            folders_.assign(std::move(list));
            saveFolders();
            ensureFolderSync();
            Log::debug("=== LIST MOVED TO FOLDER COMPLETE ===");
        }
        owner_.notifyListeners();
    } catch (...) {
        Log::error("Error moving army list to folder: " + describeCurrentError());
        throw;
    }
    co_return;
}

Future<void> FolderRepository::removeArmyListFromFolder(QString listId, QString folderId) {
    try {
        Log::debug("REMOVE FROM FOLDER - START");
        Log::debug("Attempting to remove list " + listId.toStdString() + " from folder " + folderId.toStdString());
        auto list = folders_.value();
        auto it = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == folderId; });
        // An id with no folder is logged, and the folders are saved and synced unchanged.
        if (it == list.end())
            Log::error("ERROR: Folder not found with ID " + folderId.toStdString());
        else
            it->removeArmyListId(listId);
        folders_.assign(std::move(list));
        saveFolders();
        Log::debug("Folders saved");
        ensureFolderSync();
        owner_.refreshArmyListSummaries();
        Log::debug("REMOVE FROM FOLDER - COMPLETE");
    } catch (...) {
        // Reported to the caller: the list is still in the folder on disk.
        Log::error("ERROR in removeArmyListFromFolder: " + describeCurrentError());
        throw;
    }
    co_return;
}

}  // namespace tallyhorn
