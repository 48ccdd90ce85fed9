#pragma once

#include "app/sync/list_sync_host.h"

namespace tallyhorn {

// The running program seen from list sync: the saved-list summaries, folders, open lists and
// notices. Each service is looked up at every use, as it may go first.
class ControllerSyncHost : public ListSyncHost {
public:

    std::optional<ArmyListMetadata> summaryOf(const std::string& id) const override;
    bool removeSummary(const std::string& id) override;
    std::set<std::string> corruptListIds() const override;
    Future<void> refreshArmyListMetadata() override;
    std::vector<Folder> repositoryFolders() const override;
    void saveRepositoryFolders(std::vector<Folder> folders) override;
    void listFileWritten(const std::string& id) override;
    void listFileRemoved(const std::string& id) override;
    void showSnackbar(const std::string& title, const std::string& message) override;
};

}  // namespace tallyhorn
