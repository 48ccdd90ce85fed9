#pragma once

#include "app/hobby/hobby_collection_answers.h"
#include "app/sync/synced_collection_api.h"
#include "app/util/json.h"
#include "app/util/lifetime.h"
#include "core/hobby/hobby_collection_entry.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The client of "/api/hobby-collection" on the maker's API server. Every call gives its
// neutral result (nothing or false) on failure, logged, and sends nothing without authorization.
class HobbyCollectionApiService : public SyncedCollectionApi {
public:
    using SyncedCollectionApi::SyncedCollectionApi;
    ~HobbyCollectionApiService() override { onClose(); }
    std::string logTag() const override { return "[HobbyCollectionApi]"; }

    // A delta since the cursor, or everything without one.
    Future<std::optional<RemoteHobbyCollection>> getAll(std::optional<std::string> since);
    Future<bool> upsert(HobbyCollectionEntry entry);
    Future<bool> deleteRemote(std::string unitId, DateTime deletedAt);

    // The reader of the fetch's answer; throws on a malformed body.
    static RemoteHobbyCollection readAll(const Json& answer);

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
