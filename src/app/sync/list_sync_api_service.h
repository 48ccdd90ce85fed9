#pragma once

#include "app/account/authenticated_api_service.h"
#include "app/util/json.h"
#include "app/util/utc_time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

// One list of the manifest.
struct SyncListMeta {
    std::string name;  // "Unnamed List" when the server has none
    UtcTime updatedAt;
    std::optional<UtcTime> clientModifiedAt;
};

// The server's view of the account's lists and folders. Readers throw std::runtime_error on an
// answer that is not of the expected shape; the client turns that into its neutral result.
struct SyncManifest {
    std::vector<std::pair<std::string, SyncListMeta>> lists;  // in the answer's order
    std::vector<std::string> deletedListIds;
    std::vector<Json> folders;  // raw folder objects, read by the folder sync
    std::optional<UtcTime> foldersUpdatedAt;
    std::optional<std::int64_t> foldersVersion;
    // Nothing: a server that keeps no list versions (last writer wins).
    std::optional<std::map<std::string, std::int64_t>> listVersions;

    const SyncListMeta* find(const std::string& id) const;
    static SyncManifest fromJson(const Json& json);
};

struct SyncedListDetail {
    std::string id;
    std::string name;
    UtcTime updatedAt;
    std::optional<UtcTime> clientModifiedAt;
    std::optional<std::string> payloadUrl;
    std::optional<std::int64_t> listVersion;
    static SyncedListDetail fromJson(const Json& json);
};

struct SyncUpsertResult {
    std::string id;
    UtcTime updatedAt;  // the server's write time
    std::optional<UtcTime> clientModifiedAt;
    std::optional<std::int64_t> r2Bytes;
    std::optional<std::int64_t> listVersion;
    static SyncUpsertResult fromJson(const Json& json);
};

struct ListUpsertConflict {
    std::optional<std::string> id;
    std::int64_t listVersion = 0;  // the server's current version
    std::optional<std::string> payloadUrl;
    std::optional<UtcTime> updatedAt;
    std::optional<UtcTime> clientModifiedAt;
    static ListUpsertConflict fromJson(const Json& json);
};

struct ListUpsertDeleted {
    std::optional<std::string> id;
};

// Exactly one of an accepted upload, a conflict (409) or a deletion on the server (410).
struct ListUpsertResult {
    std::variant<SyncUpsertResult, ListUpsertConflict, ListUpsertDeleted> value;

    static ListUpsertResult success(SyncUpsertResult r) { return {std::move(r)}; }
    static ListUpsertResult conflict(ListUpsertConflict c) { return {std::move(c)}; }
    static ListUpsertResult deleted(ListUpsertDeleted d) { return {std::move(d)}; }
    const SyncUpsertResult* asSuccess() const { return std::get_if<SyncUpsertResult>(&value); }
    const ListUpsertConflict* asConflict() const { return std::get_if<ListUpsertConflict>(&value); }
    const ListUpsertDeleted* asDeleted() const { return std::get_if<ListUpsertDeleted>(&value); }
    // The list the result is about, when the server named it.
    std::optional<std::string> id() const;
};

struct FolderSyncSuccess {
    std::optional<std::int64_t> foldersVersion;
    UtcTime foldersUpdatedAt;
    std::optional<std::vector<Json>> folders;  // raw folder objects; nothing when not a list
};

struct FolderSyncConflict {
    std::int64_t foldersVersion = 0;
    std::vector<Json> folders;
};

struct FolderSyncResult {
    std::variant<FolderSyncSuccess, FolderSyncConflict> value;
    const FolderSyncSuccess* asSuccess() const { return std::get_if<FolderSyncSuccess>(&value); }
    const FolderSyncConflict* asConflict() const { return std::get_if<FolderSyncConflict>(&value); }
};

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
