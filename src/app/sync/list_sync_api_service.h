#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/sync/list_sync_answers.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// The client of the list and folder sync endpoints of the maker's API server. It never throws to
// its callers: without authorization, on a transport failure or an unreadable answer it logs and
// gives its neutral result (nothing, false or an empty list).
class ListSyncApiService : public AuthenticatedApiService {
public:
    using AuthenticatedApiService::AuthenticatedApiService;
    // Requests still under way fail while this client's log tag is still its own.
    ~ListSyncApiService() override { onClose(); }
    std::string logTag() const override { return "[ListSyncApi]"; }

    Future<std::optional<SyncManifest>> getManifest();
    Future<std::optional<SyncedListDetail>> getListDetail(std::string id);
    // The stored roster text, fetched without authorization from the address the server named.
    Future<std::optional<std::string>> downloadRosterXml(std::string payloadUrl);
    Future<std::optional<SyncUpsertResult>> upsertList(std::string id, Json payload);
    Future<std::optional<ListUpsertResult>> upsertListWithOcc(std::string id, Json payload);
    Future<bool> deleteList(std::string id);
    Future<std::vector<SyncUpsertResult>> batchUpsert(std::vector<Json> payloads);
    Future<std::vector<ListUpsertResult>> batchUpsertWithOcc(std::vector<Json> payloads);
    Future<std::optional<FolderSyncResult>> updateFolders(std::vector<Json> folders, std::optional<std::int64_t> baseVersion);

    // Readers of the batch answers (also used by tests).
    static std::vector<SyncUpsertResult> readBatchResults(const Json& answer);
    static std::vector<ListUpsertResult> readOccBatchResults(const Json& answer);

private:
    std::string listUrl(const std::string& id) const;
};

}  // namespace tallyhorn
