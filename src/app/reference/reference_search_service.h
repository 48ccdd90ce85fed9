#pragma once

#include "app/reference/reference_data_provider.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/reference/edition_reference_source.h"
#include "core/reference/reference_search.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The one search index of the Reference tab: the searchable records of the tab's current source,
// loaded from its provider once per source (by cache key) and searched in memory.
class ReferenceSearchService {
public:
    // The source to index and its provider; by default the Reference tab's source.
    using SourceHook = std::function<std::pair<EditionReferenceSource, std::shared_ptr<ReferenceDataProvider>>()>;

    static ReferenceSearchService& instance();

    // Empties the index; the next call loads afresh.
    void clearCache();
    // Makes sure the index holds the tab's current source; a caller during a running load gets
    // that load's future (so a search on a cold start waits for its records).
    Future<void> loadSearchCache();
    // At most 40 hits, best first; an empty query answers at once.
    Future<std::vector<ReferenceSearchResult>> search(std::string query, std::optional<std::string> priorityFaction = std::nullopt);
    // The hit of that kind with exactly that name, the given faction's first.
    Future<std::optional<ReferenceSearchResult>> lookup(ReferenceItemType type, std::string name,
                                                        std::optional<std::string> faction = std::nullopt);

    bool isLoaded() const { return index_.has_value(); }
    const std::optional<std::string>& cacheKey() const { return cacheKey_; }
    // Tests index a source of their own; an empty hook goes back to the Reference tab's.
    void setSourceHook(SourceHook hook) { sourceHook_ = std::move(hook); }

private:
    Future<void> runLoad();

    std::optional<ReferenceSearchIndex> index_;
    std::optional<std::string> cacheKey_;
    std::uint64_t generation_ = 0;  // the provider's data generation the index was built from
    bool builtWithoutData_ = false;  // built while the source's downloaded data was not on this device
    std::optional<Future<void>> loading_;
    SourceHook sourceHook_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
