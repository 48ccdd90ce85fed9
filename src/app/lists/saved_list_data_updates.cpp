/*
 * Brings saved army lists up to date after their game data has changed, and runs the update check
 * that finds such changes. The check cleans up duplicate systems, refreshes the hotfixes, updates
 * the repositories and hands what changed to applyUpdateResults inside an apply phase of the gate.
 * From there the lists of each updated system are refreshed, the lists touched by hotfixes follow,
 * and lists on a removed branch are moved to the main one where it is installed. Refreshes run one
 * after another through refreshChain_, because they load catalogues into the same shared game
 * data. The caller's GateContext is handed down to the loads and saves, so that work inside a
 * phase does not wait for that phase.
 */
#include "app/lists/saved_list_data_updates.h"

#include "app/base/rx_value_cell.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/gamedata/game_data_loading.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/edit/data_version_edit.h"
#include "core/edit/detail_edits.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tallyhorn {

// The loaded game data, the lists and the edit pipeline must be given. The game-system and GitHub
// services are looked up in the registry once, here; when either is still absent, construction
// succeeds and checkAllGameSystemsForUpdates fails instead.
SavedListDataUpdates::SavedListDataUpdates(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.gameData || !deps_.lists || !deps_.editing)
        throw std::logic_error("SavedListDataUpdates needs the loaded game data, the saved lists and the edit pipeline");
    auto& registry = ServiceRegistry::shared();
    if (!deps_.gameSystems) deps_.gameSystems = registry.find<GameSystemService>();
    if (!deps_.gitHub) deps_.gitHub = registry.find<GitHubService>();
}

SavedListDataUpdates::~SavedListDataUpdates() = default;

// Does nothing when the owner gave no loading cell; setError treats a missing error cell the same
// way.
void SavedListDataUpdates::setLoading(bool loading) {
    if (deps_.isLoading) deps_.isLoading->set(loading);
}

void SavedListDataUpdates::setError(const QString& message) {
    if (deps_.errorMessage) deps_.errorMessage->set(message);
}

// Queues one refresh behind the one asked before it. The chain is relinked before the coroutine is
// created, so the order is that of the calls: with A, B and C asked in turn, B waits for A's tail
// and C for B's.
Future<void> SavedListDataUpdates::refreshGameSystemArmyLists(std::string key, GateContext context) {
    Future<void> previous = refreshChain_;
    Promise<void> tail;
    refreshChain_ = tail.future();
    // The lambda captures nothing and takes all it needs as parameters: they are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. `self` is a plain pointer, so this object must outlive the refresh.
    return [](SavedListDataUpdates* self, std::string key, GateContext context, Future<void> previous,
              Promise<void> tail) -> Future<void> {
        ConsumerRelease release = co_await self->deps_.lists->gate().enterConsumer(context);
        // Passes the turn on and leaves the gate however the refresh ends, by return or by
        // exception. Without the tail being set, each later refresh would wait forever.
        struct Leave {
            ConsumerRelease release;
            Promise<void> tail;
            ~Leave() {
                tail.setValue();
                release();
            }
        } leave{release, tail};
        // The previous refresh matters only for its end: a failure of it must not keep this one
        // from running.
        try {
            co_await previous;
        } catch (...) {
        }
        co_await self->refreshInner(key, context);
    }(this, std::move(key), context, std::move(previous), std::move(tail));
}

