/*
 * Keeps one index in memory and answers searches and lookups from it. Both first await
 * loadSearchCache, which joins a running load or starts runLoad. That compares the source's cache
 * key, data generation and missing-data flag with those of the held index and queries the provider
 * again when one of them differs. A failure during the queries is logged instead of thrown and
 * leaves the earlier index as it was, so the callers test index_ after the wait.
 */
#include "app/reference/reference_search_service.h"

#include "app/gamedata/installed_systems_state.h"
#include "app/reference/reference_source_resolver.h"
#include "app/reference/stratagem_service.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>

namespace tallyhorn {

namespace {
constexpr const char* kReferenceSearchServicePrefix = "[ReferenceSearchService] ";
}  // namespace

ReferenceSearchService& ReferenceSearchService::instance() {
    static ReferenceSearchService service;
    return service;
}

// The key and generation can stay, since the early return in runLoad needs a filled index_ as
// well.
void ReferenceSearchService::clearCache() { index_.reset(); }

Future<void> ReferenceSearchService::loadSearchCache() {
    // Only an unfinished load is shared. A finished one is replaced by a new runLoad, so each call
    // checks the source again; with nothing changed that costs only the comparison.
    if (loading_ && !loading_->isReady()) return *loading_;
    loading_ = runLoad();
    return *loading_;
}

Future<void> ReferenceSearchService::runLoad() {
    EditionReferenceSource source;
    std::shared_ptr<ReferenceDataProvider> provider;
    if (sourceHook_) {
        std::tie(source, provider) = sourceHook_();
    } else {
        source = ReferenceSourceResolver::forReferenceTab();
        provider = ReferenceSourceResolver::providerOf(source);
    }
    const std::string key = source.cacheKey();
    // The null provider lets the load run its normal course and leaves an empty index rather than
    // none.
    if (!source.isAvailable() || !provider) provider = EmptyReferenceProvider::shared();
    // An index built before the source's data arrived (or from an older version) is rebuilt; so
    // is one built from installed catalogues that were installed, updated or removed since.
    const auto* downloaded = dynamic_cast<const StratagemService*>(provider.get());
    // Read before the queries start, so a change during the load is noticed later: an index begun
    // at generation 3 keeps the 3, and the next call finds 4 and rebuilds. Sources of other kinds
    // stay at 0 and depend on the key and the flag.
    const std::uint64_t generation = downloaded ? downloaded->dataGeneration()
                                     : source.kind() == ReferenceKind::catalogueDerived
                                         ? static_cast<std::uint64_t>(InstalledSystemsState::shared().dataGeneration)
                                         : 0;
    // When the data arrives this turns from true to false, and that difference alone is enough to
    // rebuild. A hooked source never counts as missing.
    const bool dataMissing = !sourceHook_ && ReferenceSourceResolver::remoteDataMissing(source);
    if (index_ && cacheKey_ == key && generation_ == generation && (builtWithoutData_ == dataMissing)) co_return;
    Log::debug(std::string(kReferenceSearchServicePrefix) + "Loading search cache...");
    std::exception_ptr failure;
    try {
        // All at once, the enhancements last.
        auto factions = provider->getAllFactions();
        auto detachments = provider->getDetachmentsWithFactions();
        auto units = provider->getUnitsWithFactions();
        auto coreRules = provider->getCoreRulesSearchIndex();
        auto stratagems = provider->getAllStratagemsWithDetachments();
        auto keywords = provider->getUnitKeywordsIndex();
        auto abilities = provider->getWeaponAbilities();
        auto primary = provider->getPrimaryMissionData();
        auto secondary = provider->getSecondaryMissionData();
        auto chapterApproved = provider->getChapterApprovedSearchIndex();
        auto enhancements = provider->getAllEnhancementsWithDetachments();
        // Filled as a local and moved to index_ after the last wait, so neither a search in the
        // middle of a load nor a failed query leaves a half-filled index behind.
        ReferenceSearchIndex index;
        // The queries are already started, so waiting for them one after another fixes only the
        // order in which results are taken. The guard keeps this coroutine from resuming once the
        // service is gone.
        index.factions = co_await lifetime_.guard(factions);
        index.detachments = co_await lifetime_.guard(detachments);
        index.units = co_await lifetime_.guard(units);
        index.coreRules = co_await lifetime_.guard(coreRules);
        index.stratagems = co_await lifetime_.guard(stratagems);
        index.unitKeywords = co_await lifetime_.guard(keywords);
        index.weaponAbilities = co_await lifetime_.guard(abilities);
        index.primaryMissions = primaryMissionPairs(co_await lifetime_.guard(primary));
        index.secondaryMissions = (co_await lifetime_.guard(secondary)).missions;
        index.chapterApproved = co_await lifetime_.guard(chapterApproved);
        index.enhancements = co_await lifetime_.guard(enhancements);
        const bool hasCoreRulesDetachment =
            std::any_of(index.detachments.begin(), index.detachments.end(), [](const auto& d) { return d.first == "Core Rules"; });
        // hasCoreRules is asked here because the queries have completed by now. The name test
        // above prevents a second row when the provider lists this detachment itself.
        if (source.profile().isWh40k() && provider->hasCoreRules() && !hasCoreRulesDetachment)
            index.detachments.emplace_back("Core Rules", "Core Rules");
        // Runs when the records are complete, the added row included, and before a search can see
        // them.
        index.prepare();
        const std::string label = source.edition.label.empty() ? std::string("?") : std::string(source.edition.label);
        Log::info(fmt::format("{}Cache loaded for edition \"{}\": {} factions, {} detachments, {} units, {} core rules, "
                              "{} stratagems, {} enhancements, {} primary missions, {} secondary missions, "
                              "{} Chapter Approved entries",
                              kReferenceSearchServicePrefix, label, index.factions.size(), index.detachments.size(), index.units.size(),
                              index.coreRules.size(), index.stratagems.size(), index.enhancements.size(),
                              index.primaryMissions.size(), index.secondaryMissions.size(), index.chapterApproved.size()));
        // No wait separates these four assignments, so no coroutine resumed on this thread finds
        // the index paired with another source's key or generation.
        index_ = std::move(index);
        cacheKey_ = key;
        generation_ = generation;
        builtWithoutData_ = dataMissing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error(std::string(kReferenceSearchServicePrefix) + "Error loading search cache: " + describeError(failure));
}

Future<std::vector<ReferenceSearchResult>> ReferenceSearchService::search(std::string query, std::optional<std::string> priorityFaction) {
    const auto first = query.find_first_not_of(" \t\r\n\f\v");
    // A query of white space alone ends here without starting a load. The position serves only
    // this test; the query is passed on untrimmed.
    if (first == std::string::npos) co_return std::vector<ReferenceSearchResult>{};
    co_await lifetime_.guard(loadSearchCache());
    if (!index_) {
        Log::warning(std::string(kReferenceSearchServicePrefix) + "Search cache not available");
        co_return std::vector<ReferenceSearchResult>{};
    }
    auto hits = searchReferenceIndex(*index_, query, priorityFaction);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceSearchServicePrefix) + "Search \"" + query + "\": " + std::to_string(hits.size()) + " results" +
                   (priorityFaction ? ", priorityFaction: " + *priorityFaction : std::string()));
    co_return hits;
}

Future<std::optional<ReferenceSearchResult>> ReferenceSearchService::lookup(ReferenceItemType type, std::string name,
                                                                            std::optional<std::string> faction) {
    co_await lifetime_.guard(loadSearchCache());
    // With no index the lookup still runs, on an empty one, so lookupReferenceIndex decides the
    // answer in both cases.
    if (!index_) co_return lookupReferenceIndex(ReferenceSearchIndex{}, type, name, faction);
    co_return lookupReferenceIndex(*index_, type, name, faction);
}

}  // namespace tallyhorn
