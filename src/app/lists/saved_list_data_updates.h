#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

template <class T>
class RxValueCell;
class DataPatchService;
class GameDataLoading;
class GameSystemService;
class GitHubService;
class ListEditing;
class ListLifecycle;
class SnackbarRequests;
struct RepositoryUpdateResult;

// Brings the saved lists to new game data: the refresh of one game system's lists, and the update
// check of all game systems that refreshes the lists of each system it updated, of changed
// hotfixes, and moves the lists of a removed branch. It works through the saved lists' lifecycle,
// the edit pipeline and the loaded game data; the list under edit stays under edit.
class SavedListDataUpdates {
public:
    struct Dependencies {
        GameDataLoading* gameData = nullptr;       // required
        ListLifecycle* lists = nullptr;            // required; its gate orders the updates
        ListEditing* editing = nullptr;            // required
        SnackbarRequests* notices = nullptr;       // messages for the user, or none
        GameSystemService* gameSystems = nullptr;  // else the registered one
        GitHubService* gitHub = nullptr;           // else the registered one
        DataPatchService* dataPatches = nullptr;   // else the registered one or instance()
        // What the application shows of an update: its loading flag, its error and the installed
        // systems (a removed branch leaves them). Each may be absent.
        RxValueCell<bool>* isLoading = nullptr;
        RxValueCell<std::optional<QString>>* errorMessage = nullptr;
        RxValueCell<QStringList>* installedSystems = nullptr;
        // The installed mirror data version of a system directory (else BsdataR2Service).
        std::function<std::optional<std::string>(const QString& systemDir)> dataVersionOf;
    };

    explicit SavedListDataUpdates(Dependencies deps);
    ~SavedListDataUpdates();
    SavedListDataUpdates(const SavedListDataUpdates&) = delete;
    SavedListDataUpdates& operator=(const SavedListDataUpdates&) = delete;

    // Recomputes and saves the saved lists of a game system on its loaded data (frozen lists are
    // left alone). Queued: refreshes run one at a time in call order; one failure never stops the
    // next.
    Future<void> refreshGameSystemArmyLists(std::string key, GateContext context = {});

    // Cleans up duplicates, checks the repositories and brings the saved lists of updated game
    // systems to the new data; lists of a removed branch move to the main branch when it is
    // installed. Fails when the check fails.
    Future<RepositoryUpdateResult> checkAllGameSystemsForUpdates(std::function<void(const std::string&)> onProgress = {},
                                                                 GateContext context = {});

private:
    Future<void> refreshInner(std::string key, GateContext context);
    Future<void> applyUpdateResults(std::vector<std::string> updated, std::vector<std::string> removedBranches,
                                    bool hotfixesChanged, std::function<void(const std::string&)> onProgress,
                                    GateContext context);
    DataPatchService* dataPatches() const;
    std::optional<std::string> dataVersionOf(const QString& systemDir) const;
    void setLoading(bool loading);
    void setError(const QString& message);

    Dependencies deps_;
    Future<void> refreshChain_ = Future<void>::ready();
};

}  // namespace tallyhorn