// Recomputes, re-fits and saves the unfrozen lists of one game system. A std::exception ends the
// run in the error message and is not passed on, so the awaiting caller sees a normal completion.
Future<void> SavedListDataUpdates::refreshInner(std::string key, GateContext context) {
    GameDataLoading& gameData = *deps_.gameData;
    ListEditing& editing = *deps_.editing;
    ListStore& store = deps_.lists->listStore();
    try {
        Log::info(fmt::format("Refreshing army lists for game system ID: {}", key));
        const std::string normalised = systemDirWithBranch(key);
        Log::debug(fmt::format("Normalized game system ID: {} (from: {})", normalised, key));
        // Copies of the summaries, because the live vector can change while the loads and saves
        // below are awaited.
        std::vector<ArmyListMetadata> selected;
        for (const auto& m : store.armyListMetadata().value())
            if (m.gameSystemName == normalised && !m.isFrozen()) selected.push_back(m);
        Log::info(fmt::format("Found {} army lists matching game system ID: {}", selected.size(), normalised));
        // Without a matching list the game system is not loaded at all.
        if (selected.empty()) {
            Log::info(fmt::format("No army lists found for game system ID: {}", normalised));
            co_return;
        }
        // Arguments are named: GCC 12 may destroy non-trivial temporaries of a co_await twice.
        const QString systemKey = QString::fromStdString(normalised);
        co_await gameData.loadGameSystem(systemKey, context);
        // Puts lists of one catalogue next to each other, so that it is loaded once for them.
        // Catalogues A, B, A would take three loads in their old order; sorted to A, A, B they
        // take two.
        std::stable_sort(selected.begin(), selected.end(),
                         [](const ArmyListMetadata& a, const ArmyListMetadata& b) { return a.catalogue < b.catalogue; });
        // Empty until a catalogue has loaded, and an empty optional differs from every string, so
        // the first list loads its catalogue whatever its name is.
        std::optional<std::string> loadedCatalogue;
        int untouched = 0;
        const GameProfile profile = GameProfiles::forSystemId(normalised);
        std::optional<std::string> version;
        std::map<std::string, std::string> aliases;
        // Read after the system is loaded and once for all its lists. Both stay empty for a system
        // whose profile does not track data versions, and the re-fit below is then skipped.
        if (profile.tracksDataVersion) {
            version = dataVersionOf(systemKey);
            aliases = DataVersionReconcile::loadAliasIds(systemKey);
        }
        std::vector<std::pair<std::string, DataReconcileReport>> adjustments;
        // The saved lists are recomputed in a working state of their own, one per catalogue: the
        // list under edit, its points and its violations stay what they are.
        std::unique_ptr<RulesState> aside;
        for (const auto& entry : selected) {
            auto list = co_await store.loadFullArmyList(entry.id);
            if (loadedCatalogue != list->catalogue) {
                const QString catalogueName = QString::fromStdString(list->catalogue);
                co_await gameData.loadCatalogue(systemKey, catalogueName, context);
                // A failed load is reported by this flag, not by an exception. The list is neither
                // recomputed nor saved, so its file stays as it was, and clearing the name makes
                // the next list try the load again even when it has the same catalogue.
                if (gameData.catalogueLoadFailed()) {
                    loadedCatalogue.reset();
                    ++untouched;
                    continue;
                }
                gameData.rulesState().rules().index().populateSharedSelectionEntries(true);
                loadedCatalogue = list->catalogue;
                // The working state was built for the catalogue before, so it must not be carried
                // over to lists of the new one.
                aside.reset();
            }
            // Taken before the first recompute, which can already change the points under the new
            // data.
            const std::int64_t pointsBefore = list->points;
            ListEditing::UpdateOptions options;
            options.recalculate = true;
            options.reassessHidden = true;
            options.isReload = true;
            // The save at the end of the loop's body writes the list once, after the re-fit,
            // instead of the recompute doing so.
            options.persist = false;
            // The open list read again is the list under edit as before (its editor shows the new
            // copy); any other is recomputed aside.
            const std::shared_ptr<ArmyList> underEdit = editing.listUnderEdit();
            // Compared by id, since the store hands out a copy of its own and the pointers would
            // differ.
            const bool open = underEdit && underEdit->id == list->id;
            const auto recompute = [&] {
                if (open) editing.openForEdit(list, options).detach();
                else editing.recomputeAside(aside, list, options);
            };
            recompute();
            if (profile.tracksDataVersion) {
                // The re-fit is an edit of the list: the open one takes it through its session (its
                // passes run there and its followers hear it once), any other directly, its passes
                // run aside after. This phase saves the list below, with its context.
                DataVersionRepairEdit repair(gameData.rulesState(), aliases, version, false);
                if (open) {
                    Future<bool> applying = editing.applyToList(list, repair);
                    co_await applying;
                } else if (!repair.apply(*list).empty() && repair.report().edited()) {
                    recompute();
                }
                DataReconcileReport report = repair.report();
                // An adjustment is told only when the data version changed and the list was edited
                // or its points moved. A list going from 2000 to 1990 points is told even without
                // an edit; one that only takes the new version number stays silent.
                if (report.versionChanged) {
                    report.pointsBefore = pointsBefore;
                    report.pointsAfter = list->points;
                    if (report.edited() || pointsBefore != list->points)
                        adjustments.emplace_back(list->name + (isHomebrewCatalogueName(list->catalogue) ? " [HB]" : ""),
                                                 std::move(report));
                }
            }
            co_await store.saveArmyList(list, true, true, context);
            // A view reading the list takes the refreshed copy (its followers hear the list replaced).
            editing.showInViews(list);
            Log::debug(fmt::format("Refreshed army list: {}, Points: {}", list->name, list->points));
        }
        // One notice covers the whole run: a single adjusted list gets a longer summary, while
        // several get their count and a shorter summary of the first, in catalogue order.
        if (!adjustments.empty() && deps_.notices) {
            const std::string& first = adjustments.front().first;
            const std::string text =
                adjustments.size() == 1
                    ? first + ": " + adjustments.front().second.summary(3)
                    : fmt::format("{} lists were adjusted. {}: {}", adjustments.size(), first, adjustments.front().second.summary(2));
            deps_.notices->show(QString::fromStdString(std::string(profile.displayName) + " data updated"),
                                QString::fromStdString(text), std::chrono::seconds(8));
        }
        // Scans once after all the saves, so the summaries are read when every refreshed file has
        // been handled.
        co_await store.loadArmyLists(true);
        if (untouched > 0)
            Log::warning(fmt::format("Left {}/{} army lists untouched for {}: their catalogue failed to load", untouched,
                                     selected.size(), normalised));
        Log::info(fmt::format("Completed refreshing {} army lists for {}", selected.size() - untouched, normalised));
    } catch (const std::exception& e) {
        // The failure of one list ends the loop for those after it; lists saved before it keep
        // their refreshed files, and the notice and the final scan are skipped.
        Log::error(fmt::format("Error refreshing army lists: {}", e.what()));
        setError(QString::fromStdString(fmt::format("Failed to refresh army lists: {}", e.what())));
    }
}

