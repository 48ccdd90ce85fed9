#pragma once

#include "app/lists/folder.h"
#include "app/util/future.h"
#include "core/roster/army_list_metadata.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// What list sync needs of the application around it: the saved-list summaries, the folder
// repository and the user's notices. The controller answers it in the program; tests and the
// windowless peer answer it themselves.
class ListSyncHost {
public:
    virtual ~ListSyncHost() = default;
    virtual std::optional<ArmyListMetadata> summaryOf(const std::string& id) const = 0;
    // Removes the list's summary; true when there was one.
    virtual bool removeSummary(const std::string& id) = 0;
    // Ids of list files that failed to load.
    virtual std::set<std::string> corruptListIds() const = 0;
    // Reads changed list files again (after sync wrote or removed some).
    virtual Future<void> refreshArmyListMetadata() = 0;
    virtual std::vector<Folder> repositoryFolders() const = 0;
    // Replaces the repository's folders and writes them, without a new folder time.
    virtual void saveRepositoryFolders(std::vector<Folder> folders) = 0;
    virtual void showSnackbar(const std::string& title, const std::string& message) = 0;
    // Sync has written this list's file (a server copy or a kept conflict copy): the saved-list
    // summaries show it now, not at the next scan.
    virtual void listFileWritten(const std::string& id) { (void)id; }
    // Sync has removed this list's file (deleted on another device): what holds it open lets go,
    // so that nothing writes it back.
    virtual void listFileRemoved(const std::string& id) { (void)id; }
};

}  // namespace tallyhorn
