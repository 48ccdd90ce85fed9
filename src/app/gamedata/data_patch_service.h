#pragma once

#include "app/gamedata/data_patch.h"
#include "app/gamedata/http_client.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// Keeps the published data patches (points hotfixes) current and applies them to every game
// system and catalogue loaded from an installed system. The patch file is fetched with a
// conditional request from the release repository on the raw-file host, cached on disk
// ("data_patches.json" and "data_patches.etag"), and the lists of game systems whose patches
// changed are reloaded so that their points follow.
class DataPatchService {
public:
    struct Probes {
        std::function<bool()> enabled;                            // "enableDataHotfixes"
        std::function<Future<bool>()> autoMode;                   // "dataUpdateMode" == "auto"
        std::function<Future<std::vector<std::string>>()> installedSystems;
        std::function<Future<void>()> waitUntilReady;             // saved lists loaded once
        std::function<Future<void>(std::string systemDir)> refreshGameSystemArmyLists;
    };

    explicit DataPatchService(Probes probes = {});
    ~DataPatchService();

    // The process-wide instance that the loader reads; null until start-up creates it.
    static DataPatchService* instance();
    static void setInstance(DataPatchService* service);

    // Loads the disk cache and, in auto mode, starts the first refresh in the background.
    Future<void> initialize();
    // Fetches the published file; true when the set in force changed in a way that can change
    // loaded data. Never fails.
    Future<bool> refresh();
    // A token naming a published file that differs from the cache, "withdrawn" when it is gone
    // while patches are in force, nothing otherwise. Changes nothing.
    Future<std::optional<std::string>> pendingChangeToken();
    // Reloads the lists of installed systems whose repository is patched or lost its patches.
    Future<void> refreshPatchedArmyLists();
    // The same with the caller's own refresh of one system's lists (the update check passes one
    // that carries its gate context, so the refresh does not wait for the check's own phase).
    Future<void> refreshPatchedArmyLists(std::function<Future<void>(std::string systemDir)> refresh);

    void applyToGameSystem(GameSystem& gameSystem, const std::string& systemDir) const;
    void applyToCatalogue(Catalogue& catalogue, const std::string& systemDir) const;

    // Changes whenever what applyToGameSystem and applyToCatalogue do may have changed (the set
    // in force, or the setting that enables it): whoever keeps loaded data compares it.
    std::string appliedStamp() const { return std::to_string(revision_) + (enabled() ? "+" : "-"); }

    std::vector<std::string> patchedRepos() const;
    int publishedPatchCount() const;
    const std::optional<DataPatchSet>& patchSet() const { return patchSet_; }
    const std::optional<std::string>& etag() const { return etag_; }
    bool loadedFromDisk() const { return loadedFromDisk_; }
    const std::set<std::string>& reposToRefresh() const { return reposToRefresh_; }

    static QString cacheFile();
    static QString etagFile();
    // The address of the published file.
    static QString patchFileUrl();

private:
    void loadFromDisk();
    std::optional<QString> readCache() const;
    void writeCache(const QString& text, const std::optional<std::string>& etag) const;
    void deleteCache() const;
    Future<HttpResponse> request();
    bool enabled() const { return probes_.enabled && probes_.enabled(); }

    Probes probes_;
    std::optional<DataPatchSet> patchSet_;
    std::uint64_t revision_ = 0;  // raised with every change of patchSet_
    std::optional<std::string> etag_;
    bool loadedFromDisk_ = false;
    std::set<std::string> reposToRefresh_;
    HttpClient http_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