// Runs the whole update check and returns what the repositories reported. Failures are rethrown in
// either case, but inside a background sweep the loading flag, the error message and the notice
// are left alone, so the sweep does not disturb the user.
Future<RepositoryUpdateResult> SavedListDataUpdates::checkAllGameSystemsForUpdates(std::function<void(const std::string&)> onProgress,
                                                                                   GateContext context) {
    Log::info("Checking all game systems for updates");
    DataUpdateGate& gate = deps_.lists->gate();
    const bool inSweep = gate.inBackgroundSweep(context);
    if (!inSweep) setLoading(true);
    auto progress = [onProgress](const std::string& text) {
        if (onProgress) onProgress(text);
    };
    RepositoryUpdateResult results;
    try {
        // Thrown inside the try, so that missing services are reported and the loading flag is
        // cleared as for any other failure.
        if (!deps_.gameSystems || !deps_.gitHub) throw std::runtime_error("the game-data services are not available");
        progress("Cleaning up duplicate game systems...");
        auto pendingApplyPhase =
            gate.applyPhase<void>(context, [systems = deps_.gameSystems] { return systems->cleanupDuplicateGameSystems(); });
        co_await pendingApplyPhase;
        bool hotfixesChanged = false;
        if (DataPatchService* patches = dataPatches()) hotfixesChanged = co_await patches->refresh();
        RepositoryUpdateResult checked = co_await deps_.gitHub->checkAndUpdateRepositories(context, onProgress);
        results = checked;
        // A second apply phase is asked for only when there is something to apply; changed
        // hotfixes are enough, even with no repository updated.
        if (!results.updated.empty() || hotfixesChanged || !results.removedBranches.empty()) {
            // A named action: GCC 12 destroys a non-trivial temporary of a co_await expression twice.
            std::function<Future<void>()> apply = [this, updated = results.updated, removed = results.removedBranches,
                                                   hotfixesChanged, onProgress, context] {
                return applyUpdateResults(updated, removed, hotfixesChanged, onProgress, context);
            };
            co_await gate.applyPhase<void>(context, apply);
        }
    } catch (const std::exception& e) {
        if (!inSweep) {
            setError(QString::fromUtf8(e.what()));
            Log::error(fmt::format("Failed to check for updates: {}", e.what()));
            if (deps_.notices)
                deps_.notices->error("Error", QString::fromStdString(fmt::format("Failed to check for updates: {}", e.what())));
            setLoading(false);
        }
        throw;
    }
    if (!inSweep) setLoading(false);
    co_return results;
}

