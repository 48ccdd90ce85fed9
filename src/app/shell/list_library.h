#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

class ArmyList;
class EditSession;
class FolderRepository;
class ListEditing;
class ListStore;
class RulesState;
class SyncLifecycle;
struct ForceEntry;

// The player's saved lists as a library: new lists made the way the create dialog makes them,
// lists imported from elsewhere, copies, renames, and lists shared through the server. It writes
// through the list store and the folders, and edits an open list through the edit pipeline; the
// controller makes it over its parts and is found under it in the registry. Screens that show or
// change the saved lists and folders are handed it.
class ListLibrary {
public:
    struct Dependencies {
        ListStore* store = nullptr;
        FolderRepository* folders = nullptr;
        SyncLifecycle* sync = nullptr;
        ListEditing* editing = nullptr;
        // The loaded game data a new list is built over, and the load it came from.
        RulesState* rulesState = nullptr;
        const EditSession* session = nullptr;
        // The one disposition a new list takes from its one detachment (none: it takes none).
        std::function<Future<std::optional<std::string>>(std::shared_ptr<ArmyList>)> dispositionFor;
        // The installed mirror data version of a system directory.
        std::function<std::optional<std::string>(const QString& systemDir)> dataVersionOf;
        RxValueCell<std::optional<QString>>* errorMessage = nullptr;
        RxValueCell<bool>* isLoading = nullptr;
    };

    explicit ListLibrary(Dependencies deps);
    ListLibrary(const ListLibrary&) = delete;
    ListLibrary& operator=(const ListLibrary&) = delete;

    // A new list for the key (branch "main" when it has none), with the force entry's force;
    // saved and summarised. Any failure fails the future.
    Future<std::shared_ptr<ArmyList>> createRoster(std::string name, std::string gameSystemKey, std::string catalogueName,
                                                   ForceEntry forceEntry);
    // Saves a list made elsewhere as a new saved list (a name of its own when it has none), in the
    // "all" folder; the saved list.
    Future<std::shared_ptr<ArmyList>> importArmyList(std::shared_ptr<ArmyList> list);
    // A copy of a saved list with selections of its own, under a new name, in the folder.
    Future<void> duplicateArmyList(std::string sourceId, std::string newName, QString folderId);
    // Renames a saved list: in its document when it is open, else in its file.
    Future<void> renameArmyList(std::string id, std::string newName);
    // Why a list name is not allowed; nothing when it is.
    static std::optional<QString> getListNameValidationError(const QString& name);
    // A list shared through the server (not stored); nothing when it is missing or unreadable.
    Future<std::shared_ptr<ArmyList>> loadSharedList(std::string shareId);
    // Deletes the list everywhere; its open copies are closed once its file is gone, so that no
    // later save writes it back. Whether it was deleted.
    Future<bool> deleteArmyList(std::string id);

    // The saved lists' files and summaries, and the folders they are sorted into.
    ListStore& store() { return *deps_.store; }
    FolderRepository& folders() { return *deps_.folders; }

private:
    Dependencies deps_;
    // Last: its coroutines resumed after the library went are given up (OwnerGone).
    Lifetime lifetime_;
};

}  // namespace tallyhorn
