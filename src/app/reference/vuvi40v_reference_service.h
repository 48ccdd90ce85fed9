#pragma once

#include "app/reference/stratagem_service.h"
#include "app/util/lifetime.h"

#include <functional>
#include <memory>
#include <optional>

namespace tallyhorn {

// The 11th-edition reference: a local copy of the dump that the maker's API server publishes,
// kept flat in "vuvi40vdata/processed_data.json" and answered by the 10th-edition queries, but
// for detachment points, generic stratagems and detachment dispositions.
class Vuvi40vReferenceService : public StratagemService {
public:
    // Time limit of the pointer request and of the dump download.
    static constexpr std::chrono::seconds requestTimeout{30};

    static const std::shared_ptr<Vuvi40vReferenceService>& shared();
    // Called at the start of every version check, without waiting (start-up sets it to start
    // the mission layout update).
    static std::function<void()>& versionCheckHook();

    // Downloads the dump when the server's etag differs from the local one; true only when the
    // local data was replaced. Never fails; one check at a time (a second caller shares it).
    Future<bool> checkForRemoteVersionUpdate();
    // The etag the local data was made from: the loaded map's, else the cache file's head.
    std::optional<std::string> localManifestVersion() const;

    Future<std::vector<std::pair<std::string, std::int64_t>>> getDetachmentPoints(std::string factionName) override;
    Future<std::vector<Stratagem>> getGenericStratagems() override;
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getDetachmentDispositionLabels() override;

protected:
    QString cacheDirectoryName() const override { return QStringLiteral("vuvi40vdata"); }

private:
    Future<bool> runCheck();
    Future<ReferenceTablesPtr> downloadAndFlatten(QString url, std::optional<std::string> etag);

    std::optional<Future<bool>> checkInFlight_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