// Prefers the service given, then the registered one, then the shared instance. It is looked up at
// each call, so a service registered after construction is found; callers still check for null.
DataPatchService* SavedListDataUpdates::dataPatches() const {
    if (deps_.dataPatches) return deps_.dataPatches;
    if (DataPatchService* registered = ServiceRegistry::shared().find<DataPatchService>()) return registered;
    return DataPatchService::instance();
}

// A function given by the owner replaces the lookup of the installed version.
std::optional<std::string> SavedListDataUpdates::dataVersionOf(const QString& systemDir) const {
    return deps_.dataVersionOf ? deps_.dataVersionOf(systemDir) : BsdataR2Service::localVersion(systemDir);
}

// Applies the check's results in a fixed order: updated systems, hotfixes, then removed branches.
// It runs inside the apply phase, and `context` must be that phase's own.
Future<void> SavedListDataUpdates::applyUpdateResults(std::vector<std::string> updated, std::vector<std::string> removedBranches,
                                                      bool hotfixesChanged, std::function<void(const std::string&)> onProgress,
                                                      GateContext context) {
    const std::shared_ptr<InstalledDataIndex> installed = givenOrInstalledData(deps_.gameSystems ? deps_.gameSystems->installedData() : nullptr);
    for (const auto& folder : updated) {
        // A folder that keeps several game systems updates the lists of each.
        for (const QString& system : installed->keysOfFolder(QString::fromStdString(systemDirWithBranch(folder)))) {
            const std::string key = system.toStdString();
            if (onProgress) onProgress("Updating " + gameSystemDisplayName(system, installed.get()).toStdString() + "...");
            co_await refreshGameSystemArmyLists(key, context);
        }
    }
    if (hotfixesChanged) {
        if (onProgress) onProgress("Applying data hotfixes...");
        if (DataPatchService* patches = dataPatches()) {
            // The refresh carries this phase's context, so it does not wait for the phase itself.
            std::function<Future<void>(std::string)> refresh = [this, context](std::string systemDir) {
                return refreshGameSystemArmyLists(std::move(systemDir), context);
            };
            co_await patches->refreshPatchedArmyLists(refresh);
        }
    }
    ListStore& store = deps_.lists->listStore();
    for (const auto& key : removedBranches) {
        // The key is split at its first underscore: "repo_beta" gives repository "repo" and branch
        // "beta", and a key without one counts as the main branch.
        const auto cut = key.find('_');
        const std::string repository = key.substr(0, cut);
        const std::string branch = cut == std::string::npos ? "main" : key.substr(cut + 1);
        const QStringList installed = deps_.gameData->installedSystemNames();
        // The main branch can be installed under the bare repository name or with "_main"
        // appended, so both are tried.
        const bool mainInstalled = installed.contains(QString::fromStdString(repository + "_main")) ||
                                   installed.contains(QString::fromStdString(repository));
        // The ids are gathered first, because the summaries are edited and can change while each
        // move is awaited. Frozen lists are included here, unlike in a refresh.
        std::vector<std::string> affected;
        std::string message;
        for (const auto& m : store.armyListMetadata().value())
            if (m.gameSystemName == key) affected.push_back(m.id);
        if (!affected.empty()) {
            if (mainInstalled) {
                for (const auto& id : affected) {
                    // An open list moves in its document (whose save writes it), any other in its file.
                    Future<bool> moved = deps_.editing->applyToListById(id, SetInstalledSystemEdit(repository), context);
                    co_await moved;
                    for (auto& m : store.armyListMetadata().edit())
                        if (m.id == id) m.gameSystemName = repository;
                }
                // Called once after the loop, so observers are not told separately for each moved
                // list.
                store.armyListMetadata().refresh();
                message = fmt::format("The {} branch of {} has been removed. Your army lists have been migrated to the main branch.",
                                      branch, repository);
                Log::info(message);
            } else {
                // With no main branch to move to, the lists keep their old system name and the
                // user is only told what to download.
                message = fmt::format("The {} branch of {} has been removed. Please download the main branch to continue using "
                                      "your army lists.",
                                      branch, repository);
                Log::warning(message);
            }
            if (deps_.notices)
                deps_.notices->show("Branch Removed", QString::fromStdString(message), std::chrono::seconds(5),
                                    SnackbarRequest::Position::bottom);
        }
        // Done for a removed branch with no lists too, so that it leaves the list of installed
        // systems either way.
        QStringList remaining = installed;
        remaining.removeAll(QString::fromStdString(key));
        if (deps_.installedSystems) deps_.installedSystems->set(remaining);
    }
}

}  // namespace tallyhorn
