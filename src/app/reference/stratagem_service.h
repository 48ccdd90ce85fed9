#pragma once

#include "app/gamedata/reference_data_hooks.h"
#include "app/reference/reference_data_provider.h"
#include "app/util/lifetime.h"
#include "core/reference/reference_queries.h"
#include "core/structure/detachment_reference.h"
#include "core/util/log.h"

#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tallyhorn {

class HttpClient;

// The 10th-edition reference: downloads the site's bundle and converts it, keeps the tables in
// "refdata10e/processed_data.json", checks the site for a new data version and answers the
// reference queries from the loaded tables. Queries load the cache file on first use (parsed on
// a worker thread) and answer empty when it is missing or broken.
class StratagemService : public ReferenceDataProvider {
public:
    // Sizes and silences beyond which a download of the site's page or bundle fails.
    static constexpr qint64 maxDownloadBytes = 64LL * 1024 * 1024;
    static constexpr int idleTimeoutSeconds = 60;
    // How long each request of the version check may take before the check gives up.
    static constexpr std::chrono::milliseconds defaultVersionCheckTimeout{10000};

    StratagemService();
    ~StratagemService() override;

    // The process-wide service, created on first use (tests make their own).
    static const std::shared_ptr<StratagemService>& shared();
    // The roster structure's detachment questions answered from this service's tables (loaded
    // synchronously on first use). For the edition's reference source to install.
    std::shared_ptr<DetachmentReferenceProvider> detachmentReference();

    // The cache file's path; the file need not exist.
    QString cacheFile() const;
    // The loaded tables, or null.
    ReferenceTablesPtr cachedData() const { return cachedData_; }
    void setCachedData(ReferenceTablesPtr data) {
        cachedData_ = std::move(data);
        ++dataGeneration_;
    }

    // Loads the cache file when nothing is loaded; fails when it is missing or unreadable.
    Future<void> ensureCachedDataLoaded();
    // The same, synchronously (the roster structure's seam asks synchronously).
    ReferenceTablesPtr loadedTablesNow();

    // Downloads and converts the site's data; stores it as the loaded tables. Does not write.
    Future<ReferenceTablesPtr> fetchAndProcessData();
    // Downloads, converts and writes the cache file atomically; one run at a time. A failure
    // leaves the old file and tables.
    Future<void> refreshCache();
    // Compares the site's version with the local one and refreshes on any difference; true
    // only when the file was rewritten. Never fails; one run at a time.
    Future<bool> checkForRemoteVersionUpdate();
    // The local data version, from the loaded tables or a peek at the file's ends.
    std::optional<std::int64_t> localDataVersion() const;
    // Tests shorten the version check's limit to show a silent site ends the check.
    void setVersionCheckTimeout(std::chrono::milliseconds limit) { versionCheckTimeout_ = limit; }

    // ReferenceDataProvider
    Future<std::vector<std::string>> getAllFactions() override;
    Future<std::vector<Unit>> getUnitsByFaction(std::string factionName, bool includeLegends = false) override;
    Future<std::vector<Unit>> getAllUnits() override;
    Future<std::vector<std::pair<Unit, std::vector<std::string>>>> getUnitsWithFactions() override;
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getUnitKeywordsIndex() override;
    Future<std::vector<std::string>> getDetachmentsByFaction(std::string factionName) override;
    Future<std::vector<std::string>> getAllDetachments() override;
    Future<std::vector<std::pair<std::string, std::string>>> getDetachmentsWithFactions() override;
    Future<std::vector<DetachmentRule>> getDetachmentRules(std::string detachmentName) override;
    Future<std::vector<std::string>> getDetachmentUniqueKeywords(std::string detachmentName) override;
    Future<std::vector<std::string>> getDispositionsForDetachmentName(std::string detachmentName) override;
    Future<std::vector<Stratagem>> getStratagemsByDetachment(std::string detachmentName) override;
    Future<std::vector<Stratagem>> getGenericStratagems() override;
    Future<Pairs<Stratagem>> getAllStratagemsWithDetachments() override;
    Future<std::vector<Enhancement>> getEnhancementsByDetachment(std::string detachmentName) override;
    Future<Pairs<Enhancement>> getAllEnhancementsWithDetachments() override;
    Future<std::vector<std::pair<std::string, std::string>>> getWeaponAbilities() override;
    Future<UnitDetails> getUnitDetails(std::string datasheetId) override;
    Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string factionName) override;
    Future<std::vector<ArmyRule>> getArmyRules(std::string detachmentName, std::vector<std::string> factionNames,
                                               std::vector<std::string> rosterDetachments, bool firstRun = true) override;
    Future<std::vector<RuleSection>> getCoreRuleSections(std::optional<std::string> sectionId = std::nullopt) override;
    Future<std::vector<RuleSection>> getChapterApprovedSections(std::optional<std::string> parentId = std::nullopt) override;
    Future<std::vector<RuleContainer>> getSectionContainers(std::string sectionId) override;
    Future<std::vector<CoreRuleSearchEntry>> getCoreRulesSearchIndex() override;
    Future<std::vector<CoreRuleSearchEntry>> getChapterApprovedSearchIndex() override;
    Future<bool> hasChapterApproved() override;
    Future<bool> hasPrimaryMissions() override;
    Future<PrimaryMissionData> getPrimaryMissionData() override;
    Future<bool> hasSecondaryMissions() override;
    Future<SecondaryMissionData> getSecondaryMissionData() override;
    bool hasCoreRules() const override { return true; }
    // Changes whenever other tables are taken in (a first download, a newer version), so that
    // what was built from the old ones can tell it is stale.
    std::uint64_t dataGeneration() const { return dataGeneration_; }

protected:
    // The directory of the cache file under the application-data directory.
    virtual QString cacheDirectoryName() const { return QStringLiteral("refdata10e"); }
    HttpClient& http() { return *http_; }
    ReferenceQueries& queries() { return queries_; }

private:
    Future<ReferenceTablesPtr> acquireRawData();
    Future<bool> runVersionCheck();
    Future<void> runRefresh();
    // Loads when needed; null after logging when the file is missing or broken.
    Future<ReferenceTablesPtr> tablesOrNull(const char* failureText, LogLevel level = LogLevel::error);
    // Loads when needed; null on any failure, logging nothing.
    Future<ReferenceTablesPtr> tablesQuietly();

    ReferenceTablesPtr cachedData_;
    std::uint64_t dataGeneration_ = 0;  // counts the tables taken in
    ReferenceQueries queries_;
    std::unique_ptr<HttpClient> http_;
    std::optional<Future<bool>> versionCheckInFlight_;
    std::optional<Future<void>> refreshInFlight_;
    std::chrono::milliseconds versionCheckTimeout_ = defaultVersionCheckTimeout;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

// Game-data installation's reference hooks: the 10th edition answered by the service, the 11th
// edition by the shared dump provider, and the catalogue-derived references dropped from their
// registry (reference_hooks.cpp).
class StratagemReferenceHooks : public ReferenceDataHooks {
public:
    explicit StratagemReferenceHooks(std::shared_ptr<StratagemService> service) : service_(std::move(service)) {}
    Future<void> refresh10thEditionReference() override { return service_->refreshCache(); }
    Future<bool> check10thEditionRemoteVersion() override { return service_->checkForRemoteVersionUpdate(); }
    Future<bool> check11thEditionRemoteVersion() override;
    void invalidateCatalogueReference(const std::optional<std::string>& systemDir) override;

private:
    std::shared_ptr<StratagemService> service_;
};

}  // namespace tallyhorn
