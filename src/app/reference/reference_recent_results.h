#pragma once

#include "app/util/future.h"
#include "core/reference/reference_recent.h"

#include <string>
#include <vector>

namespace tallyhorn {

class PreferenceStore;

// The search hits the player opened, per reference source (cache key), most recent first, kept
// in the device preference collection "referenceRecent/".
class ReferenceRecentResults {
public:
    static std::vector<RecentReferenceResult> read(const std::string& cacheKey);
    // Puts the hit in front; the store writes only when the list changed.
    static Future<void> record(const std::string& cacheKey, const ReferenceSearchResult& hit);
    static Future<void> clear(const std::string& cacheKey);
    static std::vector<RecentReferenceResult> pushed(const std::vector<RecentReferenceResult>& list,
                                                     const RecentReferenceResult& item) {
        return pushedRecent(list, item);
    }

    // The store used (null: the registered one). Tests set their own.
    static void setPreferenceStore(PreferenceStore* store);
};

}  // namespace tallyhorn
