/*
 * Works straight on the preference store, one entry per cache key under Prefs::referenceRecent,
 * and keeps no copy of a list in memory.
 */
#include "app/reference/reference_recent_results.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// Hands out a reference to the pointer so that setPreferenceStore can assign it. The pointer does
// not own the store, which must live until it is replaced or set back to null.
PreferenceStore*& storeOverride() {
    static PreferenceStore* store = nullptr;
    return store;
}
PreferenceStore& store() { return storeOverride() ? *storeOverride() : PreferenceStore::to(); }

}  // namespace

void ReferenceRecentResults::setPreferenceStore(PreferenceStore* s) { storeOverride() = s; }

std::vector<RecentReferenceResult> ReferenceRecentResults::read(const std::string& cacheKey) {
    const std::optional<Json> value = store().entryOf(Prefs::referenceRecent, cacheKey);
    // A key without an entry reads as an empty list.
    return value ? recentFromJson(*value) : std::vector<RecentReferenceResult>{};
}

Future<void> ReferenceRecentResults::record(const std::string& cacheKey, const ReferenceSearchResult& hit) {
    const auto list = pushedRecent(read(cacheKey), RecentReferenceResult{hit.name, hit.type, hit.factionName});
    return store().setEntry(Prefs::referenceRecent, cacheKey, recentToJson(list));
}

Future<void> ReferenceRecentResults::clear(const std::string& cacheKey) {
    return store().removeEntry(Prefs::referenceRecent, cacheKey);
}

}  // namespace tallyhorn
